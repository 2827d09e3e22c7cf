// SPDX-License-Identifier: GPL-3.0-or-later
// What the transfer follow-up asks of the window: its panes, its sheets, and
// the engine tasks' states in the status row and the progress windows.
#include "pane/PLMFilePaneViewController.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"
#include "window/transfers/PLMForegroundTransferWindowController.h"

#include <QHash>

namespace {

// Without a default label the compiler can warn when a status is added and not handled. Queued
// leaves the switch and shares the final return.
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
    case PLMTransferStatusQueued:
        break;
    }
    return QStringLiteral("queued");
}

// The trailing slash goes first, because a URL ending in one has no file name: "/data/docs/" gives
// "docs". The root has no name even then, so its whole path is shown.
QString sourceName(const QUrl &source)
{
    const QString name = source.adjusted(QUrl::StripTrailingSlash).fileName();
    return name.isEmpty() ? source.toString(QUrl::PreferLocalFile) : name;
}

} // namespace

// Left pane first. A null pane is passed on as it is, so callers have to check each entry.
QList<PLMFilePaneViewController *> PLMMainWindowController::transferPanes() const
{
    return {m_leftPane, m_rightPane};
}

QWidget *PLMMainWindowController::transferSheetWindow() const
{
    return window();
}

// The key press that closed the sheet could otherwise reach the window and open the selection.
void PLMMainWindowController::transferSheetDidClose()
{
    commandWindow()->suppressOpenCommandsBriefly();
}

void PLMMainWindowController::showTransferError(const PLMErrorValue &error)
{
    showError(error);
}

void PLMMainWindowController::trackQueuedTransferTasks(const QList<PLMTransferEngine::TaskRef> &tasks,
                                                       PLMTransferOperation operation)
{
    trackForegroundTransferTasks(tasks, operation);
}

// Each window is keyed once, so ten updates for one window lead to a single redraw with the text
// recorded last.
void PLMMainWindowController::showTransferTaskProgress(const QList<PLMTransferTaskSnapshot> &tasks)
{
    // One batch: every task's state first, then each touched window, the
    // status row and the finishes once.
    QHash<PLMForegroundTransferWindowController *, QString> touchedWindows;
    QList<QPair<QString, QString>> finishes;
    QString title;

    for (const PLMTransferTaskSnapshot &task : tasks) {
        const PLMTransferStatus status = task.status; // one reading decides
        // Relies on the order of the enumeration: done, failed and cancelled must not sort before
        // PLMTransferStatusDone, while queued and running must.
        const bool finished = status >= PLMTransferStatusDone;
        // A late progress report must not revive a task the user has cancelled. Its final report
        // still passes, so that the task can be ended.
        if (!finished && m_statusTaskCenter->isCancelled(task.identifier)) {
            continue;
        }
        const QString type = PLMTransferTypeForOperation(task.operation);
        const QString description = QStringLiteral("%1 %2").arg(type, sourceName(task.sourceURL));
        PLMForegroundTransferWindowController *window = m_statusTasks->windowFor(task.identifier);

        m_statusTaskCenter->taskWithIdentifier(task.identifier, type, description);
        // Only success counts as full; a failed or cancelled task goes back to 0.
        const double progress = !finished ? task.progress : (status == PLMTransferStatusDone ? 1.0 : 0.0);
        m_statusTasks->setTaskFigures(task.identifier, progress, task.completedBytes, task.totalBytes, task.startedAt);
        m_statusTasks->setActiveProgress(task.identifier, progress);
        if (!finished) {
            if (window) {
                touchedWindows.insert(window, description);
            }
            title = description;
            continue;
        }

        const QString outcome = QStringLiteral("%1 %2").arg(type, statusWord(status));
        if (window) {
            // The count never exceeds the total: at 5 of 5, a further finish leaves it at 5.
            if (window->completedItemCount() < window->totalItemCount()) {
                window->setCompletedItemCount(window->completedItemCount() + 1);
            }
            touchedWindows.insert(window, outcome);
        }
        const QString message = task.errorMessage.value_or(QString());
        // An error message from the engine takes precedence over the plain outcome, such as "Copy
        // done".
        finishes.append({task.identifier, message.isEmpty() ? outcome : message});
        // Unmapped only after the window is noted in touchedWindows. The loop below can then tell
        // from windowHasTasks whether this was its last task.
        if (window) {
            m_statusTasks->unmapWindow(task.identifier);
        }
    }

    for (auto it = touchedWindows.cbegin(); it != touchedWindows.cend(); ++it) {
        if (m_statusTasks->windowHasTasks(it.key())) {
            updateForegroundTransferWindow(it.key(), QString(), it.value());
        } else {
            closeForegroundTransferWindowIfFinished(it.key());
        }
    }
    for (qsizetype i = 0; i < finishes.size(); ++i) {
        // Only the last finish of a batch announces itself: three finishes pass No, No, Yes.
        const bool last = i == finishes.size() - 1;
        m_statusTaskCenter->applyFinish(finishes.at(i).first, finishes.at(i).second,
                                        last ? PLMStatusTaskCenter::Announce::Yes : PLMStatusTaskCenter::Announce::No);
    }
    // Reached when nothing ended in this batch. The title is that of the last unfinished task
    // handled, or empty if all were skipped as cancelled.
    if (finishes.isEmpty() && !tasks.isEmpty()) {
        m_statusTaskCenter->recalculateProgress(title);
    }
}
