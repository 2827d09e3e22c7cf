// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/rename/PLMBatchRenameEngine.h"

// Applies a batch rename plan (PLMBatchRenameEngine::applyPlan) on a worker.
// It cannot be cancelled: every name goes in place or none does, and the
// rename goes on when whoever started it goes. Its changed folders are those
// of the sources and of the new names.
class PLMBatchRenameJob final : public PLMJob
{
    Q_OBJECT

public:
    explicit PLMBatchRenameJob(QList<PLMBatchRenameItem> plan, QObject *parent = nullptr);

    // One URL per item, each its new one; valid once the job ended without
    // an error.
    const QList<QUrl> &renamedURLs() const { return m_renamed; }

    static QString runningTitle(qsizetype count);
    static QString finishedTitle(qsizetype count);

protected:
    void run() override;

private:
    const QList<PLMBatchRenameItem> m_plan;
    QList<QUrl> m_renamed;
    PLMLifetime m_lifetime; // last: guards the worker's way back
};
