// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMFilePaneView.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/PLMGridItemSizing.h"
#include "pane/keyboard/PLMKeyboardPaging.h"
#include "pane/keyboard/PLMPaneKeyboard.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/widgets/PLMIconCollectionView.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMScriptedProvider.h"
#include "tests/pane/PLMSelectionHost.h"
#include "tests/support/PLMTestWait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {
// Checks the arithmetic of grid tiles and keyboard paging, first as plain functions fed from
// tables, then through a real grid widget joined to a pane. The table tests pass row counts,
// frames and offsets straight in, so they need no window. GridHarness builds the joined set-up:
// the pane loads a scripted listing, the grid shows the pane's model, and the grid's signals carry
// each requested selection back to the pane. The widget tests send key and mouse events to the
// grid and read the result from the pane's selection, with scroll bars and item frames telling
// what ended up on screen.
const QString kStart = QStringLiteral("/data/start");
}

TEST(PLMGridItemSizing, ItemSizesFollowWidthModeAndScale)
{
    const struct {
        const char *name;
        PLMViewMode mode;
        double width;
        double scale;
        QSizeF size;
    } cases[] = {
        {"icons, wide", PLMViewMode::Icons, 500, 1, {112, 112}},
        {"icons, narrow", PLMViewMode::Icons, 100, 1, {83, 112}},
        {"large icons at the largest scale", PLMViewMode::LargeIcons, 1000, 1.6, {275.2, 288}},
        {"scale below the range", PLMViewMode::Icons, 500, 0.5, {84, 84}},
        {"scale above the range", PLMViewMode::Icons, 1000, 2.0, {179.2, 179.2}},
        {"icons, under 19 points wide", PLMViewMode::Icons, 18, 1, {1, 112}},
        {"icons, no width left", PLMViewMode::Icons, 16, 1, {0.5, 112}},
        {"columns, narrow", PLMViewMode::Columns, 150, 1, {141, 22}},
        {"columns, exactly wide enough", PLMViewMode::Columns, 229, 1, {220, 22}},
        {"columns, wide", PLMViewMode::Columns, 2000, 1, {220, 22}},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Column items take no scale, so the scale given in the column rows of the table has no
        // effect.
        const QSizeF size = testCase.mode == PLMViewMode::Columns
            ? PLMColumnGridItemSize(testCase.width)
            : PLMIconGridItemSize(testCase.mode, testCase.width, testCase.scale);
        // Products such as 112 × 1.6 are not exact in binary floating point, hence a tolerance and
        // not plain equality.
        EXPECT_NEAR(size.width(), testCase.size.width(), 1e-9);
        EXPECT_NEAR(size.height(), testCase.size.height(), 1e-9);
    }
    EXPECT_EQ(PLMIconGridMetrics(PLMViewMode::LargeIcons).interItemSpacing, 10);
    EXPECT_EQ(PLMIconGridMetrics(PLMViewMode::Icons).lineSpacing, 8);
}

