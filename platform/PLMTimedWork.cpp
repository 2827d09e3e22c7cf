// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTimedWork.h"

#include <atomic>
#include <mutex>

namespace {

constexpr std::chrono::milliseconds kDefaultLimit{8000};

std::atomic<int> g_stuck{0};
std::atomic<int> g_stuckLimit{kPLMDefaultStuckThreadLimit};

// One piece of timed work, shared by the work and its time-out. Whichever
// ends first takes the right to answer; the lock is never held across the
// work or an answer.
struct TimedAttempt {
    enum class Work { Waiting, Running, Returned };

    std::mutex mutex;
    bool answered = false;
    bool claimed = false; // the work took the right to answer
    bool abandoned = false;
    Work work = Work::Waiting;
    PLMBlock timedOut;

    // The time-out side: returns the block to answer with, or nothing when
    // the work answered first. `running` tells whether a thread is held.
    PLMBlock expire(bool &running)
    {
        std::lock_guard lock(mutex);
        running = false;
        if (answered) {
            return {};
        }
        answered = true;
        if (work == Work::Running) {
            running = true;
            abandoned = true;
            g_stuck.fetch_add(1);
        }
        return std::move(timedOut);
    }

    // The work's side of PLMTimedWorkClaim.
    bool claim()
    {
        std::lock_guard lock(mutex);
        if (!answered) {
            answered = true;
            claimed = true;
        }
        return claimed;
    }
};

} // namespace

PLMDispatchQueueRef PLMTimeOutQueue()
{
    static const auto *const queue
        = new PLMDispatchQueueRef(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.time-outs")));
    return *queue;
}

int PLMStuckThreadCount()
{
    return g_stuck.load();
}

int PLMStuckThreadLimit()
{
    return g_stuckLimit.load();
}

void PLMSetStuckThreadLimitForTesting(int limit)
{
    g_stuckLimit = limit > 0 ? limit : kPLMDefaultStuckThreadLimit;
}

void PLMRunClaimableTimedWork(const PLMDispatchQueueRef &queue, std::chrono::milliseconds limit,
                              std::function<PLMBlock(const PLMTimedWorkClaim &claim)> work, PLMBlock timedOut,
                              std::function<void()> whenStuck)
{
    if (limit <= std::chrono::milliseconds::zero()) {
        limit = kDefaultLimit;
    }
    if (g_stuck.load() >= g_stuckLimit.load()) {
        PLMDispatch::async(std::move(timedOut));
        return;
    }
    auto attempt = std::make_shared<TimedAttempt>();
    attempt->timedOut = std::move(timedOut);
    PLMDispatch::after(limit, PLMTimeOutQueue(), [attempt, whenStuck = std::move(whenStuck)] {
        bool running = false;
        PLMBlock answer = attempt->expire(running);
        if (!answer) {
            return;
        }
        // Later work moves away before the caller hears of the time-out and
        // asks again.
        if (running && whenStuck) {
            whenStuck();
        }
        PLMDispatch::async(std::move(answer));
    });
    queue->async([attempt, work = std::move(work)] {
        {
            std::lock_guard lock(attempt->mutex);
            if (attempt->answered) {
                return;
            }
            attempt->work = TimedAttempt::Work::Running;
        }
        PLMBlock answer = work([attempt] { return attempt->claim(); });
        PLMBlock unused; // destroyed without the lock: captures may queue more
        bool deliver = false;
        {
            std::lock_guard lock(attempt->mutex);
            attempt->work = TimedAttempt::Work::Returned;
            if (attempt->abandoned) {
                g_stuck.fetch_sub(1);
            }
            if (!attempt->answered) {
                attempt->answered = true;
                deliver = true;
            } else {
                deliver = attempt->claimed;
            }
            if (deliver) {
                unused = std::move(attempt->timedOut);
            }
        }
        if (deliver && answer) {
            PLMDispatch::async(std::move(answer));
        }
    });
}

void PLMRunTimedWork(const PLMDispatchQueueRef &queue, std::chrono::milliseconds limit, std::function<PLMBlock()> work,
                     PLMBlock timedOut, std::function<void()> whenStuck)
{
    PLMRunClaimableTimedWork(
        queue, limit, [work = std::move(work)](const PLMTimedWorkClaim &) { return work(); }, std::move(timedOut),
        std::move(whenStuck));
}

void PLMRunTimedWork(std::chrono::milliseconds limit, std::function<PLMBlock()> work, PLMBlock timedOut)
{
    PLMRunTimedWork(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.file-system-work")), limit,
                    std::move(work), std::move(timedOut));
}

void PLMRunClaimableTimedWork(std::chrono::milliseconds limit,
                              std::function<PLMBlock(const PLMTimedWorkClaim &claim)> work, PLMBlock timedOut)
{
    PLMRunClaimableTimedWork(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.file-system-work")),
                             limit, std::move(work), std::move(timedOut));
}
