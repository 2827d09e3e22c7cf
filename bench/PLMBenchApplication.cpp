// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/PLMBenchApplication.h"

#include "bench/PLMBench.h"
#include "pane/PLMPane.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "window/PLMMainWindowController.h"

#include <QTimer>

#include <algorithm>
#include <ctime>

namespace {

// Processor time used by the calling thread, without the time it slept or waited for a core. Two
// readings can be subtracted only when both come from the same thread.
std::chrono::nanoseconds threadProcessorTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

// Lives as long as one wait. It names its timer as the receiver that notify() leaves out of the
// figures, and on leaving puts back the previous one, so a wait started inside another hands the
// place back to the outer one.
class PLMBenchApplication::WakeUp
{
public:
    explicit WakeUp(std::chrono::milliseconds interval)
    {
        PLMBenchApplication *application = instance();
        m_previous = application->m_wakeUp;
        application->m_wakeUp = &m_timer;
        // A timer with interval 0 fires on each pass of the loop and would keep a core busy. A
        // quiet time of 5 ms gives 5 / 6 = 0 in whole milliseconds, which becomes 1 here.
        m_timer.start(std::max(interval, std::chrono::milliseconds(1)));
    }
    ~WakeUp() { instance()->m_wakeUp = m_previous; }
    WakeUp(const WakeUp &) = delete;
    WakeUp &operator=(const WakeUp &) = delete;

private:
    QTimer m_timer;
    const QObject *m_previous = nullptr;
};

PLMBenchApplication::PLMBenchApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

// The cast is unchecked: it holds only in jobs that run under this class, those with needsWidgets
// set in the job table.
PLMBenchApplication *PLMBenchApplication::instance()
{
    return static_cast<PLMBenchApplication *>(QCoreApplication::instance());
}

bool PLMBenchApplication::notify(QObject *receiver, QEvent *event)
{
    // Events sent while another is being delivered are already inside the outer one's time. An
    // event of 10 ms that sends one of 4 ms counts as one event and 10 ms, not as two and 14 ms.
    if (m_depth > 0 || (receiver != nullptr && receiver == m_wakeUp)) {
        return QApplication::notify(receiver, event);
    }
    ++m_depth;
    const auto start = std::chrono::steady_clock::now();
    const auto processorStart = threadProcessorTime();
    // Type and class name are read before delivery, because the receiver may be gone once the
    // event has been handled, as with a deferred delete.
    const int type = int(event->type());
    const char *className = receiver ? receiver->metaObject()->className() : "none";
    const bool result = QApplication::notify(receiver, event);
    const Duration elapsed = std::chrono::steady_clock::now() - start;
    const auto processor = std::chrono::duration_cast<Duration>(threadProcessorTime() - processorStart);
    --m_depth;
    // processEventsUntilQuiet() measures its silence from this moment. Wake-up ticks returned
    // earlier and so do not break the silence.
    m_lastEventEnd = start + elapsed;
    m_busyProcessor += processor;
    if (elapsed > m_longest) {
        m_longest = elapsed;
        m_longestStart = start;
        m_longestProcessor = processor;
        m_longestDescription = QStringLiteral("event %1 to %2").arg(type).arg(QLatin1String(className));
    }
    m_busy += elapsed;
    ++m_count;
    return result;
}

// m_longestStart is left as it was, so it means something only after another event has been
// counted.
void PLMBenchApplication::resetEventTimes()
{
    m_longest = {};
    m_longestProcessor = {};
    m_longestDescription.clear();
    m_busy = {};
    m_busyProcessor = {};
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

// The condition is asked before the first wait, so one that already holds returns without running
// an event.
bool PLMBenchApplication::processEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // WaitForMoreEvents sleeps for as long as nothing arrives. Without this tick a silent loop
    // would look neither at the condition nor at the limit.
    const WakeUp wake(std::chrono::milliseconds(20));
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Asked once more because the loop may have ended on the limit. The condition therefore runs
    // again after it has held, and must bear being repeated.
    return done();
}

void PLMBenchApplication::processEventsUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
    PLMBenchApplication *application = instance();
    auto now = std::chrono::steady_clock::now();
    const auto end = now + limit;
    // Starts the silence now; the end of an event from long before would otherwise satisfy the
    // first test at once.
    application->m_lastEventEnd = now;
    // The tick is a sixth of the quiet time, 20 ms at most, which bounds how late the silence is
    // noticed: 100 ms gives a tick of 16 ms, 300 ms one of 20 ms.
    const WakeUp wake(std::min(quiet / 6, std::chrono::milliseconds(20)));
    while (now - application->m_lastEventEnd < quiet && now < end) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        now = std::chrono::steady_clock::now();
    }
}

void PLMBenchApplication::processEventsFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    const WakeUp wake(std::min(duration, std::chrono::milliseconds(20)));
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// An empty folder never counts as listed, so waiting for one runs to its limit.
bool PLMBenchPaneListed(const PLMPane &pane)
{
    return !pane.isListingInProgress() && !pane.reloadTriggers().isReloadDue() && !pane.items().isEmpty();
}

std::unique_ptr<PLMMainWindowController> PLMBenchWindowListing(const QString &folder)
{
    auto controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    PLMPane *pane = controller->leftPane();
    pane->goToURL(QUrl::fromLocalFile(folder + u'/'));
    controller->window()->resize(1400, 900);
    controller->showWindow();
    // On a timeout the unique_ptr destroys the controller, and the caller gets null.
    if (!PLMBenchApplication::processEventsUntil([pane] { return PLMBenchPaneListed(*pane); })) {
        return nullptr;
    }
    controller->setActivePane(pane);
    return controller;
}
