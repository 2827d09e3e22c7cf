// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMNotificationCenter.h"

#include <mutex>
#include <vector>

// Delivers posted notifications to the observers whose name and sender match. Registering puts one
// shared entry both in the registry's list and in the returned handle. A post copies the matching
// entries under the mutex, releases it, then calls each directly or through its queue. Removal
// ends the entry's lifetime first, which also stops calls from copies a post has already taken,
// and then erases it from the list.
struct PLMNotificationObserver::Entry {
    QString name;
    const void *object = nullptr;
    PLMDispatchQueueRef queue; // null: on the posting thread
    PLMNotificationCenter::Callback callback;
    // Ended by remove(); a call checks it as it starts.
    PLMLifetime lifetime;
    // Weak, because the registry's list already owns the entry and a strong pointer back would
    // form a cycle; it also lets a handle outlive its center.
    std::weak_ptr<PLMNotificationCenter::Registry> registry;

    void deliver(const PLMNotification &notification)
    {
        lifetime.guard([this, &notification] { callback(notification); })();
    }
};

struct PLMNotificationCenter::Registry {
    // Guards `entries` only; never held while an observer runs.
    std::mutex mutex;
    std::vector<std::shared_ptr<PLMNotificationObserver::Entry>> entries;

    void erase(const PLMNotificationObserver::Entry *entry)
    {
        std::lock_guard lock(mutex);
        std::erase_if(entries, [entry](const auto &candidate) { return candidate.get() == entry; });
    }
};

PLMNotificationObserver &PLMNotificationObserver::operator=(PLMNotificationObserver &&other) noexcept
{
    if (this != &other) {
        // Overwriting `m_entry` alone would leave the old entry in the registry, still being
        // called.
        remove();
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

void PLMNotificationObserver::remove()
{
    if (!m_entry) {
        return;
    }
    // Reset first: an observer that removes itself from its own callback
    // (through this object) must find it inactive.
    const std::shared_ptr<Entry> entry = std::move(m_entry);
    m_entry.reset();
    entry->lifetime.end();
    if (auto registry = entry->registry.lock()) {
        // `entry` still holds a reference here, so erasing under the registry's mutex cannot
        // destroy the callback and its captures there.
        registry->erase(entry.get());
    }
}

PLMNotificationCenter &PLMNotificationCenter::defaultCenter()
{
    // Never deleted, so handles destroyed during static teardown still find its registry.
    static PLMNotificationCenter *center = new PLMNotificationCenter;
    return *center;
}

PLMNotificationCenter::PLMNotificationCenter() : m_registry(std::make_shared<Registry>())
{
}

PLMNotificationCenter::~PLMNotificationCenter() = default;

PLMNotificationObserver PLMNotificationCenter::addObserver(const QString &name, const void *object, Callback callback)
{
    return addObserver(name, object, nullptr, std::move(callback));
}

PLMNotificationObserver PLMNotificationCenter::addObserver(const QString &name, const void *object,
                                                           PLMDispatchQueueRef queue, Callback callback)
{
    auto entry = std::make_shared<PLMNotificationObserver::Entry>();
    entry->name = name;
    entry->object = object;
    entry->queue = std::move(queue);
    entry->callback = std::move(callback);
    entry->registry = m_registry;
    std::lock_guard lock(m_registry->mutex);
    m_registry->entries.push_back(entry);
    return PLMNotificationObserver(std::move(entry));
}

void PLMNotificationCenter::post(const PLMNotification &notification)
{
    std::vector<std::shared_ptr<PLMNotificationObserver::Entry>> matching;
    {
        std::lock_guard lock(m_registry->mutex);
        for (const auto &entry : m_registry->entries) {
            // An entry without an object takes every sender, but a post without a sender reaches
            // only such entries.
            if (entry->name == notification.name && (!entry->object || entry->object == notification.object)) {
                matching.push_back(entry);
            }
        }
    }
    for (const auto &entry : matching) {
        if (entry->queue) {
            entry->queue->async([entry, notification] { entry->deliver(notification); });
        } else {
            entry->deliver(notification);
        }
    }
}
