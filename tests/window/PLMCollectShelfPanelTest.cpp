// SPDX-License-Identifier: GPL-3.0-or-later
// The shelf panel alone, with handlers the tests give: selection after
// additions and removals, the count, the select shortcuts, right-click
// selection, menu validation and tool tips, refusal sheets, copied paths,
// and a shelf of 10,000 items.
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/shelf/PLMCollectShelfModel.h"
#include "features/shelf/PLMCollectShelfTableView.h"
#include "features/shelf/PLMCollectShelfViewController.h"
#include "tests/support/PLMTestWait.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds count local file URLs numbered upwards from the given start, so files(1, 1) gives just
// /shelf/item1.txt. Nothing is created on disk. Calls with overlapping ranges give equal URLs, and
// the duplicate checks below rely on that.
QList<QUrl> files(int count, int from = 0)
{
    QList<QUrl> urls;
    for (int index = from; index < from + count; ++index) {
        urls.append(QUrl::fromLocalFile(QStringLiteral("/shelf/item%1.txt").arg(index)));
    }
    return urls;
}

// Reads the selection from the table's selection model, one index per row. The model promises no
// row order, so the rows are sorted before a test compares them with an ascending list.
QList<int> selectedRows(const PLMCollectShelfViewController &panel)
{
    QList<int> rows;
    for (const QModelIndex &index : panel.tableView()->selectionModel()->selectedRows()) {
        rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Leaves exactly the given rows selected. The clear comes first because the Select flag adds to
// what is there, which is how several separate rows build up. An empty list leaves nothing
// selected, and the panel then takes the whole shelf as its set.
void selectOnly(PLMCollectShelfViewController &panel, const QList<int> &rows)
{
    panel.tableView()->clearSelection();
    for (int row : rows) {
        panel.tableView()->selectionModel()->select(panel.model()->index(row, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

class PLMCollectShelfPanelTest : public ::testing::Test
{
protected:
    // The saved shelf list lives in the shared settings store and outlasts a panel. It has to be
    // emptied before the panel is made, or items from an earlier test could show up in this one.
    void SetUp() override
    {
        PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(PLMCollectShelfURLsKey));
        panel = std::make_unique<PLMCollectShelfViewController>();
        panel->resize(800, 300);
    }
    std::unique_ptr<PLMCollectShelfViewController> panel;
};

} // namespace

TEST_F(PLMCollectShelfPanelTest, AddingSelectsTheNewRowsAndCounts)
{
    const QList<QUrl> a = files(1);
    const QList<QUrl> b = files(1, 1);
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("0 items"));
    // Three URLs go in but item0 is there twice, so two are new and the result is 2. The repeat
    // adds no third row, and the two new rows end up selected.
    EXPECT_EQ(panel->addURLs(a + b + a), 2);
    EXPECT_EQ(selectedRows(*panel), (QList<int>{0, 1}));
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("2 items"));
    // The panel saves as it adds: the list in the settings store already holds both items without
    // any explicit save call.
    EXPECT_EQ(
        PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(PLMCollectShelfURLsKey)).toStringList().size(),
        2);
    // Nothing new: the selection stays.
    selectOnly(*panel, {1});
    // item0 is already on the shelf, so nothing is added and row 1 stays selected. Moving the
    // selection here would change what the removal below takes away.
    EXPECT_EQ(panel->addURLs(a), 0);
    EXPECT_EQ(selectedRows(*panel), QList<int>{1});
    panel->removeSelectedURLs();
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("1 item"));
}

// After a removal the selection goes to the first removed row's number, or to the last row left
// when that number is past the end.
TEST_F(PLMCollectShelfPanelTest, RemovalSelectsTheRowAtTheFirstGap)
{
    struct Case {
        int size;
        QList<int> removed;
        QList<int> selected;
    };
    // Removing rows 2 and 3 of five leaves three rows, and the former row 4 now sits at 2 and is
    // selected. Removing the last of three opens the gap at 2, past the end, so row 1 is taken. An
    // emptied shelf has no row to select.
    const Case cases[] = {
        {5, {2, 3}, {2}},
        {3, {2}, {1}},
        {3, {0, 1, 2}, {}},
        {3, {}, {}},
    };
    for (const Case &c : cases) {
        // The cases reuse the same URLs. Without this clear they would count as duplicates of the
        // previous case's leftovers, and the sizes and row numbers would be off.
        panel->clear();
        panel->addURLs(files(c.size));
        selectOnly(*panel, c.removed);
        panel->removeSelectedURLs();
        EXPECT_EQ(panel->URLs().size(), c.removed.isEmpty() ? c.size : c.size - c.removed.size());
        // The case that removes nothing checks just that the shelf keeps its three items.
        if (!c.removed.isEmpty()) {
            EXPECT_EQ(selectedRows(*panel), c.selected) << c.size;
        }
    }
}

