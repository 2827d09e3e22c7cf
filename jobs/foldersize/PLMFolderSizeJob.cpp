// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/foldersize/PLMFolderSizeJob.h"

#include "platform/PLMDispatch.h"

#include <QPointer>

// Adds up the size of a selection in the background. run hands a copy of the items and a shared
// totals object to a worker on the global queue, then hops back to the main thread, where the
// totals are stored and the job completes. totals() is therefore to be read only after completion.
PLMFolderSizeJob::PLMFolderSizeJob(QList<PLMFolderSizeItem> items, QObject *parent)
    : PLMJob(QStringLiteral("Size"), QStringLiteral("Calculating size"), parent), m_items(std::move(items))
{
}

QString PLMFolderSizeJob::runningTitle()
{
    return QStringLiteral("Calculating size");
}

void PLMFolderSizeJob::run()
{
    // The worker gets copies and a cancel check that outlives the job; its
    // totals come back through the end, on the main thread.
    auto totals = std::make_shared<PLMFolderSizeTotals>();
    // This closure holds a bare `this`, so it may run only after the QPointer check below has
    // found the job alive.
    auto done = [this, totals](PLMFolderSizeOutcome outcome) {
        m_totals = *totals;
        complete(std::nullopt,
                 outcome == PLMFolderSizeOutcome::Cancelled ? QStringLiteral("Size calculation cancelled")
                                                            : QStringLiteral("Size calculated"));
    };
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([items = m_items, totals, isCancelled = cancelCheck(), job = QPointer<PLMFolderSizeJob>(this),
                 done = std::move(done)]() mutable {
            const PLMFolderSizeOutcome outcome = PLMSizeOfItems(items, *totals, isCancelled);
            PLMDispatch::async([job, done = std::move(done), outcome]() mutable {
                if (job) {
                    done(outcome);
                }
            });
        });
}
