// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMDispatch.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// Named notifications with a sender and a user-info map. Each observer is
// called either synchronously on the posting thread or, when it names a queue,
// on that queue (the post queues the call and returns).
//
// No lock is held while an observer runs: an observer may post, add or remove
// observers, or wait on another queue.
//
// Which calls wait: post() waits for the synchronous observers it calls, and
// for nothing else. addObserver() never waits. remove() (and the observer's
// destruction) marks the observer removed, so that no call to it starts after
// it returns, queued calls included; then, except on the main thread, it waits
// for calls of it running on other threads (never for one on the calling
// thread: an observer may remove itself). On the main thread it never waits,
// since a call running elsewhere may be waiting for the main thread: an
// observer owned by a main-thread object that hears posts from other threads
// therefore names the main queue, and is then never called after removal.

struct PLMNotification {
    QString name;
    const void *object = nullptr; // the sender, compared by identity only
    QVariantMap userInfo;
};

class PLMNotificationCenter;

// Keeps one observer registered for as long as it lives (or until remove()).
class PLMNotificationObserver
{
public:
    PLMNotificationObserver() = default;
    ~PLMNotificationObserver() { remove(); }
    PLMNotificationObserver(PLMNotificationObserver &&other) noexcept = default;
    PLMNotificationObserver &operator=(PLMNotificationObserver &&other) noexcept;
    PLMNotificationObserver(const PLMNotificationObserver &) = delete;
    PLMNotificationObserver &operator=(const PLMNotificationObserver &) = delete;

    void remove();
    bool isActive() const { return m_entry != nullptr; }

    struct Entry;

private:
    friend class PLMNotificationCenter;
    explicit PLMNotificationObserver(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) { }
    std::shared_ptr<Entry> m_entry;
};

class PLMNotificationCenter
{
public:
    static PLMNotificationCenter &defaultCenter();

    PLMNotificationCenter();
    ~PLMNotificationCenter();

    using Callback = std::function<void(const PLMNotification &)>;

    // `object` null observes every sender. The callback runs on the posting
    // thread.
    [[nodiscard]] PLMNotificationObserver addObserver(const QString &name, const void *object, Callback callback);
    // The callback runs on `queue`; a call queued before the observer was
    // removed finds it removed and does nothing.
    [[nodiscard]] PLMNotificationObserver addObserver(const QString &name, const void *object,
                                                      PLMDispatchQueueRef queue, Callback callback);

    void post(const PLMNotification &notification);
    void post(const QString &name, const void *object = nullptr, const QVariantMap &userInfo = {})
    {
        post(PLMNotification{name, object, userInfo});
    }

    struct Registry; // internal

private:
    std::shared_ptr<Registry> m_registry;
};
