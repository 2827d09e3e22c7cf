// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QScrollBar>

// A list's scroll bar that keeps its groove and arrows as a picture while
// its size, look and state stay the same, and draws only the slider anew
// when the list scrolls. The style draws a tall groove as a gradient and
// lines, which the raster engine hands to its worker threads and waits for:
// each Page Down would pay for that again. Hovered or pressed, it draws as
// QScrollBar does. Main thread.
class PLMListScrollBar final : public QScrollBar
{
    Q_OBJECT

public:
    explicit PLMListScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_still;
    QString m_stillKey;
};
