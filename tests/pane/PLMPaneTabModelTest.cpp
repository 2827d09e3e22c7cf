// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/tabs/PLMPaneTabModel.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/tabs/PLMPaneTabState.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingDelegate.h"
#include "tests/pane/PLMScriptedProvider.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {
// Checks the bookkeeping of a pane's tabs in two layers. The first tests run PLMPaneTabModel
// directly on a tab state and filter states; the later ones go through a pane, where navigation,
// remembered selections and the delegate join in. Much of the state is keyed by tab index, so
// closing or dropping a tab has to renumber all of it in one step. Restoring a session takes two
// calls in a fixed order: first the tabs, then the metadata, whose saved indexes are translated to
// the tabs that were kept.
QList<QUrl> folders(const QStringList &names)
{
    QList<QUrl> urls;
    for (const QString &name : names) {
        urls.append(fileURL("/data/" + name));
    }
    return urls;
}

// A QSet has no fixed order, so its content is sorted before it is compared with a list.
QList<qsizetype> sorted(const QSet<qsizetype> &set)
{
    QList<qsizetype> list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}

// The tab state and the tabs' filter states with a model over them.
struct Tabs {
    // The activation order starts with just the selected tab; tests about recency fill in the rest
    // themselves.
    explicit Tabs(const QStringList &names, qsizetype selected = 0)
    {
        state.tabURLs = folders(names);
        state.selectedTabIndex = selected;
        state.tabActivationOrder = {selected};
    }
    // The model works on these two members in place, so a test can change them directly and the
    // model sees it. Members are constructed in the order of declaration, which is why the model
    // comes last.
    PLMPaneTabState state;
    PLMPaneTabFilterStates filters;
    PLMPaneTabModel model{state, filters};
};

// The location restoring falls back to when the selected tab cannot be kept or no tab is left.
const QUrl kHome = fileURL("/home/u/");
} // namespace

TEST(PLMPaneTabModel, ClosingReindexesEveryContainer)
{
    Tabs tabs({"0", "1", "2", "3"}, 1);
    // Each container gets an entry above the closed index 1, so every one of them has to be
    // renumbered: 3 becomes 2 and 2 becomes 1.
    tabs.state.pinnedTabIndexes = {3};
    tabs.state.tabStartURLs = {{2, fileURL("/start")}};
    tabs.state.tabActivationOrder = {1, 3, 0, 2};
    tabs.state.tabSelectionURLs = {{2, {fileURL("/data/2/x")}}};
    tabs.filters.tabFilterStates = {{1, {{"query", "one"}}}, {2, {{"query", "two"}}}};

    EXPECT_EQ(tabs.model.closeSelectedTab(), fileURL("/data/1"));
    EXPECT_EQ(tabs.state.tabURLs, folders({"0", "2", "3"}));
    EXPECT_EQ(sorted(tabs.state.pinnedTabIndexes), QList<qsizetype>{2});
    EXPECT_EQ(tabs.state.tabStartURLs.value(1), fileURL("/start"));
    EXPECT_EQ(tabs.state.tabStartURLs.size(), 1);
    // The index stays the same but now means the tab that followed the closed one.
    EXPECT_EQ(tabs.state.selectedTabIndex, 1);
    // The order 1,3,0,2 loses the closed 1, and the rest 3,0,2 is renumbered to 2,0,1. The newly
    // selected tab 1 then goes to the front, which gives 1,2,0.
    EXPECT_EQ(tabs.state.tabActivationOrder, (QList<qsizetype>{1, 2, 0}));
    EXPECT_EQ(tabs.state.tabSelectionURLs.value(1), QList<QUrl>{fileURL("/data/2/x")});
    // The filter of the closed tab is gone and that of its right neighbour has taken its index.
    EXPECT_EQ(tabs.filters.tabFilterStates.value(1).value("query"), "two");
    EXPECT_EQ(tabs.filters.tabFilterStates.size(), 1);
    EXPECT_EQ(tabs.state.recentlyClosedTabURLs, QList<QUrl>{fileURL("/data/1")});
}

