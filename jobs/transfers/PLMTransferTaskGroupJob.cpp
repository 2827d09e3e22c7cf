// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMTransferTaskGroupJob.h"

#include "core/PLMErrors.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"

namespace {

// The folder holding `item`, as the engine names its job's folders; empty
// for an empty URL.
QUrl folderOf(const QUrl &item)
{
    return item.isEmpty() ? QUrl() : PLMFileURLFromBytes(PLMLocalParentPathBytes(item));
}

// What an ended task may have changed, whatever its end: a failed or
// cancelled copy removes its partial item, a move may have moved some items.
QList<QUrl> changedFoldersOf(const PLMTransferTaskSnapshot &task)
{
    QList<QUrl> folders;
    if (task.operation != PLMTransferOperationDelete) {
        folders.append(folderOf(task.destinationURL));
    }
    if (task.operation != PLMTransferOperationCopy) {
        folders.append(folderOf(task.sourceURL));
    }
    if (task.operation == PLMTransferOperationDelete) {
        folders.append(folderOf(task.trashedURL));
    }
    folders.removeAll(QUrl());
    return folders;
}

} // namespace

PLMTransferTaskGroupJob::PLMTransferTaskGroupJob(PLMTransferEngine &engine, QList<TaskRef> tasks,
                                                 PLMTransferOperation operation, QObject *parent)
    : PLMJob(PLMTransferTypeForOperation(operation), QString(), parent), m_engine(engine), m_tasks(std::move(tasks))
{
}

PLMTransferTaskGroupJob::~PLMTransferTaskGroupJob()
{
    // Gone before its end (its window closed without a cancel first): its
    // tasks go with it.
    if (!isFinished()) {
        cancelUnfinishedTasks();
    }
}

QStringList PLMTransferTaskGroupJob::taskIdentifiers() const
{
    QStringList identifiers;
    for (const TaskRef &task : m_tasks) {
        identifiers.append(task->identifier());
    }
    return identifiers;
}

void PLMTransferTaskGroupJob::run()
{
    for (const TaskRef &task : std::as_const(m_tasks)) {
        m_unfinished.insert(task->identifier());
    }
    connect(&m_engine, &PLMTransferEngine::taskDidUpdate, this, &PLMTransferTaskGroupJob::taskUpdated);
    // Tasks queued on a worker may have ended before the job was made; the
    // updates still on their way are then ignored.
    for (const TaskRef &task : std::as_const(m_tasks)) {
        const PLMTransferTaskSnapshot now = task->snapshot();
        if (now.isFinished()) {
            taskUpdated(now);
        }
    }
    if (m_tasks.isEmpty()) {
        complete(std::nullopt, QString());
        return;
    }
    m_cancelRegistration = cancellation().onCancel([this] { cancelUnfinishedTasks(); });
}

void PLMTransferTaskGroupJob::taskUpdated(const PLMTransferTaskSnapshot &task)
{
    if (!task.isFinished() || !m_unfinished.remove(task.identifier)) {
        return;
    }
    addChangedFolders(changedFoldersOf(task));
    if (task.status == PLMTransferStatusFailed && !m_failure) {
        m_failure = PLMError(kTaskFailedError, task.errorMessage.value_or(QString()));
    }
    if (m_unfinished.isEmpty()) {
        disconnect(&m_engine, &PLMTransferEngine::taskDidUpdate, this, &PLMTransferTaskGroupJob::taskUpdated);
        complete(m_failure, QString());
    }
}

void PLMTransferTaskGroupJob::cancelUnfinishedTasks() const
{
    QStringList identifiers;
    for (const TaskRef &task : m_tasks) {
        if (!task->snapshot().isFinished()) {
            identifiers.append(task->identifier());
        }
    }
    if (identifiers.isEmpty()) {
        return;
    }
    // The engine writes its history rows when it cancels: off the main
    // thread, as the status tasks' own cancel does.
    PLMTransferEngine *engine = &m_engine;
    PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([engine, identifiers] {
        for (const QString &identifier : identifiers) {
            engine->cancelTaskWithIdentifier(identifier);
        }
    });
}
