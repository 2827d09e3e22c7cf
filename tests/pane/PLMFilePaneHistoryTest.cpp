// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMDirectoryHistory.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/pane/PLMScriptedProvider.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {
// Checks the location history on three levels: the plain list with its index, the pane's history
// that also saves to the shared settings store, and whole panes that step through it. Recording
// appends and moves the index to the end, while stepping moves only the index. URLs are compared
// as cleaned paths, so a trailing slash makes no difference. Saved entries pass from one pane to
// the next through the store, so what earlier steps leave there matters.
QStringList pathsOf(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        paths << QDir::cleanPath(url.path());
    }
    return paths;
}
} // namespace

// Recording: the forward history is cut, a revisit moves the older entry,
// the current location adds nothing, twenty entries at most.
TEST(PLMDirectoryHistory, RecordingEdges)
{
    // Each row records its visits, steps back, then records the later ones. In the first, three
    // visits give index 2, two steps back give 0, and recording /d cuts /b and /c, leaving /a and
    // /d with index 1.
    const struct {
        const char *name;
        QStringList visits;
        int backSteps;
        QStringList then;
        QStringList expected;
        qsizetype index;
    } cases[] = {
        {"back twice then a new place", {"/a", "/b", "/c"}, 2, {"/d"}, {"/a", "/d"}, 1},
        {"revisit moves the older entry", {"/a", "/b", "/a"}, 0, {}, {"/b", "/a"}, 1},
        {"the current location adds nothing", {"/a", "/b", "/b/"}, 0, {}, {"/a", "/b"}, 1},
        {"/private/var folds into /var",
         {"/private/var/folders/x", "/var/folders/x"},
         0,
         {},
         {"/private/var/folders/x"},
         0},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        PLMDirectoryHistory history;
        for (const QString &path : row.visits) {
            history.record(fileURL(path));
        }
        // The index is set directly, as this type has no pane to ask; a row must not step back
        // further than its visits allow.
        history.index -= row.backSteps;
        for (const QString &path : row.then) {
            history.record(fileURL(path));
        }
        EXPECT_EQ(pathsOf(history.urls), row.expected);
        EXPECT_EQ(history.index, row.index);
    }

    PLMDirectoryHistory history;
    // One visit more than fits: /p1 drops out and /p2 becomes the oldest, while the index stays on
    // the last entry.
    for (int i = 1; i <= 21; ++i) {
        history.record(fileURL(QStringLiteral("/p%1").arg(i)));
    }
    EXPECT_EQ(history.urls.size(), kPLMHistoryLimit);
    EXPECT_EQ(pathsOf(history.urls).constFirst(), QStringLiteral("/p2"));
    EXPECT_EQ(history.index, kPLMHistoryLimit - 1);
    EXPECT_EQ(history.storedStrings().size(), kPLMHistoryLimit);
    EXPECT_FALSE(history.canGoForward());
    EXPECT_TRUE(history.canGoBack());
}

TEST(PLMDirectoryHistory, StoredFormAndMenu)
{
    // Two entries cannot be used as locations, and the first is the same place as the last under
    // its other name.
    const QStringList stored{"/private/var/folders/x", "/data/a",       "not a url", "",
                             "plmtrash://root/",       "/var/folders/x"};
    const PLMDirectoryHistory history
        = PLMDirectoryHistory::fromStoredStrings(stored, QUrl(QStringLiteral("plm-connection://srv/data/a")));
    // Three stored entries survive and the current location is added behind them, so the index is
    // 3. Of the two names for one folder, the later one is kept.
    ASSERT_EQ(history.urls.size(), 4);
    EXPECT_EQ(history.index, 3);
    EXPECT_EQ(history.storedStrings(),
              (QStringList{"/data/a", "plmtrash://root/", "/var/folders/x", "plm-connection://srv/data/a"}));

    // Newest first, one entry per path (the connection and the folder share
    // "/data/a"), forward entries left out.
    PLMDirectoryHistory menu = history;
    menu.index = 3;
    QStringList titles;
    // From the end: the connection shows as "/data/a", then come /var/folders/x and the trash as
    // "/". The local /data/a would repeat a title and is left out.
    for (const PLMHistoryMenuEntry &entry : menu.menuEntries()) {
        titles << entry.title;
    }
    EXPECT_EQ(titles, (QStringList{"/data/a", "/var/folders/x", "/"}));
    // Only entries 0 and 1 count now, the folder and the trash, and their paths differ.
    menu.index = 1;
    EXPECT_EQ(menu.menuEntries().size(), 2);

    EXPECT_EQ(PLMDirectoryHistory::menuTitleForURL(fileURL("/")), QStringLiteral("/"));
    // The home folder is recognised in spite of the trailing slash.
    EXPECT_EQ(PLMDirectoryHistory::menuTitleForURL(fileURL(QDir::homePath() + "/")), QStringLiteral("~"));
    EXPECT_TRUE(PLMDirectoryHistory().menuEntries().isEmpty());
}