TEST(PLMPaneTabModel, ClosingRefusalsAndSelection)
{
    // The pin or lock is put on the selected tab, the one to be closed. After a close the selected
    // index stays where it is, unless the last tab went: then 2 becomes 1.
    const struct {
        const char *what;
        QStringList names;
        qsizetype selected;
        bool pinned;
        bool locked;
        bool closes;
        qsizetype selectedAfter;
    } cases[] = {
        {"only tab", {"a"}, 0, false, false, false, 0},
        {"pinned", {"a", "b"}, 1, true, false, false, 1},
        {"locked", {"a", "b"}, 1, false, true, false, 1},
        {"last of three", {"a", "b", "c"}, 2, false, false, true, 1},
        {"first of three", {"a", "b", "c"}, 0, false, false, true, 0},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        Tabs tabs(row.names, row.selected);
        if (row.pinned) {
            tabs.state.pinnedTabIndexes.insert(row.selected);
        }
        if (row.locked) {
            tabs.state.lockedTabIndexes.insert(row.selected);
        }
        EXPECT_EQ(tabs.model.closeSelectedTab().has_value(), row.closes);
        EXPECT_EQ(tabs.state.selectedTabIndex, row.selectedAfter);
        // A refused close must leave no trace, neither in the closed list nor in the tabs.
        EXPECT_EQ(tabs.state.recentlyClosedTabURLs.size(), row.closes ? 1 : 0);
        EXPECT_EQ(tabs.state.tabURLs.size(), row.names.size() - (row.closes ? 1 : 0));
    }
    // Closing the first of three shows the tab that was second.
    Tabs tabs({"a", "b", "c"}, 0);
    tabs.model.closeSelectedTab();
    EXPECT_EQ(tabs.model.urlAtIndex(tabs.state.selectedTabIndex), fileURL("/data/b"));
}

TEST(PLMPaneTabModel, RecentlyClosedKeepsTenAndReopensNewest)
{
    Tabs tabs({"keep"});
    // An appended tab becomes the selected one, so the close takes exactly that tab. The tab named
    // keep is there because the only tab of a pane cannot be closed.
    for (int i = 0; i < 11; ++i) {
        tabs.model.appendTab(fileURL(QStringLiteral("/closed/%1").arg(i)));
        ASSERT_TRUE(tabs.model.closeSelectedTab());
    }
    // Eleven closes, 0 to 10, leave ten entries with the newest first, so 0 has dropped off the
    // end.
    ASSERT_EQ(tabs.state.recentlyClosedTabURLs.size(), 10);
    EXPECT_EQ(tabs.state.recentlyClosedTabURLs.first(), fileURL("/closed/10"));
    EXPECT_EQ(tabs.state.recentlyClosedTabURLs.last(), fileURL("/closed/1"));
    // Taking the newest also removes it from the list, so 9 moves to the front.
    EXPECT_EQ(tabs.model.takeNewestClosedURL(), fileURL("/closed/10"));
    EXPECT_EQ(tabs.state.recentlyClosedTabURLs.first(), fileURL("/closed/9"));
}

