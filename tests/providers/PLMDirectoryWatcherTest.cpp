// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMDirectoryWatcher.h"

#include "platform/PLMTreeRemoval.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Bundles a running watcher with a count of its calls and the time of the latest one. The handler
// captures `this`, so an instance must stay where it was built: a moved one would leave the
// handler writing to the old object. `watcher` is declared last so that it is destroyed first,
// while the fields its handler writes still exist.
struct Watched {
    int calls = 0;
    Clock::time_point lastCall;
    std::unique_ptr<PLMDirectoryWatcher> watcher;

    explicit Watched(const QString &path)
        : watcher(std::make_unique<PLMDirectoryWatcher>(QUrl::fromLocalFile(path), [this] {
            ++calls;
            lastCall = Clock::now();
        }))
    {
        // Returning only once the watch is up matters: a change made by a test before that could
        // go unreported.
        watcher->start();
        EXPECT_TRUE(PLMWaitFor([&] { return watcher->isWatching(); }));
    }
};

TEST(DirectoryWatcher, FirstChangeAtOnceAndBurstsCoalesced)
{
    // The pause is 0.35 s; a shorter one shows the same rule sooner.
    EXPECT_EQ(PLMDirectoryWatcherInterval(), std::chrono::milliseconds(350));
    PLMSetDirectoryWatcherIntervalForTesting(std::chrono::milliseconds(150));
    // The override outlives a single watcher, so it has to be undone even when an ASSERT returns
    // early; otherwise the 350 ms check above could fail on a later run in the same process.
    const auto restore = qScopeGuard([] { PLMSetDirectoryWatcherIntervalForTesting(std::nullopt); });
    const auto interval = PLMDirectoryWatcherInterval();

    PLMTestTree tree;
    tree.folder("watched");
    Watched watched(tree.path("watched"));

    const auto first = Clock::now();
    tree.file("watched/one", "1");
    ASSERT_TRUE(PLMWaitFor([&] { return watched.calls == 1; }));
    EXPECT_LT(Clock::now() - first, std::chrono::milliseconds(1000)); // generous: sanitizers, shared machine

    // Let the pause after the first call pass, then create 10,000 entries
    // from another thread while the main thread keeps delivering.
    ASSERT_FALSE(PLMWaitFor([&] { return watched.calls > 1; }, interval + std::chrono::milliseconds(150)));
    // Reset before the thread starts, so the bound below counts the burst's calls alone.
    watched.calls = 0;
    std::atomic<bool> done = false;
    // Written by the burst thread without a lock, hence read only after `join()`.
    Clock::time_point lastStarted;
    const QByteArray folder = tree.path("watched").toLocal8Bit();
    const auto burstStart = Clock::now();
    std::thread burst([&] {
        for (int i = 0; i < 10000; ++i) {
            const QByteArray path = folder + "/f" + QByteArray::number(i);
            // Taken before the file is created, so a call that reports the last file cannot have
            // an earlier time.
            lastStarted = Clock::now();
            if (FILE *f = std::fopen(path.constData(), "w")) {
                std::fclose(f);
            }
        }
        done = true;
    });
    // Waiting here rather than going straight to `join()` lets calls be delivered during the
    // burst, which is what the limit is about.
    PLMWaitFor([&] { return done.load(); }, std::chrono::seconds(60));
    burst.join();
    const auto burstTime = Clock::now() - burstStart;
    // A call reports the end of the burst, and then the calls stop.
    EXPECT_TRUE(
        PLMWaitFor([&] { return watched.lastCall >= lastStarted && Clock::now() - watched.lastCall >= 2 * interval; },
                   std::chrono::seconds(5)));
    EXPECT_GT(watched.calls, 0);
    // The division drops the fraction: a burst of 3.1 s with a pause of 150 ms gives 20, and the
    // bound is 24. The extra four leave room for that fraction and for calls at either end of the
    // burst.
    const int bound = int(burstTime / interval) + 4;
    EXPECT_LE(watched.calls, bound) << "calls during a burst are limited to one per interval";
}

