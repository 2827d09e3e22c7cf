// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench task-manager-load [--tasks N] [--rate R] [--seconds S]
//
// A main window with its Background Task Manager open while N status tasks
// (default 8), each on a thread of its own, report progress R times a second
// (default 1,000) for S seconds (default 5), then finish. Measures what the
// GUI thread pays for following them: "longest event: N ms" is the longest
// single event it handled meanwhile. Also prints the reports sent, the
// manager's refreshes and the refreshes a second, then "seconds: X" (the
// load's duration) last. Run it with a HOME of its own.
#include "bench/PLMBench.h"
#include "bench/PLMBenchApplication.h"
#include "features/taskmanager/PLMBackgroundTaskManager.h"
#include "jobs/PLMStatusTaskIdentifier.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::optional<int> positiveOption(const QStringList &arguments, const QString &option, int fallback)
{
    const std::optional<QString> text = PLMBenchOptionValue(arguments, option);
    if (!text) {
        return fallback;
    }
    bool ok = false;
    const int value = text->toInt(&ok);
    return ok && value > 0 ? std::optional<int>(value) : std::nullopt;
}

} // namespace

int PLMBenchTaskManagerLoad(const QStringList &arguments)
{
    const std::optional<int> taskCount = positiveOption(arguments, QStringLiteral("--tasks"), 8);
    const std::optional<int> rate = positiveOption(arguments, QStringLiteral("--rate"), 1000);
    const std::optional<int> seconds = positiveOption(arguments, QStringLiteral("--seconds"), 5);
    if (!taskCount || !rate || !seconds) {
        return PLMBenchUsageError(
            QStringLiteral("usage: pelmar-bench task-manager-load [--tasks N] [--rate R] [--seconds S]"));
    }

    auto controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->showWindow();
    PLMBackgroundTaskManager *manager = PLMBackgroundTaskManager::of(*controller);
    manager->showBackgroundTaskManager();
    PLMStatusTaskCenter *center = controller->statusTaskCenter();

    QStringList identifiers;
    for (int k = 0; k < *taskCount; ++k) {
        identifiers.append(PLMStatusTaskIdentifier(QStringLiteral("Load")));
    }
    // The first showing and painting of both windows is no part of the load.
    {
        QEventLoop settle;
        QTimer::singleShot(std::chrono::milliseconds(500), &settle, &QEventLoop::quit);
        settle.exec();
    }
    const quint64 refreshesBefore = manager->refreshCount();
    std::atomic<qint64> reports{0};
    const auto period = std::chrono::nanoseconds(std::chrono::seconds(1)) / *rate;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(*seconds);
    PLMBenchApplication::instance()->resetEventTimes();

    std::vector<std::thread> workers;
    for (const QString &identifier : std::as_const(identifiers)) {
        workers.emplace_back([center, identifier, period, start, end, &reports] {
            constexpr quint64 kTotal = 1'000'000'000;
            const double length = std::chrono::duration<double>(end - start).count();
            for (Clock::time_point next = start; next < end; next += period) {
                std::this_thread::sleep_until(next);
                const double fraction = std::chrono::duration<double>(Clock::now() - start).count() / length;
                center->updateTask(identifier, fraction, quint64(fraction * kTotal), kTotal,
                                   QStringLiteral("Loading %1").arg(identifier));
                reports.fetch_add(1, std::memory_order_relaxed);
            }
            center->finishTask(identifier, QStringLiteral("Load done"));
        });
    }

    // The event loop runs while the workers report, then until every finish
    // has been applied.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (Clock::now() >= end && controller->statusTasks().activeCount() == 0) {
            loop.quit();
        }
    });
    poll.start(10);
    loop.exec();
    for (std::thread &worker : workers) {
        worker.join();
    }
    const Clock::duration elapsed = Clock::now() - start;
    const Clock::duration longestEvent = PLMBenchApplication::instance()->longestEvent();
    const quint64 refreshes = manager->refreshCount() - refreshesBefore;
    const double elapsedSeconds = std::chrono::duration<double>(elapsed).count();

    PLMBenchPrint(QStringLiteral("tasks: %1").arg(*taskCount));
    PLMBenchPrint(QStringLiteral("reports: %1").arg(reports.load()));
    PLMBenchPrint(QStringLiteral("manager refreshes: %1").arg(refreshes));
    PLMBenchPrint(QStringLiteral("refreshes per second: %1").arg(double(refreshes) / elapsedSeconds, 0, 'f', 1));
    PLMBenchPrint(QStringLiteral("longest event: %1 ms")
                      .arg(std::chrono::duration<double, std::milli>(longestEvent).count(), 0, 'f', 1));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
