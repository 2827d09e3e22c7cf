// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMHeaderView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

// Draws a horizontal header and turns Qt's move, resize and click signals into handler calls.
// Resizes between mouse press and release are passed on as unfinished and their columns gathered,
// and the release then reports each gathered column once as finished. Code that changes the layout
// itself has to hold setApplyingLayout(true) meanwhile, or its moves and resizes are taken for the
// user's. A second flag covers the header's own undoing of a refused move.
PLMHeaderView::PLMHeaderView(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setSortIndicatorShown(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(this, &QHeaderView::sectionMoved, this, &PLMHeaderView::sectionWasMoved);
    connect(this, &QHeaderView::sectionResized, this, &PLMHeaderView::sectionWasResized);
    connect(this, &QHeaderView::sectionClicked, this, [this](int logicalIndex) {
        if (sortClickHandler) {
            sortClickHandler(logicalIndex);
        }
    });
}

void PLMHeaderView::setColors(const QColor &background, const QColor &text)
{
    m_background = background;
    m_text = text;
    viewport()->update();
}

void PLMHeaderView::setSortColumn(int logicalIndex, bool ascending)
{
    m_sortColumn = logicalIndex;
    m_sortAscending = ascending;
    viewport()->update();
}

void PLMHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    painter->fillRect(rect, m_background);
    QPen line(QColor(128, 128, 128));
    line.setWidthF(1.5);
    painter->setPen(line);
    // QRect::right() is the last pixel inside, hence the + 1: a section covering 0 to 99 gets its
    // line at 99.5.
    const double x = rect.right() + 1 - 0.5;
    painter->drawLine(QPointF(x, rect.top()), QPointF(x, rect.bottom() + 1));

    const bool sortActive = logicalIndex == m_sortColumn;
    // The sorted column gives up 14 more pixels for the arrow: of 100 pixels the title gets 76
    // instead of 90.
    QRect textRect = rect.adjusted(5, 0, -5 - (sortActive ? 14 : 0), 0);
    const QString title
        = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
    const int alignment = model() ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole).toInt()
                                  : int(Qt::AlignLeft | Qt::AlignVCenter);
    painter->setPen(m_text);
    painter->setFont(font());
    painter->drawText(textRect, alignment, fontMetrics().elidedText(title, Qt::ElideRight, textRect.width()));
    if (sortActive) {
        const double cx = rect.right() + 1 - 10;
        const double m = rect.top() + rect.height() / 2.0;
        QPainterPath arrow;
        if (m_sortAscending) {
            arrow.moveTo(cx, m - 3);
            arrow.lineTo(cx - 4, m + 3);
            arrow.lineTo(cx + 4, m + 3);
        } else {
            arrow.moveTo(cx, m + 3);
            arrow.lineTo(cx - 4, m - 3);
            arrow.lineTo(cx + 4, m - 3);
        }
        arrow.closeSubpath();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(arrow, m_text);
    }
    painter->restore();
}

void PLMHeaderView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!menuProvider) {
        QHeaderView::contextMenuEvent(event);
        return;
    }
    if (QMenu *menu = menuProvider(this)) {
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
    event->accept();
}

void PLMHeaderView::mousePressEvent(QMouseEvent *event)
{
    // Set before the base class runs, so a resize it signals while handling the press counts as
    // part of the drag.
    m_pressed = true;
    m_resizedDuringPress.clear();
    QHeaderView::mousePressEvent(event);
}

void PLMHeaderView::mouseReleaseEvent(QMouseEvent *event)
{
    // Still counted as pressed here, so a last resize during the release is gathered with the
    // others and reported below.
    QHeaderView::mouseReleaseEvent(event);
    m_pressed = false;
    // A drag resizes many times; the layout is saved once, now.
    const QList<int> resized = std::exchange(m_resizedDuringPress, {});
    for (int logicalIndex : resized) {
        if (resizeHandler) {
            resizeHandler(logicalIndex, sectionSize(logicalIndex), true);
        }
    }
}

void PLMHeaderView::sectionWasMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex)
{
    if (m_applyingLayout || m_undoingMove) {
        return;
    }
    // Without a handler a move is refused too. moveSection() signals sectionMoved again before it
    // returns, and the flag keeps that signal from reaching the handler.
    if (!moveHandler || !moveHandler(oldVisualIndex, newVisualIndex)) {
        m_undoingMove = true;
        moveSection(visualIndex(logicalIndex), oldVisualIndex);
        m_undoingMove = false;
    }
}

void PLMHeaderView::sectionWasResized(int logicalIndex, int, int newSize)
{
    if (m_applyingLayout || isSectionHidden(logicalIndex)) {
        return;
    }
    if (resizeHandler) {
        // Outside a press a resize is finished at once. A drag from 100 to 102 may report 101 and
        // 102 as unfinished, then 102 as finished on release.
        resizeHandler(logicalIndex, newSize, !m_pressed);
    }
    if (m_pressed && !m_resizedDuringPress.contains(logicalIndex)) {
        m_resizedDuringPress.append(logicalIndex);
    }
}
