// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMFilePaneViewController.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "pane/reload/PLMReloadTriggerRules.h"
#include "pane/rename/PLMPaneRename.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "providers/PLMLocalProvider.h"
#include "tests/pane/PLMManualClock.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/pane/PLMScriptedProvider.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
const QString kStart = QStringLiteral("/data/start");

// A harness whose first listing has been answered.
void listOnce(PLMPaneHarness &harness, const QStringList &names = {"a", "b"})
{
    // The request must exist before it can be answered. The tests count requests after this call
    // and compare against that number, so the first listing does not enter their figures.
    harness.pane->reloadSelectingDefault({.selectDefault = true});
    harness.local().answerLast(PLMFolderListing(kStart, names));
}
} // namespace

// Two separate rules are checked on a manual clock: a reload waits until changes have been quiet
// for 0.25 s, and two watcher reloads stay at least 0.35 s apart.
TEST(PLMFilePaneReloadTriggers, WatcherChangesAreDebouncedAndRateLimited)
{
    // Ten changes within 0.2 s: one reload, 0.25 s after the last.
    {
        PLMPaneHarness harness;
        listOnce(harness);
        const size_t before = harness.local().requests.size();
        // The changes fall at 0, 20 and so on up to 180 ms, and the clock stands at 200 ms after
        // the loop. With 250 ms of quiet after the last one, the reload is due at 430 ms: 229 ms
        // more reach 429, and one more reaches it.
        for (int i = 0; i < 10; ++i) {
            harness.pane->reloadTriggers().directoryWatcherDidChange();
            harness.clock.advance(20ms);
        }
        harness.clock.advance(229ms);
        EXPECT_EQ(harness.local().requests.size(), before);
        harness.clock.advance(1ms);
        EXPECT_EQ(harness.local().requests.size(), before + 1);
        // The ten changes were folded into one reload. Had they each left a timer behind, more
        // requests would follow in these two seconds.
        harness.clock.advance(2s);
        EXPECT_EQ(harness.local().requests.size(), before + 1);
    }
    // A change right after a watcher reload waits for the 0.35 s interval.
    {
        PLMPaneHarness harness;
        listOnce(harness);
        harness.pane->reloadTriggers().directoryWatcherDidChange();
        harness.clock.advance(250ms); // reload 1 at 0.25 s
        // The reload must be answered first, since a running listing holds changes back by itself
        // and would hide the interval that is measured here.
        harness.local().answerLast(PLMFolderListing(kStart, {"a"}));
        const size_t before = harness.local().requests.size();
        harness.clock.advance(50ms);
        harness.pane->reloadTriggers().directoryWatcherDidChange(); // due at 0.55 s, allowed at 0.6 s
        harness.clock.advance(299ms);
        EXPECT_EQ(harness.local().requests.size(), before);
        // Reload 1 ran at 250 ms and the change came at 300. Quiet alone would allow a reload at
        // 550 ms, the interval at 600 ms, and the later of the two counts: 299 ms lead to 599, one
        // more to 600.
        harness.clock.advance(1ms);
        EXPECT_EQ(harness.local().requests.size(), before + 1);
        const PLMScriptedProvider::Request &request = harness.local().requests.back();
        EXPECT_EQ(request.url, fileURL(kStart));
        EXPECT_FALSE(harness.view.progressVisible) << "no progress for a watcher reload";
    }
}

