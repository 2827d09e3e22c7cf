// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMDispatch.h"

#include "tests/support/PLMTestWait.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <mutex>

using namespace std::chrono_literals;

TEST(PLMDispatch, SerialQueueRunsBlocksOneAtATimeInOrder)
{
    auto queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test"));
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        queue->async([&, i] {
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            EXPECT_TRUE(queue->isCurrent());
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            running.fetch_sub(1);
        });
    }
    queue->sync([] {});
    std::vector<int> expected(200);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(queue->isCurrent());
}

TEST(PLMDispatch, SyncOnItsOwnQueueRunsInline)
{
    auto queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test"));
    bool inner = false;
    queue->sync([&] { queue->sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

TEST(PLMDispatch, CompletionsArriveOnTheMainThreadInOrder)
{
    auto queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test"));
    std::vector<int> received;
    bool allOnMain = true;
    for (int i = 0; i < 50; ++i) {
        queue->async([&, i] {
            EXPECT_FALSE(PLMDispatch::isMainThread());
            PLMDispatch::async([&, i] {
                allOnMain = allOnMain && PLMDispatch::isMainThread();
                received.push_back(i);
            });
        });
    }
    ASSERT_TRUE(PLMWaitFor([&] { return received.size() == 50; }));
    EXPECT_TRUE(allOnMain);
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
}

TEST(PLMDispatch, MainQueueSyncFromAWorkerWaitsForTheMainThread)
{
    std::atomic<bool> done{false};
    bool ranOnMain = false;
    PLMDispatch::globalQueue()->async([&] {
        PLMDispatch::mainQueue()->sync([&] { ranOnMain = PLMDispatch::isMainThread(); });
        done = true;
    });
    ASSERT_TRUE(PLMWaitFor([&] { return done.load(); }));
    EXPECT_TRUE(ranOnMain);
}

TEST(PLMDispatch, GlobalQueueRunsConcurrently)
{
    // Two blocks that each wait for the other can only finish side by side.
    std::atomic<int> arrived{0};
    PLMDispatchGroup group;
    for (int i = 0; i < 2; ++i) {
        group.async(PLMDispatch::globalQueue(), [&] {
            arrived.fetch_add(1);
            while (arrived.load() < 2) {
                QThread::yieldCurrentThread();
            }
        });
    }
    EXPECT_TRUE(group.wait(10s));
}

TEST(PLMDispatch, AfterRunsLaterOnTheGivenQueue)
{
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> elapsed;
    PLMDispatch::after(50ms, PLMDispatch::mainQueue(), [&] { elapsed = std::chrono::steady_clock::now() - start; });
    ASSERT_TRUE(PLMWaitFor([&] { return elapsed.has_value(); }));
    EXPECT_GE(*elapsed, 50ms);
}

TEST(PLMDispatch, CancelledDelayedBlockNeverRuns)
{
    bool cancelledRan = false;
    bool laterRan = false;
    auto item = PLMDispatch::afterCancellable(20ms, PLMDispatch::mainQueue(), [&] { cancelledRan = true; });
    EXPECT_TRUE(item->cancel());
    EXPECT_FALSE(item->cancel());
    PLMDispatch::after(60ms, PLMDispatch::mainQueue(), [&] { laterRan = true; });
    ASSERT_TRUE(PLMWaitFor([&] { return laterRan; }));
    EXPECT_FALSE(cancelledRan);
}

TEST(PLMDebouncer, RunsOnlyTheLastScheduledBlock)
{
    PLMDebouncer debouncer(30ms);
    std::vector<int> runs;
    for (int i = 0; i < 5; ++i) {
        debouncer.schedule([&, i] { runs.push_back(i); });
    }
    EXPECT_TRUE(debouncer.isPending());
    ASSERT_TRUE(PLMWaitFor([&] { return !runs.empty(); }));
    EXPECT_EQ(runs, std::vector<int>{4});
    EXPECT_FALSE(debouncer.isPending());
}

TEST(PLMDebouncer, CancelledOrDestroyedDebounceNeverRuns)
{
    bool ran = false;
    bool marker = false;
    {
        PLMDebouncer cancelled(10ms);
        cancelled.schedule([&] { ran = true; });
        cancelled.cancel();
        EXPECT_FALSE(cancelled.isPending());
        auto destroyed = std::make_unique<PLMDebouncer>(10ms);
        destroyed->schedule([&] { ran = true; });
        destroyed.reset();
    }
    PLMDispatch::after(60ms, PLMDispatch::mainQueue(), [&] { marker = true; });
    ASSERT_TRUE(PLMWaitFor([&] { return marker; }));
    EXPECT_FALSE(ran);
}

TEST(PLMDispatchGroup, NotifiesOnceAllBlocksFinished)
{
    PLMDispatchGroup group;
    std::atomic<int> finished{0};
    auto queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test"));
    for (int i = 0; i < 10; ++i) {
        group.async(i % 2 ? queue : PLMDispatch::globalQueue(), [&] { finished.fetch_add(1); });
    }
    int seenAtNotify = -1;
    group.notify(PLMDispatch::mainQueue(), [&] { seenAtNotify = finished.load(); });
    ASSERT_TRUE(PLMWaitFor([&] { return seenAtNotify >= 0; }));
    EXPECT_EQ(seenAtNotify, 10);

    bool emptyNotified = false;
    PLMDispatchGroup empty;
    empty.notify(PLMDispatch::mainQueue(), [&] { emptyNotified = true; });
    EXPECT_TRUE(PLMWaitFor([&] { return emptyNotified; }));
}

TEST(PLMDispatchGroup, WaitTimesOutWhileAMemberIsOutstanding)
{
    PLMDispatchGroup group;
    group.enter();
    EXPECT_FALSE(group.wait(20ms));
    group.leave();
    EXPECT_TRUE(group.wait(0ms));
}
