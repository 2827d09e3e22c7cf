// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMConnectionTransferRef.h"

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// The cancellation handle of one remote download or upload. Workers poll
// isCancelled(); work that can be stopped from outside (a network task, a
// progress timer) registers a stop action, which cancel() runs exactly once,
// whoever comes first.
class PLMConnectionTransfer
{
public:
    PLMConnectionTransfer() = default;
    PLMConnectionTransfer(const PLMConnectionTransfer &) = delete;
    PLMConnectionTransfer &operator=(const PLMConnectionTransfer &) = delete;
    ~PLMConnectionTransfer();

    void cancel();
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    // Sets the action cancel() runs; when already cancelled it runs at once.
    void setStopAction(std::function<void()> stop);
    // Takes the action back (the work ended by itself).
    void clearStopAction();

private:
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::function<void()> m_stop;
};

double PLMTransferFraction(qint64 completed, qint64 total);