// An open rename and a running listing postpone the reload, so it is made up for once they end. A
// change that arrives while notifications are paused is discarded, and lifting the pause brings no
// reload.
TEST(PLMFilePaneReloadTriggers, HeldBackWhileRenamingListingOrPaused)
{
    const struct {
        const char *name;
        bool renaming;
        bool listing;
        bool paused;
        bool reloadsAfter;
    } cases[] = {
        {"rename open", true, false, false, true},
        {"listing running", false, true, false, true},
        {"paused", false, false, true, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        PLMPaneHarness harness;
        auto &pane = harness.controller();
        listOnce(harness);
        if (row.renaming) {
            ASSERT_TRUE(pane.rename().beginForRow(1));
        }
        if (row.listing) {
            // This listing is left unanswered on purpose, and it is started before the count is
            // taken so that its own request is not mistaken for a watcher reload.
            pane.reloadSelectingDefault(PLMReloadOptions{false, false, false});
        }
        pane.reloadTriggers().setExternalChangeNotificationsPaused(row.paused);
        const size_t before = harness.local().requests.size();
        pane.reloadTriggers().directoryWatcherDidChange();
        harness.clock.advance(2s);
        EXPECT_EQ(harness.local().requests.size(), before) << "held back";
        // The flag tells the two kinds of holding back apart: it is set where a reload is owed and
        // stays clear for the paused case, where none is.
        EXPECT_EQ(pane.reloadTriggers().isReloadDeferred(), row.renaming || row.listing);

        // The pause and the rename are ended for all cases, while an answer is given just where a
        // listing was started. Two seconds have gone by, yet an owed reload still waits a full 250
        // ms from this moment.
        pane.reloadTriggers().setExternalChangeNotificationsPaused(false);
        pane.rename().cancel();
        if (row.listing) {
            harness.local().answerLast(PLMFolderListing(kStart, {"a"}));
        }
        harness.clock.advance(249ms);
        EXPECT_EQ(harness.local().requests.size(), before);
        harness.clock.advance(1ms);
        EXPECT_EQ(harness.local().requests.size(), before + (row.reloadsAfter ? 1 : 0));
    }
}

TEST(PLMFilePaneReloadTriggers, WhichLocationsAreWatched)
{
    // Local folders and connections are watched. The archive case has a local file behind it and
    // is still not watched, so what counts is the location's own URL and not the file it points
    // to. The state is read right after navigating, before any listing is answered.
    const struct {
        const char *url;
        bool watched;
    } cases[] = {
        {"file:///data/x", true},
        {"plm-connection://srv/", true},
        {"plm-archive://browse/?archive=/data/a.zip", false},
        {"plm-device://devices/", false},
        {"plmtrash://root/", false},
        {"plm-process://processes", false},
        {"plm-applications://installed/", false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.url);
        PLMPaneHarness harness;
        harness.pane->goToURL(QUrl(QString::fromLatin1(row.url)));
        EXPECT_EQ(harness.pane->reloadTriggers().isWatching(), row.watched);
    }
}

TEST(PLMFilePaneReloadTriggers, ProcessViewerRefreshesEveryThreeSeconds)
{
    PLMPaneHarness harness;
    auto &pane = harness.controller();
    pane.goToURL(QUrl(QStringLiteral("plm-process://processes")));
    auto &processes = *harness.providers.at(PLMProviderKind::Process);
    // A refresh is skipped while a listing runs, so the first one has to be answered before the
    // three seconds can lead to a second request.
    processes.answerLast({});
    harness.clock.advance(2999ms);
    EXPECT_EQ(processes.requests.size(), 1u);
    harness.clock.advance(1ms);
    EXPECT_EQ(processes.requests.size(), 2u);
    // This tick at 6 s finds request 2 still open and makes none. It is not made up for after the
    // answer either: the next request comes with the tick at 9 s, and the total is 3, not 4.
    harness.clock.advance(3s); // still listing: skipped
    EXPECT_EQ(processes.requests.size(), 2u);
    processes.answerLast({});
    harness.clock.advance(3s);
    EXPECT_EQ(processes.requests.size(), 3u);
    processes.answerLast({});
    pane.goToURL(fileURL("/data/x"));
    // Ten seconds would have room for three more ticks. The last listing was answered before
    // leaving, so it cannot be a running request that holds them back.
    harness.clock.advance(10s);
    EXPECT_EQ(processes.requests.size(), 3u) << "leaving stops the refreshes";
}

// Where the selection goes when listed items are removed.
TEST(PLMFilePaneReloadTriggers, NearRemovalSelection)
{
    // The rows are the parent at 0 and a to e at 1 to 5. Removing b and c, rows 2 and 3, gives row
    // 4, d. Removing c, d and e leaves nothing below, so the choice goes up to b. With b and d
    // removed, the row after the last one counts, which is e and not c.
    const struct {
        const char *name;
        QStringList removed;
        const char *expected; // "" for none
    } cases[] = {
        {"the row after the last removed", {"b", "c"}, "d"},
        {"the last three rows: the one above", {"c", "d", "e"}, "b"},
        {"every row but ..", {"a", "b", "c", "d", "e"}, ".."},
        {"scattered", {"b", "d"}, "e"},
        {"nothing listed removed", {"zz"}, ""},
    };
    const PLMItemList items = PLMFolderListing(kStart, {"a", "b", "c", "d", "e"});
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QSet<QString> removed;
        for (const QString &name : row.removed) {
            // Removed items are matched by their history identity and not by the plain URL, so the
            // set has to be filled through the same function that the lookup relies on.
            removed.insert(PLMHistoryIdentityForURL(fileURL(kStart + u'/' + name)));
        }
        const qsizetype found = PLMRowNearRemovedRows(items, removed);
        // The row is an index into the list as it was before the removal, and a negative value
        // means no suggestion. It must be tested before it is used, since QList::at() requires a
        // valid index.
        EXPECT_EQ(found < 0 ? QString() : items.at(found)->name, QString::fromLatin1(row.expected));
    }

    // Through the pane: the next reload selects it, unless the user chose
    // something meanwhile.
    for (const bool userClicks : {false, true}) {
        SCOPED_TRACE(userClicks);
        PLMPaneHarness harness;
        auto &pane = harness.controller();
        // The default selection is the parent row here. That makes the expected c proof of the
        // restore, because a plain reload would have kept the parent row selected.
        listOnce(harness, {"a", "b", "c"});
        pane.reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload({fileURL(kStart + "/b")});
        pane.reload();
        if (userClicks) {
            // Row 1 is a. The click comes after the reload has started and before its answer, so
            // it takes precedence over the neighbour that was to be selected.
            pane.selection().userDidChangeSelection({1});
        }
        harness.local().answerLast(PLMFolderListing(kStart, {"a", "c"}));
        ASSERT_EQ(pane.selection().selectedRows().size(), 1);
        // The result is looked up by name because the numbers shift: c was row 3 in the old
        // listing and is row 2 in the new one.
        EXPECT_EQ(pane.items().at(pane.selection().selectedRows().constFirst())->name, userClicks ? "a" : "c");
    }
}

