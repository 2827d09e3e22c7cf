// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench paste DESTDIR SOURCE...
//
// Pastes the sources into DESTDIR as the window's Paste of copied local
// items does: each under its free name (PLMPlanLocalPaste), as the transfer
// engine's copy tasks, overwrite off, and waits for them. Prints
// "seconds: X" last and exits 0; prints the first error and exits 1 when a
// task failed. Keeps no history.
#include "bench/PLMBench.h"
#include "jobs/transfers/PLMClipboardPaste.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <thread>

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
    PLMTransferEngineConfiguration configuration;
    configuration.databasePath.clear();
    PLMTransferEngine engine(configuration);
    QElapsedTimer timer;
    timer.start();
    const PLMLocalPastePlan plan = PLMPlanLocalPaste(sources, destination, PLMCopyMoveOperation::Copy);
    const QList<PLMTransferEngine::TaskRef> tasks
        = engine.enqueueURLsAtDestinations(PLMTransferOperationCopy, plan.sources, destination, plan.destinations);
    // Polled as the copy job polls: the engine's notifications need an event
    // loop this job does not run.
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
            std::fprintf(stderr, "%s\n", qPrintable(state.errorMessage.value_or(QStringLiteral("Paste failed"))));
            return 1;
        }
    }
    std::printf("seconds: %.3f\n", seconds);
    return 0;
}
