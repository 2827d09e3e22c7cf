// SPDX-License-Identifier: GPL-3.0-or-later
// select-all: what the window's command state costs when every row of a big
// folder is selected. A main window (offscreen) lists DIR; its Select All item
// runs, and the longest event the GUI thread dispatched until it was idle
// again is printed (the selection, then the window's snapshot of the state of
// every command, taken once on the next turn of the event loop). The snapshot
// alone is then timed again, with the selection standing, as a menu opening
// takes it. "seconds:" is the busy time of the Select All step.
#include "bench/PLMBench.h"
#include "bench/PLMBenchApplication.h"

#include "core/PLMCommands.h"
#include "pane/PLMPane.h"
#include "window/PLMMainWindowController.h"
#include "window/commands/PLMWindowActions.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <memory>

int PLMBenchSelectAll(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench select-all DIR"));
    }
    const QString folder = QDir(arguments.first()).absolutePath();
    const std::unique_ptr<PLMMainWindowController> controller = PLMBenchWindowListing(folder);
    if (!controller) {
        return PLMBenchUsageError(QStringLiteral("the pane did not list %1").arg(folder));
    }
    PLMPane *pane = controller->leftPane();
    PLMWindowActions *actions = PLMWindowActions::of(*controller);
    QAction *selectAll = actions ? actions->action(PLMCommand::SelectAll) : nullptr;
    if (!selectAll) {
        return PLMBenchUsageError(QStringLiteral("the window has no Select All item"));
    }
    // Whatever the window still does after listing ends first.
    QElapsedTimer quiet;
    quiet.start();
    while (!quiet.hasExpired(200)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    PLMBenchApplication *application = PLMBenchApplication::instance();
    application->resetEventTimes();
    bool ran = false;
    QTimer::singleShot(0, controller.get(), [&] {
        selectAll->trigger();
        ran = true;
    });
    PLMBenchApplication::processEventsUntil([&] { return ran; });
    // Until no event has come for a while: the snapshot follows the selection.
    qint64 seen = application->eventCount();
    quiet.restart();
    while (!quiet.hasExpired(100)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (application->eventCount() != seen) {
            seen = application->eventCount();
            quiet.restart();
        }
    }
    const auto busy = application->busyTime();
    // Every row but the parent folder's.
    const qsizetype selected = pane->selectedURLs().size();
    PLMBenchPrint(QStringLiteral("rows selected: %1").arg(selected));
    application->reportLongestEvent(QStringLiteral("select all"));

    const auto start = std::chrono::steady_clock::now();
    actions->refresh();
    const auto snapshot = std::chrono::steady_clock::now() - start;
    PLMBenchPrint(QStringLiteral("snapshot of every command: %1 ms")
                      .arg(std::chrono::duration<double, std::milli>(snapshot).count(), 0, 'f', 2));
    PLMBenchPrintSeconds(busy);
    return selected > 0 ? 0 : 1;
}