TEST(PLMFilePaneReloadTriggers, CreatedItemHighlight)
{
    // The highlight pulses twice, 0.7 s each: up to 1 at 0.35 s, back to 0 at 0.7, up again at
    // 1.05 and over at 1.4. With reduced motion, the second argument, it is a steady 0.62 that
    // ends at 0.42 s, so 0.41 still shows it and 0.42 does not.
    EXPECT_DOUBLE_EQ(PLMCreatedItemFeedbackIntensity(0, false), 0);
    EXPECT_NEAR(PLMCreatedItemFeedbackIntensity(0.35, false), 1, 1e-9);
    EXPECT_NEAR(PLMCreatedItemFeedbackIntensity(0.7, false), 0, 1e-9);
    EXPECT_NEAR(PLMCreatedItemFeedbackIntensity(1.05, false), 1, 1e-9);
    EXPECT_DOUBLE_EQ(PLMCreatedItemFeedbackIntensity(1.4, false), 0);
    EXPECT_DOUBLE_EQ(PLMCreatedItemFeedbackIntensity(0.41, true), 0.62);
    EXPECT_DOUBLE_EQ(PLMCreatedItemFeedbackIntensity(0.42, true), 0);

    PLMPaneHarness harness;
    auto &pane = harness.controller();
    listOnce(harness, {"a"});
    const QUrl listed = fileURL(kStart + "/a");
    const QUrl coming = fileURL(kStart + "/new");
    const QUrl never = fileURL(kStart + "/never");
    // One call covers three fates: a listed item is highlighted at once, one that appears in a
    // later listing starts then, and one that does not appear is eventually forgotten.
    pane.reloadTriggers().flashURLs({listed, coming, never});
    const double start = pane.reloadTriggers().createdItemFeedbackNow();
    EXPECT_NEAR(pane.reloadTriggers().createdItemFeedbackIntensityForURL(listed, start + 0.35), 1, 1e-9)
        << "listed: at once";
    EXPECT_EQ(pane.reloadTriggers().createdItemFeedbackIntensityForURL(coming, start + 0.35), 0)
        << "pending until listed";
    // The number of redraws in 100 ms depends on the timer's step, so the test asks for more than
    // before and not for a fixed figure.
    const int updates = harness.view.appearanceUpdates;
    harness.clock.advance(100ms);
    EXPECT_GT(harness.view.appearanceUpdates, updates) << "the timer redraws while a highlight runs";

    pane.reload();
    harness.local().answerLast(PLMFolderListing(kStart, {"a", "new"}));
    // The start is read anew because the pending highlight runs from the moment its item is
    // listed. Measured from the flashURLs call it would already be 0.1 s further on and past its
    // peak at this offset.
    const double listedAt = pane.reloadTriggers().createdItemFeedbackNow();
    EXPECT_NEAR(pane.reloadTriggers().createdItemFeedbackIntensityForURL(coming, listedAt + 0.35), 1, 1e-9);

    // This passes both limits, the 1.4 s of a highlight and the 30 s a pending one may wait. The
    // timer clears the finished ones, while the pending one remains counted until the next listing
    // is applied and finds it too old.
    harness.clock.advance(31s);
    EXPECT_EQ(pane.reloadTriggers().createdItemFeedbackCount(), 1) << "finished highlights end";
    pane.reload();
    harness.local().answerLast(PLMFolderListing(kStart, {"a", "new"}));
    EXPECT_EQ(pane.reloadTriggers().createdItemFeedbackCount(), 0) << "the never-listed one is forgotten after 30 s";

    // The earlier highlight of this item has ended, so flashing it again starts a new one. The
    // steady 0.62 at 0.2 s and the 0 at 0.43 s show that the setting is read by the pane and not
    // just by the intensity function.
    harness.reduceMotion = true;
    pane.reloadTriggers().flashURLs({listed});
    const double now = pane.reloadTriggers().createdItemFeedbackNow();
    EXPECT_DOUBLE_EQ(pane.reloadTriggers().createdItemFeedbackIntensityForURL(listed, now + 0.2), 0.62);
    EXPECT_DOUBLE_EQ(pane.reloadTriggers().createdItemFeedbackIntensityForURL(listed, now + 0.43), 0);
}

