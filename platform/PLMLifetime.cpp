// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMLifetime.h"

#include "platform/PLMDispatch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Keeps a list of the threads inside guarded blocks, next to an ended flag, both under one mutex.
// Run adds its thread on entry and removes it on exit, while end() sets the flag and sleeps until
// other threads' entries are gone.
struct PLMLifetime::State {
    std::mutex mutex;
    std::condition_variable finished;
    bool ended = false;
    // One entry per guarded run in progress; a thread may appear more than
    // once when guarded blocks nest.
    std::vector<std::thread::id> running;
};

PLMLifetime::PLMLifetime() : m_state(std::make_shared<State>())
{
}

void PLMLifetime::end()
{
    std::unique_lock lock(m_state->mutex);
    m_state->ended = true;
    if (PLMDispatch::isMainThread()) {
        return;
    }
    const auto self = std::this_thread::get_id();
    // Waiting releases the mutex, so finishing runs can remove themselves. With running = {A, A,
    // B}, end() on A waits only for B; an empty list passes at once.
    m_state->finished.wait(lock, [&] {
        return std::all_of(m_state->running.begin(), m_state->running.end(),
                           [self](std::thread::id id) { return id == self; });
    });
}

bool PLMLifetime::hasEnded() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->ended;
}

PLMLifetime::Run::Run(const std::shared_ptr<State> &state) : m_state(state)
{
    std::lock_guard lock(m_state->mutex);
    // Testing and registering under one lock leaves no gap for end() to miss a starting run.
    if (!m_state->ended) {
        m_state->running.push_back(std::this_thread::get_id());
        m_active = true;
    }
}

PLMLifetime::Run::~Run()
{
    if (!m_active) {
        return;
    }
    {
        std::lock_guard lock(m_state->mutex);
        // Removes one entry only, so an enclosing run on this thread stays listed. Must execute on
        // the thread that constructed the Run, or no entry may match.
        const auto it = std::find(m_state->running.begin(), m_state->running.end(), std::this_thread::get_id());
        m_state->running.erase(it);
    }
    m_state->finished.notify_all();
}