TEST_F(PLMCollectShelfPanelTest, SelectShortcutsTakeOnlyCtrlAndCtrlShift)
{
    panel->addURLs(files(4));
    panel->show();
    struct Case {
        Qt::KeyboardModifiers modifiers;
        QList<int> before;
        QList<int> after;
    };
    // Ctrl+A turns one selected row into all four, and Ctrl+Shift+A turns two into none. The
    // starting rows differ from the expected ones in both cases, so a key press that did nothing
    // would fail.
    const Case cases[] = {
        {Qt::ControlModifier, {1}, {0, 1, 2, 3}},
        {Qt::ControlModifier | Qt::ShiftModifier, {0, 2}, {}},
        // Alt+Ctrl+A is the table's: it does not select everything.
        {Qt::ControlModifier | Qt::AltModifier, {1}, {1}},
    };
    for (const Case &c : cases) {
        selectOnly(*panel, c.before);
        QTest::keyClick(panel->tableView(), Qt::Key_A, c.modifiers);
        EXPECT_EQ(selectedRows(*panel), c.after) << int(c.modifiers);
    }
}

TEST_F(PLMCollectShelfPanelTest, RightClickSelectsAnUnselectedRowAlone)
{
    panel->addURLs(files(4));
    panel->show();
    // The click points come from the rows' rectangles, so the window has to be on screen and laid
    // out before they are asked for.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    // The provider hands back no menu, so the test can look at the selection change by itself,
    // with no open menu waiting for input.
    panel->tableView()->menuProvider = [](QWidget *) { return nullptr; };
    // Sends the context menu event straight to the viewport, aimed at the middle of the row. A
    // negative row means empty space: the point is then 2 pixels above the viewport's bottom edge,
    // well below four rows in a panel 300 pixels high, and the rectangle is not used.
    const auto rightClick = [this](int row) {
        const QRect rect = panel->tableView()->visualRect(panel->model()->index(row, 0));
        const QPoint point = row < 0 ? QPoint(5, panel->tableView()->viewport()->height() - 2) : rect.center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, panel->tableView()->viewport()->mapToGlobal(point));
        QApplication::sendEvent(panel->tableView()->viewport(), &event);
    };
    selectOnly(*panel, {0, 1});
    // Row 3 is outside the selection {0, 1}, so it replaces it. Row 1 below is inside, and the
    // pair has to survive so that the menu can act on both.
    rightClick(3);
    EXPECT_EQ(selectedRows(*panel), QList<int>{3});
    selectOnly(*panel, {0, 1});
    rightClick(1);
    EXPECT_EQ(selectedRows(*panel), (QList<int>{0, 1}));
    rightClick(-1); // below the last row
    EXPECT_EQ(selectedRows(*panel), (QList<int>{0, 1}));
}