// A real folder, a real watcher: a burst of 10,000 new files gives a few
// reloads, at least 0.35 s apart, and the last one lists every file.
TEST(PLMFilePaneReloadTriggers, BurstOfTenThousandCreationsInAWatchedFolder)
{
    PLMTestTree tree;
    tree.folder("burst");
    const QString folder = tree.path("burst");

    // The start times live outside the provider, because the pane owns the provider and the test
    // has to read them from its own side.
    struct Counting {
        std::vector<std::chrono::steady_clock::time_point> starts;
    };
    auto counting = std::make_shared<Counting>();
    // Listings go to the real local provider, so the rows come from the disk. The wrapper adds
    // nothing but the time of each start, noted before the call is passed on so that the duration
    // of the listing does not enter the spacing.
    class CountingLocalProvider final : public PLMProvider
    {
    public:
        explicit CountingLocalProvider(std::shared_ptr<Counting> counting) : m_counting(std::move(counting)) { }
        bool canHandleURL(const QUrl &url) const override { return m_local.canHandleURL(url); }
        void listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion) override
        {
            m_counting->starts.push_back(std::chrono::steady_clock::now());
            m_local.listURL(url, hidden, std::move(completion));
        }
        void createDirectoryNamed(const QString &n, const QUrl &p, PLMErrorCompletion c) override
        {
            m_local.createDirectoryNamed(n, p, std::move(c));
        }
        void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion c) override
        {
            m_local.deleteURLs(urls, std::move(c));
        }
        void renameURL(const QUrl &u, const QString &n, PLMErrorCompletion c) override
        {
            m_local.renameURL(u, n, std::move(c));
        }
        QString displayName() const override { return m_local.displayName(); }
        QString scheme() const override { return m_local.scheme(); }

    private:
        std::shared_ptr<Counting> m_counting;
        PLMLocalProvider m_local;
    };

    PLMFilePaneOptions options;
    // Local listings alone need the real file system. The other kinds get scripted providers, and
    // the lambda keeps its own reference to the counter.
    options.providerFactory = [counting](PLMProviderKind kind) -> std::unique_ptr<PLMProvider> {
        if (kind == PLMProviderKind::Local) {
            return std::make_unique<CountingLocalProvider>(counting);
        }
        return std::make_unique<PLMScriptedProvider>(QString::number(int(kind)));
    };
    PLMFilePaneViewController pane(fileURL(folder), std::move(options));
    PLMRecordingView view;
    pane.setView(&view);
    pane.reloadSelectingDefault({.selectDefault = true});
    ASSERT_TRUE(PLMWaitFor([&] { return !pane.isListingInProgress(); }));
    // A pane that is not watching yet would miss the first files, so both the first listing and
    // the start of the watch are awaited before anything is written.
    ASSERT_TRUE(PLMWaitFor([&] { return pane.reloadTriggers().isWatching(); }));
    // Let the watcher's set-up come back before writing.
    QElapsedTimer settle;
    settle.start();
    PLMWaitFor([&] { return settle.elapsed() > 300; }, 1s);
    // Listings up to here belong to opening the folder. Their number marks where the reloads
    // caused by the burst begin.
    const size_t initialListings = counting->starts.size();

    constexpr int kFiles = 10'000;
    // The flag is set on the writer thread and read by the waiting one, so it has to be atomic.
    std::atomic<bool> written{false};
    std::thread writer([&] {
        const QByteArray base = QFile::encodeName(folder);
        for (int i = 0; i < kFiles; ++i) {
            const QByteArray path = base + "/file-" + QByteArray::number(i);
            // O_EXCL makes the call fail if the name exists, so each success is a new file. A
            // failed open is not reported by the thread; it shows as a wait that runs out, because
            // the expected number of rows is then not reached.
            const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        written = true;
    });
    // All three conditions are needed: the writer has finished, the 10,000 files and the parent
    // row are listed, and no further listing is under way that could still add a start time.
    const bool done
        = PLMWaitFor([&] { return written && pane.items().size() == kFiles + 1 && !pane.isListingInProgress(); }, 60s);
    // The join must come before the assertion. ASSERT_TRUE returns from the test when it fails,
    // and destroying a thread that is still joinable ends the whole program.
    writer.join();
    ASSERT_TRUE(done) << "listed " << pane.items().size() << " items";

    const std::vector<std::chrono::steady_clock::time_point> starts(counting->starts.begin() + initialListings,
                                                                    counting->starts.end());
    ASSERT_FALSE(starts.empty());
    // The first counted listing may answer a change noticed before the burst
    // (the watcher's set-up is slow on a loaded machine), so the spacing is
    // checked between the burst's own reloads. The provider notes a start
    // after the pane's own work for the reload, which varies under load by
    // tens of milliseconds: the 0.35 s spacing is checked with that slack.
    for (size_t i = 2; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - starts[i - 1], 350ms - 150ms) << "watcher reloads " << i - 1 << " and " << i;
    }
    EXPECT_LT(starts.size(), 40u) << "a burst gives a handful of reloads";
    // The view was declared after the pane and is therefore destroyed before it. Detaching it
    // keeps the pane from holding a pointer to a view that is gone.
    pane.setView(nullptr);
}

