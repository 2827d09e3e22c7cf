// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>

// The Find window, an empty window while file search is not built; the key
// routing leaves Escape to its own cancel handling. Main thread only.
class PLMFindWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PLMFindWindow(QWidget *parent = nullptr);

    // Called by cancelOperation(); the window decides whether it closes.
    void setEscapeHandler(std::function<void()> handler) { m_escapeHandler = std::move(handler); }

public Q_SLOTS:
    // Calls the escape handler when one is set; does nothing otherwise.
    void cancelOperation();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void()> m_escapeHandler;
};
