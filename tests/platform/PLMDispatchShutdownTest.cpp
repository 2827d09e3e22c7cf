// SPDX-License-Identifier: GPL-3.0-or-later
// Shutting the dispatch layer down cannot be undone, so these cases have a
// binary of their own and run in order.
#include "platform/PLMDispatch.h"

#include "tests/support/PLMTestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

using namespace std::chrono_literals;

TEST(PLMDispatchShutdown, StopsTheQueuesWithoutHangingAndDropsLaterBlocks)
{
    // A worker waits for the main queue while the main thread, its loop no
    // longer running, shuts down: the wait ends with "not run".
    auto queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test"));
    std::latch waiting(1);
    std::atomic<int> syncResult{-1};
    bool mainBlockRan = false;
    queue->async([&] {
        waiting.count_down();
        syncResult = PLMDispatch::mainQueue()->sync([&] { mainBlockRan = true; }) ? 1 : 0;
    });
    bool delayedRan = false;
    PLMDispatch::after(100ms, PLMDispatch::mainQueue(), [&] { delayedRan = true; });
    std::atomic<bool> delayedSerialRan{false};
    PLMDispatch::after(100ms, queue, [&] { delayedSerialRan = true; });
    waiting.wait();

    PLMExpectFinishes("shutdown", [] { EXPECT_TRUE(PLMDispatch::shutdown()); });
    EXPECT_EQ(syncResult.load(), 0);

    // After it, every queue refuses work at once instead of hanging.
    std::atomic<bool> laterRan{false};
    PLMExpectFinishes("sync after shutdown", [&] {
        EXPECT_FALSE(PLMDispatch::mainQueue()->sync([&] { laterRan = true; }));
        EXPECT_FALSE(queue->sync([&] { laterRan = true; }));
        EXPECT_FALSE(PLMDispatch::globalQueue()->sync([&] { laterRan = true; }));
    });
    PLMDispatch::async([&] { laterRan = true; });
    queue->async([&] { laterRan = true; });
    PLMDispatch::after(1ms, queue, [&] { laterRan = true; });
    PLMDispatchGroup group;
    group.async(queue, [&] { laterRan = true; });
    EXPECT_TRUE(group.wait(1s)); // a dropped block leaves its group

    PLMWaitFor([] { return false; }, 200ms); // the main loop runs again: nothing old or new may run
    EXPECT_FALSE(mainBlockRan);
    EXPECT_FALSE(delayedRan);
    EXPECT_FALSE(delayedSerialRan.load());
    EXPECT_FALSE(laterRan.load());
    EXPECT_TRUE(PLMDispatch::shutdown()); // once only; later calls report the first
}