TEST(PLMPaneTabModel, CloseOtherTabsKeepsPinnedAndLocked)
{
    Tabs tabs({"A", "B", "C", "D", "E"}, 4);
    tabs.state.pinnedTabIndexes = {1};
    tabs.state.lockedTabIndexes = {3};
    tabs.state.lockedTabRootURLs = {{3, fileURL("/root/D")}};
    tabs.state.tabStartURLs = {{2, fileURL("/start/C")}, {4, fileURL("/start/E")}};
    tabs.state.tabActivationOrder = {4, 0, 3, 2, 1};
    tabs.filters.tabFilterStates = {{2, {{"query", "c"}}}};

    // Tab 2 is the target, 1 is pinned and 3 is locked, so these three become 0, 1 and 2. The
    // selected tab E closes, and the selection moves to the target, now at 1.
    ASSERT_TRUE(tabs.model.closeOtherTabs(2));
    EXPECT_EQ(tabs.state.tabURLs, folders({"B", "C", "D"}));
    EXPECT_EQ(tabs.state.selectedTabIndex, 1);
    EXPECT_EQ(sorted(tabs.state.pinnedTabIndexes), QList<qsizetype>{0});
    EXPECT_EQ(sorted(tabs.state.lockedTabIndexes), QList<qsizetype>{2});
    EXPECT_EQ(tabs.state.lockedTabRootURLs.value(2), fileURL("/root/D"));
    // The start of C moves along with its tab, while that of E goes with the closed one.
    EXPECT_EQ(tabs.state.tabStartURLs, (QHash<qsizetype, QUrl>{{1, fileURL("/start/C")}}));
    EXPECT_EQ(tabs.filters.tabFilterStates.value(1).value("query"), "c");
    EXPECT_EQ(tabs.state.recentlyClosedTabURLs, folders({"A", "E"}));
    // Old order 4,0,3,2,1 keeps 3,2,1 as 2,1,0; the selected tab goes first.
    EXPECT_EQ(tabs.state.tabActivationOrder, (QList<qsizetype>{1, 2, 0}));

    // Everything else pinned or locked: nothing closes.
    Tabs guarded({"A", "B", "C"}, 1);
    guarded.state.pinnedTabIndexes = {0};
    guarded.state.lockedTabIndexes = {2};
    EXPECT_FALSE(guarded.model.closeOtherTabs(1));
    EXPECT_EQ(guarded.state.tabURLs.size(), 3);
    EXPECT_EQ(guarded.state.selectedTabIndex, 1);
    // An index past the end is refused in the same way.
    EXPECT_FALSE(guarded.model.closeOtherTabs(7));
}

TEST(PLMPaneTabModel, CyclingWrapsAndFollowsRecency)
{
    Tabs first({"a", "b", "c", "d"}, 0);
    // Going back from the first tab wraps to the last, and going forward from the last wraps to
    // the first.
    EXPECT_EQ(first.model.previousTabIndex(), 3);
    EXPECT_EQ(first.model.nextTabIndex(), 1);
    Tabs last({"a", "b", "c", "d"}, 3);
    EXPECT_EQ(last.model.nextTabIndex(), 0);

    Tabs recency({"a", "b", "c"}, 1);
    recency.state.tabActivationOrder = {1, 2, 0};
    // The selected tab 1 heads the order and does not count, so the most recent is the next one,
    // 2, and the least recent is the last, 0.
    EXPECT_EQ(recency.model.mostRecentlyUsedTabIndex(), 2);
    EXPECT_EQ(recency.model.leastRecentlyUsedTabIndex(), 0);
    recency.model.noteTabActivatedAtIndex(0);
    // Tab 0 moves to the front and the others keep their order. An index without a tab, as in the
    // next call, leaves the order alone.
    EXPECT_EQ(recency.state.tabActivationOrder, (QList<qsizetype>{0, 1, 2}));
    recency.model.noteTabActivatedAtIndex(9);
    EXPECT_EQ(recency.state.tabActivationOrder, (QList<qsizetype>{0, 1, 2}));

    Tabs single({"a"});
    // With one tab there is no other to go to, and -1 says so.
    EXPECT_EQ(single.model.nextTabIndex(), -1);
    EXPECT_EQ(single.model.mostRecentlyUsedTabIndex(), -1);
}

