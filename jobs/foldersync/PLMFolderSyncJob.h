// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/foldersync/PLMFolderSyncRun.h"

#include <QPointer>

#include <vector>

class PLMTransferEngine;

// A reviewed sync plan as a job: a PLMFolderSyncRun through the transfer
// engine, its tasks ended counted as progress. Both folders are its changed
// folders, whatever happens. A cancel cancels the engine tasks the run
// queued and queues nothing more (no deletes after the copies).
class PLMFolderSyncJob final : public PLMJob
{
    Q_OBJECT

public:
    PLMFolderSyncJob(PLMTransferEngine &engine, const QUrl &leftURL, const QUrl &rightURL,
                     std::vector<PLMFolderSyncWork> work, QObject *parent = nullptr);
    ~PLMFolderSyncJob() override;

    // Valid once the job ended.
    const PLMFolderSyncOutcome &outcome() const { return m_outcome; }

    static QString runningTitle();

Q_SIGNALS:
    // As the run's: after each batch was queued and after each task ended.
    void runProgressed(qsizetype ended, qsizetype queued);

protected:
    void run() override;

private:
    PLMTransferEngine &m_engine;
    QUrl m_leftURL;
    QUrl m_rightURL;
    std::vector<PLMFolderSyncWork> m_work;
    QPointer<PLMFolderSyncRun> m_run;
    PLMFolderSyncOutcome m_outcome;
    PLMCancellationToken::Registration m_stop;
};