// Changes made before a listing starts are absorbed by it: neither the
// report due after the pause nor events still queued are delivered; a change
// after it is, once the pause has passed.
TEST(DirectoryWatcher, AListingAbsorbsTheChangesBeforeIt)
{
    PLMSetDirectoryWatcherIntervalForTesting(std::chrono::milliseconds(150));
    const auto restore = qScopeGuard([] { PLMSetDirectoryWatcherIntervalForTesting(std::nullopt); });
    PLMTestTree tree;
    tree.folder("watched");
    Watched watched(tree.path("watched"));
    tree.file("watched/one", "1");
    ASSERT_TRUE(PLMWaitFor([&] { return watched.calls == 1; }));
    tree.file("watched/two", "2"); // read, and its report due after the pause
    (void)PLMWaitFor([] { return false; }, std::chrono::milliseconds(30));
    tree.file("watched/three", "3"); // still in the kernel's queue
    watched.watcher->absorbPendingChanges();
    // 500 ms spans more than three pauses of 150 ms, so a report still due for "two" or "three"
    // would show up here.
    EXPECT_FALSE(PLMWaitFor([&] { return watched.calls > 1; }, std::chrono::milliseconds(500)));
    tree.file("watched/four", "4");
    EXPECT_TRUE(PLMWaitFor([&] { return watched.calls == 2; }));
}

TEST(DirectoryWatcher, RemovingOrReplacingTheFolderIsAChange)
{
    PLMTestTree tree;
    tree.folder("removed").folder("replaced").folder("other");
    {
        Watched watched(tree.path("removed"));
        ASSERT_TRUE(PLMRemoveTree(QFile::encodeName(tree.path("removed"))));
        EXPECT_TRUE(PLMWaitFor([&] { return watched.calls >= 1; }));
    }
    {
        Watched watched(tree.path("replaced"));
        // The folder has to go first, because `QDir::rename` does not replace an existing target.
        ASSERT_TRUE(QDir().rmdir(tree.path("replaced")));
        ASSERT_TRUE(QDir().rename(tree.path("other"), tree.path("replaced")));
        EXPECT_TRUE(PLMWaitFor([&] { return watched.calls >= 1; }));
    }
}

TEST(DirectoryWatcher, StopAndRestartDropLateSetUps)
{
    PLMTestTree tree;
    tree.folder("w");
    int calls = 0;
    PLMDirectoryWatcher watcher(QUrl::fromLocalFile(tree.path("w")), [&] { ++calls; });
    watcher.start();
    watcher.start(); // the first set-up is dropped when it comes back
    // Nothing waits between these three calls, so set-ups may still be under way when the watcher
    // stops.
    watcher.stop();
    // The condition is never true, so this simply gives late set-ups 200 ms to arrive before the
    // check.
    PLMWaitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(watcher.isWatching());
    tree.file("w/x", "1");
    PLMWaitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(calls, 0);

    // Neither a URL that is not a local file nor a missing folder may end up as watched.
    PLMDirectoryWatcher virtualLocation(QUrl("plmtrash://root/"), [&] { ++calls; });
    virtualLocation.start();
    PLMDirectoryWatcher missing(QUrl::fromLocalFile(tree.path("missing")), [&] { ++calls; });
    missing.start();
    PLMWaitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(virtualLocation.isWatching());
    EXPECT_FALSE(missing.isWatching());

    // A handler may destroy its watcher.
    auto owned = std::make_unique<PLMDirectoryWatcher>(QUrl::fromLocalFile(tree.path("w")), nullptr);
    bool destroyed = false;
    // Set after construction because the handler needs `owned` itself. It still uses its captures
    // after `reset()`, so the watcher must keep a running handler alive until it returns.
    owned->setChangeHandler([&] {
        owned.reset();
        destroyed = true;
    });
    owned->start();
    ASSERT_TRUE(PLMWaitFor([&] { return owned->isWatching(); }));
    tree.file("w/y", "2");
    // Tests the flag, not `owned`, which is null by now.
    EXPECT_TRUE(PLMWaitFor([&] { return destroyed; }));
}

TEST(DirectoryWatcher, WatchesGivenSubfolders)
{
    PLMTestTree tree;
    tree.folder("top/sub");
    int calls = 0;
    PLMDirectoryWatcher watcher(QUrl::fromLocalFile(tree.path("top")), [&] { ++calls; });
    watcher.setSubfolderURLs({QUrl::fromLocalFile(tree.path("top/sub"))});
    watcher.start();
    ASSERT_TRUE(PLMWaitFor([&] { return watcher.isWatching(); }));
    // The new entry belongs to "top/sub" and leaves the entries of "top" unchanged, so the report
    // depends on the subfolder given before `start()`.
    tree.file("top/sub/deep", "1");
    EXPECT_TRUE(PLMWaitFor([&] { return calls >= 1; }));
}

} // namespace
