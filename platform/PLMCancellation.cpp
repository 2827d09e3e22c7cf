// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMCancellation.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

struct PLMCancellationToken::Registration::Entry {
    std::function<void()> handler;
    std::weak_ptr<PLMCancellationToken::State> state;
    bool removed = false; // guarded by State::mutex
    bool running = false; // guarded by State::mutex
    std::thread::id runningThread;
};

struct PLMCancellationToken::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable finished;
    std::list<std::shared_ptr<Registration::Entry>> entries;
    // The parent's registration that cancels this child; dropped with it.
    Registration parentLink;
};

PLMCancellationToken::PLMCancellationToken() : m_state(std::make_shared<State>())
{
}

void PLMCancellationToken::cancel()
{
    std::list<std::shared_ptr<Registration::Entry>> entries;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled.exchange(true)) {
            return;
        }
        entries.swap(m_state->entries);
    }
    // Handlers run without the lock: one may cancel another token, or take
    // locks of its own that another thread holds while it registers.
    for (const auto &entry : entries) {
        {
            std::lock_guard lock(m_state->mutex);
            if (entry->removed) {
                continue;
            }
            entry->running = true;
            entry->runningThread = std::this_thread::get_id();
        }
        entry->handler();
        {
            std::lock_guard lock(m_state->mutex);
            entry->running = false;
            entry->handler = nullptr;
        }
        m_state->finished.notify_all();
    }
}

bool PLMCancellationToken::isCancelled() const
{
    return m_state->cancelled.load(std::memory_order_acquire);
}

PLMCancellationToken::Registration PLMCancellationToken::onCancel(std::function<void()> handler) const
{
    auto entry = std::make_shared<Registration::Entry>();
    entry->state = m_state;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled.load()) {
            entry->handler = std::move(handler);
            m_state->entries.push_back(entry);
            return Registration(std::move(entry));
        }
    }
    handler();
    return {};
}

PLMCancellationToken PLMCancellationToken::makeChild() const
{
    PLMCancellationToken child;
    // The child's state must not keep itself alive through the parent's
    // handler: the handler holds a weak reference only.
    std::weak_ptr<State> weakChild = child.m_state;
    child.m_state->parentLink = onCancel([weakChild] {
        if (auto state = weakChild.lock()) {
            PLMCancellationToken token;
            token.m_state = std::move(state);
            token.cancel();
        }
    });
    return child;
}

PLMCancellationToken::Registration::Registration(Registration &&other) noexcept : m_entry(std::move(other.m_entry))
{
}

PLMCancellationToken::Registration &PLMCancellationToken::Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        reset();
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

void PLMCancellationToken::Registration::reset()
{
    if (!m_entry) {
        return;
    }
    auto entry = std::move(m_entry);
    auto state = entry->state.lock();
    if (!state) {
        return;
    }
    std::unique_lock lock(state->mutex);
    entry->removed = true;
    state->entries.remove(entry);
    // A handler already running on another thread finishes before we return,
    // so whatever it touches may be destroyed by our caller afterwards.
    if (entry->runningThread != std::this_thread::get_id()) {
        state->finished.wait(lock, [&] { return !entry->running; });
    }
    entry->handler = nullptr;
}