TEST(PLMPaneTabModel, SessionMetadataIsWrittenInOrder)
{
    Tabs tabs({"a", "b", "c"}, 0);
    // Index 7 has no tab and is left out when saving. The remaining indexes are written in
    // ascending order, whatever order the set yields.
    tabs.state.pinnedTabIndexes = {2, 0, 7};
    // An empty URL is no tab start and is not saved. The keys become text, as a QVariantMap
    // requires.
    tabs.state.tabStartURLs = {{1, fileURL("/s")}, {2, QUrl()}};
    tabs.state.recentlyClosedTabURLs = {fileURL("/x"), QUrl()};
    tabs.filters.tabFilterStates = {{0, {{"query", "q"}}}, {5, {{"query", "gone"}}}};
    tabs.state.tabActivationOrder = {0, 2, 1};
    const QVariantMap metadata = tabs.model.sessionMetadata();
    EXPECT_EQ(metadata.value("pinned").toList(), (QVariantList{0, 2}));
    EXPECT_EQ(metadata.value("starts").toMap(), (QVariantMap{{"1", "file:///s"}}));
    EXPECT_EQ(metadata.value("closed").toList(), QVariantList{"file:///x"});
    EXPECT_EQ(metadata.value("filters").toMap().keys(), QStringList{"0"});
    // Parts without content are still written as empty values, so all six keys are present.
    EXPECT_EQ(metadata.value("historyFilters").toMap(), QVariantMap());
    EXPECT_EQ(metadata.value("activationOrder").toList(), (QVariantList{0, 2, 1}));
    EXPECT_EQ(metadata.size(), 6);
}

TEST(PLMPaneTabModel, RestoreKeepsLocalTabs)
{
    const QUrl a = fileURL("/data/A");
    const QUrl b = fileURL("/data/B");
    const QUrl connection("plm-connection://srv/docs");
    // Locations that are not local are dropped, except the selected one, which home replaces so
    // that the selection keeps its place. An index that is too large becomes the last tab, 7 to 1
    // here, and if no tab is kept, home becomes the only one.
    const struct {
        const char *what;
        QList<QUrl> urls;
        qsizetype selected;
        QList<QUrl> restored;
        qsizetype selectedAfter;
    } cases[] = {
        {"remote selected", {a, connection, b}, 1, {a, kHome, b}, 1},
        {"remote dropped", {a, connection, b}, 0, {a, b}, 0},
        {"index too large", {a, b}, 7, {a, b}, 1},
        {"empty", {}, 0, {kHome}, 0},
        {"nothing kept", {connection}, -1, {kHome}, 0},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        Tabs tabs({"old"});
        // The closed list belongs to the pane and survives a restore. The pin belongs to the old
        // tab 0 and must not pass to the new one.
        tabs.state.recentlyClosedTabURLs = {fileURL("/closed")};
        tabs.state.pinnedTabIndexes = {0};
        EXPECT_EQ(tabs.model.restoreTabs(row.urls, row.selected, kHome), row.selectedAfter);
        EXPECT_EQ(tabs.state.tabURLs, row.restored);
        EXPECT_EQ(tabs.state.selectedTabIndex, row.selectedAfter);
        // After a restore the order knows just the selected tab; the metadata can add the others
        // later.
        EXPECT_EQ(tabs.state.tabActivationOrder, QList<qsizetype>{row.selectedAfter});
        EXPECT_TRUE(tabs.state.pinnedTabIndexes.isEmpty());
        EXPECT_EQ(tabs.state.recentlyClosedTabURLs, QList<QUrl>{fileURL("/closed")});
    }
}

