// SPDX-License-Identifier: GPL-3.0-or-later
// The foreground progress windows that follow status tasks.
#include "platform/PLMDispatch.h"
#include "transfer/PLMTransferEngine.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowRules.h"
#include "window/layout/PLMMainWindowWidgets.h"
#include "window/status/PLMProgressBarValue.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"
#include "window/transfers/PLMForegroundTransferWindowController.h"

// Ties the progress windows to what the task center reports. A window can follow several tasks, so
// the end of one closes it only when no other task is mapped to it.
void PLMMainWindowController::connectStatusTasks()
{
    connect(m_statusTaskCenter, &PLMStatusTaskCenter::taskReported, this,
            [this](PLMForegroundTransferWindowController *window, const QString &title) {
                updateForegroundTransferWindow(window, title, QString());
            });
    connect(m_statusTaskCenter, &PLMStatusTaskCenter::taskFinishedInWindow, this,
            [this](PLMForegroundTransferWindowController *window, const QString &title) {
                if (m_statusTasks->windowHasTasks(window)) {
                    // Other tasks are still running here, so the finished one appears as the
                    // current item while the figures come from the remaining totals.
                    updateForegroundTransferWindow(window, QString(), PLMConciseStatusText(title));
                } else {
                    // The last task has ended: the window gets its full bar and final text before
                    // it closes.
                    window->updateProgress(1.0, PLMConciseStatusText(title));
                    window->close();
                    releaseForegroundWindowIfUnused(window);
                }
            });
    connect(m_statusTaskCenter, &PLMStatusTaskCenter::taskCancelledInWindow, this,
            [this](PLMForegroundTransferWindowController *window) {
                if (!m_statusTasks->windowHasTasks(window)) {
                    window->close();
                    releaseForegroundWindowIfUnused(window);
                }
            });
}

// The new window is a child of this controller and is also listed in m_utilityWindows until
// releaseForegroundWindowIfUnused takes it out. Its handlers are set before it is shown, so its
// buttons work from the start. Mapping tasks to it is left to the caller.
PLMForegroundTransferWindowController *PLMMainWindowController::makeForegroundTransferWindow(const QString &title,
                                                                                             const QString &detail)
{
    auto *window = new PLMForegroundTransferWindowController(title, detail, this);
    configureRunInBackgroundForWindow(window);
    m_utilityWindows.append(window);
    // The weak pointer turns null if the window is already gone when the slot runs, and the
    // release accepts null.
    connect(window, &PLMForegroundTransferWindowController::windowDidClose, this,
            [this, weak = QPointer(window)] { releaseForegroundWindowIfUnused(weak); });
    window->showWindow();
    window->center();
    return window;
}

// A window is released only when it is closed and has no tasks. Closing it can lead here through
// windowDidClose, and the code that closed it then calls again, so a second call for the same
// window must be harmless: removeOne finds nothing and deleteLater may be repeated.
void PLMMainWindowController::releaseForegroundWindowIfUnused(PLMForegroundTransferWindowController *window)
{
    // A window closed by the user keeps its tasks until they end, so that
    // asking for a task's window shows the same one again.
    if (!window || m_statusTasks->windowHasTasks(window) || window->isOpen()) {
        return;
    }
    m_utilityWindows.removeOne(window);
    // Deferred, because this can run inside the window's own signal, and callers may still hold
    // the pointer for the rest of their turn.
    window->deleteLater();
}

// Starts a status task that has a window from the beginning. The task is registered before its
// progress and window are attached to the identifier, and the status row is recalculated last,
// when everything is known.
PLMForegroundTransferWindowController *
PLMMainWindowController::beginForegroundTransferWithTaskID(const QString &identifier, const QString &type,
                                                           const QString &title, const QString &detail)
{
    // An empty title becomes "File Operation", and an empty detail repeats the title, so neither
    // text in the window is blank.
    const QString shownTitle = title.isEmpty() ? QStringLiteral("File Operation") : title;
    const QString shownDetail = detail.isEmpty() ? shownTitle : detail;
    m_statusTaskCenter->taskWithIdentifier(identifier, type, shownDetail);
    m_statusTasks->setActiveProgress(identifier, 0);
    PLMForegroundTransferWindowController *window = makeForegroundTransferWindow(shownTitle, shownDetail);
    m_statusTasks->mapWindow(identifier, window);
    window->updateProgress(0, shownDetail, QString(), 0, 0, std::nullopt);
    m_statusTaskCenter->recalculateProgress(shownDetail);
    return window;
}

// Opens one window for a whole batch and returns null when none of its tasks is still running.
PLMForegroundTransferWindowController *
PLMMainWindowController::trackForegroundTransferTasks(const QList<PLMTransferEngine::TaskRef> &tasks,
                                                      PLMTransferOperation operation)
{
    // A task may have ended before its window opens (a small file): it counts
    // as done, and its final update, handled already or still to come, ends
    // its status task.
    QList<PLMTransferEngine::TaskRef> running;
    for (const PLMTransferEngine::TaskRef &task : tasks) {
        if (task && !task->snapshot().isFinished()) {
            running.append(task);
        }
    }
    if (running.isEmpty()) {
        return nullptr;
    }
    // Title and totals count the whole batch, not just the running part: five tasks of which two
    // have ended give a title for 5, a total of 5 and 2 completed. The ended ones are not mapped
    // to the window, so their final updates do not count them again.
    const QString title = PLMTransferTitleForOperation(operation, tasks.size());
    const QString type = PLMTransferTypeForOperation(operation);
    PLMForegroundTransferWindowController *window = makeForegroundTransferWindow(title, QStringLiteral("Preparing..."));
    window->setTotalItemCount(quint64(tasks.size()));
    window->setCompletedItemCount(quint64(tasks.size() - running.size()));
    for (const PLMTransferEngine::TaskRef &task : std::as_const(running)) {
        m_statusTaskCenter->taskWithIdentifier(task->identifier(), type, title);
        m_statusTasks->setActiveProgress(task->identifier(), 0);
        m_statusTasks->mapWindow(task->identifier(), window);
    }
    window->updateProgress(0, title, QString(), 0, 0, std::nullopt);
    m_statusTaskCenter->recalculateProgress(title);
    return window;
}

