// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMNotificationCenter.h"

#include "tests/support/PLMTestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

using namespace std::chrono_literals;

// Checks which callbacks a notification reaches, and what removing an observer guarantees while a
// callback is running or queued. Without a queue, callbacks run inside post() on the posting
// thread; with the main queue, they run there later. The registration lasts as long as the object
// addObserver() returns, so each test keeps it in a variable. Off the main thread, remove() waits
// for a callback running on another thread; on the main thread it does not, since that callback
// may itself be waiting for the main thread. Latches hold callbacks at known points so that these
// overlaps really occur.
TEST(PLMNotificationCenter, DeliversByNameAndSender)
{
    PLMNotificationCenter center;
    int senderA = 0;
    int senderB = 0;
    QStringList seen;
    // A null sender means any sender. The two ints matter only for their addresses, which tell the
    // senders apart.
    auto any = center.addObserver(QStringLiteral("Changed"), nullptr, [&](const PLMNotification &n) {
        seen << QStringLiteral("any:") + n.userInfo.value(QStringLiteral("k")).toString();
    });
    auto onlyA = center.addObserver(QStringLiteral("Changed"), &senderA,
                                    [&](const PLMNotification &) { seen << QStringLiteral("A"); });
    auto other = center.addObserver(QStringLiteral("Other"), nullptr,
                                    [&](const PLMNotification &) { seen << QStringLiteral("other"); });

    center.post(QStringLiteral("Changed"), &senderB, {{QStringLiteral("k"), QStringLiteral("1")}});
    center.post(QStringLiteral("Changed"), &senderA, {{QStringLiteral("k"), QStringLiteral("2")}});
    // The first post comes from senderB and reaches only `any`; the second reaches `any` and then
    // `onlyA`, in the order they were added. This can be read at once because post() has already
    // run the callbacks.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("any:1"), QStringLiteral("any:2"), QStringLiteral("A")}));
}

TEST(PLMNotificationCenter, RemovedObserversHearNothing)
{
    PLMNotificationCenter center;
    int calls = 0;
    {
        // The observer goes at the end of this block, which ends its registration, so the later
        // post finds nobody.
        auto observer = center.addObserver(QStringLiteral("N"), nullptr, [&](const PLMNotification &) { ++calls; });
        center.post(QStringLiteral("N"));
    }
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, 1);

    // Declared before it is assigned, so that the callback can capture it by reference.
    PLMNotificationObserver self;
    self = center.addObserver(QStringLiteral("N"), nullptr, [&](const PLMNotification &) {
        ++calls;
        self.remove(); // removing itself while being called
    });
    center.post(QStringLiteral("N"));
    center.post(QStringLiteral("N"));
    // One call from the first observer and one from this one, which removed itself during the
    // first of the two posts.
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(self.isActive());

    // The same on a worker thread, where removal waits for other threads only.
    PLMNotificationObserver worker;
    worker = center.addObserver(QStringLiteral("W"), nullptr, [&](const PLMNotification &) { worker.remove(); });
    PLMExpectFinishes("an observer removing itself on a worker", [&] { center.post(QStringLiteral("W")); });
    EXPECT_FALSE(worker.isActive());
}

TEST(PLMNotificationCenter, RemovalOffTheMainThreadWaitsForADeliveryOnAnotherThread)
{
    PLMNotificationCenter center;
    std::latch inside(1);
    std::latch release(1);
    std::atomic<bool> finished{false};
    auto observer = center.addObserver(QStringLiteral("N"), nullptr, [&](const PLMNotification &) {
        inside.count_down();
        release.wait();
        finished = true;
    });
    std::thread poster([&] { center.post(QStringLiteral("N")); });
    // Removal starts only once the callback is known to be running; otherwise there might be
    // nothing to wait for.
    inside.wait();
    std::atomic<bool> removed{false};
    bool finishedWhenRemoved = false;
    std::thread remover([&] {
        observer.remove();
        // Read immediately after remove() returns. The plain bool is read by the test only after
        // the join.
        finishedWhenRemoved = finished.load();
        removed = true;
    });
    // The callback is still held, so remove() must not return within these 50 ms.
    EXPECT_FALSE(PLMWaitFor([&] { return removed.load(); }, 50ms));
    // Must come before the joins: until then neither thread can end.
    release.count_down();
    remover.join();
    poster.join();
    EXPECT_TRUE(finishedWhenRemoved); // the callback had ended before remove() returned
}

