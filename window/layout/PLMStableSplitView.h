// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "window/PLMMainWindowRules.h"

#include <QColor>
#include <QPointF>
#include <QSplitter>

#include <functional>

// The split view of the main window's three splits. It draws a thin divider
// line, tells whether the user is dragging a divider (so that the window
// saves only user drags), and asks `dividerRange` where a dragged divider
// may go. Main thread.
class PLMStableSplitView : public QSplitter
{
    Q_OBJECT

public:
    explicit PLMStableSplitView(Qt::Orientation orientation, QWidget *parent = nullptr);

    QColor paneDividerColor() const { return m_paneDividerColor; }
    void setPaneDividerColor(const QColor &colour);
    bool userDraggingDivider() const { return m_userDraggingDivider; }
    void setUserDraggingDivider(bool dragging) { m_userDraggingDivider = dragging; }

    // Divider `index` (0 is between the first two children) at `position`
    // points from the start, as the window's own move (not a user drag).
    void setDividerPosition(int index, int position);
    int dividerPosition(int index) const;

    // Where divider `index` may go while dragged; none: anywhere.
    std::function<PLMDividerRange(int index, double proposedMin, double proposedMax)> dividerRange;

Q_SIGNALS:
    // After every resize of the split view itself.
    void resized();

protected:
    QSplitterHandle *createHandle() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QColor m_paneDividerColor;
    bool m_userDraggingDivider = false;
};

// The pane split. A pane tab dragged from this program onto its outer edge
// (when "view.edgeDropTabToNewWindow" is on and something listens to
// tabDroppedOnEdge()) is reported with the source pane's identifier, the tab index and a point 40 pixels outside
// the drop point, in screen coordinates.
class PLMTabEdgeDropSplitView : public PLMStableSplitView
{
    Q_OBJECT

public:
    explicit PLMTabEdgeDropSplitView(QWidget *parent = nullptr);

    static constexpr char kTabMimeType[] = "com.quillbay.pelmar.tab";

    int highlightedEdge() const { return m_highlightedEdge; }

    // The edge zone's width for a split `width` wide: 8 %, within [44, 72].
    static double edgeZoneWidth(double width);
    // -1 left, 1 right, 0 none, for a drop at `x` in a split `width` wide.
    static int edgeForDrop(bool enabled, const QString &payload, double x, double width);

Q_SIGNALS:
    void tabDroppedOnEdge(const QString &pane, qint64 tabIndex, QPointF screenPoint);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int edgeForEvent(const QDropEvent *event) const;
    void setHighlightedEdge(int edge);

    int m_highlightedEdge = 0;
};
