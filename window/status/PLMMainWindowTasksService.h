// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"

#include <functional>
#include <memory>

class PLMProgressWindows;
class PLMStatusTaskCenter;
class PLMStatusTaskRegistry;

// The window's status tasks as its features see them
// (PLMWindowTasksService): the registry's records, the status task center's
// cancel, pause and recalculation, the progress windows; and the same for
// the engine's tasks of copies and moves, with the providers their carriers
// use (PLMTransferWindowService). One per window, held by it; the objects it
// reads live as long as the window. Main thread only.
class PLMMainWindowTasksService final : public PLMWindowTasksService, public PLMTransferWindowService
{
public:
    using ProviderFactory = std::function<std::unique_ptr<PLMProvider>(PLMProviderKind)>;

    PLMMainWindowTasksService(PLMStatusTaskRegistry &tasks, PLMStatusTaskCenter &center,
                              PLMProgressWindows &progressWindows, ProviderFactory providers)
        : m_tasks(tasks), m_center(center), m_progressWindows(progressWindows), m_providers(std::move(providers))
    {
    }

    QList<PLMStatusTaskState> statusTasks() const override;
    bool hasStatusTask(const QString &identifier) const override;
    void cancelStatusTask(const QString &identifier) override;
    void toggleStatusTaskPause(const QString &identifier) override;
    void showProgressWindowForStatusTask(const QString &identifier) override;
    QMetaObject::Connection observeStatusTasks(QObject *context, std::function<void()> changed) override;

    void showTransferTaskProgress(const QList<PLMTransferTaskSnapshot> &tasks) override;
    void trackTransferTasks(const QList<std::shared_ptr<PLMTransferTask>> &tasks,
                            PLMTransferOperation operation) override;
    void foldTransferTaskFinishes(const QStringList &identifiers, std::function<void()> afterLast) override;
    std::unique_ptr<PLMProvider> makeProvider(PLMProviderKind kind) override;

private:
    PLMStatusTaskRegistry &m_tasks;
    PLMStatusTaskCenter &m_center;
    PLMProgressWindows &m_progressWindows;
    ProviderFactory m_providers;
};