TEST(PLMFilePaneReloadTriggers, ChangedFoldersAPaneShows)
{
    const QUrl shown = fileURL(kStart);
    struct Case {
        const char *changed;
        PLMListingDepth depth;
        bool shows;
    };
    // Paths are compared by folder and not as text. A trailing slash or a dot makes no difference,
    // and starter is not inside start although it begins with the same letters. A subfolder
    // matters just when the listing is flattened, and a change in the parent folder matters in
    // neither depth.
    const Case cases[] = {
        {"/data/start", PLMListingDepth::Folder, true},        {"/data/start/", PLMListingDepth::Folder, true},
        {"/data/./start", PLMListingDepth::Folder, true},      {"/data/start/sub", PLMListingDepth::Folder, false},
        {"/data/start/sub", PLMListingDepth::Flattened, true}, {"/data/starter", PLMListingDepth::Flattened, false},
        {"/data", PLMListingDepth::Flattened, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMListingShowsChangedFolder(shown, c.depth, {QUrl::fromLocalFile(c.changed)}), c.shows) << c.changed;
    }
    // No changed folders means nothing to show, and a process location shows no folder, even when
    // the changed list is not empty.
    EXPECT_FALSE(PLMListingShowsChangedFolder(shown, PLMListingDepth::Folder, {}));
    EXPECT_FALSE(PLMListingShowsChangedFolder(QUrl(QStringLiteral("plm-process://all")), PLMListingDepth::Folder,
                                              {QUrl::fromLocalFile(kStart)}));
}

