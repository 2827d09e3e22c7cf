// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>

class QMenu;

inline constexpr std::chrono::milliseconds kPLMBreadcrumbSpringDelay{650};

// The colours of the breadcrumb row (light or dark by the palette), the
// fallbacks of "appearance.breadcrumbTextColor" and
// "appearance.breadcrumbBarColor".
QColor PLMBreadcrumbTextFallbackColor();
QColor PLMBreadcrumbBarFallbackColor();
QColor PLMBreadcrumbTextColor();

// One segment of the breadcrumb bar: a flat button with an icon, the title
// and a chevron at its right end. A click in the right 16 pixels opens the
// last submenu of the segment's menu instead of navigating.
//
// Drops: local files only (see PLMDecideBreadcrumbDrop); Shift moves.
// Spring-loading: a drag that rests on the segment `springDelay` runs
// `springOpenHandler`; leaving afterwards without a drop runs
// `springCancelHandler`. Every entry, exit or drop changes a generation
// counter, so a timer of an earlier hover does nothing. Main thread.
class PLMBreadcrumbButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PLMBreadcrumbButton(QWidget *parent = nullptr);

    QUrl url;
    bool resourceRoot = false;
    std::chrono::milliseconds springDelay = kPLMBreadcrumbSpringDelay;
    std::function<QMenu *()> menuProvider;
    std::function<void(const QList<QUrl> &urls, bool move)> dropHandler;
    std::function<void()> springOpenHandler;
    std::function<void()> springCancelHandler;

    bool isDragHovered() const { return m_dragHovered; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool acceptDrag(QDropEvent *event);

    bool m_dragHovered = false;
    bool m_dropCommitted = false;
    bool m_springOpened = false;
    quint64 m_springGeneration = 0;
};
