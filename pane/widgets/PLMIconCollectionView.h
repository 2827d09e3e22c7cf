// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMKeyboardPaging.h"
#include "pane/PLMTypeSelect.h"

#include <QImage>
#include <QListView>

#include <functional>

struct PLMItem;
class PLMPaneSelection;
class QMenu;

// The pane's grids over its one model: the column grid (view mode 1: one-line
// entries in columns that scroll sideways) and the icon grid (modes 2 and 3:
// tiles that scroll down). A dumb widget configured with handlers, like the
// list: it draws the pane's selection (the pane's index set is the only
// truth; the view's own selection model stays empty and only its current
// index moves), reports the user's clicks and keys, and holds no pane logic.
// An absent handler skips its step.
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
    // Icons grid only: large icons (view mode 3) or icons (2).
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

    // Handlers the pane's layout sets.
    // The pane's selection, or null when the pane is gone.
    std::function<const PLMPaneSelection *()> selectionProvider;
    // Told of every mouse press first.
    std::function<void(QMouseEvent *)> activationHandler;
    // The pane's own click selection; true: the click is taken.
    std::function<bool(PLMIconCollectionView *, QMouseEvent *)> selectionMouseDownHandler;
    // The user chose these rows (click, Ctrl/Shift-click, arrow keys).
    std::function<void(const QList<qsizetype> &rows)> selectionChangeHandler;
    std::function<void(qsizetype row)> doubleClickHandler;
    // Key-map commands the window handles ("Select Group", "Parent Folder",
    // delete …); true: taken.
    std::function<bool(QKeyEvent *)> keyCommandHandler;
    std::function<bool()> escapeHandler;
    std::function<void(bool atEnd, bool extending)> boundarySelectionHandler;
    std::function<void(bool down, bool extending)> pageSelectionHandler;
    // After a wheel scroll and a page step (icon grid: thumbnails).
    std::function<void()> visibleContentChangedHandler;
    std::function<void()> copyHandler;
    std::function<void()> copyPathHandler;
    std::function<void()> cutHandler;
    std::function<void()> pasteHandler;
    std::function<QMenu *()> menuProvider;
    // Icons grid: the thumbnail to draw for an item instead of its icon, or
    // a null image.
    std::function<QImage(const PLMItem &item)> thumbnailProvider;

    // The clock of type-to-select's pause (tests inject their own).
    void setTypeSelectClock(PLMTypeSelect::Clock clock);

    // PLMPageableView
    void scrollByPage(bool down) override;
    std::vector<PLMPagingItemFrame> visibleItemFrames() override;
    QRectF visibleContentRect() override;
    QRectF frameOfItem(qsizetype index) override;
    void scrollItemToVisible(qsizetype index) override;
    double pagingOffset() override;
    void pageDidScroll() override;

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
    qint64 viewMode() const;
    QPoint contentOffset() const;
    void chooseRows(const QList<qsizetype> &rows);
    QList<qsizetype> selectedRows() const;
    // The first row whose item reaches into the viewport.
    qsizetype firstVisibleRow();

    Kind m_kind;
    bool m_largeIconMode = false;
    double m_iconScale = 1.0;
    QSize m_itemSize;
    qsizetype m_anchorRow = -1;
    PLMTypeSelect m_typeSelect;
};
