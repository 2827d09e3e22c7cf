// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMNotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(PLMNotificationCenter, DeliversByNameAndSender)
{
    PLMNotificationCenter center;
    int senderA = 0;
    int senderB = 0;
    QStringList seen;
    auto any = center.addObserver(QStringLiteral("Changed"), nullptr, [&](const PLMNotification &n) {
        seen << QStringLiteral("any:") + n.userInfo.value(QStringLiteral("k")).toString();
    });
    auto onlyA = center.addObserver(QStringLiteral("Changed"), &senderA,
                                    [&](const PLMNotification &) { seen << QStringLiteral("A"); });
    auto other = center.addObserver(QStringLiteral("Other"), nullptr,
                                    [&](const PLMNotification &) { seen << QStringLiteral("other"); });

    center.post(QStringLiteral("Changed"), &senderB, {{QStringLiteral("k"), QStringLiteral("1")}});
    center.post(QStringLiteral("Changed"), &senderA, {{QStringLiteral("k"), QStringLiteral("2")}});
    EXPECT_EQ(seen, (QStringList{QStringLiteral("any:1"), QStringLiteral("any:2"), QStringLiteral("A")}));
}

TEST(PLMNotificationCenter, RemovedObserversHearNothing)
{
    PLMNotificationCenter center;
    int calls = 0;
    {
        auto observer = center.addObserver(QStringLiteral("N"), nullptr, [&](const PLMNotification &) { ++calls; });
        center.post(QStringLiteral("N"));
    }
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, 1);

    PLMNotificationObserver self;
    self = center.addObserver(QStringLiteral("N"), nullptr, [&](const PLMNotification &) {
        ++calls;
        self.remove(); // removing itself while being called
    });
    center.post(QStringLiteral("N"));
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(self.isActive());
}

TEST(PLMNotificationCenter, RemovalWaitsForADeliveryOnAnotherThread)
{
    PLMNotificationCenter center;
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    auto observer = center.addObserver(QStringLiteral("N"), nullptr, [&](const PLMNotification &) {
        inside = true;
        while (!release) {
            std::this_thread::yield();
        }
        finished = true;
    });
    std::thread poster([&] { center.post(QStringLiteral("N")); });
    while (!inside) {
        std::this_thread::yield();
    }
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
    });
    observer.remove();
    EXPECT_TRUE(finished); // the callback had ended before remove() returned
    poster.join();
    releaser.join();
}
