// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/tabs/PLMPaneTabMenu.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/tabs/PLMPaneTabState.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingDelegate.h"
#include "tests/pane/PLMScriptedProvider.h"

#include <gtest/gtest.h>

#include <QMenu>

namespace {
// Checks the tab menu from its entries to their effect. The first two tests build entries from a
// bare tab state and a key lookup, then turn them into a QMenu. The later ones run menu actions on
// a pane from a harness, where folder listings arrive when the test answers them and the delegate
// records the tabs handed to it. An action takes the index of the tab it is meant for, which need
// not be the shown one, so the checks look at both the target tab and the selection.
QStringList titlesOf(const QList<PLMTabMenuEntry> &entries)
{
    QStringList titles;
    for (const PLMTabMenuEntry &entry : entries) {
        titles << (entry.separator ? QStringLiteral("-") : entry.title);
    }
    return titles;
}

// Gives a pointer into the list passed in, so that list has to outlive the result. Separators are
// passed over whatever action value they hold, and null means that no entry has the action.
const PLMTabMenuEntry *entryFor(const QList<PLMTabMenuEntry> &entries, PLMTabMenuAction action)
{
    for (const PLMTabMenuEntry &entry : entries) {
        if (!entry.separator && entry.action == action) {
            return &entry;
        }
    }
    return nullptr;
}

// A key lookup without any shortcuts, for checks that look at titles and flags alone.
QStringList noKeys(PLMCommand)
{
    return {};
}

// A pane with tabs at /data/A, /data/B, ... and the first one shown.
void openTabs(PLMPane &pane, const QStringList &names)
{
    // The pane already has one tab, so the first name navigates that tab and the others add new
    // ones. Each new tab becomes the shown one, which is why the first is activated again at the
    // end.
    pane.goToURL(fileURL("/data/" + names.first()));
    for (const QString &name : names.mid(1)) {
        pane.tabs().newTabWithURL(fileURL("/data/" + name));
    }
    pane.tabs().activateTabAtIndex(0);
}
} // namespace

