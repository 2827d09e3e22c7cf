// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class PLMForegroundTransferWindowController;
class PLMStatusTaskCenter;
class PLMStatusTaskRegistry;
class PLMTransferTask;
struct PLMTransferTaskSnapshot;
enum PLMTransferOperation : int;

// The foreground progress windows of a main window. Each follows one or more
// status tasks of the window's registry: it shows their combined progress,
// closes when the last of them ends, and lets the user send them to the
// background or cancel them. Engine tasks arrive in batches from the
// transfer follow-up. What the window does not offer goes to it as a signal.
// Main thread only.
class PLMProgressWindows final : public QObject
{
    Q_OBJECT

public:
    PLMProgressWindows(PLMStatusTaskRegistry &tasks, PLMStatusTaskCenter *center, QObject *parent = nullptr);
    ~PLMProgressWindows() override;

    // A window for a status task of its own, shown at once.
    PLMForegroundTransferWindowController *beginForegroundTransferWithTaskID(const QString &identifier,
                                                                             const QString &type, const QString &title,
                                                                             const QString &detail);
    // One window for the group; tasks that already ended count as done.
    PLMForegroundTransferWindowController *
    trackForegroundTransferTasks(const QList<std::shared_ptr<PLMTransferTask>> &tasks, PLMTransferOperation operation);
    void attachConnectionTransfer(std::function<void()> cancelTransfer, const QString &identifier);
    void updateForegroundTransferWindow(PLMForegroundTransferWindowController *window, const QString &detail,
                                        const QString &currentItem);
    void closeForegroundTransferWindowIfFinished(PLMForegroundTransferWindowController *window);
    void detachForegroundTransferWindow(PLMForegroundTransferWindowController *window);
    void showProgressWindowForTaskIdentifier(const QString &identifier);
    PLMForegroundTransferWindowController *foregroundTransferWindowForTask(const QString &identifier) const;
    // The click on the status row's progress.
    void openStatusTaskTarget();
    // One batch of engine task states: every task's state first, then each
    // touched window, the status row and the finishes once.
    void showTransferTaskProgress(const QList<PLMTransferTaskSnapshot> &tasks);

Q_SIGNALS:
    // The status row's click with other than one task active: the list of
    // every task.
    void taskListRequested();

private:
    void connectStatusTasks();
    void configureRunInBackgroundForWindow(PLMForegroundTransferWindowController *window);
    PLMForegroundTransferWindowController *makeForegroundTransferWindow(const QString &title, const QString &detail);
    void releaseForegroundWindowIfUnused(PLMForegroundTransferWindowController *window);

    PLMStatusTaskRegistry &m_tasks;
    PLMStatusTaskCenter *m_center = nullptr;
    QList<PLMForegroundTransferWindowController *> m_windows;
};