TEST(PLMFilePaneReloadTriggers, TransferIntoTheFolderListsItOnceWhenItEnds)
{
    // The transfer calls carry a job number and the folders concerned. The number pairs a start
    // with its end, so several jobs can hold the same folder at one time.
    const QList<QUrl> folders{fileURL(kStart)};
    // A change storm during a short transfer: no listing until it ends, then
    // one, coalesced with the watcher's own.
    {
        PLMPaneHarness harness;
        listOnce(harness);
        const size_t before = harness.local().requests.size();
        // From here on, watcher changes for the folder are held. The loop lasts 1.5 s, which is
        // long enough for many ordinary reloads but stays below the two seconds after which a
        // running transfer is listed once.
        harness.pane->reloadTriggers().transferWillChangeFolders(7, folders);
        for (int i = 0; i < 15; ++i) {
            harness.pane->reloadTriggers().directoryWatcherDidChange();
            harness.clock.advance(100ms);
        }
        EXPECT_EQ(harness.local().requests.size(), before);
        harness.pane->reloadTriggers().transferDidChangeFolders(7, folders);
        harness.pane->reloadTriggers().directoryWatcherDidChange(); // the watcher's trailing report
        harness.clock.advance(0ms);                                 // at once: the trailing report does not put it off
        EXPECT_EQ(harness.local().requests.size(), before + 1);
        harness.local().answerLast(PLMFolderListing(kStart, {"a", "b", "c"}));
        // The trailing report would have led to a reload of its own after its quiet time. The
        // count stays the same for three seconds, so it was covered by the listing made at the
        // end.
        harness.clock.advance(3s);
        EXPECT_EQ(harness.local().requests.size(), before + 1);
    }
    // A long transfer shows it has begun once, two seconds in; then its
    // changes wait for its end, and a second job's end lists the folder
    // while the first still runs.
    {
        PLMPaneHarness harness;
        listOnce(harness);
        const size_t before = harness.local().requests.size();
        harness.pane->reloadTriggers().transferWillChangeFolders(8, folders);
        harness.pane->reloadTriggers().directoryWatcherDidChange();
        // The two seconds run from the start of job 8, with the change reported at the same
        // moment: nothing at 1999 ms, one listing at 2000. It is answered so that the steps below
        // are not held back by a running listing.
        harness.clock.advance(1999ms);
        EXPECT_EQ(harness.local().requests.size(), before);
        harness.clock.advance(1ms);
        EXPECT_EQ(harness.local().requests.size(), before + 1);
        harness.local().answerLast(PLMFolderListing(kStart, {"a", "b", "c"}));
        harness.pane->reloadTriggers().transferWillChangeFolders(11, folders);
        // Ten seconds of changes bring no listing, although job 11 has by then run far longer than
        // two seconds itself. The folder has had its one early listing and now waits for a job to
        // end.
        for (int i = 0; i < 20; ++i) {
            harness.pane->reloadTriggers().directoryWatcherDidChange();
            harness.clock.advance(500ms);
        }
        EXPECT_EQ(harness.local().requests.size(), before + 1);
        harness.pane->reloadTriggers().transferDidChangeFolders(11, folders);
        harness.clock.advance(0ms);
        EXPECT_EQ(harness.local().requests.size(), before + 2);
        harness.local().answerLast(PLMFolderListing(kStart, {"a", "b", "c", "d"}));
        // Job 11 has ended but job 8 still holds the folder, so this change waits as well. The end
        // of job 8 then brings the third listing.
        harness.pane->reloadTriggers().directoryWatcherDidChange();
        harness.clock.advance(5s);
        EXPECT_EQ(harness.local().requests.size(), before + 2);
        harness.pane->reloadTriggers().transferDidChangeFolders(8, folders);
        harness.clock.advance(0ms);
        EXPECT_EQ(harness.local().requests.size(), before + 3);
    }
    // A transfer whose job posts the folder-change notice: its end only
    // ends the hold, and the notice lists the folder as the end would have,
    // once, together with the watcher's trailing report.
    {
        PLMPaneHarness harness;
        listOnce(harness);
        const size_t before = harness.local().requests.size();
        harness.pane->reloadTriggers().transferWillChangeFolders(13, folders);
        for (int i = 0; i < 15; ++i) {
            harness.pane->reloadTriggers().directoryWatcherDidChange();
            harness.clock.advance(100ms);
        }
        harness.pane->reloadTriggers().transferDidChangeFolders(13, folders, PLMTransferEndListing::ByNotice);
        harness.clock.advance(0ms);
        // With ByNotice the end makes no request, because the notice that follows would otherwise
        // list the folder a second time. Advancing by 0 ms runs what is due now, so an immediate
        // listing would show here.
        EXPECT_EQ(harness.local().requests.size(), before);
        harness.pane->reloadTriggers().foldersDidChange(folders);
        harness.pane->reloadTriggers().directoryWatcherDidChange();
        harness.clock.advance(0ms);
        EXPECT_EQ(harness.local().requests.size(), before + 1);
        harness.local().answerLast(PLMFolderListing(kStart, {"a", "b", "c"}));
        harness.clock.advance(3s);
        EXPECT_EQ(harness.local().requests.size(), before + 1);
    }
    // The end of a transfer elsewhere lists nothing; one here does, unheld.
    {
        PLMPaneHarness harness;
        listOnce(harness);
        const size_t before = harness.local().requests.size();
        // No start was announced for this job or for the ones that follow. An end is judged by its
        // folders alone, so it lists the folder shown even if nothing was being held.
        harness.pane->reloadTriggers().transferDidChangeFolders(9,
                                                                {QUrl::fromLocalFile(QStringLiteral("/data/other"))});
        harness.clock.advance(1s);
        EXPECT_EQ(harness.local().requests.size(), before);
        harness.pane->reloadTriggers().transferDidChangeFolders(10, folders);
        harness.clock.advance(0ms);
        EXPECT_EQ(harness.local().requests.size(), before + 1);
        // An end while that listing runs, right after it began: the next
        // listing follows it at once, not after the watcher's interval.
        harness.pane->reloadTriggers().transferDidChangeFolders(12, folders);
        harness.clock.advance(0ms);
        EXPECT_EQ(harness.local().requests.size(), before + 1);
        harness.local().answerLast(PLMFolderListing(kStart, {"a", "b", "c"}));
        // The owed listing starts as soon as the running one is answered. A watcher change held
        // back by a listing waits 250 ms more in the test above; the end of a transfer skips that
        // wait.
        harness.clock.advance(0ms);
        EXPECT_EQ(harness.local().requests.size(), before + 2);
    }
}
