// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// Named notifications with a sender and a user-info map, delivered
// synchronously on the posting thread to every observer registered for the
// name (and for that sender, or for any sender).

struct PLMNotification {
    QString name;
    const void *object = nullptr; // the sender, compared by identity only
    QVariantMap userInfo;
};

class PLMNotificationCenter;

// Keeps one observer registered for as long as it lives (or until remove()).
// Removing it from another thread waits for a delivery in progress to finish,
// so the observer's callback never runs after removal returns.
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

    // `object` null observes every sender.
    [[nodiscard]] PLMNotificationObserver addObserver(const QString &name, const void *object,
                                                      std::function<void(const PLMNotification &)> callback);

    void post(const PLMNotification &notification);
    void post(const QString &name, const void *object = nullptr, const QVariantMap &userInfo = {})
    {
        post(PLMNotification{name, object, userInfo});
    }

    struct Registry; // internal

private:
    std::shared_ptr<Registry> m_registry;
};