// Hands a cancel function to an existing status task. An empty function or identifier is ignored,
// and for an unknown identifier the function is dropped.
void PLMMainWindowController::attachConnectionTransfer(std::function<void()> cancelTransfer, const QString &identifier)
{
    if (!cancelTransfer || identifier.isEmpty()) {
        return;
    }
    if (PLMBackgroundTask *record = m_statusTasks->task(identifier)) {
        record->cancelConnectionTransfer = std::move(cancelTransfer);
    }
}

// Redraws a window from the combined figures of its tasks. A window without totals is closed and
// released, so callers must not expect it to stay open.
void PLMMainWindowController::updateForegroundTransferWindow(PLMForegroundTransferWindowController *window,
                                                             const QString &detail, const QString &currentItem)
{
    if (!window) {
        return;
    }
    const PLMStatusTaskTotals *totals = m_statusTasks->windowTotals(window);
    if (!totals) {
        // Nothing left to show: no stale text.
        window->close();
        releaseForegroundWindowIfUnused(window);
        return;
    }
    const quint64 total = window->totalItemCount();
    // A total of 0 means no item count is shown. Otherwise the completed count is capped at the
    // total, giving for instance "Items done: 2 of 5".
    const QString itemText = total == 0
        ? QString()
        : QStringLiteral("Items done: %1 of %2").arg(std::min(window->completedItemCount(), total)).arg(total);
    // An empty detail falls back to the window's title, so callers that only know the current item
    // can leave it out.
    window->updateProgress(totals->averageProgress(), detail.isEmpty() ? window->title() : detail, currentItem,
                           itemText, totals->completedBytes(), totals->totalBytes(), totals->earliestStart());
}

// Accepts null, and leaves the window alone while any task is still mapped to it.
void PLMMainWindowController::closeForegroundTransferWindowIfFinished(PLMForegroundTransferWindowController *window)
{
    if (window && !m_statusTasks->windowHasTasks(window)) {
        window->close();
        releaseForegroundWindowIfUnused(window);
    }
}

void PLMMainWindowController::detachForegroundTransferWindow(PLMForegroundTransferWindowController *window)
{
    m_statusTasks->detachWindow(window);
}

// The handlers are stored in the window and run later, when the controller or the window may be
// gone. Both are therefore held weakly and checked on each call.
void PLMMainWindowController::configureRunInBackgroundForWindow(PLMForegroundTransferWindowController *window)
{
    const QPointer<PLMMainWindowController> weakSelf(this);
    const QPointer<PLMForegroundTransferWindowController> weakWindow(window);
    window->sendToBackgroundHandler = [weakSelf, weakWindow] {
        if (weakSelf && weakWindow) {
            weakSelf->detachForegroundTransferWindow(weakWindow);
        }
    };
    window->cancelHandler = [weakSelf, weakWindow] {
        if (!weakSelf || !weakWindow) {
            return;
        }
        const PLMStatusTaskTotals *totals = weakSelf->m_statusTasks->windowTotals(weakWindow);
        // The list is copied before the loop, so the loop does not depend on totals that
        // cancelling may change.
        const QList<QString> identifiers = totals ? totals->identifiers() : QList<QString>();
        for (const QString &identifier : identifiers) {
            weakSelf->m_statusTaskCenter->cancelTask(identifier, PLMStatusTaskCenter::ProgressWindow::Keep);
        }
        // Detached once, after every task has been cancelled. Detaching earlier would drop the
        // mapping while the tasks are still being worked through.
        weakSelf->detachForegroundTransferWindow(weakWindow);
    };
}

// Shows the window the task already has, or makes and maps a new one, as after the task was sent
// to the background. An unknown identifier does nothing.
void PLMMainWindowController::showProgressWindowForTaskIdentifier(const QString &identifier)
{
    const PLMBackgroundTask *record = m_statusTasks->task(identifier);
    if (!record) {
        return;
    }
    PLMForegroundTransferWindowController *window = m_statusTasks->windowFor(identifier);
    if (!window) {
        const QString text = record->taskDescription.isEmpty() ? record->type : record->taskDescription;
        window = makeForegroundTransferWindow(text, text);
        // A window made this late follows this one task, so it counts a single item: 1 of 1 once
        // the progress reaches 1, before that 0 of 1.
        window->setTotalItemCount(1);
        window->setCompletedItemCount(record->progress >= 1 ? 1 : 0);
        m_statusTasks->mapWindow(identifier, window);
    }
    updateForegroundTransferWindow(window, record->taskDescription, record->taskDescription);
    window->showWindow();
}

PLMForegroundTransferWindowController *
PLMMainWindowController::foregroundTransferWindowForTask(const QString &identifier) const
{
    return m_statusTasks->windowFor(identifier);
}

void PLMMainWindowController::openStatusTaskTarget()
{
    // With exactly one active task, "any" identifier can only be that task's.
    if (m_statusTasks->activeCount() == 1) {
        showProgressWindowForTaskIdentifier(m_statusTasks->activeTotals().anyIdentifier());
        return;
    }
    // Several tasks would need the list of every task, which the window
    // does not offer.
    notAvailableYet(QStringLiteral("The Background Task Manager"));
}