TEST_F(PLMCollectShelfPanelTest, MenuValidationAndToolTips)
{
    const QUrl remote(QStringLiteral("plm-connection://c/x.txt"));
    PLMCollectShelfViewController::Handlers handlers;
    handlers.transfer = [](const QList<QUrl> &, bool) {};
    // An empty reason means allowed. This one refuses a move of more than one URL, so the size of
    // the set the panel passes decides the result.
    handlers.transferUnavailableReason = [](const QList<QUrl> &urls, bool move) {
        return move && urls.size() > 1 ? QStringLiteral("no mixed moves") : QString();
    };
    handlers.action = [](int, const QList<QUrl> &) {};
    // Action 5 is refused with a reason, while action 6 is refused by the validation handler
    // below, which has no sentence to give. That separates the two ways an item can become
    // disabled.
    handlers.actionUnavailableReason
        = [](int action, const QList<QUrl> &) { return action == 5 ? QStringLiteral("no links here") : QString(); };
    handlers.actionValidation = [](int action, const QList<QUrl> &) { return action != 6; };
    handlers.tag = [](const QString &, const QList<QUrl> &) {};
    panel->setHandlers(handlers);

    // Empty shelf: nothing applies.
    EXPECT_FALSE(panel->validateTransfer(false).enabled);
    EXPECT_FALSE(panel->canSelectAll());
    EXPECT_FALSE(panel->canDeselectAll());

    panel->addURLs(files(2) + QList<QUrl>{remote});
    selectOnly(*panel, {0});
    const struct {
        bool move;
        bool enabled;
        const char *toolTip;
    } transfers[] = {{false, true, "Copy the Shelf set to the active pane"},
                     {true, true, "Move the Shelf set to the active pane"}};
    for (const auto &t : transfers) {
        const auto v = panel->validateTransfer(t.move);
        EXPECT_EQ(v.enabled, t.enabled);
        EXPECT_EQ(v.toolTip, QLatin1String(t.toolTip));
    }
    // With no selection the set is all three items, so the move that was allowed for row 0 alone
    // is now refused, and the handler's reason takes the place of the usual tool tip.
    selectOnly(*panel, {});
    EXPECT_FALSE(panel->validateTransfer(true).enabled);
    EXPECT_EQ(panel->validateTransfer(true).toolTip, QStringLiteral("no mixed moves"));

    const struct {
        int action;
        bool enabled;
        const char *toolTip;
    } actions[] = {{1, true, "Available for the selected Shelf items"},
                   {5, false, "no links here"},
                   {6, false, "Available for the selected Shelf items"}};
    for (const auto &a : actions) {
        const auto v = panel->validateAction(a.action);
        EXPECT_EQ(v.enabled, a.enabled) << a.action;
        EXPECT_EQ(v.toolTip, QLatin1String(a.toolTip)) << a.action;
    }
    // The tag items need every item of the set to be a file.
    EXPECT_FALSE(panel->validateTag());
    // Rows 0 and 1 are local files, so tagging is allowed. The check before this had nothing
    // selected, and its set took in the remote item.
    selectOnly(*panel, {0, 1});
    EXPECT_TRUE(panel->validateTag());
    // Two of three rows are selected, so Select All still has something to do. Once the third is
    // selected it is disabled and Deselect All remains.
    EXPECT_TRUE(panel->canSelectAll());
    selectOnly(*panel, {0, 1, 2});
    EXPECT_FALSE(panel->canSelectAll());
    EXPECT_TRUE(panel->canDeselectAll());

    // The menus carry the same state.
    std::unique_ptr<QMenu> menu(panel->contextMenu(nullptr));
    QStringList titles;
    for (QAction *item : menu->actions()) {
        if (!item->isSeparator()) {
            titles.append(item->text());
        }
        // Menu items carry their action number as data. An item without data reads as 0 and so is
        // not taken for action 5.
        if (item->data().toInt() == 5) {
            EXPECT_FALSE(item->isEnabled());
            EXPECT_EQ(item->toolTip(), QStringLiteral("no links here"));
        }
    }
    EXPECT_EQ(titles,
              (QStringList{
                  QStringLiteral("Open"), QStringLiteral("Reveal in Pane"), QStringLiteral("Copy to Active Pane"),
                  QStringLiteral("Move to Active Pane"), QStringLiteral("Duplicate"), QStringLiteral("Rename…"),
                  QStringLiteral("Batch Rename…"), QStringLiteral("Compare Text…"), QStringLiteral("Make Symlinks"),
                  QStringLiteral("Tags"), QStringLiteral("Compress…"), QStringLiteral("Convert…"),
                  QStringLiteral("Image Actions"), QStringLiteral("Calculate Hashes…"), QStringLiteral("Copy Paths"),
                  QStringLiteral("Select All"), QStringLiteral("Deselect All"), QStringLiteral("Remove from Shelf")}));
}