TEST(PLMKeyboardPaging, BoundaryAndPageSelections)
{
    // Row 0 is ".." in every listing here but the empty one.
    const auto parentAtZero = [](qsizetype row) { return row == 0; };
    // Stands for a listing that holds nothing but "..", where there is no other row to prefer.
    const auto allParents = [](qsizetype) { return true; };
    using Rows = QList<qsizetype>;
    const struct {
        const char *name;
        qsizetype count;
        std::function<bool(qsizetype)> isParent;
        bool atEnd;
        bool extending;
        qsizetype primary;
        // No value means the key must leave the selection alone, which is a different result from
        // a list of rows. A primary of -1 stands for nothing selected.
        std::optional<Rows> rows;
    } boundaryCases[] = {
        {"empty listing", 0, parentAtZero, false, false, -1, std::nullopt},
        {"Home skips ..", 10, parentAtZero, false, false, 0, Rows{1}},
        {"End", 10, parentAtZero, true, false, 0, Rows{9}},
        {"only .. at the start", 1, allParents, false, false, -1, Rows{0}},
        {"only .. at the end", 1, allParents, true, false, -1, Rows{0}},
        {"Shift+End with nothing selected", 10, parentAtZero, true, true, -1, Rows{9}},
        {"Shift+Home from ..", 10, parentAtZero, false, true, 0, Rows{1}},
        {"Shift+End from row 7", 10, parentAtZero, true, true, 7, Rows({7, 8, 9})},
        {"Shift+Home from row 3", 10, parentAtZero, false, true, 3, Rows({1, 2, 3})},
    };
    // Extending runs from the primary row to the boundary, so Shift+End from row 7 of 10 gives 7,
    // 8, 9. When the primary is ".." or -1 there is no usable anchor and only the boundary row is
    // selected. Home settles on row 1 because row 0 is "..", and takes row 0 only when the listing
    // has nothing else.
    for (const auto &testCase : boundaryCases) {
        SCOPED_TRACE(testCase.name);
        const auto selection = PLMKeyboardPaging::boundarySelection(testCase.count, testCase.isParent, testCase.atEnd,
                                                                    testCase.extending, testCase.primary);
        // An assertion and not an expectation, because the lines below dereference the expected
        // rows whenever the result has a value.
        ASSERT_EQ(selection.has_value(), testCase.rows.has_value());
        if (selection) {
            EXPECT_EQ(selection->rows, *testCase.rows);
        }
    }

    // The anchor is the end of the old selection that lies away from the movement: with 2 and 3
    // selected, paging down to 5 gives 2 to 5, and paging up to 1 gives 1 to 3. Unlike Home,
    // Shift+Page Up may take ".." into the range when it is the target.
    const struct {
        const char *name;
        qsizetype target;
        bool down;
        bool extending;
        Rows selected;
        std::optional<Rows> rows;
    } pageCases[] = {
        {"target alone", 5, true, false, {1, 2}, Rows{5}},
        {"Shift+Page Down extends from the first selected", 5, true, true, {2, 3}, Rows({2, 3, 4, 5})},
        {"Shift+Page Up extends from the last selected", 1, false, true, {2, 3}, Rows({1, 2, 3})},
        {"Shift+Page Up to .. takes it in", 0, false, true, {2}, Rows({0, 1, 2})},
        {"an anchor on .. gives way to the target", 4, true, true, {0}, Rows{4}},
        {"nothing selected", 4, true, true, {}, Rows{4}},
        {"no target", -1, true, false, {1}, std::nullopt},
        {"target beyond the listing", 10, true, false, {1}, std::nullopt},
    };
    for (const auto &testCase : pageCases) {
        SCOPED_TRACE(testCase.name);
        // The listing has 10 rows, so target 10 is the first index past the end and must give no
        // selection, just as -1 does.
        const auto selection = PLMKeyboardPaging::pageSelection(10, parentAtZero, testCase.target, testCase.down,
                                                                testCase.extending, testCase.selected);
        ASSERT_EQ(selection.has_value(), testCase.rows.has_value());
        if (selection) {
            EXPECT_EQ(selection->rows, *testCase.rows);
        }
    }
}

