// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

// Stands in for a call stuck in the kernel (a dead mount): wait() blocks until
// release(). Thread-safe.
class PLMTestGate
{
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Opens the gate when the scope ends, however it ends: no test leaves a
// thread stuck.
struct PLMTestGateRelease {
    std::shared_ptr<PLMTestGate> gate;
    ~PLMTestGateRelease() { gate->release(); }
};
