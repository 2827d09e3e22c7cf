// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/foldersync/PLMFolderSyncJob.h"

#include "platform/PLMDispatch.h"
#include "transfer/PLMTransferEngine.h"

PLMFolderSyncJob::PLMFolderSyncJob(PLMTransferEngine &engine, const QUrl &leftURL, const QUrl &rightURL,
                                   std::vector<PLMFolderSyncWork> work, QObject *parent)
    : PLMJob(QStringLiteral("Sync"), QStringLiteral("Compare & Sync folders"), parent)
    , m_engine(engine)
    , m_leftURL(leftURL)
    , m_rightURL(rightURL)
    , m_work(std::move(work))
{
    addChangedFolders({leftURL, rightURL});
}

PLMFolderSyncJob::~PLMFolderSyncJob()
{
    // Gone before its end (its window closed): the run stops, while the
    // handler is still registered.
    if (!isFinished()) {
        cancel();
    }
}

QString PLMFolderSyncJob::runningTitle()
{
    return QStringLiteral("Preparing sync...");
}

void PLMFolderSyncJob::run()
{
    // The run belongs to the engine: its tasks and their follow-up outlive
    // the job when it goes first.
    auto *run = new PLMFolderSyncRun(m_engine, m_leftURL, m_rightURL, std::move(m_work), &m_engine);
    m_run = run;
    connect(run, &PLMFolderSyncRun::progressChanged, this, [this](qsizetype ended, qsizetype queued) {
        PLMJobProgress progress;
        progress.items = quint64(ended);
        progress.totalItems = quint64(queued);
        progress.title = QStringLiteral("Syncing: %1 of %2 tasks ended").arg(ended).arg(queued);
        report(progress);
        Q_EMIT runProgressed(ended, queued);
    });
    connect(run, &PLMFolderSyncRun::finished, this, [this](const PLMFolderSyncOutcome &outcome) {
        m_outcome = outcome;
        complete(std::nullopt, outcome.statusText());
    });
    connect(run, &PLMFolderSyncRun::finished, run, &QObject::deleteLater);
    // The cancel may come on any thread; the run is the main thread's.
    m_stop = cancellation().onCancel([run = m_run] {
        PLMDispatch::runOnMain([run] {
            if (run) {
                run->cancel();
            }
        });
    });
    run->start();
}
