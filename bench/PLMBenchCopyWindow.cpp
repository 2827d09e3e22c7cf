// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench copy-window SOURCE... DESTDIR
//
// The whole road of a copy in a real main window, headless (run it with
// QT_QPA_PLATFORM=offscreen): the left pane shows the sources' folder with
// the sources selected, the right pane DESTDIR; the copy command runs the
// check, the engine copies, and the job ends when every engine task has
// finished and the right pane lists every source. The sources must share one
// folder. Meanwhile a 5 ms timer on the GUI thread notes the longest gap
// between its ticks: the longest time the window could not answer. That
// includes time the GUI thread waited for a CPU on a loaded machine; "longest
// event" is the longest single event the GUI thread handled meanwhile.
//
// Prints "longest stall: N ms", "longest event: N ms", how often the job
// listed the sources' folder and DESTDIR ("source listings: N",
// "destination listings: N", counted in the local provider), then
// "seconds: X" last. Uses the program's shared engine: run it with a HOME of
// its own.
#include "bench/PLMBench.h"
#include "bench/PLMBenchApplication.h"
#include "features/copymove/PLMCopyMove.h"
#include "features/copymove/PLMMainWindowCopyMove.h"
#include "pane/PLMPane.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "providers/PLMLocalProvider.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"
#include "window/PLMMainWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

bool listsAll(const PLMPane *pane, const QSet<QString> &names)
{
    QSet<QString> listed;
    for (const PLMItemRef &item : pane->items()) {
        listed.insert(item->name);
    }
    return listed.contains(names);
}

// Runs the event loop until `done` answers true (checked every 5 ms) or
// `limit` passes; false on time-out.
bool runUntil(const std::function<bool()> &done, std::chrono::seconds limit)
{
    QEventLoop loop;
    QTimer poll;
    bool met = done();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) {
            met = true;
            loop.quit();
        }
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (!met) {
        poll.start(5);
        loop.exec();
    }
    return met;
}

} // namespace

int PLMBenchCopyWindow(const QStringList &arguments)
{
    if (arguments.size() < 2) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench copy-window SOURCE... DESTDIR"));
    }
    QSet<QString> names;
    QString sourceFolder;
    for (qsizetype k = 0; k + 1 < arguments.size(); ++k) {
        const QFileInfo source(arguments.at(k));
        if (!sourceFolder.isEmpty() && source.absolutePath() != sourceFolder) {
            return PLMBenchUsageError(QStringLiteral("the sources must lie in one folder"));
        }
        sourceFolder = source.absolutePath();
        names.insert(source.fileName());
    }
    const QString destination = QFileInfo(arguments.last()).absoluteFilePath();

    auto controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    PLMPane *left = controller->leftPane();
    PLMPane *right = controller->rightPane();
    left->goToURL(QUrl::fromLocalFile(sourceFolder + u'/'));
    right->goToURL(QUrl::fromLocalFile(destination + u'/'));
    controller->showWindow();
    const auto listed = [](const PLMPane *pane) { return !pane->isListingInProgress() && !pane->items().isEmpty(); };
    if (!runUntil([&] { return listed(left) && !right->isListingInProgress(); }, std::chrono::seconds(120))) {
        return PLMBenchUsageError(QStringLiteral("the panes did not list their folders"));
    }
    left->selection().deselectAllItems();
    for (const QString &name : std::as_const(names)) {
        left->selection().selectItemsMatchingPattern(name);
    }
    if (left->selectedURLs().size() != names.size()) {
        return PLMBenchUsageError(QStringLiteral("could not select every source"));
    }
    controller->setActivePane(left);

    // The stall meter: the longest gap between 5 ms ticks.
    Clock::duration longest{};
    Clock::time_point last = Clock::now();
    QTimer meter;
    meter.setTimerType(Qt::PreciseTimer);
    QObject::connect(&meter, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });

    PLMTransferEngine &engine = PLMTransferEngine::sharedEngine();
    const qsizetype tasksBefore = engine.tasks().size();
    PLMLocalProvider::ListingCounter listings;
    const Clock::time_point start = Clock::now();
    meter.start(5);
    PLMBenchApplication::instance()->resetEventTimes();
    last = Clock::now();
    PLMCopyMove::of(*controller)->copyMove().copy();
    const bool done = runUntil(
        [&] {
            const QList<PLMTransferEngine::TaskRef> tasks = engine.tasks();
            if (tasks.size() <= tasksBefore) {
                return false;
            }
            const bool finished = std::all_of(tasks.begin() + tasksBefore, tasks.end(),
                                              [](const auto &task) { return task->snapshot().isFinished(); });
            return finished && listsAll(right, names);
        },
        std::chrono::hours(2));
    const Clock::duration elapsed = Clock::now() - start;
    PLMBenchApplication *application = PLMBenchApplication::instance();
    const Clock::duration longestEvent = application->longestEvent();
    // What that event was and how much of it the thread worked (the rest it
    // waited for a processor).
    const QString longestEventDescription = application->longestEventDescription();
    const Clock::duration longestEventProcessor = application->longestEventProcessorTime();
    meter.stop();
    if (!done) {
        return PLMBenchUsageError(QStringLiteral("the copy did not finish"));
    }
    // Reloads still due after the copy is listed count too: outside the
    // measured time, until neither pane lists or has a listing due.
    const auto settled
        = [](PLMPane *pane) { return !pane->isListingInProgress() && !pane->reloadTriggers().isReloadDue(); };
    runUntil([&] { return settled(left) && settled(right); }, std::chrono::seconds(60));
    for (const PLMTransferEngine::TaskRef &task : engine.tasks().mid(tasksBefore)) {
        const PLMTransferTaskSnapshot state = task->snapshot();
        if (state.status != PLMTransferStatusDone) {
            PLMBenchPrint(state.errorMessage.value_or(QStringLiteral("Copy failed")));
            return 1;
        }
    }
    PLMBenchPrint(QStringLiteral("longest stall: %1 ms")
                      .arg(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
    PLMBenchPrint(QStringLiteral("longest event: %1 ms (%2, %3 ms on the processor)")
                      .arg(std::chrono::duration_cast<std::chrono::milliseconds>(longestEvent).count())
                      .arg(longestEventDescription)
                      .arg(std::chrono::duration_cast<std::chrono::milliseconds>(longestEventProcessor).count()));
    PLMBenchPrint(QStringLiteral("source listings: %1").arg(listings.listingsOf(sourceFolder)));
    PLMBenchPrint(QStringLiteral("destination listings: %1").arg(listings.listingsOf(destination)));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
