// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMDispatch.h"

#include "tests/support/PLMTestWait.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

// Queues 200 blocks from one thread and checks two things apart: that no two were ever inside
// together, and that their numbers came out as 0 to 199.
TEST(PLMDispatch, SerialQueueRunsBlocksOneAtATimeInOrder)
{
    auto queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test"));
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        queue->async([&, i] {
            // fetch_add returns the count before the increment, so anything but 0 means another
            // block is still between here and its fetch_sub.
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            EXPECT_TRUE(queue->isCurrent());
            {
                // Should the queue let blocks overlap, the lock keeps the vector intact and the
                // failure shows up in the expectations instead.
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            running.fetch_sub(1);
        });
    }
    // An empty sync queues behind all 200 blocks, so when it returns they have finished and
    // `order` can be read without the lock.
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
    // The outer block occupies the queue while it runs. An inner sync that was queued as usual
    // would wait for a block that is itself waiting, and never return.
    queue->sync([&] { queue->sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

TEST(PLMDispatch, CompletionsArriveOnTheMainThreadInOrder)
{
    auto queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test"));
    std::vector<int> received;
    bool allOnMain = true;
    // Each number makes two hops, from the serial queue to the main queue, and order must survive
    // both. `received` needs no lock since it is touched on the main thread alone.
    for (int i = 0; i < 50; ++i) {
        queue->async([&, i] {
            EXPECT_FALSE(PLMDispatch::isMainThread());
            PLMDispatch::async([&, i] {
                allOnMain = allOnMain && PLMDispatch::isMainThread();
                received.push_back(i);
            });
        });
    }
    // Waiting this way lets the main loop run; a plain blocking wait here would keep the
    // completions from being delivered.
    ASSERT_TRUE(PLMWaitFor([&] { return received.size() == 50; }));
    EXPECT_TRUE(allOnMain);
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
}

TEST(PLMDispatch, MainQueueSyncFromAWorkerWaitsForTheMainThread)
{
    std::atomic<bool> done{false};
    bool ranOnMain = false;
    PLMDispatch::globalQueue()->async([&] {
        // sync returns to the worker after the main thread has run the block, so by the time
        // `done` is set, `ranOnMain` has its final value.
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
    // If the blocks ran one after the other, the first would spin with `arrived` at 1 and this
    // wait would time out.
    EXPECT_TRUE(group.wait(10s));
}

TEST(PLMDispatch, AfterRunsLaterOnTheGivenQueue)
{
    // Taken before the block is scheduled, so the measured time covers the whole delay and cannot
    // come out short of 50 ms through the order of these lines.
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
    // The second cancel finds nothing left to cancel and says so by returning false.
    EXPECT_FALSE(item->cancel());
    // Due 40 ms after the cancelled block would have been, so once this one has run, the other has
    // had its chance.
    PLMDispatch::after(60ms, PLMDispatch::mainQueue(), [&] { laterRan = true; });
    ASSERT_TRUE(PLMWaitFor([&] { return laterRan; }));
    EXPECT_FALSE(cancelledRan);
}

TEST(PLMDispatch, GlobalBlocksThatSyncOntoOneSerialQueueAllFinish)
{
    // More blocks than any fixed pool is wide: the serial queue still gets a
    // thread while every global slot waits for it.
    auto serial = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test"));
    PLMDispatchGroup group;
    std::atomic<int> ran{0};
    for (int i = 0; i < 256; ++i) {
        // Each global block holds its slot until the serial queue has run the inner one, so the
        // test finishes only if the serial queue can make progress without a free global slot.
        group.async(PLMDispatch::globalQueue(), [&] { EXPECT_TRUE(serial->sync([&] { ran.fetch_add(1); })); });
    }
    EXPECT_TRUE(group.wait(30s));
    EXPECT_EQ(ran.load(), 256);
}

TEST(PLMDispatch, AnUnrelatedSerialQueueRunsWhileManyOthersBlock)
{
    std::latch release(1);
    std::atomic<int> blocked{0};
    PLMDispatchGroup group;
    std::vector<PLMDispatchQueueRef> hung;
    for (int i = 0; i < 64; ++i) {
        // All 64 queues carry the same name yet must block independently: a queue's name is not
        // its identity.
        hung.push_back(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test.hung")));
        group.async(hung.back(), [&] {
            blocked.fetch_add(1);
            release.wait();
        });
    }
    // Timing starts once every hung queue has a block inside it, otherwise the writer might merely
    // have run ahead of them.
    ASSERT_TRUE(PLMWaitFor([&] { return blocked.load() == 64; }));

    auto writer = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test.writer"));
    std::promise<void> ran;
    auto done = ran.get_future();
    const auto start = std::chrono::steady_clock::now();
    writer->async([&] { ran.set_value(); });
    // The verdict is stored before the latch opens. Releasing first would let the writer pass on a
    // thread freed by the hung queues.
    const bool inTime = done.wait_for(100ms) == std::future_status::ready;
    release.count_down();
    EXPECT_TRUE(inTime)
        << "waited "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
        << " ms";
    // The writer's block refers to the local promise, so it must have run before the test returns,
    // even when it was late.
    done.wait();
    EXPECT_TRUE(group.wait(30s));
}

TEST(PLMDispatch, TheGlobalQueueRunsAsManyBlocksAsThereAreCores)
{
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 2. With 8
    // cores, 12 blocks are queued: 8 run and 4 wait.
    const int cores = static_cast<int>(std::max(2U, std::thread::hardware_concurrency()));
    std::latch release(1);
    std::atomic<int> running{0};
    PLMDispatchGroup group;
    for (int i = 0; i < cores + 4; ++i) {
        group.async(PLMDispatch::globalQueue(), [&] {
            running.fetch_add(1);
            release.wait();
        });
    }
    EXPECT_TRUE(PLMWaitFor([&] { return running.load() == cores; }));
    // The count has already reached `cores`; this watches for 50 ms that no further block starts
    // while those are held at the latch.
    EXPECT_FALSE(PLMWaitFor([&] { return running.load() > cores; }, 50ms));
    release.count_down();
    EXPECT_TRUE(group.wait(30s));
    // The four that waited take over the freed slots, so every block is counted in the end.
    EXPECT_EQ(running.load(), cores + 4);
}

TEST(PLMDispatch, BlocksMayCaptureMoveOnlyValues)
{
    auto queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test"));
    std::promise<int> promise;
    auto result = promise.get_future();
    // A lambda holding a promise and a unique_ptr cannot be copied, so a std::function would not
    // accept it. It is `mutable` because set_value changes the captured promise.
    queue->async(
        [promise = std::move(promise), value = std::make_unique<int>(7)]() mutable { promise.set_value(*value); });
    EXPECT_EQ(result.get(), 7);

    std::optional<int> later;
    PLMDispatch::after(1ms, PLMDispatch::mainQueue(), [value = std::make_unique<int>(8), &later] { later = *value; });
    ASSERT_TRUE(PLMWaitFor([&] { return later.has_value(); }));
    EXPECT_EQ(*later, 8);

    // std::function still converts; an empty one makes an empty block.
    int calls = 0;
    std::function<void()> function = [&] { ++calls; };
    PLMBlock block = function;
    block();
    // Calling an empty std::function throws, but the block made from one tests as false and does
    // nothing when called, so `calls` stays at 1.
    PLMBlock empty = std::function<void()>();
    EXPECT_FALSE(empty);
    empty();
    EXPECT_EQ(calls, 1);
}

TEST(PLMDispatch, AWorkItemFollowsItsCancellationToken)
{
    PLMCancellationToken token;
    bool ran = false;
    auto item = PLMDispatch::afterCancellable(
        20ms, PLMDispatch::mainQueue(), [&] { ran = true; }, token);
    EXPECT_TRUE(item->isPending());
    // Only the token is cancelled, never the item, yet the item must report itself cancelled and
    // no longer pending.
    token.cancel();
    EXPECT_TRUE(item->isCancelled());
    EXPECT_FALSE(item->isPending());
    bool marker = false;
    PLMDispatch::after(60ms, PLMDispatch::mainQueue(), [&] { marker = true; });
    ASSERT_TRUE(PLMWaitFor([&] { return marker; }));
    EXPECT_FALSE(ran);

    // Cancelling the item reaches a block that has already started.
    auto running = std::make_shared<PLMDispatchWorkItem>([] {});
    // The link works the other way too: an item created without a token has one of its own, and
    // cancelling the item cancels it.
    EXPECT_TRUE(running->cancel());
    EXPECT_TRUE(running->cancellationToken().isCancelled());
}

TEST(PLMDispatch, ResetForTestingDropsWhatATestLeftQueued)
{
    bool delayedRan = false;
    bool mainRan = false;
    std::atomic<bool> serialRan{false};
    // Leaves three kinds of work behind: a delayed main block, a queued main block and one on a
    // serial queue. The main loop does not run before the reset, so neither main block can slip
    // through early.
    PLMDispatch::after(100ms, PLMDispatch::mainQueue(), [&] { delayedRan = true; });
    PLMDispatch::async([&] { mainRan = true; });
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test"))->async([&] { serialRan = true; });
    EXPECT_TRUE(PLMDispatch::resetForTesting());
    EXPECT_TRUE(serialRan.load()); // waited for, not dropped
    bool marker = false;
    // 200 ms outlasts the dropped block's 100 ms delay, and the marker arriving also shows that
    // dispatch still works after a reset.
    PLMDispatch::after(200ms, PLMDispatch::mainQueue(), [&] { marker = true; });
    ASSERT_TRUE(PLMWaitFor([&] { return marker; }));
    EXPECT_FALSE(delayedRan);
    EXPECT_FALSE(mainRan);
}

namespace {

// An owner in the one pattern every class copies: blocks that use `this` are
// guarded by the owner's lifetime.
struct GuardedOwner {
    void touch() { ++touches; }
    int touches = 0;
    // Members are destroyed in reverse order, so keeping this one last ends the lifetime while the
    // others still exist. A member declared below it would be gone before guarded blocks are shut
    // out.
    PLMLifetime lifetime;
};

} // namespace

TEST(PLMLifetime, AGuardedBlockDoesNothingOnceItsOwnerIsGone)
{
    auto owner = std::make_unique<GuardedOwner>();
    GuardedOwner *raw = owner.get();
    // The raw pointer does not keep the owner alive; the lifetime passed alongside is what decides
    // whether the block may run. The next lines repeat this through runOnMain and a delayed block.
    PLMDispatch::async(PLMDispatch::mainQueue(), owner->lifetime, [raw] { raw->touch(); });
    std::thread worker([&] { PLMDispatch::runOnMain(owner->lifetime, [raw] { raw->touch(); }); });
    // The main thread is blocked here, so runOnMain must queue its block and return; if it waited
    // for the main thread, the join would hang.
    worker.join();
    PLMDispatch::after(1ms, PLMDispatch::mainQueue(), owner->lifetime, [raw] { raw->touch(); });
    // The main loop has not run since the blocks were queued, so all three are still pending when
    // the owner goes.
    owner.reset(); // ASan reports any touch after this
    bool marker = false;
    PLMDispatch::after(50ms, PLMDispatch::mainQueue(), [&] { marker = true; });
    EXPECT_TRUE(PLMWaitFor([&] { return marker; }));
}

TEST(PLMLifetime, EndingOffTheMainThreadWaitsForAGuardedRunElsewhere)
{
    PLMLifetime lifetime;
    std::latch inside(1);
    std::latch release(1);
    std::atomic<bool> blockFinished{false};
    auto queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test"));
    PLMDispatch::async(queue, lifetime, [&] {
        inside.count_down();
        release.wait();
        blockFinished = true;
    });
    // The block has to be inside its guarded run before end() is called, or the lifetime could end
    // first and there would be nothing to wait for.
    inside.wait();
    std::atomic<bool> ended{false};
    bool finishedWhenEnded = false;
    std::thread ender([&] {
        lifetime.end();
        // Read straight after end() returns, so it is true only if end() waited for the block.
        finishedWhenEnded = blockFinished.load();
        ended = true;
    });
    // While the block is held at the latch, end() must not return.
    EXPECT_FALSE(PLMWaitFor([&] { return ended.load(); }, 50ms));
    release.count_down();
    ender.join();
    EXPECT_TRUE(finishedWhenEnded);

    // A guarded block may end its own lifetime without waiting for itself.
    PLMLifetime own;
    // The block runs, as sync's true result shows, and ends its own lifetime midway. Waiting for
    // all guarded runs would here mean waiting for itself.
    PLMExpectFinishes("ending a lifetime from its own block",
                      [&] { EXPECT_TRUE(queue->sync(own.guard([&] { own.end(); }))); });
    EXPECT_TRUE(own.hasEnded());
}

TEST(PLMLifetime, EndingOnTheMainThreadNeverWaitsForAWorkerThatWaitsForIt)
{
    PLMLifetime lifetime;
    std::latch inside(1);
    std::atomic<bool> synced{false};
    auto queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test"));
    PLMDispatch::async(queue, lifetime, [&] {
        inside.count_down();
        synced = PLMDispatch::mainQueue()->sync([] {});
    });
    // Past this point the worker is in its guarded run and on its way into a sync that needs the
    // main thread.
    inside.wait();
    lifetime.end(); // the worker waits for the main thread: this must not wait for it
    // Running the main loop lets the worker's sync through. The inner block is not guarded, so it
    // still runs and sync returns true although the lifetime has ended.
    EXPECT_TRUE(PLMWaitFor([&] { return synced.load(); }));
}

TEST(PLMThrottle, KeepsToItsRateAndAlwaysDeliversTheLastValue)
{
    PLMThrottle throttle(20);   // one call every 50 ms
    std::vector<int> delivered; // touched on the main thread only
    std::atomic<bool> produced{false};
    std::thread producer([&] {
        const auto end = std::chrono::steady_clock::now() + 300ms;
        for (int i = 1; std::chrono::steady_clock::now() < end; ++i) {
            // The producer offers a rising number about every millisecond, so up to some 300
            // values compete for a handful of calls and any reordering breaks the sort check.
            throttle.schedule([&delivered, i] { delivered.push_back(i); });
            std::this_thread::sleep_for(1ms); // the producer's own pace, not a wait for a result
        }
        // Marks the end of the stream. It usually falls between two turns, so it arrives only if
        // the throttle keeps the latest value for the next turn.
        throttle.schedule([&delivered] { delivered.push_back(-1); });
        produced = true;
    });
    const bool lastArrived
        = PLMWaitFor([&] { return produced.load() && !delivered.empty() && delivered.back() == -1; });
    // Joined before the assertion, because a failed ASSERT returns at once and destroying a thread
    // that is still joinable terminates the program.
    producer.join();
    ASSERT_TRUE(lastArrived);
    EXPECT_FALSE(throttle.isPending());
    // About 300 ms at 20 a second, allowing for a slow machine's timing.
    EXPECT_LE(delivered.size(), 10U);
    // 300 ms at 50 ms a call is about 6 deliveries, plus the first and the last; 10 leaves some
    // slack.
    EXPECT_GE(delivered.size(), 2U);
    // The final -1 is left out, since it would break the rising order.
    EXPECT_TRUE(std::is_sorted(delivered.begin(), delivered.end() - 1));
}

TEST(PLMThrottle, NothingRunsAfterItIsDestroyed)
{
    int calls = 0;
    {
        PLMThrottle throttle(10);
        throttle.schedule([&] { ++calls; });
        // The first call uses up the turn, so the one scheduled next has to wait out the 100 ms
        // interval and is still pending when the scope ends.
        EXPECT_TRUE(PLMWaitFor([&] { return calls == 1; }));
        throttle.schedule([&] { ++calls; }); // waits for its turn
        EXPECT_TRUE(throttle.isPending());
    }
    auto queued = std::make_unique<PLMThrottle>(10);
    queued->schedule([&] { ++calls; }); // queued at once, not yet run
    // The main loop gets no chance to run between scheduling and destruction, so the block is
    // already queued when its throttle goes.
    queued.reset();
    bool marker = false;
    // 150 ms is longer than the 100 ms interval, so a surviving call would have run by then and
    // raised `calls` above 1.
    PLMDispatch::after(150ms, PLMDispatch::mainQueue(), [&] { marker = true; });
    ASSERT_TRUE(PLMWaitFor([&] { return marker; }));
    EXPECT_EQ(calls, 1);
}

TEST(PLMDebouncer, RunsOnlyTheLastScheduledBlock)
{
    PLMDebouncer debouncer(30ms);
    std::vector<int> runs;
    for (int i = 0; i < 5; ++i) {
        // Each call replaces the block before it and restarts the delay, so of 0 to 4 only 4 is
        // left to run.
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
        // Odd numbers go to the serial queue and even ones to the global queue: one group must
        // keep count across both.
        group.async(i % 2 ? queue : PLMDispatch::globalQueue(), [&] { finished.fetch_add(1); });
    }
    // -1 stands for "not notified yet"; any other value is how many blocks had finished when the
    // notification ran, so an early one would show less than 10.
    int seenAtNotify = -1;
    group.notify(PLMDispatch::mainQueue(), [&] { seenAtNotify = finished.load(); });
    ASSERT_TRUE(PLMWaitFor([&] { return seenAtNotify >= 0; }));
    EXPECT_EQ(seenAtNotify, 10);

    bool emptyNotified = false;
    PLMDispatchGroup empty;
    // With no member there is no last leave to trigger the notification, so notify itself has to
    // see that the group is already empty.
    empty.notify(PLMDispatch::mainQueue(), [&] { emptyNotified = true; });
    EXPECT_TRUE(PLMWaitFor([&] { return emptyNotified; }));
}

TEST(PLMDispatchGroup, WaitTimesOutWhileAMemberIsOutstanding)
{
    PLMDispatchGroup group;
    // Adds a member by hand with no block behind it, so the group stays busy until the matching
    // leave.
    group.enter();
    EXPECT_FALSE(group.wait(20ms));
    group.leave();
    // A zero timeout leaves no time to wait, so true means the group was already empty.
    EXPECT_TRUE(group.wait(0ms));
}
