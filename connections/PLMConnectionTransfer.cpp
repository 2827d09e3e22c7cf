// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMConnectionTransfer.h"

PLMConnectionTransfer::~PLMConnectionTransfer()
{
    clearStopAction();
}

void PLMConnectionTransfer::cancel()
{
    // Set before the lock is taken: setStopAction checks the flag under the same mutex, so it
    // either sees the cancel or stores its action in time for the exchange below.
    m_cancelled.store(true, std::memory_order_release);
    std::function<void()> stop;
    {
        std::lock_guard lock(m_mutex);
        stop = std::exchange(m_stop, nullptr);
    }
    // Runs outside the lock, so the action may call clearStopAction() without deadlock.
    if (stop)
        stop();
}

void PLMConnectionTransfer::setStopAction(std::function<void()> stop)
{
    {
        std::lock_guard lock(m_mutex);
        if (!isCancelled()) {
            m_stop = std::move(stop);
            return;
        }
    }
    if (stop)
        stop();
}

void PLMConnectionTransfer::clearStopAction()
{
    std::lock_guard lock(m_mutex);
    m_stop = nullptr;
}

double PLMTransferFraction(qint64 completed, qint64 total)
{
    if (total <= 0)
        return -1;
    const double fraction = double(completed) / double(total);
    // A negative count reads as unknown.
    if (fraction < 0)
        return -1;
    return fraction > 1 ? 1 : fraction;
}
