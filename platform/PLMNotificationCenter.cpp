// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMNotificationCenter.h"

#include <mutex>
#include <vector>

struct PLMNotificationObserver::Entry {
    QString name;
    const void *object = nullptr;
    std::function<void(const PLMNotification &)> callback;
    // Held while the callback runs; recursive so that a callback may remove
    // its own observer or post again.
    std::recursive_mutex deliveryMutex;
    bool active = true;
    std::weak_ptr<PLMNotificationCenter::Registry> registry;
};

struct PLMNotificationCenter::Registry {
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
    {
        std::lock_guard delivery(m_entry->deliveryMutex);
        m_entry->active = false;
    }
    if (auto registry = m_entry->registry.lock()) {
        registry->erase(m_entry.get());
    }
    m_entry.reset();
}

PLMNotificationCenter &PLMNotificationCenter::defaultCenter()
{
    static PLMNotificationCenter *center = new PLMNotificationCenter;
    return *center;
}

PLMNotificationCenter::PLMNotificationCenter() : m_registry(std::make_shared<Registry>())
{
}

PLMNotificationCenter::~PLMNotificationCenter() = default;

PLMNotificationObserver PLMNotificationCenter::addObserver(const QString &name, const void *object,
                                                           std::function<void(const PLMNotification &)> callback)
{
    auto entry = std::make_shared<PLMNotificationObserver::Entry>();
    entry->name = name;
    entry->object = object;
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
            if (entry->name == notification.name && (!entry->object || entry->object == notification.object)) {
                matching.push_back(entry);
            }
        }
    }
    for (const auto &entry : matching) {
        std::lock_guard delivery(entry->deliveryMutex);
        if (entry->active && entry->callback) {
            entry->callback(notification);
        }
    }
}