TEST(PLMKeyboardPaging, VisibleEdgeAndPageGeometry)
{
    const auto parentAtZero = [](qsizetype row) { return row == 0; };
    // Three rows of 20 points; the last one cut by the viewport's bottom.
    const std::vector<PLMPagingItemFrame> frames{
        {0, QRectF(0, 0, 50, 20)}, {1, QRectF(0, 20, 50, 20)}, {2, QRectF(0, 40, 50, 20)}};
    const QRectF visible(0, 0, 50, 50);
    // Row 2 covers 40 to 60 and the viewport ends at 50, so the last row wholly shown is 1.
    EXPECT_EQ(PLMKeyboardPaging::visibleEdgeItemIndex(3, parentAtZero, true, frames, visible, -1), 1);
    // The same going up: with the viewport at 10 to 60 the top cuts row 0, which leaves row 1 as
    // the first whole one.
    EXPECT_EQ(PLMKeyboardPaging::visibleEdgeItemIndex(3, parentAtZero, false, frames, QRectF(0, 10, 50, 50), -1), 1);
    // Down never lands on ".."; nothing visible falls back to the primary row.
    EXPECT_EQ(PLMKeyboardPaging::visibleEdgeItemIndex(3, parentAtZero, true, {{0, QRectF(0, 0, 50, 20)}}, visible, 2),
              2);
    // The fallback is handed through as it is, so with no frames and no primary row the answer is
    // -1.
    EXPECT_EQ(PLMKeyboardPaging::visibleEdgeItemIndex(3, parentAtZero, true, {}, visible, -1), -1);
    // An empty listing wins over everything else: frames and a primary of 0 are given, yet no row
    // may be returned.
    EXPECT_EQ(PLMKeyboardPaging::visibleEdgeItemIndex(0, parentAtZero, true, frames, visible, 0), -1);

    // An offset of 0.4 still counts as the top of the content, so rounding in the scroll position
    // does not hide "..".
    EXPECT_TRUE(PLMKeyboardPaging::pageShowsParentItem(3, parentAtZero, false, 0.4));
    // With the third argument true the offset no longer matters; at 100 the answer is still yes,
    // while the next line shows that false gives no.
    EXPECT_TRUE(PLMKeyboardPaging::pageShowsParentItem(3, parentAtZero, true, 100));
    EXPECT_FALSE(PLMKeyboardPaging::pageShowsParentItem(3, parentAtZero, false, 100));
    // Neither the flag nor an offset of 0 helps when no row of the listing is a parent.
    EXPECT_FALSE(PLMKeyboardPaging::pageShowsParentItem(
        3, [](qsizetype) { return false; }, true, 0));

    // The content is only 0.4 points taller than the viewport, which is too little to count as a
    // page to scroll.
    EXPECT_FALSE(PLMKeyboardPaging::pagedScrollTop(0, 300, 300.4, 24, true).has_value());
    // A page is the viewport less the overlap of 24, so 0 + 300 - 24 = 276 and a strip of the old
    // page stays in sight.
    EXPECT_EQ(PLMKeyboardPaging::pagedScrollTop(0, 300, 1000, 24, true), 276);
    // 600 + 276 would be 876, but the last valid offset is 1000 - 300 = 700.
    EXPECT_EQ(PLMKeyboardPaging::pagedScrollTop(600, 300, 1000, 24, true), 700);
    EXPECT_EQ(PLMKeyboardPaging::pagedScrollTop(100, 300, 1000, 24, false), 0);
    // A viewport of 10 is smaller than the overlap and the step would be -14; the least step of 1
    // keeps the key moving in the right direction.
    EXPECT_EQ(PLMKeyboardPaging::pagedScrollTop(0, 10, 1000, 24, true), 1);
}

