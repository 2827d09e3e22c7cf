// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/progress/PLMProgressWindows.h"

#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"
#include "window/PLMMainWindowRules.h"
#include "window/progress/PLMForegroundTransferWindowController.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QHash>

namespace {

// Opens, feeds and disposes of the progress windows of transfers and other status tasks. The task
// registry holds which task belongs to which window and sums their figures; this class maps tasks
// to windows, and each update reads those sums back. Signals from the task center and batches of
// transfer snapshots drive the updates. A window is deleted only when it is closed and has no
// mapped task, so a task must be mapped before its window can be updated or safely closed.
QString statusWord(PLMTransferStatus status)
{
    switch (status) {
    case PLMTransferStatusCancelled:
        return QStringLiteral("cancelled");
    case PLMTransferStatusFailed:
        return QStringLiteral("failed");
    case PLMTransferStatusDone:
        return QStringLiteral("done");
    case PLMTransferStatusRunning:
        return QStringLiteral("running");
    // Shares the return below with a value that matches no case.
    case PLMTransferStatusQueued:
        break;
    }
    return QStringLiteral("queued");
}

QString sourceName(const QUrl &source)
{
    const QString name = source.adjusted(QUrl::StripTrailingSlash).fileName();
    return name.isEmpty() ? source.toString(QUrl::PreferLocalFile) : name;
}

} // namespace

// The registry is held by reference and must outlive this object. The center must exist already,
// as its signals are connected here.
PLMProgressWindows::PLMProgressWindows(PLMStatusTaskRegistry &tasks, PLMStatusTaskCenter *center, QObject *parent)
    : QObject(parent), m_tasks(tasks), m_center(center)
{
    connectStatusTasks();
}

PLMProgressWindows::~PLMProgressWindows() = default;

void PLMProgressWindows::connectStatusTasks()
{
    connect(m_center, &PLMStatusTaskCenter::taskReported, this,
            [this](PLMForegroundTransferWindowController *window, const QString &title) {
                updateForegroundTransferWindow(window, title, QString());
            });
    // When other tasks remain in the window, the finished title becomes its current item line and
    // the detail falls back to the window's title. When it was the last one, the window shows the
    // end state and goes.
    connect(m_center, &PLMStatusTaskCenter::taskFinishedInWindow, this,
            [this](PLMForegroundTransferWindowController *window, const QString &title) {
                if (m_tasks.windowHasTasks(window)) {
                    updateForegroundTransferWindow(window, QString(), PLMConciseStatusText(title));
                } else {
                    window->updateProgress(1.0, PLMConciseStatusText(title));
                    window->close();
                    // The window's queued close signal will ask for the same release again; by
                    // then it is out of the list, and a second deleteLater does no harm.
                    releaseForegroundWindowIfUnused(window);
                }
            });
    connect(m_center, &PLMStatusTaskCenter::taskCancelledInWindow, this,
            [this](PLMForegroundTransferWindowController *window) {
                // With other tasks still mapped the window is left as it is; their next report
                // refreshes it.
                if (!m_tasks.windowHasTasks(window)) {
                    window->close();
                    releaseForegroundWindowIfUnused(window);
                }
            });
}

// The new window is owned by this object and has no task yet. Only its being open keeps it from
// being released, so callers map their tasks right after this returns.
PLMForegroundTransferWindowController *PLMProgressWindows::makeForegroundTransferWindow(const QString &title,
                                                                                        const QString &detail)
{
    auto *window = new PLMForegroundTransferWindowController(title, detail, this);
    configureRunInBackgroundForWindow(window);
    m_windows.append(window);
    // The weak pointer turns null if the window is destroyed first, and the release ignores null.
    connect(window, &PLMForegroundTransferWindowController::windowDidClose, this,
            [this, weak = QPointer(window)] { releaseForegroundWindowIfUnused(weak); });
    window->showWindow();
    window->center();
    return window;
}

void PLMProgressWindows::releaseForegroundWindowIfUnused(PLMForegroundTransferWindowController *window)
{
    // A window closed by the user keeps its tasks until they end, so that
    // asking for a task's window shows the same one again.
    if (!window || m_tasks.windowHasTasks(window) || window->isOpen()) {
        return;
    }
    m_windows.removeOne(window);
    // Deferred because this can run inside the window's own windowDidClose signal.
    window->deleteLater();
}

PLMForegroundTransferWindowController *PLMProgressWindows::beginForegroundTransferWithTaskID(const QString &identifier,
                                                                                             const QString &type,
                                                                                             const QString &title,
                                                                                             const QString &detail)
{
    const QString shownTitle = title.isEmpty() ? QStringLiteral("File Operation") : title;
    // A title of "Copy" with no detail shows "Copy" in both places.
    const QString shownDetail = detail.isEmpty() ? shownTitle : detail;
    m_center->taskWithIdentifier(identifier, type, shownDetail);
    m_tasks.setActiveProgress(identifier, 0);
    PLMForegroundTransferWindowController *window = makeForegroundTransferWindow(shownTitle, shownDetail);
    // From here on the task's reports find the window through this mapping, and the window's
    // totals include the task.
    m_tasks.mapWindow(identifier, window);
    window->updateProgress(0, shownDetail, QString(), 0, 0, std::nullopt);
    m_center->recalculateProgress(shownDetail);
    return window;
}

