// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/PLMBenchApplication.h"

#include "bench/PLMBench.h"

#include <ctime>

namespace {

std::chrono::nanoseconds threadProcessorTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

PLMBenchApplication::PLMBenchApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

PLMBenchApplication *PLMBenchApplication::instance()
{
    return static_cast<PLMBenchApplication *>(QCoreApplication::instance());
}

bool PLMBenchApplication::notify(QObject *receiver, QEvent *event)
{
    if (m_depth > 0) {
        return QApplication::notify(receiver, event);
    }
    ++m_depth;
    const auto start = std::chrono::steady_clock::now();
    const auto processorStart = threadProcessorTime();
    const int type = int(event->type());
    const char *className = receiver ? receiver->metaObject()->className() : "none";
    const bool result = QApplication::notify(receiver, event);
    const Duration elapsed = std::chrono::steady_clock::now() - start;
    --m_depth;
    if (elapsed > m_longest) {
        m_longest = elapsed;
        m_longestStart = start;
        m_longestProcessor = std::chrono::duration_cast<Duration>(threadProcessorTime() - processorStart);
        m_longestDescription = QStringLiteral("event %1 to %2").arg(type).arg(QLatin1String(className));
    }
    m_busy += elapsed;
    ++m_count;
    return result;
}

void PLMBenchApplication::resetEventTimes()
{
    m_longest = {};
    m_longestProcessor = {};
    m_longestDescription.clear();
    m_busy = {};
    m_count = 0;
}

void PLMBenchApplication::reportLongestEvent(const QString &step)
{
    // The processor time tells the event's own cost on a busy machine.
    PLMBenchPrint(QStringLiteral("%1: longest event %2 ms (%3, %4 ms on the processor)")
                      .arg(step)
                      .arg(std::chrono::duration<double, std::milli>(m_longest).count(), 0, 'f', 2)
                      .arg(m_longestDescription)
                      .arg(std::chrono::duration<double, std::milli>(m_longestProcessor).count(), 0, 'f', 2));
    resetEventTimes();
}

bool PLMBenchApplication::processEventsUntil(const std::function<bool()> &done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return done();
}
