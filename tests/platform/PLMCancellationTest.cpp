// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMCancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

TEST(PLMCancellationToken, HandlersRunOnceAndCopiesShareTheState)
{
    PLMCancellationToken token;
    PLMCancellationToken copy = token;
    int runs = 0;
    auto registration = token.onCancel([&] { ++runs; });
    EXPECT_FALSE(copy.isCancelled());
    // Cancelled through the copy, twice: the handler registered on the original has to run, but
    // only for the first call.
    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(runs, 1);

    // Registering on a cancelled token runs the handler at once.
    bool late = false;
    auto lateRegistration = token.onCancel([&] { late = true; });
    EXPECT_TRUE(late);
}

TEST(PLMCancellationToken, ResetRegistrationNeverRuns)
{
    PLMCancellationToken token;
    bool ran = false;
    auto registration = token.onCancel([&] { ran = true; });
    registration.reset();
    token.cancel();
    EXPECT_FALSE(ran);
}

TEST(PLMCancellationToken, ChildFollowsParentButNotTheOtherWay)
{
    PLMCancellationToken parent;
    PLMCancellationToken child = parent.makeChild();
    child.cancel();
    EXPECT_FALSE(parent.isCancelled());

    // A new child is needed, because the first one is already cancelled and could not show that
    // the parent's cancel reaches it.
    PLMCancellationToken second = parent.makeChild();
    parent.cancel();
    EXPECT_TRUE(second.isCancelled());
}

TEST(PLMCancellationToken, ResetWaitsForAHandlerRunningElsewhere)
{
    PLMCancellationToken token;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    auto registration = token.onCancel([&] {
        entered = true;
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    std::thread canceller([&] { token.cancel(); });
    // Waits until the handler has begun, so that reset() falls into its 50 ms sleep. A reset()
    // that returned early would find `finished` still false. The handler writes to locals of this
    // test, so code that frees such data after reset() depends on the wait.
    while (!entered) {
        std::this_thread::yield();
    }
    registration.reset();
    EXPECT_TRUE(finished);
    canceller.join();
}