TEST(PLMPaneTabModel, RestoreMetadataSkipsWhatDoesNotFit)
{
    Tabs tabs({"x"});
    tabs.model.restoreTabs(folders({"a", "b", "c"}), 1, kHome);
    QVariantList closed;
    // Two more than the list holds, so the limit of ten has to apply to restored entries too.
    for (int i = 0; i < 12; ++i) {
        closed.append(QStringLiteral("file:///closed/%1").arg(i));
    }
    // Index 5 has no tab, and the text "1" is not taken for a number, so pin 0 remains. A start
    // key that is not a number counts as tab 0, and a start or filter value of the wrong type is
    // skipped.
    tabs.model.restoreSessionMetadata({
        {"pinned", QVariantList{0, 5, "1"}},
        {"starts", QVariantMap{{"none", "file:///start"}, {"2", 17}}},
        {"closed", closed},
        {"filters", QVariantMap{{"2", QVariantMap{{"query", "z"}}}, {"1", "not a map"}}},
        {"historyFilters", QVariantMap{{"/data/a", QVariantMap{{"query", "h"}}}, {"/bad", 3}}},
        {"activationOrder", QVariantList{2, 2, 9}},
    });
    EXPECT_EQ(sorted(tabs.state.pinnedTabIndexes), QList<qsizetype>{0});
    EXPECT_EQ(tabs.state.tabStartURLs, (QHash<qsizetype, QUrl>{{0, fileURL("/start")}}));
    EXPECT_EQ(tabs.state.recentlyClosedTabURLs.size(), 10);
    EXPECT_EQ(tabs.filters.tabFilterStates.keys(), QList<qsizetype>{2});
    // These filters are keyed by folder path rather than by tab index, so only the type of the
    // value decides.
    EXPECT_EQ(tabs.filters.historyFilterStates.keys(), QStringList{"/data/a"});
    // From 2,2,9 only one 2 fits. The selected tab 1 goes in front and the missing tab 0 is added
    // at the end, giving 1,2,0.
    EXPECT_EQ(tabs.state.tabActivationOrder, (QList<qsizetype>{1, 2, 0}));

    // A wrong type counts as absent.
    Tabs wrong({"x"});
    wrong.model.restoreTabs(folders({"a", "b"}), 0, kHome);
    wrong.model.restoreSessionMetadata({{"pinned", "0"}, {"activationOrder", QVariantMap()}});
    EXPECT_TRUE(wrong.state.pinnedTabIndexes.isEmpty());
    // Without a usable order the selected tab comes first and the other tabs follow by index.
    EXPECT_EQ(wrong.state.tabActivationOrder, (QList<qsizetype>{0, 1}));
}