TEST_F(PLMCollectShelfPanelTest, RefusalsShowTheReasonAndRunNothing)
{
    // Each handler call is noted as the size of its set and a code: 0 for a copy, 1 for a move, 10
    // plus the number for an action. {3, 11} is therefore action 1 on three items.
    QList<QPair<int, int>> ran;
    PLMCollectShelfViewController::Handlers handlers;
    handlers.transfer = [&ran](const QList<QUrl> &urls, bool move) { ran.append({int(urls.size()), move ? 1 : 0}); };
    handlers.transferUnavailableReason
        = [](const QList<QUrl> &, bool move) { return move ? QStringLiteral("archive sentence") : QString(); };
    handlers.action = [&ran](int action, const QList<QUrl> &urls) { ran.append({int(urls.size()), 10 + action}); };
    handlers.actionUnavailableReason
        = [](int action, const QList<QUrl> &) { return action == 8 ? QStringLiteral("images only") : QString(); };
    panel->setHandlers(handlers);
    QList<QPair<QString, QString>> shown;
    QObject::connect(panel.get(), &PLMCollectShelfViewController::unavailableShown,
                     [&shown](const QString &message, const QString &reason) {
                         shown.append({message, reason});
                     });
    panel->show();
    panel->addURLs(files(3));
    selectOnly(*panel, {});

    // The move and action 8 have a reason and must stop at the sheet. The copy and action 1 have
    // none and must reach their handlers, so two messages and two runs are expected.
    panel->moveHere();
    panel->copyHere();
    panel->performShelfAction(8);
    panel->performShelfAction(1);
    EXPECT_EQ(shown,
              (QList<QPair<QString, QString>>{
                  {QStringLiteral("Move unavailable for this Shelf set"), QStringLiteral("archive sentence")},
                  {QStringLiteral("Action unavailable for this Shelf set"), QStringLiteral("images only")}}));
    // With nothing selected every item is the set.
    EXPECT_EQ(ran, (QList<QPair<int, int>>{{3, 0}, {3, 11}}));
    // The refusal sheets are still open. They are closed here so that they do not stay around for
    // the tests that follow.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(widget)) {
            widget->close();
        }
    }
}

TEST_F(PLMCollectShelfPanelTest, CopyPathsCopiesTheActionSet)
{
    const QUrl remote(QStringLiteral("plm-connection://c/dir/x.txt"));
    panel->addURLs(files(2) + QList<QUrl>{remote});
    selectOnly(*panel, {0, 2});
    // Local items are copied as plain paths and remote ones as their full URL, one per line in row
    // order.
    panel->copyPaths();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("/shelf/item0.txt\nplm-connection://c/dir/x.txt"));
    selectOnly(*panel, {});
    panel->copyPaths();
    // With nothing selected the three items are copied. Three parts after the split also show that
    // the text has no newline at its end, since that would make a fourth.
    EXPECT_EQ(QApplication::clipboard()->text().split(u'\n').size(), 3);
}

// Each step is one GUI-thread event's work; how long it takes is measured
// by bench/shelf-check in a release build (a test build is unoptimised), so
// here the steps run for their results alone.
TEST_F(PLMCollectShelfPanelTest, TenThousandItemsAddRemoveAndRepaint)
{
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    const QList<QUrl> many = files(10000);
    panel->addURLs(many);
    // Lets queued work from the additions run before the counts are read and the view is painted.
    QApplication::processEvents();
    EXPECT_EQ(panel->URLs().size(), 10000);
    EXPECT_EQ(panel->selectedRows().size(), 10000);
    panel->tableView()->viewport()->repaint();
    // Every other row: 5,000 ranges.
    QItemSelection scattered;
    // Steps over the even rows. No two ranges touch, so they cannot be joined into larger ones,
    // which makes this the most scattered selection the shelf can have.
    for (int row = 0; row < 10000; row += 2) {
        scattered.select(panel->model()->index(row, 0), panel->model()->index(row, 1));
    }
    // The ranges go in with one call, as one selection change and not 5,000. The Rows flag is
    // absent, so each range has to reach column 1 by itself.
    panel->tableView()->selectionModel()->select(scattered, QItemSelectionModel::ClearAndSelect);
    panel->removeSelectedURLs();
    QApplication::processEvents();
    EXPECT_EQ(panel->URLs().size(), 5000);
    // Row 0 was among those removed, so the former row 1 is now first. The first gap was at 0,
    // which is why row 0 is selected afterwards.
    EXPECT_EQ(panel->URLs().first(), many.at(1));
    EXPECT_EQ(selectedRows(*panel), QList<int>{0});
    // Paints the end of the shortened list, where row numbers from before the removal would no
    // longer be valid.
    panel->tableView()->scrollToBottom();
    panel->tableView()->viewport()->repaint();
    QApplication::processEvents();
}
