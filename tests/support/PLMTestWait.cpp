// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

bool PLMWaitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    // A ticking timer wakes the blocking wait below, so the condition is
    // looked at again even when nothing else arrives.
    QTimer tick;
    tick.start(5);
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
