// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMViewMode.h"
#include "pane/keyboard/PLMKeyboardPaging.h"
#include "pane/selection/PLMTypeSelect.h"

#include <QListView>

class PLMFileViewHost;

// The pane's grids over its one model: the column grid (view mode 1: one-line
// entries in columns that scroll sideways) and the icon grid (modes 2 and 3:
// tiles that scroll down). A dumb widget configured with handlers, like the
// list: it draws the pane's selection (the pane's index set is the only
// truth; the view's own selection model stays empty and only its current
// index moves), reports the user's clicks and keys as signals, asks its
// host (PLMFileViewHost) for the rest, and holds no pane logic. A signal
// nobody connected skips its step, as does a missing host.
//
// Uniform item sizes, static movement and batched layout keep a grid of
// 100,000 items cheap; item sizes follow the width (PLMGridItemSizing).
// Main thread.
class PLMIconCollectionView final : public QListView, public PLMPageableView
{
    Q_OBJECT

public:
    enum class Kind { Columns, Icons };

    explicit PLMIconCollectionView(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    // Icons grid only: large icons or icons.
    void setLargeIconMode(bool large);
    bool largeIconMode() const { return m_largeIconMode; }
    // The view style's icon scale, clamped to 0.75 … 1.6.
    void setIconScale(double scale);
    // The item size for the current width and mode (not the grid cell).
    QSize itemSize() const { return m_itemSize; }
    // Recomputes the item size; relays out only when it changed.
    void updateItemSizeForCurrentWidth();
    // The pane's selection changed: redraw it; the current index follows.
    void selectionDidChange();
    bool isRowSelected(qsizetype row) const;

    // Not owned; outlives the view or is cleared first.
    void setHost(PLMFileViewHost *host) { m_host = host; }
    PLMFileViewHost *host() const { return m_host; }

    // The clock of type-to-select's pause (tests inject their own).
    void setTypeSelectClock(PLMTypeSelect::Clock clock);

    // PLMPageableView
    void scrollByPage(PLMPageDirection direction) override;
    std::vector<PLMPagingItemFrame> visibleItemFrames() override;
    QRectF visibleContentRect() override;
    QRectF frameOfItem(qsizetype index) override;
    void scrollItemToVisible(qsizetype index) override;
    double pagingOffset() override;
    void pageDidScroll() override;

public Q_SLOTS:
    // The Edit menu's clipboard items, as the keys ask for them; nothing
    // when the signal is unconnected.
    void cut() { Q_EMIT cutRequested(); }
    void copy() { Q_EMIT copyRequested(); }
    void paste() { Q_EMIT pasteRequested(); }

Q_SIGNALS:
    // The user chose these rows (click, Ctrl/Shift-click, arrow keys).
    void selectionChangeRequested(const QList<qsizetype> &rows);
    void rowDoubleClicked(qsizetype row);
    void boundarySelectionRequested(PLMSelectionEdge edge, PLMSelectionExtent extent);
    void pageSelectionRequested(PLMPageDirection direction, PLMSelectionExtent extent);
    // After a wheel scroll and a page step.
    void visibleContentChanged();
    // Clipboard keys; unconnected: the key goes on to the grid.
    void copyRequested();
    void copyPathRequested();
    void cutRequested();
    void pasteRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Type-to-select is the list's (PLMTypeSelect), not Qt's search.
    void keyboardSearch(const QString &) override { }

private:
    PLMViewMode viewMode() const;
    QPoint contentOffset() const;
    void chooseRows(const QList<qsizetype> &rows);
    QList<qsizetype> selectedRows() const;
    // The first row whose item reaches into the viewport.
    qsizetype firstVisibleRow();

    PLMFileViewHost *m_host = nullptr;
    Kind m_kind;
    bool m_largeIconMode = false;
    double m_iconScale = 1.0;
    QSize m_itemSize;
    qsizetype m_anchorRow = -1;
    PLMTypeSelect m_typeSelect;
};