namespace {

// A pane view whose grid is the view of every mode.
class GridPaneView final : public PLMFilePaneView
{
public:
    explicit GridPaneView(PLMIconCollectionView *grid) : m_grid(grid) { }
    // The viewport is updated because that is the widget an item view paints its items on.
    void reloadVisibleContentView() override { m_grid->viewport()->update(); }
    void selectionDidChange() override { m_grid->selectionDidChange(); }
    void scrollRowToVisible(qsizetype row, bool) override { m_grid->scrollItemToVisible(row); }
    QPoint scrollOrigin() const override { return {}; }
    void setScrollOrigin(QPoint) override { }
    void setStatusText(const QString &) override { }
    void setProgressVisible(bool) override { }
    void setLoadingOverlayText(const QString &) override { }
    void setGrantAccessButton(bool, const QString &, const QString &) override { }
    bool hasWindow() const override { return false; }
    bool isSheetOpen() const override { return false; }
    void beginSheet(const PLMPaneSheet &, std::function<void(PLMPaneSheetResponse)>) override { }
    void endSheet(PLMAlertAnswer) override { }
    PLMPageableView *pageableViewForMode(PLMViewMode) override { return m_grid; }

private:
    // Borrowed, not owned: the grid has to live at least as long as this view is used.
    PLMIconCollectionView *m_grid;
};

struct GridHarness : PLMPaneHarness {
    // The order matters. The view is set before the reload, the reload makes the request that
    // answerLast then answers, and the grid gets its model and host before it is shown and sent
    // any key.
    explicit GridHarness(PLMIconCollectionView::Kind kind) : grid(kind), view(&grid)
    {
        QStringList names;
        // Zero padding to three digits makes the order by name equal the order by number. With
        // ".." in row 0, "file 001" is row 1 and "file 300" is row 300, which the tests rely on.
        for (int i = 1; i <= 300; ++i) {
            names << QStringLiteral("file %1").arg(i, 3, 10, QChar(u'0'));
        }
        controller().setView(&view);
        pane->reload();
        local().answerLast(PLMFolderListing(kStart, names));
        grid.setModel(pane->model());
        // The host gets the address of the pane's own selection set, so later changes to the
        // selection are seen without handing it over again.
        host.shown = &pane->selection().set();
        grid.setHost(&host);
        // The grid only asks for a selection; the pane applies it. Passing the pane as the context
        // object ends the connection when the pane is destroyed.
        QObject::connect(&grid, &PLMIconCollectionView::selectionChangeRequested, pane.get(),
                         [this](const QList<qsizetype> &rows) { pane->selection().userDidChangeSelection(rows); });
        QObject::connect(&grid, &PLMIconCollectionView::boundarySelectionRequested, pane.get(),
                         [this](PLMSelectionEdge edge, PLMSelectionExtent extent) {
                             pane->keyboard().selectBoundaryItem(edge, extent);
                         });
        QObject::connect(&grid, &PLMIconCollectionView::pageSelectionRequested, pane.get(),
                         [this](PLMPageDirection direction, PLMSelectionExtent extent) {
                             pane->keyboard().scrollPageAndSelectVisibleEdge(direction, extent);
                         });
        // The size decides the layout the tests count on: three tiles of 112 fit in a width of 420
        // and four, at 448, do not.
        grid.resize(420, 320);
        grid.show();
        PLMWaitFor([this] { return grid.isVisible(); });
        // Lets events still queued after the resize and the show run, so the layout is settled
        // before the first key.
        QApplication::processEvents();
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // sendEvent delivers at once and takes no ownership, so the event can live on the stack
        // and the result can be read as soon as this returns.
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&grid, &event);
    }
    bool whollyVisible(qsizetype row)
    {
        // Half a point of slack on each side keeps a tile that touches the edge from failing
        // through rounding.
        const QRectF visible = grid.visibleContentRect().adjusted(-0.5, -0.5, 0.5, 0.5);
        return visible.contains(grid.frameOfItem(row));
    }
    PLMSelectionHost host; // outlives the grid
    // Declared before the view, which is built from its address; members are destroyed in reverse,
    // so the view goes first.
    PLMIconCollectionView grid;
    GridPaneView view;
};

} // namespace

