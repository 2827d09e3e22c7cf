// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QHeaderView>

#include <functional>

class QMenu;

// The list's column header: draws every section itself in the pane's header
// colours with its own sort arrow, asks a provider for its context menu,
// and reports the user's changes through handlers: a sort click, a column
// moved (refused and undone when it would leave the spacers), and a resize
// with `finished` set once, at the end of the drag. Main thread.
class PLMHeaderView final : public QHeaderView
{
    Q_OBJECT

public:
    explicit PLMHeaderView(QWidget *parent = nullptr);

    std::function<QMenu *(QWidget *parent)> menuProvider;
    std::function<void(int logicalIndex)> sortClickHandler;
    // Visual indexes; answers whether the move may stay.
    std::function<bool(int from, int to)> moveHandler;
    std::function<void(int logicalIndex, int width, bool finished)> resizeHandler;

    void setColors(const QColor &background, const QColor &text);
    // The column showing the sort arrow (-1 for none).
    void setSortColumn(int logicalIndex, bool ascending);
    int sortColumn() const { return m_sortColumn; }
    bool sortAscending() const { return m_sortAscending; }
    // Layout changes made by code, not reported to the handlers.
    void setApplyingLayout(bool applying) { m_applyingLayout = applying; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void sectionWasMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    void sectionWasResized(int logicalIndex, int oldSize, int newSize);

    QColor m_background;
    QColor m_text;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
    bool m_pressed = false;
    bool m_applyingLayout = false;
    bool m_undoingMove = false;
    QList<int> m_resizedDuringPress;
};