TEST(PLMPaneTabMenu, EntriesFollowTheTabState)
{
    // The titles for a tab without a pin or a tab start. The rows below patch this list by
    // position: 5 is the pin entry and 7 the separator after the tab start entry, so a new entry
    // here shifts those numbers.
    const QStringList plain{"New Tab",
                            "Duplicate Tab",
                            "Copy to Other Panel",
                            "Move Tab to New Window",
                            "-",
                            "Pin Tab",
                            "Set Current Folder as Tab Start",
                            "-",
                            "Lock This Tab",
                            "Lock With Directory Changes Allowed",
                            "-",
                            "Close Tab",
                            "Close Other Tabs"};
    // The tab count and the flags given to tab 0, followed by whether Close Tab and Move Tab to
    // New Window must be enabled for it.
    struct Row {
        const char *name;
        int tabs;
        bool pinned;
        bool locked;
        bool directoryChanges;
        bool start;
        bool closable;
        bool detachable;
    };
    // A pin or either kind of lock blocks closing but not moving to a window. A single tab blocks
    // both, and a tab start blocks neither.
    const Row rows[] = {
        {"ordinary", 2, false, false, false, false, true, true},
        {"pinned", 2, true, false, false, false, false, true},
        {"plain lock", 3, false, true, false, false, false, true},
        {"lock with changes", 3, false, true, true, false, false, true},
        {"only tab", 1, false, false, false, false, false, false},
        {"with a tab start", 2, false, false, false, true, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PLMPaneTabState tabs;
        for (int index = 0; index < row.tabs; ++index) {
            tabs.tabURLs.append(fileURL(QStringLiteral("/data/%1").arg(index)));
        }
        if (row.pinned) {
            tabs.pinnedTabIndexes.insert(0);
        }
        if (row.locked) {
            tabs.lockedTabIndexes.insert(0);
        }
        if (row.directoryChanges) {
            tabs.lockedTabDirectoryChangeIndexes.insert(0);
        }
        if (row.start) {
            tabs.tabStartURLs.insert(0, fileURL("/start"));
        }
        const QList<PLMTabMenuEntry> menu = PLMBuildTabMenu(tabs, 0, noKeys);
        QStringList expected = plain;
        if (row.pinned) {
            expected[5] = QStringLiteral("Unpin Tab");
        }
        if (row.start) {
            expected.insert(7, QStringLiteral("Clear Tab Start"));
            // Both inserts use position 7, so the later one ends up in front: Set, Go to, Clear,
            // then the separator.
            expected.insert(7, QStringLiteral("Go to Tab Start"));
        }
        EXPECT_EQ(titlesOf(menu), expected);
        EXPECT_EQ(entryFor(menu, PLMTabMenuAction::CloseTab)->enabled, row.closable);
        EXPECT_EQ(entryFor(menu, PLMTabMenuAction::MoveTabToNewWindow)->enabled, row.detachable);
        // A pin or lock on tab 0 does not disable this entry, because tab 0 is the one that stays.
        EXPECT_EQ(entryFor(menu, PLMTabMenuAction::CloseOtherTabs)->enabled, row.tabs > 1);
        EXPECT_EQ(entryFor(menu, PLMTabMenuAction::TogglePin)->checked, row.pinned);
        // A lock with directory changes puts the tab in both index sets. The plain lock is
        // therefore checked only when the second set lacks the tab, and the two lock entries are
        // never checked together.
        EXPECT_EQ(entryFor(menu, PLMTabMenuAction::ToggleLock)->checked, row.locked && !row.directoryChanges);
        EXPECT_EQ(entryFor(menu, PLMTabMenuAction::ToggleLockWithDirectoryChanges)->checked, row.directoryChanges);
    }
    PLMPaneTabState one;
    one.tabURLs = {fileURL("/a")};
    // With one tab, 0 is the only valid index; the ones just beside it give an empty menu instead
    // of disabled entries.
    EXPECT_TRUE(PLMBuildTabMenu(one, 1).isEmpty());
    EXPECT_TRUE(PLMBuildTabMenu(one, -1).isEmpty());
}

TEST(PLMPaneTabMenu, KeysComeFromTheKeyMapOrAreFixed)
{
    PLMPaneTabState tabs;
    tabs.tabURLs = {fileURL("/a"), fileURL("/b")};
    const QList<PLMTabMenuEntry> menu = PLMBuildTabMenu(tabs, 0, [](PLMCommand command) -> QStringList {
        if (command == PLMCommand::DuplicateCurrentTab) {
            return {"Ctrl+Opt+D", "F3"};
        }
        return command == PLMCommand::TogglePinCurrentTab ? QStringList{"Ctrl+Opt+P"} : QStringList{};
    });
    // The lookup returns nothing for this command, so the key shown is a fixed one, as it is for
    // Close Tab. Copy to Other Panel has neither kind and stays empty.
    EXPECT_EQ(entryFor(menu, PLMTabMenuAction::NewTab)->shortcut, "Cmd+T");
    // Of several keys the menu shows the first, so F3 does not appear.
    EXPECT_EQ(entryFor(menu, PLMTabMenuAction::DuplicateTab)->shortcut, "Ctrl+Opt+D");
    EXPECT_EQ(entryFor(menu, PLMTabMenuAction::CopyTabToOtherPanel)->shortcut, "");
    EXPECT_EQ(entryFor(menu, PLMTabMenuAction::TogglePin)->shortcut, "Ctrl+Opt+P");
    EXPECT_EQ(entryFor(menu, PLMTabMenuAction::CloseTab)->shortcut, "Cmd+W");

    // The QMenu shows the same entries and hands the chosen action over.
    std::vector<PLMTabMenuAction> chosen;
    std::unique_ptr<QMenu> qmenu(PLMMakeTabMenu(
        menu, [&](PLMTabMenuAction action) { chosen.push_back(action); }, nullptr));
    EXPECT_EQ(qmenu->title(), "Tab");
    const QList<QAction *> actions = qmenu->actions();
    // Separators become actions too, so positions in the QMenu equal those in the list: 1 is
    // Duplicate Tab and 5 is Pin Tab. The assertion ends the test before a wrong size could make
    // at() go out of range.
    ASSERT_EQ(actions.size(), menu.size());
    actions.at(1)->trigger();
    EXPECT_EQ(chosen, std::vector<PLMTabMenuAction>{PLMTabMenuAction::DuplicateTab});
    EXPECT_FALSE(actions.at(5)->isChecked());
}

TEST(PLMFilePaneTabMenu, PinsLocksAndStartsActOnTheMenusTab)
{
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    openTabs(pane, {"A", "B", "C"});
    // Moves the shown tab away from /data/A, so that a tab start or lock root taken from it can be
    // told from the folder it was opened with.
    pane.goToURL(fileURL("/data/A/sub"));
    // A reference to the live state, so each check sees the action just before it.
    const auto &tabs = pane.tabs().state();

    // Pinning a tab that is not shown leaves the shown one selected.
    pane.tabs().performMenuAction(PLMTabMenuAction::TogglePin, 2);
    EXPECT_TRUE(tabs.pinnedTabIndexes.contains(2));
    EXPECT_EQ(tabs.selectedTabIndex, 0);

    // A tab start of another tab is that tab's location, of the shown tab
    // the shown folder.
    pane.tabs().performMenuAction(PLMTabMenuAction::SetTabStart, 1);
    pane.tabs().performMenuAction(PLMTabMenuAction::SetTabStart, 0);
    EXPECT_EQ(tabs.tabStartURLs.value(1), fileURL("/data/B"));
    EXPECT_EQ(tabs.tabStartURLs.value(0), fileURL("/data/A/sub"));
    pane.tabs().performMenuAction(PLMTabMenuAction::ClearTabStart, 0);
    EXPECT_FALSE(tabs.tabStartURLs.contains(0));
    pane.tabs().performMenuAction(PLMTabMenuAction::ClearTabStart, 9); // finds nothing

    // Lock kinds turn into each other; the checked kind again unlocks.
    pane.tabs().performMenuAction(PLMTabMenuAction::ToggleLockWithDirectoryChanges, 0);
    EXPECT_TRUE(tabs.lockedTabDirectoryChangeIndexes.contains(0));
    // The lock keeps the folder shown at that moment as the tab's root.
    EXPECT_EQ(tabs.lockedTabRootURLs.value(0), fileURL("/data/A/sub"));
    pane.tabs().performMenuAction(PLMTabMenuAction::ToggleLock, 1);
    pane.tabs().performMenuAction(PLMTabMenuAction::ToggleLockWithDirectoryChanges, 1);
    EXPECT_TRUE(tabs.lockedTabDirectoryChangeIndexes.contains(1));
    EXPECT_EQ(tabs.lockedTabRootURLs.value(1), fileURL("/data/B"));
    // Tab 1 now has the lock with directory changes, so this turns it into a plain lock instead of
    // unlocking it: the tab stays in the locked set and keeps its root. The next toggle hits the
    // checked kind and removes both.
    pane.tabs().performMenuAction(PLMTabMenuAction::ToggleLock, 1);
    EXPECT_TRUE(tabs.lockedTabIndexes.contains(1));
    EXPECT_FALSE(tabs.lockedTabDirectoryChangeIndexes.contains(1));
    EXPECT_EQ(tabs.lockedTabRootURLs.value(1), fileURL("/data/B"));
    pane.tabs().performMenuAction(PLMTabMenuAction::ToggleLock, 1);
    EXPECT_FALSE(tabs.lockedTabIndexes.contains(1));
    EXPECT_FALSE(tabs.lockedTabRootURLs.contains(1));

    // Go to Tab Start selects the tab and goes there.
    pane.tabs().performMenuAction(PLMTabMenuAction::ToggleLockWithDirectoryChanges, 0);
    pane.tabs().performMenuAction(PLMTabMenuAction::GoToTabStart, 1);
    EXPECT_EQ(tabs.selectedTabIndex, 1);
    EXPECT_EQ(pane.currentURL(), fileURL("/data/B"));

    // Invalid indexes change nothing.
    const PLMPaneTabState before = tabs;
    for (const qsizetype index : {qsizetype(-1), qsizetype(3)}) {
        for (const auto action :
             {PLMTabMenuAction::TogglePin, PLMTabMenuAction::ToggleLock, PLMTabMenuAction::SetTabStart,
              PLMTabMenuAction::CloseTab, PLMTabMenuAction::MoveTabToNewWindow}) {
            pane.tabs().performMenuAction(action, index);
        }
    }
    EXPECT_EQ(tabs.tabURLs, before.tabURLs);
    EXPECT_EQ(tabs.pinnedTabIndexes, before.pinnedTabIndexes);
    // Moving a tab that does not exist must not even reach the delegate.
    EXPECT_TRUE(harness.delegate.detachStates.empty());
}

TEST(PLMFilePaneTabMenu, ClosingFromTheMenu)
{
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    openTabs(pane, {"A", "B", "C", "D", "E"});
    // Pins B and locks D, so both guards are present for the closing steps below.
    pane.tabs().performMenuAction(PLMTabMenuAction::TogglePin, 1);
    pane.tabs().performMenuAction(PLMTabMenuAction::ToggleLock, 3);

    // A pinned or locked tab refuses, and the shown tab stays selected.
    pane.tabs().performMenuAction(PLMTabMenuAction::CloseTab, 1);
    pane.tabs().performMenuAction(PLMTabMenuAction::CloseTab, 3);
    EXPECT_EQ(pane.tabs().count(), 5);
    EXPECT_EQ(pane.tabs().selectedIndex(), 0);

    // C is kept as the target, B by its pin and D by its lock, so A and E close. C moves from
    // index 2 to 1 and becomes the shown tab, although A was shown before.
    pane.tabs().performMenuAction(PLMTabMenuAction::CloseOtherTabs, 2);
    EXPECT_EQ(pane.tabs().state().tabURLs, (QList<QUrl>{fileURL("/data/B"), fileURL("/data/C"), fileURL("/data/D")}));
    EXPECT_EQ(pane.tabs().selectedIndex(), 1);
    EXPECT_EQ(pane.currentURL(), fileURL("/data/C"));
    // Tabs closed together are listed in tab order, A before E.
    EXPECT_EQ(pane.tabs().state().recentlyClosedTabURLs.mid(0, 2),
              (QList<QUrl>{fileURL("/data/A"), fileURL("/data/E")}));

    // Everything else pinned or locked: nothing closes.
    pane.tabs().performMenuAction(PLMTabMenuAction::CloseOtherTabs, 1);
    EXPECT_EQ(pane.tabs().count(), 3);
    EXPECT_EQ(pane.currentURL(), fileURL("/data/C"));

    // Closing a tab that is not shown shows the tab now at its position.
    pane.tabs().performMenuAction(PLMTabMenuAction::TogglePin, 0);
    pane.tabs().performMenuAction(PLMTabMenuAction::CloseTab, 0);
    EXPECT_EQ(pane.currentURL(), fileURL("/data/C"));
    EXPECT_EQ(pane.tabs().count(), 2);
}

TEST(PLMFilePaneTabMenu, MoveToNewWindowFromTheMenu)
{
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    openTabs(pane, {"A", "B"});
    // Tab B remembers its own selection while A is shown.
    pane.tabs().activateTabAtIndex(1);
    // The listing has to arrive before rows are applied, since a row needs a listed item behind
    // it. The names start at row 1, so row 2 is y.
    harness.local().answerLast(PLMFolderListing("/data/B", {"x", "y"}));
    pane.selection().applyRows({2}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);
    // Leaving tab B stores its selection with the tab. A then gets a different one, so the check
    // below shows whose selection is handed over.
    pane.tabs().activateTabAtIndex(0);
    harness.local().answerLast(PLMFolderListing("/data/A", {"shown"}));
    pane.selection().applyRows({1}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);

    // Without a window the point is the zero point.
    pane.tabs().performMenuAction(PLMTabMenuAction::MoveTabToNewWindow, 1);
    ASSERT_EQ(harness.delegate.detachStates.size(), 1u);
    QVariantMap state = harness.delegate.detachStates.back();
    EXPECT_EQ(state.value("url"), "file:///data/B");
    // The selection comes from the remembered one of tab B, not from the rows selected in the
    // shown tab A.
    EXPECT_EQ(state.value("selection").toStringList(), QStringList{"file:///data/B/y"});
    EXPECT_EQ(state.value("screenX").toDouble(), 0);
    EXPECT_EQ(pane.tabs().count(), 2); // declined: unchanged

    // With a window: 30 points below its top edge, at its centre.
    QWidget *view = pane.view();
    // An odd width has an exact middle column: 401 columns from 100 on have their centre at 300.
    // The expected values are read from the frame geometry, so they also hold if the window system
    // adds a frame.
    view->setGeometry(100, 200, 401, 300);
    harness.delegate.acceptsDetach = true;
    // The pin does not stop the move; it travels along in the metadata.
    pane.tabs().performMenuAction(PLMTabMenuAction::TogglePin, 1);
    pane.tabs().performMenuAction(PLMTabMenuAction::MoveTabToNewWindow, 1);
    state = harness.delegate.detachStates.back();
    EXPECT_EQ(state.value("screenX").toDouble(), view->frameGeometry().center().x());
    EXPECT_EQ(state.value("screenY").toDouble(), view->frameGeometry().top() + 30);
    // B was tab 1 in this pane, but the metadata describes a session of one tab, so the pin is at
    // index 0.
    EXPECT_EQ(state.value("metadata").toMap().value("pinned").toList(), QVariantList{0});
    EXPECT_EQ(pane.tabs().state().tabURLs, QList<QUrl>{fileURL("/data/A")});
}

TEST(PLMFilePaneTabMenu, ANewPaneTakesADetachedTab)
{
    PLMPaneHarness harness;
    // The same form of map that the delegate gets when a tab is moved out. Indexes inside the
    // metadata refer to the single tab, so they are all 0, written as text where they serve as map
    // keys.
    const QVariantMap state{
        {"url", "file:///data/T"},
        {"metadata",
         QVariantMap{{"pinned", QVariantList{0}},
                     {"starts", QVariantMap{{"0", "file:///data"}}},
                     {"closed", QVariantList()},
                     {"filters", QVariantMap()},
                     {"historyFilters", QVariantMap()},
                     {"activationOrder", QVariantList{0}}}},
        {"viewStyle", QVariantMap()},
        {"selection", QStringList{"file:///data/T/b"}},
        {"screenX", 10.0},
        {"screenY", 20.0},
    };
    harness.pane->tabs().restoreDetachedTabState(state);
    // The detached tab replaces the one the pane started with instead of being added to it.
    EXPECT_EQ(harness.pane->tabs().state().tabURLs, QList<QUrl>{fileURL("/data/T")});
    EXPECT_EQ(harness.pane->currentURL(), fileURL("/data/T"));
    EXPECT_TRUE(harness.pane->tabs().isCurrentTabPinned());
    EXPECT_EQ(harness.pane->tabs().state().tabStartURLs.value(0), fileURL("/data"));
    // The selection is kept as URLs and can be matched to rows once the listing is there, so it is
    // checked after the answer.
    harness.local().answerLast(PLMFolderListing("/data/T", {"a", "b"}));
    EXPECT_EQ(selectedNames(*harness.pane), QStringList{"b"});

    // A state without a location changes nothing.
    harness.pane->tabs().restoreDetachedTabState({{"url", ""}});
    EXPECT_EQ(harness.pane->currentURL(), fileURL("/data/T"));
}
