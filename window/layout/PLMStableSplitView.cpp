// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/layout/PLMStableSplitView.h"

#include "core/PLMSettingsStore.h"
#include "platform/PLMUserDefaults.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMetaMethod>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Splitters with a thin drawn divider, and a pane split that takes a tab dropped on its left or
// right edge. A StableSplitterHandle does its own mouse handling: a press raises the split's
// dragging flag and stores the grab offset, moves pass through `dividerRange` to moveSplitter(),
// and the release lowers the flag. For tabs, edgeForEvent() judges the drag moves and then the
// drop afresh; its answer sets the highlight and decides whether tabDroppedOnEdge() is emitted.
constexpr int kDividerThickness = 5;
constexpr double kEdgeDropOffset = 40;
const QColor kDividerFallbackLight(0x9A, 0xA7, 0xBA);
const QColor kDividerFallbackDark(0x56, 0x60, 0x6C);

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

class StableSplitterHandle : public QSplitterHandle
{
public:
    StableSplitterHandle(Qt::Orientation orientation, PLMStableSplitView *parent)
        : QSplitterHandle(orientation, parent), m_split(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor background = PLMSettingsStore::sharedStore().colorForKey(
            QStringLiteral("appearance.backgroundColor"), palette().color(QPalette::Window));
        painter.fillRect(rect(), background);
        QColor line = m_split->paneDividerColor();
        // An invalid colour, the default, means that none was set; the built-in one is then picked
        // at each paint, so it follows a palette change.
        if (!line.isValid()) {
            line = isDark(palette()) ? kDividerFallbackDark : kDividerFallbackLight;
        }
        // A horizontal split lays its children side by side, so its divider line is vertical. In a
        // handle 5 wide the line sits at 5 / 2 = 2, with two pixels on either side.
        if (orientation() == Qt::Horizontal) {
            painter.fillRect(QRect(width() / 2, 0, 1, height()), line);
        } else {
            painter.fillRect(QRect(0, height() / 2, width(), 1), line);
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        // Raised before the first move, so that whoever reacts to the splitter's movement already
        // finds the flag set.
        m_split->setUserDraggingDivider(true);
        m_offset = pick(event->position().toPoint());
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || !m_split->userDraggingDivider()) {
            return;
        }
        // The offset keeps the grabbed point under the pointer: grabbed 2 pixels in, with the
        // pointer now at 302 in the split, the divider starts at 300.
        double position = pick(m_split->mapFromGlobal(event->globalPosition().toPoint())) - m_offset;
        // Qt's handle 0 is the hidden one before the first child, so divider 0 is handle 1.
        const int index = m_split->indexOf(this) - 1;
        if (m_split->dividerRange && index >= 0) {
            const double extent = pick(QPoint(m_split->width(), m_split->height()));
            // The proposed maximum is the last start at which the whole divider still fits: 1000
            // in a split 1005 wide.
            const PLMDividerRange range = m_split->dividerRange(index, 0, extent - m_split->handleWidth());
            // std::clamp needs min <= max. If the range is inverted, as with 300 and 250, the
            // minimum wins and the divider goes to 300.
            position = std::clamp(position, range.min, std::max(range.min, range.max));
        }
        moveSplitter(int(position));
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_split->setUserDraggingDivider(false);
        }
    }

private:
    int pick(QPoint point) const { return orientation() == Qt::Horizontal ? point.x() : point.y(); }

    PLMStableSplitView *m_split;
    int m_offset = 0;
};

} // namespace

PLMStableSplitView::PLMStableSplitView(Qt::Orientation orientation, QWidget *parent) : QSplitter(orientation, parent)
{
    setHandleWidth(kDividerThickness);
    setChildrenCollapsible(false);
}

void PLMStableSplitView::setPaneDividerColor(const QColor &colour)
{
    m_paneDividerColor = colour;
    // Starts at 1 because handle 0 is never shown.
    for (int index = 1; index < count(); ++index) {
        handle(index)->update();
    }
}

void PLMStableSplitView::setDividerPosition(int index, int position)
{
    // Goes straight to Qt, which keeps the children's size limits; `dividerRange` is not asked and
    // the dragging flag stays as it is.
    moveSplitter(position, index + 1);
}

int PLMStableSplitView::dividerPosition(int index) const
{
    const QSplitterHandle *divider = handle(index + 1);
    // Qt returns null for an index out of range; the answer 0 then looks the same as a divider at
    // the very start.
    if (divider == nullptr) {
        return 0;
    }
    return orientation() == Qt::Horizontal ? divider->geometry().left() : divider->geometry().top();
}