TEST(PLMNotificationCenter, ObserversThatPostEachOthersNotificationsOnTwoThreadsFinish)
{
    // No lock is held across a callback, so two threads crossing A→B and
    // B→A cannot take locks in opposite orders.
    PLMNotificationCenter center;
    std::atomic<int> calls{0};
    // Builds a callback that posts `next` in turn. The name is copied, since the callback outlives
    // the argument.
    const auto relay = [&](const QString &next) {
        return [&center, &calls, next](const PLMNotification &notification) {
            calls.fetch_add(1);
            // The mark stops the relay after one step: A posts B, and that B posts nothing more.
            if (!notification.userInfo.contains(QStringLiteral("relayed"))) {
                center.post(next, nullptr, {{QStringLiteral("relayed"), true}});
            }
        };
    };
    auto onA = center.addObserver(QStringLiteral("A"), nullptr, relay(QStringLiteral("B")));
    auto onB = center.addObserver(QStringLiteral("B"), nullptr, relay(QStringLiteral("A")));
    PLMExpectFinishes("two threads relaying A and B", [&] {
        std::thread postsA([&] {
            for (int i = 0; i < 2000; ++i) {
                center.post(QStringLiteral("A"));
            }
        });
        std::thread postsB([&] {
            for (int i = 0; i < 2000; ++i) {
                center.post(QStringLiteral("B"));
            }
        });
        postsA.join();
        postsB.join();
    });
    // Two threads with 2000 posts each, and two calls a post: the direct one and the relayed one.
    EXPECT_EQ(calls.load(), 8000);
}

TEST(PLMNotificationCenter, RemovalOnTheMainThreadDoesNotWaitForACallbackThatWaitsForIt)
{
    PLMNotificationCenter center;
    std::latch inside(1);
    std::atomic<int> calls{0};
    std::atomic<bool> synced{false};
    auto observer = center.addObserver(QStringLiteral("N"), nullptr, [&](const PLMNotification &) {
        calls.fetch_add(1);
        inside.count_down();
        // Blocks the posting thread until the main thread runs the block, which it cannot do while
        // it is inside remove().
        synced = PLMDispatch::mainQueue()->sync([] {});
    });
    std::thread poster([&] { center.post(QStringLiteral("N")); });
    inside.wait();
    observer.remove(); // the callback waits for the main thread: this must not wait for it
    center.post(QStringLiteral("N"));
    // Comes before the join, because the poster can end only after the main queue has run the
    // callback's block.
    EXPECT_TRUE(PLMWaitFor([&] { return synced.load(); }));
    poster.join();
    EXPECT_EQ(calls.load(), 1);
}

namespace {

// What a pane does: it hears a notification posted on any thread on the main
// queue, capturing itself, and is destroyed while a delivery is queued.
class Listener
{
public:
    explicit Listener(PLMNotificationCenter &center)
        : m_observer(center.addObserver(QStringLiteral("N"), nullptr, PLMDispatch::mainQueue(),
                                        [this](const PLMNotification &) { heard(); }))
    {
    }

    void heard()
    {
        EXPECT_TRUE(PLMDispatch::isMainThread());
        ++m_calls;
    }
    int calls() const { return m_calls; }

private:
    // Needs no lock: it is changed and read on the main thread only.
    int m_calls = 0;
    // Declared last, so it is made after the counter is ready and destroyed before it; the
    // callback, which uses `this`, is unregistered first.
    PLMNotificationObserver m_observer;
};

} // namespace

TEST(PLMNotificationCenter, AQueuedDeliveryDoesNothingOnceItsObserverIsGone)
{
    PLMNotificationCenter center;
    auto listener = std::make_unique<Listener>(center);
    // The main thread is held in join() while the post is made, so the delivery can only be
    // queued, not yet run.
    std::thread([&] { center.post(QStringLiteral("N")); }).join();
    EXPECT_TRUE(PLMWaitFor([&] { return listener->calls() == 1; }));

    std::thread([&] { center.post(QStringLiteral("N")); }).join();
    listener.reset(); // a delivery is queued on the main queue; ASan reports any use after this
    // Queued behind the leftover delivery, so once the marker is set, that delivery has had its
    // turn.
    bool marker = false;
    PLMDispatch::async([&] { marker = true; });
    EXPECT_TRUE(PLMWaitFor([&] { return marker; }));
}