PLMForegroundTransferWindowController *
PLMProgressWindows::trackForegroundTransferTasks(const QList<PLMTransferEngine::TaskRef> &tasks,
                                                 PLMTransferOperation operation)
{
    // A task may have ended before its window opens (a small file): it counts
    // as done, and its final update, handled already or still to come, ends
    // its status task.
    QList<PLMTransferEngine::TaskRef> running;
    for (const PLMTransferEngine::TaskRef &task : tasks) {
        // Each task is asked once, and the list made here decides both the counts and the mapping
        // below, even if a task ends meanwhile.
        if (task && !task->snapshot().isFinished()) {
            running.append(task);
        }
    }
    if (running.isEmpty()) {
        return nullptr;
    }
    const QString title = PLMTransferTitleForOperation(operation, tasks.size());
    const QString type = PLMTransferTypeForOperation(operation);
    PLMForegroundTransferWindowController *window = makeForegroundTransferWindow(title, QStringLiteral("Preparing..."));
    // Counts cover the whole request and not just what still runs: of 5 tasks with 2 already
    // finished, the total is 5, the completed count 2, and 3 tasks are mapped.
    window->setTotalItemCount(quint64(tasks.size()));
    window->setCompletedItemCount(quint64(tasks.size() - running.size()));
    for (const PLMTransferEngine::TaskRef &task : std::as_const(running)) {
        m_center->taskWithIdentifier(task->identifier(), type, title);
        m_tasks.setActiveProgress(task->identifier(), 0);
        m_tasks.mapWindow(task->identifier(), window);
    }
    window->updateProgress(0, title, QString(), 0, 0, std::nullopt);
    m_center->recalculateProgress(title);
    return window;
}

void PLMProgressWindows::attachConnectionTransfer(std::function<void()> cancelTransfer, const QString &identifier)
{
    if (!cancelTransfer || identifier.isEmpty()) {
        return;
    }
    // An identifier without a record drops the callback, so the task has to be registered before
    // its cancel action is attached.
    if (PLMBackgroundTask *record = m_tasks.task(identifier)) {
        record->cancelConnectionTransfer = std::move(cancelTransfer);
    }
}

void PLMProgressWindows::updateForegroundTransferWindow(PLMForegroundTransferWindowController *window,
                                                        const QString &detail, const QString &currentItem)
{
    if (!window) {
        return;
    }
    const PLMStatusTaskTotals *totals = m_tasks.windowTotals(window);
    if (!totals) {
        // Nothing left to show: no stale text.
        window->close();
        releaseForegroundWindowIfUnused(window);
        return;
    }
    const quint64 total = window->totalItemCount();
    // A total of zero means no count is known and hides the line. The completed count is capped
    // for display: 7 of 5 reads "Items done: 5 of 5".
    const QString itemText = total == 0
        ? QString()
        : QStringLiteral("Items done: %1 of %2").arg(std::min(window->completedItemCount(), total)).arg(total);
    window->updateProgress(totals->averageProgress(), detail.isEmpty() ? window->title() : detail, currentItem,
                           itemText, totals->completedBytes(), totals->totalBytes(), totals->earliestStart());
}

void PLMProgressWindows::closeForegroundTransferWindowIfFinished(PLMForegroundTransferWindowController *window)
{
    if (window && !m_tasks.windowHasTasks(window)) {
        window->close();
        releaseForegroundWindowIfUnused(window);
    }
}

void PLMProgressWindows::detachForegroundTransferWindow(PLMForegroundTransferWindowController *window)
{
    m_tasks.detachWindow(window);
}

void PLMProgressWindows::configureRunInBackgroundForWindow(PLMForegroundTransferWindowController *window)
{
    // The handlers are stored in the window and refer back to it and to this object, so they hold
    // weak pointers and do nothing once either is gone.
    const QPointer<PLMProgressWindows> weakSelf(this);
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
        const PLMStatusTaskTotals *totals = weakSelf->m_tasks.windowTotals(weakWindow);
        // A copy of the identifiers, because cancelling can change the registry's own set during
        // the loop.
        const QList<QString> identifiers = totals ? totals->identifiers() : QList<QString>();
        for (const QString &identifier : identifiers) {
            weakSelf->m_center->cancelTask(identifier, PLMStatusTaskCenter::ProgressWindow::Keep);
        }
        // Done once after all cancels; the window closes itself when this handler returns, and
        // with no task left it can be released.
        weakSelf->detachForegroundTransferWindow(weakWindow);
    };
}