void PLMStableSplitView::resizeEvent(QResizeEvent *event)
{
    // The base class lays out the children first, so listeners to resized() read the new divider
    // positions.
    QSplitter::resizeEvent(event);
    Q_EMIT resized();
}

QSplitterHandle *PLMStableSplitView::createHandle()
{
    return new StableSplitterHandle(orientation(), this);
}

// -- PLMTabEdgeDropSplitView

PLMTabEdgeDropSplitView::PLMTabEdgeDropSplitView(QWidget *parent) : PLMStableSplitView(Qt::Horizontal, parent)
{
    setAcceptDrops(true);
}

double PLMTabEdgeDropSplitView::edgeZoneWidth(double width)
{
    // 400 wide gives 32, raised to 44; 700 gives 56; 1000 gives 80, cut to 72.
    return std::clamp(width * 0.08, 44.0, 72.0);
}

int PLMTabEdgeDropSplitView::edgeForDrop(bool enabled, const QString &payload, double x, double width)
{
    if (!enabled || payload.isEmpty() || !payload.contains(u':')) {
        return 0;
    }
    const double zone = edgeZoneWidth(width);
    // Both borders count as inside: at 700 wide, x = 56 is left and x = 644 is right. The left
    // edge is tested first and wins where a very narrow split makes the zones overlap.
    if (x <= zone) {
        return -1;
    }
    return x >= width - zone ? 1 : 0;
}

int PLMTabEdgeDropSplitView::edgeForEvent(const QDropEvent *event) const
{
    // Only tabs dragged inside this program: a payload from outside names no
    // pane of ours.
    if (event->source() == nullptr || !event->mimeData()->hasFormat(QLatin1String(kTabMimeType))) {
        return 0;
    }
    const bool enabled = PLMSettingsStore::sharedStore().boolForKey(QStringLiteral("view.edgeDropTabToNewWindow"));
    const QString payload = QString::fromUtf8(event->mimeData()->data(QLatin1String(kTabMimeType)));
    return edgeForDrop(enabled, payload, event->position().x(), width());
}

void PLMTabEdgeDropSplitView::setHighlightedEdge(int edge)
{
    // Drag moves arrive in quick succession; only a change of edge costs a repaint.
    if (edge != m_highlightedEdge) {
        m_highlightedEdge = edge;
        update();
    }
}

void PLMTabEdgeDropSplitView::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void PLMTabEdgeDropSplitView::dragMoveEvent(QDragMoveEvent *event)
{
    const int edge = edgeForEvent(event);
    setHighlightedEdge(edge);
    if (edge != 0) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PLMTabEdgeDropSplitView::dragLeaveEvent(QDragLeaveEvent *)
{
    setHighlightedEdge(0);
}

void PLMTabEdgeDropSplitView::dropEvent(QDropEvent *event)
{
    const int edge = edgeForEvent(event);
    const QStringList parts = QString::fromUtf8(event->mimeData()->data(QLatin1String(kTabMimeType))).split(u':');
    setHighlightedEdge(0);
    // edgeForDrop() only asks for a colon, so the exact form is checked here: "a:3" gives pane "a"
    // and tab 3, while "a:b:3" has three parts and is ignored. Without a listener the drop is
    // refused too.
    if (edge == 0 || parts.size() != 2
        || !isSignalConnected(QMetaMethod::fromSignal(&PLMTabEdgeDropSplitView::tabDroppedOnEdge))) {
        event->ignore();
        return;
    }
    QPointF point = mapToGlobal(event->position());
    point.rx() += edge < 0 ? -kEdgeDropOffset : kEdgeDropOffset;
    event->acceptProposedAction();
    Q_EMIT tabDroppedOnEdge(parts.at(0), parts.at(1).toLongLong(), point);
}

void PLMTabEdgeDropSplitView::paintEvent(QPaintEvent *event)
{
    PLMStableSplitView::paintEvent(event);
    if (m_highlightedEdge == 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor selection = PLMSettingsStore::sharedStore().colorForKey(QStringLiteral("appearance.selectionColor"),
                                                                         palette().color(QPalette::Highlight));
    const double zone = edgeZoneWidth(width());
    // The same zone as in the drop test. At 1000 wide the right one spans 928 to 1000, drawn from
    // 933 to 995 after the inset.
    QRectF target(m_highlightedEdge < 0 ? 0 : width() - zone, 0, zone, height());
    target.adjust(5, 6, -5, -6);
    QPainterPath path;
    path.addRoundedRect(target, 8, 8);
    QColor fill = selection;
    fill.setAlphaF(0.16f);
    QColor stroke = selection;
    stroke.setAlphaF(0.75f);
    painter.fillPath(path, fill);
    painter.setPen(QPen(stroke, 2));
    painter.drawPath(path);
}