TEST(PLMFilePaneHistory, BackAndForwardMoveOnlyWhenTheStepIsTaken)
{
    PLMPaneHarness harness(fileURL("/data/a"));
    auto &pane = harness.controller();
    pane.goToURL(fileURL("/data/a/b"));
    pane.goToURL(fileURL("/data/c"));
    ASSERT_EQ(pane.history().index(), 2);

    // A plainly locked tab refuses the step: the history stays where it was.
    pane.tabs().setTabLocked(0, PLMTabLock::Locked);
    // The step has a target, /data/a/b, but the lock keeps the pane from going there, so the index
    // must not run ahead.
    pane.goBack();
    EXPECT_EQ(pane.history().index(), 2);
    EXPECT_TRUE(pane.history().canGoBack());

    // A new pane is used because the tab of the first one is locked.
    PLMPaneHarness fresh(fileURL("/data/a"));
    auto &other = fresh.controller();
    other.goToURL(fileURL("/data/a/b"));
    other.goToURL(fileURL("/data/c"));
    // Index 2 to 1 goes to /data/a/b, the next step to /data/a. Only the second one leaves a
    // folder that lies inside its destination, so only then is there something to select.
    other.goBack();
    EXPECT_EQ(other.currentURL(), fileURL("/data/a/b"));
    EXPECT_TRUE(other.listing().pendingRevealURL().isEmpty()) << "/data/c is not inside /data/a/b";
    other.goBack();
    EXPECT_EQ(other.currentURL(), fileURL("/data/a"));
    EXPECT_EQ(other.listing().pendingRevealURL(), fileURL("/data/a/b")) << "the folder just left is selected";
    EXPECT_FALSE(other.history().canGoBack());
    other.goForward();
    EXPECT_EQ(other.currentURL(), fileURL("/data/a/b"));
    // Three visits and three steps still give three entries.
    EXPECT_EQ(other.history().urls().size(), 3) << "stepping records nothing";
}

TEST(PLMFilePaneHistory, PanesShareTheSavedHistory)
{
    PLMPaneHarness first(fileURL("/data/left"));
    first.pane->goToURL(fileURL("/data/left/x"));
    // The starting folder counts as a visit, so it is saved before the one gone to.
    EXPECT_EQ(PLMSettingsStore::sharedStore().recentHistory(), (QStringList{"/data/left", "/data/left/x"}));

    PLMFilePaneOptions options;
    // Each kind of provider is replaced by a scripted one, named after the number of its kind.
    options.providerFactory
        = [](PLMProviderKind kind) { return std::make_unique<PLMScriptedProvider>(QString::number(int(kind))); };
    PLMFilePaneViewController second(fileURL("/data/right"), std::move(options));
    // The second pane starts from what the first one saved and adds its own folder at the end.
    EXPECT_EQ(pathsOf(second.history().urls()), (QStringList{"/data/left", "/data/left/x", "/data/right"}));
    EXPECT_EQ(PLMSettingsStore::sharedStore().recentHistory().constLast(), QStringLiteral("/data/right"))
        << "written back at once";

    PLMRecordingView view;
    second.setView(&view);
    second.showHistoryMenu();
    ASSERT_EQ(view.historyMenu.size(), 3);
    EXPECT_EQ(view.historyMenu.constFirst().title, QStringLiteral("/data/right"));
    // The menu runs from newest to oldest, so index 1 is the first pane's last folder, which the
    // second pane never visited.
    view.chooseHistoryEntry(view.historyMenu.at(1).url);
    EXPECT_EQ(second.currentURL(), fileURL("/data/left/x/"));
    // The view is declared after the pane and destroyed before it, so it has to be detached while
    // both still exist.
    second.setView(nullptr);
}

// The pane's history alone: a step moves only when the pane gets there, a
// visit made by the step itself is not recorded, and a step off either end
// asks nothing.
TEST(PLMPaneHistory, StepsOnlyWhenReached)
{
    // A new history starts with the saved entries; without clearing them the index below would not
    // be 2.
    PLMSettingsStore::sharedStore().setRecentHistory({});
    PLMPaneHistory history(fileURL("/a"));
    history.record(fileURL("/b"));
    history.record(fileURL("/c"));
    ASSERT_EQ(history.index(), 2);

    QList<QUrl> asked;
    // The step hands its target to the callback and waits for the answer: /b is asked for, the
    // callback refuses, and the index stays at 2.
    EXPECT_FALSE(history.step(-1, [&](const QUrl &url) {
        asked.append(url);
        return false;
    }));
    EXPECT_EQ(history.index(), 2);
    EXPECT_EQ(asked, QList<QUrl>{fileURL("/b")});

    // The callback records the target, as a pane does on arrival. Treated as a normal visit, that
    // would move /a to the end of the list.
    EXPECT_TRUE(history.step(-2, [&](const QUrl &url) {
        history.record(url);
        return true;
    }));
    EXPECT_EQ(history.index(), 0);
    EXPECT_EQ(pathsOf(history.urls()), (QStringList{"/a", "/b", "/c"})) << "the step itself records nothing";
    EXPECT_EQ(PLMSettingsStore::sharedStore().recentHistory(), (QStringList{"/a", "/b", "/c"}));

    asked.clear();
    // From index 0 with three entries, -1 and 3 are the first positions outside the range, so the
    // callback must not run.
    for (qsizetype offset : {-1, 3}) {
        EXPECT_FALSE(history.step(offset, [&](const QUrl &url) {
            asked.append(url);
            return true;
        }));
    }
    EXPECT_TRUE(asked.isEmpty());

    // A place without a resource, or a resource without a place, is not kept; the lookups below
    // return the fallback they were given.
    history.rememberLocation(QString(), fileURL("/x"));
    history.rememberLocation(QStringLiteral("trash"), QUrl());
    EXPECT_EQ(history.rememberedLocation(QString(), fileURL("/y")), fileURL("/y"));
    EXPECT_EQ(history.rememberedLocation(QStringLiteral("trash"), fileURL("/y")), fileURL("/y"));
    history.rememberLocation(QStringLiteral("trash"), fileURL("/t"));
    // Once a real place is remembered it wins over the fallback.
    EXPECT_EQ(history.rememberedLocation(QStringLiteral("trash"), fileURL("/y")), fileURL("/t"));
}