void PLMProgressWindows::showProgressWindowForTaskIdentifier(const QString &identifier)
{
    const PLMBackgroundTask *record = m_tasks.task(identifier);
    if (!record) {
        return;
    }
    PLMForegroundTransferWindowController *window = m_tasks.windowFor(identifier);
    // A task sent to the background has lost its window, so it gets a new one counting a single
    // item. A window that was merely closed is still mapped and is reused.
    if (!window) {
        const QString text = record->taskDescription.isEmpty() ? record->type : record->taskDescription;
        window = makeForegroundTransferWindow(text, text);
        window->setTotalItemCount(1);
        window->setCompletedItemCount(record->progress >= 1 ? 1 : 0);
        m_tasks.mapWindow(identifier, window);
    }
    updateForegroundTransferWindow(window, record->taskDescription, record->taskDescription);
    // Shown after the update, so a reopened window appears with current figures; showing it also
    // restarts its timer.
    window->showWindow();
}

PLMForegroundTransferWindowController *
PLMProgressWindows::foregroundTransferWindowForTask(const QString &identifier) const
{
    return m_tasks.windowFor(identifier);
}

void PLMProgressWindows::openStatusTaskTarget()
{
    // A single active task opens its own window. With none or several there is no one window to
    // choose, so the list is requested.
    if (m_tasks.activeCount() == 1) {
        showProgressWindowForTaskIdentifier(m_tasks.activeTotals().anyIdentifier());
        return;
    }
    Q_EMIT taskListRequested();
}

// Works in three passes: record each snapshot and note the windows and finishes, then refresh or
// close each noted window once, then apply the finishes. If 2 of a window's 3 tasks end in one
// batch, it is updated once, with both already counted.
void PLMProgressWindows::showTransferTaskProgress(const QList<PLMTransferTaskSnapshot> &tasks)
{
    QHash<PLMForegroundTransferWindowController *, QString> touchedWindows;
    QList<QPair<QString, QString>> finishes;
    QString title;

    for (const PLMTransferTaskSnapshot &task : tasks) {
        const PLMTransferStatus status = task.status; // one reading decides
        // Relies on the order of the enum: Done and every status numbered after it count as ended.
        const bool finished = status >= PLMTransferStatusDone;
        // A late running snapshot must not bring back a task that was cancelled or already folded
        // away. Ended snapshots pass, so that their finish is still applied.
        if (!finished && (m_center->isCancelled(task.identifier) || m_center->isFoldedAfterItsEnd(task.identifier))) {
            continue;
        }
        const QString type = PLMTransferTypeForOperation(task.operation);
        const QString description = QStringLiteral("%1 %2").arg(type, sourceName(task.sourceURL));
        PLMForegroundTransferWindowController *window = m_tasks.windowFor(task.identifier);

        m_center->taskWithIdentifier(task.identifier, type, description);
        // A running task keeps its reported figure, a done one counts as 1.0, and a failed or
        // cancelled one drops to 0.
        const double progress = !finished ? task.progress : (status == PLMTransferStatusDone ? 1.0 : 0.0);
        m_tasks.setTaskFigures(task.identifier, progress, task.completedBytes, task.totalBytes, task.startedAt);
        m_tasks.setActiveProgress(task.identifier, progress);
        if (!finished) {
            if (window) {
                // One entry per window: when several of its tasks are in the batch, the last one
                // handled supplies the text.
                touchedWindows.insert(window, description);
            }
            title = description;
            continue;
        }

        const QString outcome = QStringLiteral("%1 %2").arg(type, statusWord(status));
        if (window) {
            // Never passes the total, so a window with no known total stays at 0.
            if (window->completedItemCount() < window->totalItemCount()) {
                window->setCompletedItemCount(window->completedItemCount() + 1);
            }
            touchedWindows.insert(window, outcome);
        }
        const QString message = task.errorMessage.value_or(QString());
        // The task's own error message, when there is one, replaces the plain outcome such as
        // "failed".
        finishes.append({task.identifier, message.isEmpty() ? outcome : message});
        if (window) {
            // Unmapped before the second pass, where a window without mapped tasks is closed.
            m_tasks.unmapWindow(task.identifier);
        }
    }

    // The keys stay valid through the loop, since a released window is deleted later and not at
    // once.
    for (auto it = touchedWindows.cbegin(); it != touchedWindows.cend(); ++it) {
        if (m_tasks.windowHasTasks(it.key())) {
            updateForegroundTransferWindow(it.key(), QString(), it.value());
        } else {
            closeForegroundTransferWindowIfFinished(it.key());
        }
    }
    for (qsizetype i = 0; i < finishes.size(); ++i) {
        // Only the last finish is announced, so a batch of ten gives one announcement.
        const bool last = i == finishes.size() - 1;
        m_center->applyFinish(finishes.at(i).first, finishes.at(i).second,
                              last ? PLMStatusTaskCenter::Announce::Yes : PLMStatusTaskCenter::Announce::No);
    }
    // Without a finish the overall progress is recalculated here, under the description of the
    // last running task.
    if (finishes.isEmpty() && !tasks.isEmpty()) {
        m_center->recalculateProgress(title);
    }
}
