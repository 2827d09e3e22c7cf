// SPDX-License-Identifier: GPL-3.0-or-later
// PLMPaneTabs on its own: what it asks of a pane, in which order, through
// its signals, with the pane played by a recorder.
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/tabs/PLMPaneTabState.h"
#include "tests/pane/PLMPaneTestListings.h"

#include <gtest/gtest.h>

namespace {
QString pathsOf(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        paths << url.path();
    }
    return paths.join(u',');
}

// Answers the sources from plain fields and writes every request down; a
// navigation request moves it, as the pane's goToURL would.
struct RecordingPane {
    QUrl current = fileURL("/data/a");
    QList<QUrl> selected;
    QVariantMap shownFilter;
    QStringList calls;
    PLMPaneTabs tabs{current,
                     PLMPaneTabs::Sources{
                         .currentURL = [this] { return current; },
                         .selectedURLs = [this] { return selected; },
                         .displayName = [](const QUrl &url) { return url.fileName(); },
                         .paneIdentifier = [] { return QStringLiteral("left"); },
                         .flattened = [] { return false; },
                         .shownFilterState = [this] { return shownFilter; },
                         .hasView = [] { return true; },
                         .window = []() -> QWidget * { return nullptr; },
                         .offerDetachedTab = [](const QVariantMap &) { return false; },
                     }};

    RecordingPane()
    {
        QObject::connect(&tabs, &PLMPaneTabs::navigationRequested, [this](const QUrl &url) {
            calls << "go " + url.path();
            current = url;
            tabs.selectedTabDidNavigate(url);
        });
        QObject::connect(
            &tabs, &PLMPaneTabs::selectionRestoreRequested, [this](const QList<QUrl> &urls, PLMPaneTabs::Shown shown) {
                calls
                    << QStringLiteral("select %1%2").arg(pathsOf(urls), shown == PLMPaneTabs::Shown::Yes ? " now" : "");
            });
        QObject::connect(
            &tabs, &PLMPaneTabs::filterStateRequested, [this](const QVariantMap &state, PLMPaneTabs::Reload reload) {
                calls << QStringLiteral("filter '%1'%2")
                             .arg(state.value("query").toString(), reload == PLMPaneTabs::Reload::Yes ? " reload" : "");
            });
        QObject::connect(&tabs, &PLMPaneTabs::tabOpened, [this] { calls << "opened"; });
    }
};
} // namespace

// Leaving a tab keeps what it showed; entering one asks for its selection
// before its location (the listing that follows restores it) and for its
// filter after (the location's own remembered filter must not win).
TEST(PLMPaneTabs, SwitchingAsksForSelectionLocationAndFilterInOrder)
{
    RecordingPane pane;
    pane.selected = {fileURL("/data/a/x")};
    pane.shownFilter = {{"query", "a*"}};
    pane.tabs.newTabWithURL(fileURL("/data/b"));
    EXPECT_EQ(pane.calls, (QStringList{"filter ''", "select /data/a/x", "go /data/b", "opened"}));

    pane.calls.clear();
    pane.selected = {fileURL("/data/b/y")};
    pane.shownFilter = {{"query", "b*"}};
    pane.tabs.activateTabAtIndex(0);
    EXPECT_EQ(pane.calls, (QStringList{"select /data/a/x", "go /data/a", "filter 'a*'"}));
    EXPECT_EQ(pane.tabs.state().tabURLs, (QList<QUrl>{fileURL("/data/a"), fileURL("/data/b")}));

    // A click on the shown tab: its selection is restored at once.
    pane.calls.clear();
    pane.selected = {fileURL("/data/a/z")};
    pane.shownFilter = {{"query", "c*"}};
    pane.tabs.tabButtonClicked(0);
    EXPECT_EQ(pane.calls, (QStringList{"select /data/a/z now", "go /data/a", "filter 'c*'"}));
    EXPECT_EQ(pane.tabs.filterStateOfTab(1).value_or(QVariantMap()).value("query"), "b*");
}

// What the selected tab takes of a navigation depends on its lock; locks
// round-trip through both of their sets.
TEST(PLMPaneTabs, NavigationFollowsTheSelectedTabsLock)
{
    const struct {
        PLMTabLock lock;
        const char *tabURLAfter;
    } cases[] = {
        {PLMTabLock::None, "/data/a/sub"},
        {PLMTabLock::Locked, "/data/a/sub"},
        {PLMTabLock::LockedAllowingDirectoryChanges, "/data/a"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(int(row.lock));
        RecordingPane pane;
        pane.tabs.setTabLocked(0, PLMTabLock::LockedAllowingDirectoryChanges);
        pane.tabs.setTabLocked(0, row.lock);
        EXPECT_EQ(pane.tabs.lockAtIndex(0), row.lock);
        pane.tabs.selectedTabDidNavigate(fileURL("/data/a/sub"));
        EXPECT_EQ(pane.tabs.state().tabURLs.value(0), fileURL(row.tabURLAfter));
    }
}

// A removed location: the tab goes to the destination unlocked, gets its
// lock back afterwards (and says whether it had one), and its start follows
// only when the start itself was removed.
TEST(PLMPaneTabs, FollowingARemovedLocationKeepsTheLockAndMovesARemovedStart)
{
    const struct {
        const char *name;
        PLMTabLock lock;
        const char *start;
        const char *startAfter;
    } cases[] = {
        {"unlocked, start removed", PLMTabLock::None, "/data/a", "/data"},
        {"locked, start removed", PLMTabLock::Locked, "/data/a/sub", "/data"},
        {"locked for folders", PLMTabLock::LockedAllowingDirectoryChanges, "/data/a", "/data"},
        {"start elsewhere", PLMTabLock::Locked, "/data/b", "/data/b"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        RecordingPane pane;
        pane.tabs.setTabStartURL(0, fileURL(row.start));
        pane.tabs.setTabLocked(0, row.lock);
        QObject::connect(&pane.tabs, &PLMPaneTabs::navigationRequested, [&pane](const QUrl &) {
            pane.calls << QStringLiteral("lock %1").arg(int(pane.tabs.lockAtIndex(0)));
        });

        EXPECT_EQ(pane.tabs.followRemovedLocation(fileURL("/data"), {fileURL("/data/a")}),
                  row.lock != PLMTabLock::None);

        EXPECT_EQ(pane.calls, (QStringList{"go /data", "lock 0"}));
        EXPECT_EQ(pane.tabs.lockAtIndex(0), row.lock);
        EXPECT_EQ(pane.tabs.tabStartURL(0), fileURL(row.startAfter));
        EXPECT_EQ(pane.tabs.state().tabURLs, QList<QUrl>{fileURL("/data")});
    }
}