TEST(PLMIconCollectionView, PagingInTheIconGridWithTheParentOnThePage)
{
    GridHarness harness(PLMIconCollectionView::Kind::Icons);
    auto &pane = harness.controller();
    EXPECT_EQ(harness.grid.itemSize(), QSize(112, 112));
    pane.selection().selectDefaultRow();
    ASSERT_EQ(pane.selection().selectedRows(), QList<qsizetype>{0});

    harness.press(Qt::Key_PageDown);
    ASSERT_EQ(pane.selection().selectedRows().size(), 1);
    const qsizetype afterPageDown = pane.selection().selectedRows().first();
    EXPECT_GT(afterPageDown, 0);
    EXPECT_GT(harness.grid.verticalScrollBar()->value(), 0);
    EXPECT_TRUE(harness.whollyVisible(afterPageDown));
    // Three tiles make a line, so adding 3 names the tile right below the selected one.
    EXPECT_FALSE(harness.whollyVisible(afterPageDown + 3)) << "the edge is the last tile wholly shown";

    harness.press(Qt::Key_PageUp);
    // The way back up is shorter than a page or equal to it, so the offset stops at 0, where ".."
    // is in sight and becomes the selection.
    EXPECT_EQ(harness.grid.verticalScrollBar()->value(), 0);
    EXPECT_EQ(pane.selection().selectedRows(), QList<qsizetype>{0}) << "Page Up on the page with .. selects it";

    harness.press(Qt::Key_End);
    // 300 files after ".." make 300 the last row.
    EXPECT_EQ(pane.selection().selectedRows(), QList<qsizetype>{300});
    EXPECT_TRUE(harness.grid.frameOfItem(300).intersects(harness.grid.visibleContentRect()));
    harness.press(Qt::Key_Home);
    EXPECT_EQ(pane.selection().selectedRows(), QList<qsizetype>{1});
    EXPECT_TRUE(harness.whollyVisible(1));

    harness.press(Qt::Key_PageDown, Qt::ShiftModifier);
    const QList<qsizetype> range = pane.selection().selectedRows();
    ASSERT_GT(range.size(), 2);
    // Home left row 1 selected, so it is the anchor and stays the first row of the extended range.
    EXPECT_EQ(range.first(), 1);

    // Arrow keys move the selection through the pane, not the view's model.
    harness.press(Qt::Key_Right);
    // An arrow without Shift drops the whole range and leaves one row.
    EXPECT_EQ(pane.selection().selectedRows().size(), 1);
    EXPECT_FALSE(harness.grid.selectionModel()->hasSelection());
}

TEST(PLMIconCollectionView, ColumnGridPagesSideways)
{
    GridHarness harness(PLMIconCollectionView::Kind::Columns);
    auto &pane = harness.controller();
    EXPECT_EQ(harness.grid.itemSize(), QSize(220, 22));
    harness.press(Qt::Key_PageDown);
    // This grid overflows to the right, so Page Down has to move the horizontal bar where the icon
    // grid moves the vertical one.
    EXPECT_GT(harness.grid.horizontalScrollBar()->value(), 0);
    ASSERT_EQ(pane.selection().selectedRows().size(), 1);
    EXPECT_TRUE(harness.whollyVisible(pane.selection().selectedRows().first()));
    harness.press(Qt::Key_End);
    EXPECT_EQ(pane.selection().selectedRows(), QList<qsizetype>{300});
    EXPECT_TRUE(harness.grid.frameOfItem(300).intersects(harness.grid.visibleContentRect()));
}

TEST(PLMIconCollectionView, ClicksSelectThroughThePane)
{
    GridHarness harness(PLMIconCollectionView::Kind::Icons);
    auto &pane = harness.controller();
    const auto click = [&](qsizetype row, Qt::KeyboardModifiers modifiers) {
        // visualRect answers in viewport coordinates, which is why the event goes to the viewport
        // and not to the grid. Rows used here must be on screen already, since nothing scrolls to
        // them.
        const QPointF point = harness.grid.visualRect(pane.model()->index(int(row), 0)).center();
        // Only the press is sent, with no release, so the selection has to change on the press
        // itself.
        QMouseEvent event(QEvent::MouseButtonPress, point, harness.grid.viewport()->mapToGlobal(point), Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QApplication::sendEvent(harness.grid.viewport(), &event);
    };
    click(2, Qt::NoModifier);
    EXPECT_EQ(pane.selection().selectedRows(), QList<qsizetype>{2});
    // Shift extends from row 2, the row of the plain click before it.
    click(4, Qt::ShiftModifier);
    EXPECT_EQ(pane.selection().selectedRows(), QList<qsizetype>({2, 3, 4}));
    // Control toggles the one row and leaves the rest, which makes a gap in the range.
    click(3, Qt::ControlModifier);
    EXPECT_EQ(pane.selection().selectedRows(), QList<qsizetype>({2, 4}));
    // Asks the grid too, so that what it shows as selected is held to agree with the pane.
    EXPECT_TRUE(harness.grid.isRowSelected(4));
    EXPECT_FALSE(harness.grid.isRowSelected(3));
}
