// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/status/PLMMainWindowTasksService.h"

#include "platform/PLMLongRunningProcess.h"
#include "providers/PLMProvider.h"
#include "transfer/PLMTransferEngine.h"
#include "window/progress/PLMProgressWindows.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

// Answers the features' questions about status tasks from the registry and passes their requests
// on to the status task center and the progress windows. Reads copy the registry's records into
// plain states. Cancel, pause and showing a window first ask hasStatusTask, so an identifier the
// registry does not hold does nothing; the transfer calls forward without that check.
QList<PLMStatusTaskState> PLMMainWindowTasksService::statusTasks() const
{
    QList<PLMStatusTaskState> states;
    for (const PLMBackgroundTask *task : m_tasks.sortedTasks()) {
        // The process is tested for null before it is asked, so a task without one reports false
        // in the last field.
        states.append({task->identifier, task->type, task->taskDescription, task->progress, task->completedBytes,
                       task->totalBytes, task->startedAt, task->paused, task->process && task->process->isRunning()});
    }
    return states;
}

bool PLMMainWindowTasksService::hasStatusTask(const QString &identifier) const
{
    return m_tasks.task(identifier) != nullptr;
}

void PLMMainWindowTasksService::cancelStatusTask(const QString &identifier)
{
    if (hasStatusTask(identifier)) {
        m_center.cancelTask(identifier, PLMStatusTaskCenter::ProgressWindow::CloseIfEmpty);
    }
}

void PLMMainWindowTasksService::toggleStatusTaskPause(const QString &identifier)
{
    if (hasStatusTask(identifier)) {
        m_center.togglePause(identifier);
    }
}

void PLMMainWindowTasksService::showProgressWindowForStatusTask(const QString &identifier)
{
    if (hasStatusTask(identifier)) {
        m_progressWindows.showProgressWindowForTaskIdentifier(identifier);
    }
}

// Does not call `changed` at once: the first call comes with the next recalculation. The
// connection ends with `context` or when the returned handle is disconnected.
QMetaObject::Connection PLMMainWindowTasksService::observeStatusTasks(QObject *context, std::function<void()> changed)
{
    return QObject::connect(&m_center, &PLMStatusTaskCenter::progressRecalculated, context, std::move(changed));
}

void PLMMainWindowTasksService::showTransferTaskProgress(const QList<PLMTransferTaskSnapshot> &tasks)
{
    m_progressWindows.showTransferTaskProgress(tasks);
}

void PLMMainWindowTasksService::trackTransferTasks(const QList<std::shared_ptr<PLMTransferTask>> &tasks,
                                                   PLMTransferOperation operation)
{
    m_progressWindows.trackForegroundTransferTasks(tasks, operation);
}

void PLMMainWindowTasksService::foldTransferTaskFinishes(const QStringList &identifiers,
                                                         std::function<void()> afterLast)
{
    m_center.foldFinishes(identifiers, std::move(afterLast));
}

// An empty factory gives null, where calling it would throw std::bad_function_call, so callers
// must be ready for no provider.
std::unique_ptr<PLMProvider> PLMMainWindowTasksService::makeProvider(PLMProviderKind kind)
{
    return m_providers ? m_providers(kind) : nullptr;
}