// Saved metadata belongs to the tabs it was saved for, even when restoring
// dropped tabs before them.
TEST(PLMPaneTabModel, RestoreWithDroppedTabsKeepsMetadataOnItsTabs)
{
    const QUrl a = fileURL("/data/A");
    const QUrl b = fileURL("/data/B");
    const QUrl c = fileURL("/data/C");
    const QUrl remote("plm-connection://srv/docs");
    const QUrl device("plm-device://phone/DCIM");
    // The fields after the selected index are what must result from one and the same metadata, in
    // indexes of the restored tabs.
    const struct {
        const char *what;
        QList<QUrl> urls;
        qsizetype selected;
        QList<QUrl> restored;
        QList<qsizetype> pinned;
        QHash<qsizetype, QUrl> starts;
        QList<qsizetype> filterTabs;
        QList<qsizetype> order;
    } cases[] = {
        // Saved: 0 A, 1 remote, 2 B (pinned, start, filter), 3 C.
        {"remote dropped", {a, remote, b, c}, 0, {a, b, c}, {1}, {{1, fileURL("/start/B")}}, {1}, {0, 1, 2}},
        // The remote tab is selected: home takes its place, without its
        // metadata (it described the other location).
        {"remote replaced", {a, remote, b, c}, 1, {a, kHome, b, c}, {2}, {{2, fileURL("/start/B")}}, {2}, {1, 2, 0, 3}},
        {"two dropped", {remote, device, b, c}, 3, {b, c}, {0}, {{0, fileURL("/start/B")}}, {0}, {1, 0}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        Tabs tabs({"x"});
        tabs.model.restoreTabs(row.urls, row.selected, kHome);
        EXPECT_EQ(tabs.state.tabURLs, row.restored);
        // Saved index 1 is the tab that is dropped or replaced, so its pin, start and filter
        // vanish in every case. In the first case saved 0, 2, 3 become 0, 1, 2: the order 2,1,0,3
        // turns into 1,0,2, and the selected tab 0 then goes first, giving 0,1,2.
        tabs.model.restoreSessionMetadata({
            {"pinned", QVariantList{2, 1}},
            {"starts", QVariantMap{{"2", "file:///start/B"}, {"1", "file:///start/remote"}}},
            {"filters", QVariantMap{{"2", QVariantMap{{"query", "b"}}}, {"1", QVariantMap{{"query", "r"}}}}},
            {"activationOrder", QVariantList{2, 1, 0, 3}},
        });
        EXPECT_EQ(sorted(tabs.state.pinnedTabIndexes), row.pinned);
        EXPECT_EQ(tabs.state.tabStartURLs, row.starts);
        EXPECT_EQ(tabs.filters.tabFilterStates.keys(), row.filterTabs);
        // The value tells which saved tab the filter came from: "b" belongs to B, while "r" would
        // be that of the tab that was not kept.
        for (const qsizetype tab : row.filterTabs) {
            EXPECT_EQ(tabs.filters.tabFilterStates.value(tab).value("query"), "b");
        }
        EXPECT_EQ(tabs.state.tabActivationOrder, row.order);
        // The translation from saved to restored indexes is used up by the metadata. Left in place
        // it would no longer match once tabs are opened or closed.
        EXPECT_FALSE(tabs.state.restoredTabIndexes.has_value());
    }
}

TEST(PLMPaneTabModel, TabBarVisibility)
{
    // The user's switch decides first: when it is off, neither the always flag nor several tabs
    // show the bar. When it is on, one of these two is enough.
    const struct {
        bool userSwitch;
        bool always;
        qsizetype tabs;
        bool shown;
    } cases[] = {{true, true, 1, true},
                 {true, false, 1, false},
                 {true, false, 2, true},
                 {false, true, 1, false},
                 {false, false, 3, false}};
    for (const auto &row : cases) {
        EXPECT_EQ(PLMPaneTabModel::tabBarVisible(row.userSwitch, row.always, row.tabs), row.shown)
            << row.userSwitch << row.always << row.tabs;
    }
}

TEST(PLMPaneTabModel, StripEntries)
{
    PLMPaneTabState state;
    // The second and third location differ just in the trailing slash and count as the same
    // folder.
    state.tabURLs = {fileURL("/data/pinned"), fileURL("/data/shared"), fileURL("/data/shared/"),
                     fileURL("/data/abcdefghijklmnopqrstuvwxy"), QUrl("plm-connection://srv/x")};
    state.pinnedTabIndexes = {0, 1};
    state.lockedTabIndexes = {4};
    state.selectedTabIndex = 3;
    const QStringList names{"pinned", "shared", "shared", "abcdefghijklmnopqrstuvwxy", "x"};
    const QList<PLMTabStripEntry> entries = PLMTabStripEntries(state, names, "left", true);
    ASSERT_EQ(entries.size(), 5);
    // A pinned tab shrinks to its icon, so its name is left to the tooltip and the accessible
    // name.
    EXPECT_TRUE(entries[0].iconOnly);
    EXPECT_EQ(entries[0].title, "");
    EXPECT_EQ(entries[0].toolTip, "Pinned · /data/pinned");
    EXPECT_EQ(entries[0].accessibleName, "pinned tab, pinned");
    EXPECT_FALSE(entries[0].showsCloseButton);
    // Pinned, but its folder is open twice: it keeps its title.
    EXPECT_FALSE(entries[1].iconOnly);
    EXPECT_EQ(entries[1].title, "shared");
    EXPECT_TRUE(entries[2].showsCloseButton);
    // The 25 letters are cut to the first 15 plus dots. The flattened mark comes from the last
    // argument and goes to the selected tab alone.
    EXPECT_EQ(entries[3].title, "abcdefghijklmno... (Flattened)");
    EXPECT_TRUE(entries[3].selected);
    EXPECT_EQ(entries[4].title, "x");
    EXPECT_TRUE(entries[4].locked);
    EXPECT_FALSE(entries[4].showsCloseButton);
    // A location that is not local is shown as the full URL instead of a path.
    EXPECT_EQ(entries[4].toolTip, "plm-connection://srv/x");
    // The payload joins the pane's identifier and the tab index. With an empty identifier, as in
    // the last check, "pane" takes its place.
    EXPECT_EQ(entries[4].dragPayload, "left:4");
    EXPECT_EQ(entries[4].accessibleName, "x tab");

    PLMPaneTabState single;
    single.tabURLs = {fileURL("/a")};
    const auto alone = PLMTabStripEntries(single, {"a"}, "", false);
    // The only tab of a pane can be neither closed nor moved out, so the strip offers neither.
    EXPECT_FALSE(alone[0].showsCloseButton);
    EXPECT_FALSE(alone[0].detachable);
    EXPECT_EQ(alone[0].dragPayload, "pane:0");
}

// The controller's side: navigation, remembered selections and the
// delegate.
TEST(PLMFilePaneTabs, NewTabAtShownLocationDoesNotReload)
{
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    // Gives the provider a request to answer, so that there are rows to select.
    pane.reload();
    harness.local().answerLast(PLMFolderListing("/data/start", {"a", "b"}));
    pane.selection().applyRows({2}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);
    // Counted after the reload, so any later increase comes from the tab actions. The delegate's
    // calls are cleared for the same reason.
    const size_t requests = harness.local().requests.size();
    harness.delegate.calls.clear();

    pane.tabs().newTab();
    EXPECT_EQ(harness.local().requests.size(), requests);
    EXPECT_EQ(pane.tabs().count(), 2);
    EXPECT_EQ(pane.tabs().selectedIndex(), 1);
    // The new tab takes over the selection, and the old tab remembers it for the way back.
    EXPECT_EQ(pane.tabs().state().tabSelectionURLs.value(1), QList<QUrl>{fileURL("/data/start/b")});
    EXPECT_EQ(pane.tabs().state().tabSelectionURLs.value(0), QList<QUrl>{fileURL("/data/start/b")});
    EXPECT_EQ(pane.tabs().filterStateOfTab(1).value_or(QVariantMap()), PLMPaneTabModel::emptyFilterState());
    EXPECT_EQ(harness.delegate.calls, QStringList{"active"});

    pane.tabs().newTabWithURL(fileURL("/data/other"));
    EXPECT_EQ(pane.currentURL(), fileURL("/data/other"));
    EXPECT_EQ(harness.local().requests.size(), requests + 1);

    pane.tabs().selectPreviousTab();
    EXPECT_EQ(pane.tabs().selectedIndex(), 1);
    EXPECT_EQ(pane.currentURL(), fileURL("/data/start"));
    pane.tabs().selectMostRecentlyUsedTab();
    EXPECT_EQ(pane.tabs().selectedIndex(), 2);
    // The two new tabs made the order 2,1,0, and going back to 1 made it 1,2,0. The most recent
    // other tab was therefore 2, which now leads again.
    EXPECT_EQ(pane.tabs().state().tabActivationOrder, (QList<qsizetype>{2, 1, 0}));
}

TEST(PLMFilePaneTabs, CloseAndReopen)
{
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    pane.tabs().newTabWithURL(fileURL("/data/b"));
    pane.tabs().newTabWithURL(fileURL("/data/c"));
    pane.tabs().togglePinCurrentTab();
    EXPECT_TRUE(pane.tabs().isCurrentTabPinned());
    // The pin makes this close a refusal, so the count stays at three. Toggling the pin once more
    // takes it off, and the second close goes through.
    pane.tabs().closeCurrentTab();
    EXPECT_EQ(pane.tabs().count(), 3);
    pane.tabs().togglePinCurrentTab();
    pane.tabs().closeCurrentTab();
    EXPECT_EQ(pane.currentURL(), fileURL("/data/b"));
    EXPECT_TRUE(pane.tabs().canReopenClosedTab());
    pane.tabs().reopenClosedTab();
    EXPECT_EQ(pane.currentURL(), fileURL("/data/c"));
    // Reopening took the only entry out of the closed list.
    EXPECT_FALSE(pane.tabs().canReopenClosedTab());
}

TEST(PLMFilePaneTabs, DetachHandsTheTabToTheDelegate)
{
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    pane.tabs().newTabWithURL(fileURL("/data/b"));
    pane.tabs().togglePinCurrentTab();
    // Shows the other tab, so that the moved tab is not the one on screen.
    pane.tabs().activateTabAtIndex(0);

    pane.tabs().detachTabAtIndex(1, QPoint(300, 40));
    ASSERT_EQ(harness.delegate.detachStates.size(), 1u);
    // The delegate declines unless told otherwise, and a declined tab stays in the pane.
    EXPECT_EQ(pane.tabs().count(), 2);
    const QVariantMap state = harness.delegate.detachStates.front();
    EXPECT_EQ(state.value("url"), "file:///data/b");
    // Index 0 although the tab was at 1, because the handed-over state describes this one tab.
    EXPECT_EQ(state.value("metadata").toMap().value("pinned").toList(), QVariantList{0});
    EXPECT_EQ(state.value("screenX").toDouble(), 300);
    EXPECT_EQ(state.value("screenY").toDouble(), 40);

    harness.delegate.acceptsDetach = true;
    pane.tabs().detachTabAtIndex(1, QPoint(1, 2));
    EXPECT_EQ(pane.tabs().state().tabURLs, QList<QUrl>{fileURL("/data/start")});
    // The pin leaves together with its tab and does not pass to the one that remains.
    EXPECT_TRUE(pane.tabs().state().pinnedTabIndexes.isEmpty());
    // A single tab cannot go.
    pane.tabs().detachTabAtIndex(0, QPoint());
    // Still two, from the declined and the accepted move: the delegate is not asked about a single
    // tab.
    EXPECT_EQ(harness.delegate.detachStates.size(), 2u);
}

TEST(PLMFilePaneTabs, SessionRoundTrip)
{
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    pane.tabs().newTabWithURL(fileURL("/data/b"));
    // This tab is saved with the session but will not be restored, so the tab after it changes its
    // index.
    pane.tabs().newTabWithURL(QUrl("plm-connection://srv/docs"));
    pane.tabs().newTabWithURL(fileURL("/data/d"));
    pane.tabs().togglePinCurrentTab();
    const QList<QUrl> urls = pane.tabs().sessionURLs();
    const QVariantMap metadata = pane.tabs().sessionMetadata();

    PLMPaneHarness restored;
    // The tabs have to come first, because this step works out which saved index belongs to which
    // restored tab.
    restored.pane->tabs().restoreTabsWithURLs(urls, pane.tabs().sessionSelectedIndex());
    restored.pane->tabs().restoreSessionMetadata(metadata);
    EXPECT_EQ(restored.pane->tabs().state().tabURLs,
              (QList<QUrl>{fileURL("/data/start"), fileURL("/data/b"), fileURL("/data/d")}));
    EXPECT_EQ(restored.pane->currentURL(), fileURL("/data/d"));
    // The pinned and selected tab was saved at index 3 and is now at 2, so both the pin and the
    // activation order were translated.
    EXPECT_TRUE(restored.pane->tabs().isCurrentTabPinned());
    EXPECT_EQ(restored.pane->tabs().state().tabActivationOrder.first(), 2);
}
