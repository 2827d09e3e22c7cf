// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/private/PLMCurlHandlePool.h"

#include <condition_variable>
#include <iterator>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Keeps unused libcurl easy handles in one process-wide list under one mutex. A lease takes the
// newest handle of its account out of the list, or makes a new one when there is none; when the
// lease ends, the handle is reset and goes to the back with the current time. Entries are added
// only at the back and under the lock, so the front is the oldest, which the reaper thread's
// single deadline rests on. Surplus, expired and idle handles are gathered under the lock and
// closed after it is released.
struct IdleHandle {
    QByteArray account;
    CURL *curl = nullptr;
    PLMCurlHandlePool::Lease::Notes notes;
    std::chrono::steady_clock::time_point since;
};

// Never destroyed: workers and the reaper may still run while the process
// ends, and the library is never cleaned up either.
struct Pool {
    std::mutex mutex;
    std::condition_variable changed;
    std::list<IdleHandle> idle; // oldest first
    bool reaperStarted = false;
};

Pool &pool()
{
    static Pool *const shared = new Pool;
    return *shared;
}

void initialiseLibraryOnce()
{
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_ALL);
        return true;
    }();
    (void)initialised;
}

// Closing may wait on the network (an SSH disconnect), so it happens with no
// lock held.
void closeAll(std::vector<CURL *> handles)
{
    for (CURL *curl : handles)
        curl_easy_cleanup(curl);
}

void reap()
{
    Pool &shared = pool();
    std::unique_lock lock(shared.mutex);
    for (;;) {
        if (shared.idle.empty()) {
            // Woken by giveBack; the loop tests the list again, so a spurious wake does no harm.
            shared.changed.wait(lock);
            continue;
        }
        // The front is due first: returned at second 0, it is closed at second 60, and those
        // behind it no earlier. It may be leased during the wait, so the deadline is worked out
        // anew after each wake.
        const auto deadline = shared.idle.front().since + PLMCurlHandlePool::kIdleLimit;
        if (std::chrono::steady_clock::now() < deadline) {
            shared.changed.wait_until(lock, deadline);
            continue;
        }
        std::vector<CURL *> expired;
        const auto now = std::chrono::steady_clock::now();
        while (!shared.idle.empty() && shared.idle.front().since + PLMCurlHandlePool::kIdleLimit <= now) {
            expired.push_back(shared.idle.front().curl);
            shared.idle.pop_front();
        }
        lock.unlock();
        closeAll(std::move(expired));
        lock.lock();
    }
}

} // namespace

PLMCurlHandlePool::Lease::Lease(Lease &&other) noexcept
    : m_account(std::move(other.m_account))
    , m_curl(std::exchange(other.m_curl, nullptr))
    , m_notes(std::move(other.m_notes))
{
}

PLMCurlHandlePool::Lease &PLMCurlHandlePool::Lease::operator=(Lease &&other) noexcept
{
    if (this != &other) {
        giveBack();
        m_account = std::move(other.m_account);
        m_curl = std::exchange(other.m_curl, nullptr);
        m_notes = std::move(other.m_notes);
    }
    return *this;
}

PLMCurlHandlePool::Lease::~Lease()
{
    giveBack();
}

void PLMCurlHandlePool::Lease::giveBack()
{
    // Emptying m_curl first makes a second call, such as the destructor's after an explicit
    // giveBack, return at once.
    CURL *curl = std::exchange(m_curl, nullptr);
    if (!curl)
        return;
    // Options go (and with them pointers into the worker's stack); the
    // connection, its login and TLS session stay.
    curl_easy_reset(curl);
    Pool &shared = pool();
    std::vector<CURL *> surplus;
    {
        std::lock_guard lock(shared.mutex);
        shared.idle.push_back({m_account, curl, m_notes, std::chrono::steady_clock::now()});
        // Counts from the newest, so the handle just returned stays and the fifth one of the
        // account is closed.
        int kept = 0;
        for (auto it = shared.idle.rbegin(); it != shared.idle.rend();) {
            if (it->account == m_account && ++kept > kIdlePerAccount) {
                surplus.push_back(it->curl);
                // A reverse iterator's base lies one element further on, so next(it).base() is the
                // element itself; wrapping what erase returns goes on with the next older one.
                it = std::make_reverse_iterator(shared.idle.erase(std::next(it).base()));
            } else {
                ++it;
            }
        }
        // Tested under the mutex, so two leases ending together start one reaper.
        if (!shared.reaperStarted) {
            shared.reaperStarted = true;
            std::thread(reap).detach();
        }
    }
    shared.changed.notify_all();
    closeAll(std::move(surplus));
}

PLMCurlHandlePool::Lease PLMCurlHandlePool::lease(const QByteArray &account)
{
    Lease result;
    result.m_account = account;
    {
        Pool &shared = pool();
        std::lock_guard lock(shared.mutex);
        // The most recently used handle is the likeliest to be still connected.
        for (auto it = shared.idle.rbegin(); it != shared.idle.rend(); ++it) {
            if (it->account == account) {
                result.m_curl = it->curl;
                result.m_notes = it->notes;
                shared.idle.erase(std::next(it).base());
                return result;
            }
        }
    }
    initialiseLibraryOnce();
    // Null when no handle can be made; the lease then tests false and giveBack leaves the pool
    // alone.
    result.m_curl = curl_easy_init();
    return result;
}

void PLMCurlHandlePool::closeIdle()
{
    Pool &shared = pool();
    std::vector<CURL *> handles;
    {
        std::lock_guard lock(shared.mutex);
        for (const IdleHandle &handle : shared.idle)
            handles.push_back(handle.curl);
        shared.idle.clear();
    }
    closeAll(std::move(handles));
}
