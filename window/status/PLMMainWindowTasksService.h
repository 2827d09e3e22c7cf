// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"

class PLMProgressWindows;
class PLMStatusTaskCenter;
class PLMStatusTaskRegistry;

// The window's status tasks as its features see them
// (PLMWindowTasksService): the registry's records, the status task center's
// cancel, pause and recalculation, the progress windows. One per window,
// held by it; the objects it reads live as long as the window. Main thread
// only.
class PLMMainWindowTasksService final : public PLMWindowTasksService
{
public:
    PLMMainWindowTasksService(PLMStatusTaskRegistry &tasks, PLMStatusTaskCenter &center,
                              PLMProgressWindows &progressWindows)
        : m_tasks(tasks), m_center(center), m_progressWindows(progressWindows)
    {
    }

    QList<PLMStatusTaskState> statusTasks() const override;
    bool hasStatusTask(const QString &identifier) const override;
    void cancelStatusTask(const QString &identifier) override;
    void toggleStatusTaskPause(const QString &identifier) override;
    void showProgressWindowForStatusTask(const QString &identifier) override;
    QMetaObject::Connection observeStatusTasks(QObject *context, std::function<void()> changed) override;

private:
    PLMStatusTaskRegistry &m_tasks;
    PLMStatusTaskCenter &m_center;
    PLMProgressWindows &m_progressWindows;
};
