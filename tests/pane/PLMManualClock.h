// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMPaneScheduler.h"

#include <algorithm>
#include <memory>
#include <vector>

// A clock the test advances: the pane's timers run when it does.
class PLMManualClock
{
public:
    // The returned function keeps a pointer to this clock, so the clock must outlive every holder.
    // Cancelling only sets a flag shared with the timer, so it does no harm after the block has
    // run.
    PLMPaneScheduler scheduler()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> block) {
            auto cancelled = std::make_shared<bool>(false);
            m_timers.push_back(Timer{m_now + delay, std::move(block), cancelled});
            return [cancelled] { *cancelled = true; };
        };
    }
    // Runs every block due by now + `delay`, in order of due time.
    void advance(std::chrono::milliseconds delay)
    {
        const auto end = m_now + delay;
        // The search starts afresh each round because a block may queue or cancel timers: in
        // advance(100), a block due at 30 that asks for 50 more gets it run at 80.
        for (;;) {
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
                // The strict comparison lets timers with equal due times run in the order they
                // were queued.
                if (!*it->cancelled && it->due <= end && (next == m_timers.end() || it->due < next->due)) {
                    next = it;
                }
            }
            if (next == m_timers.end()) {
                break;
            }
            m_now = next->due;
            // Moved out and erased first, since the block may grow m_timers and invalidate `next`.
            auto block = std::move(next->block);
            m_timers.erase(next);
            block();
        }
        m_now = end;
        std::erase_if(m_timers, [](const Timer &timer) { return *timer.cancelled; });
    }
    std::chrono::milliseconds now() const { return m_now; }

private:
    struct Timer {
        std::chrono::milliseconds due;
        std::function<void()> block;
        std::shared_ptr<bool> cancelled;
    };
    std::chrono::milliseconds m_now{0};
    std::vector<Timer> m_timers;
};
