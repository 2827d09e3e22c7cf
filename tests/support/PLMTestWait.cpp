// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

// Bounds how long a test waits. PLMWaitFor runs the caller's event loop until a condition holds,
// checking it before the deadline, so one that already holds succeeds even with no time left.
// PLMExpectFinishes runs work in a second thread and ends the whole process when it is late.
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

void PLMExpectFinishes(const char *what, std::function<void()> work, std::chrono::milliseconds timeout)
{
    std::promise<void> finished;
    auto done = finished.get_future();
    std::thread thread([&] {
        work();
        finished.set_value();
    });
    if (done.wait_for(timeout) != std::future_status::ready) {
        fprintf(stderr, "Deadlock: %s did not finish within %lld ms\n", what, static_cast<long long>(timeout.count()));
        fflush(stderr);
        // The stuck thread cannot be joined and still refers to this frame's locals, so the
        // process ends without unwinding or running destructors.
        std::_Exit(1);
    }
    thread.join();
}
