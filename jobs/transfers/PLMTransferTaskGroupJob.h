// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "platform/PLMCancellation.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>

class PLMTransferEngine;
class PLMTransferTask;
enum PLMTransferOperation : int;
struct PLMTransferTaskSnapshot;

// The local engine's tasks of one enqueue call, as one job. It shows no
// status task of its own (whoever shows jobs follows it): the engine's tasks
// keep their rows, pause, failure alerts and folded finishes, keyed by their
// own identifiers, and the status line's words stay theirs.
//
// It records the folders each task changed when the task ends (the
// destination's folder, and the source's for a move or delete, also when
// the task failed or was cancelled), so that they are posted as the
// folder-change notice at the job's end; the tasks are best queued with
// PLMTransferEndNotice::Caller, so that the engine's own end of their job
// only ends the panes' hold. It ends once its last task has ended: done,
// failed (the first failure is its error) or cancelled. A cancel of the job
// (its window went) cancels its tasks that have not ended.
//
// Made on the main thread, after the tasks were queued (maybe on a worker,
// and maybe ended already: their state is read when the job starts). The
// engine outlives the job's tasks. Main thread.
class PLMTransferTaskGroupJob final : public PLMJob
{
    Q_OBJECT

public:
    using TaskRef = std::shared_ptr<PLMTransferTask>;

    // The error code of a job with a failed task (PLMErrorDomain).
    static constexpr qint64 kTaskFailedError = 1855;

    // `operation` names the job ("Copy", "Move", "Delete").
    PLMTransferTaskGroupJob(PLMTransferEngine &engine, QList<TaskRef> tasks, PLMTransferOperation operation,
                            QObject *parent = nullptr);
    ~PLMTransferTaskGroupJob() override;

    // The engine's identifiers of the job's tasks, in the enqueue's order.
    QStringList taskIdentifiers() const;

protected:
    void run() override;

private:
    void taskUpdated(const PLMTransferTaskSnapshot &task);
    void cancelUnfinishedTasks() const;

    PLMTransferEngine &m_engine;
    QList<TaskRef> m_tasks;
    QSet<QString> m_unfinished;
    PLMOptionalError m_failure;
    PLMCancellationToken::Registration m_cancelRegistration;
};
