// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench copy SOURCE... DESTDIR
//
// Copies the sources into DESTDIR with the real transfer engine and its
// default options (overwrite off), one task per source, and waits for them.
//
// pelmar-bench paste DESTDIR SOURCE...
//
// Pastes the sources into DESTDIR as the window's Paste of copied local
// items does: each under its free name (PLMPlanLocalPaste), as the engine's
// copy tasks, overwrite off, and waits for them.
//
// Both print "seconds: X" last and exit 0 when every task completed; print
// the first error and exit 1 otherwise. They keep no history and no state
// outside DESTDIR, so they may be killed at any moment (only hidden
// temporaries stay).
#include "bench/PLMBench.h"
#include "jobs/transfers/PLMClipboardPaste.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

// Times `enqueue` and the tasks it queued on an engine of its own, and
// reports as the jobs above say.
int runTasks(const std::function<QList<PLMTransferEngine::TaskRef>(PLMTransferEngine &)> &enqueue)
{
    PLMTransferEngineConfiguration configuration;
    configuration.databasePath.clear();
    PLMTransferEngine engine(configuration);
    QElapsedTimer timer;
    timer.start();
    const QList<PLMTransferEngine::TaskRef> tasks = enqueue(engine);
    // Polled: the engine's notifications need an event loop this job does
    // not run. Each millisecond at first; past a second, each five, so that
    // the poll keeps off the copy's processor and still errs by under 1%.
    for (;;) {
        bool finished = true;
        for (const PLMTransferEngine::TaskRef &task : tasks) {
            finished = finished && task->snapshot().isFinished();
        }
        if (finished) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(timer.elapsed() < 1000 ? 1 : 5));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    for (const PLMTransferEngine::TaskRef &task : tasks) {
        const PLMTransferTaskSnapshot state = task->snapshot();
        if (state.status != PLMTransferStatusDone) {
            std::fprintf(stderr, "%s\n", qPrintable(state.errorMessage.value_or(QStringLiteral("Copy failed"))));
            return 1;
        }
    }
    std::printf("seconds: %.3f\n", seconds);
    return 0;
}

} // namespace

int PLMBenchCopy(const QStringList &args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: pelmar-bench copy SOURCE... DESTDIR\n");
        return 1;
    }
    QList<QUrl> sources;
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        sources.append(PLMBenchFileURL(args[i]));
    }
    const QUrl destination = PLMBenchFileURL(args.last());
    return runTasks([&](PLMTransferEngine &engine) { return engine.enqueueCopyURLs(sources, destination); });
}

int PLMBenchPaste(const QStringList &args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: pelmar-bench paste DESTDIR SOURCE...\n");
        return 1;
    }
    const QUrl destination = PLMBenchFileURL(args.first(), true);
    QList<QUrl> sources;
    for (qsizetype i = 1; i < args.size(); ++i) {
        sources.append(PLMBenchFileURL(args[i]));
    }
    return runTasks([&](PLMTransferEngine &engine) {
        const PLMLocalPastePlan plan = PLMPlanLocalPaste(sources, destination, PLMCopyMoveOperation::Copy);
        return engine.enqueueURLsAtDestinations(PLMTransferOperationCopy, plan.sources, destination, plan.destinations);
    });
}
