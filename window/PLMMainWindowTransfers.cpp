// SPDX-License-Identifier: GPL-3.0-or-later
// Local copies and moves through the shared transfer engine, the window's
// follow-up of the engine's tasks, the failure alert with Retry, and the
// window's one way of showing an error.
#include "core/PLMErrors.h"
#include "core/ui/PLMAlert.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/PLMLocationIdentity.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMPrivilegedFileOps.h"
#include "providers/PLMTrashProvider.h"
#include "transfer/PLMLocalTransferChecks.h"
#include "transfer/PLMTransferEngine.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMForegroundTransferWindowController.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMTransferUpdateCoalescer.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// Counted from the failed update to the alert. Other failures in that time add no alert of their
// own.
constexpr std::chrono::milliseconds kFailureAlertDelay{250};
// How long a pending alert waits before it looks again whether another sheet is still open.
constexpr std::chrono::milliseconds kSheetRecheckDelay{350};
// Counted from the answer to the alert, so the retry does not start while its sheet is being
// closed.
constexpr std::chrono::milliseconds kRetryDelay{350};

// Work that stats the sources may hang on a dead mount: each request gets a
// serial queue of its own, never the GUI thread.
PLMDispatchQueueRef transferPreparationQueue()
{
    return PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.window-transfers"));
}

// The result is joined to the operation's type, as in "Move failed".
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

// Lower case, because the word stands inside the alert's sentence: "Could not move notes.txt".
QString alertVerb(PLMTransferOperation operation)
{
    switch (operation) {
    case PLMTransferOperationMove:
        return QStringLiteral("move");
    case PLMTransferOperationDelete:
        return QStringLiteral("delete");
    case PLMTransferOperationCopy:
        break;
    }
    return QStringLiteral("copy");
}

// Besides labelling tasks, this gives the last part of a move's destination path, so
// "/data/music/" must yield "music" and not an empty name.
QString sourceName(const QUrl &source)
{
    const QString name = source.adjusted(QUrl::StripTrailingSlash).fileName();
    return name.isEmpty() ? source.toString(QUrl::PreferLocalFile) : name;
}

// Cleaning gives one spelling per path, so "/data/a/" and "/data/a" compare equal. A URL that is
// not local gives an empty string.
QString standardFilePath(const QUrl &url)
{
    return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
}

// The file history comes with its own feature; until then nothing is
// recorded and Undo stays disabled.
void trackUndoableTransferTasks(const QList<PLMTransferEngine::TaskRef> &, int, const QString &)
{
}

} // namespace

// The word opens both the running description, "Move notes.txt", and the outcome, "Move done".
QString PLMMainWindowController::typeForTransferOperation(PLMTransferOperation operation)
{
    switch (operation) {
    case PLMTransferOperationMove:
        return QStringLiteral("Move");
    case PLMTransferOperationDelete:
        return QStringLiteral("Delete");
    case PLMTransferOperationCopy:
        break;
    }
    return QStringLiteral("Copy");
}

// Only a count of exactly 1 drops the plural: "Copying 1 item", "Moving 3 items", "Deleting 0
// items".
QString PLMMainWindowController::titleForTransferOperation(PLMTransferOperation operation, qsizetype count)
{
    QString verb = QStringLiteral("Copying");
    if (operation == PLMTransferOperationMove) {
        verb = QStringLiteral("Moving");
    } else if (operation == PLMTransferOperationDelete) {
        verb = QStringLiteral("Deleting");
    }
    return QStringLiteral("%1 %2 item%3").arg(verb).arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

// Returns before anything is queued in the engine. The sources are prepared and enqueued on a
// worker queue, and the resulting tasks come back to didQueueLocalTransferTasks. An empty list
// ends here without a signal.
void PLMMainWindowController::enqueueLocalTransferURLs(const QList<QUrl> &urls, const QUrl &directory, bool moveSources,
                                                       bool allowOverwrite)
{
    if (urls.isEmpty()) {
        return;
    }
    const PLMTransferOperation operation = moveSources ? PLMTransferOperationMove : PLMTransferOperationCopy;
    // Wrapped by m_lifetime because it captures this and runs only after the worker has finished,
    // when the window may have closed.
    auto queued = m_lifetime.guard([this, operation](const QList<PLMTransferEngine::TaskRef> &tasks) {
        didQueueLocalTransferTasks(tasks, operation);
    });
    transferPreparationQueue()->async([urls, directory, operation, allowOverwrite, queued = std::move(queued)] {
        // Normalizing can leave no sources at all; then nothing is enqueued and the window is not
        // told.
        const QList<QUrl> sources = PLMNormalizeLocalTransferSources(urls);
        if (sources.isEmpty()) {
            return;
        }
        // Destinations that exist before the transfer stay out of the
        // history record: undoing must never remove what was there.
        QSet<QString> existing;
        if (!allowOverwrite) {
            for (const QUrl &source : sources) {
                // A move keeps the item's name in the new folder, while the destination of a copy
                // is chosen by a helper. Each kind therefore has to be looked up under its own
                // destination.
                const QUrl destination = operation == PLMTransferOperationMove
                    ? QUrl::fromLocalFile(PLMPreflightPath(directory) + u'/' + sourceName(source))
                    : PLMPreferredLocalCopyDestinationURL(source, directory);
                if (PLMPreflightURLExists(destination)) {
                    existing.insert(standardFilePath(destination));
                }
            }
        }
        const auto overwrite = allowOverwrite ? PLMTransferOverwrite::On : PLMTransferOverwrite::Off;
        PLMTransferEngine &engine = PLMTransferEngine::sharedEngine();
        const QList<PLMTransferEngine::TaskRef> tasks = operation == PLMTransferOperationMove
            ? engine.enqueueMoveURLs(sources, directory, overwrite)
            : engine.enqueueCopyURLs(sources, directory, overwrite);
        if (!allowOverwrite) {
            QList<PLMTransferEngine::TaskRef> undoable;
            for (const PLMTransferEngine::TaskRef &task : tasks) {
                if (!existing.contains(standardFilePath(task->destinationURL()))) {
                    undoable.append(task);
                }
            }
            trackUndoableTransferTasks(undoable, operation == PLMTransferOperationMove ? 1 : 0,
                                       operation == PLMTransferOperationMove ? QStringLiteral("Move")
                                                                             : QStringLiteral("Copy"));
        }
        // Sent back instead of called here, because the callback opens windows and emits a signal,
        // which must not happen on the worker queue.
        PLMDispatch::async([queued, tasks]() mutable { queued(tasks); });
    });
}

// The progress window is set up before the signal, so a listener finds the running tasks mapped
// already. The identifiers include tasks that have ended in the meantime.
void PLMMainWindowController::didQueueLocalTransferTasks(const QList<PLMTransferEngine::TaskRef> &tasks,
                                                         PLMTransferOperation operation)
{
    trackForegroundTransferTasks(tasks, operation);
    QStringList identifiers;
    for (const PLMTransferEngine::TaskRef &task : tasks) {
        identifiers.append(task->identifier());
    }
    Q_EMIT localTransferTasksQueued(identifiers);
}

// Updates are collected in m_transferUpdates, not handled one by one, since the engine can report
// far more often than the window needs to redraw. One without an identifier cannot be matched to a
// status task and is dropped.
void PLMMainWindowController::transferUpdated(const PLMTransferTaskSnapshot &task)
{
    if (task.identifier.isEmpty()) {
        return;
    }
    m_transferUpdates->add(task);
}

// Works in two steps. The loop brings every task's state up to date and sorts finished ones into
// lists; afterwards the windows, the status row, the trash records and the panes are each handled
// once for the whole batch.
void PLMMainWindowController::followTransferTasks(const QList<PLMTransferTaskSnapshot> &tasks)
{
    // One batch: every task's state first, then each touched window, the
    // status row, the finishes and the panes once.
    QHash<PLMForegroundTransferWindowController *, QString> touchedWindows;
    QList<QPair<QString, QString>> finishes;
    QList<QUrl> created;
    QList<QUrl> removedSources;
    QList<QUrl> leftTrash;
    QString title;
    bool reload = false;

    for (const PLMTransferTaskSnapshot &task : tasks) {
        const PLMTransferStatus status = task.status; // one reading decides
        // Depends on the enumeration order: every final status must compare at or above
        // PLMTransferStatusDone.
        const bool finished = status >= PLMTransferStatusDone;
        // Progress still under way when the user cancelled is skipped, or it would bring the task
        // back. The final update is let through.
        if (!finished && m_statusTaskCenter->isCancelled(task.identifier)) {
            continue;
        }
        const QString type = typeForTransferOperation(task.operation);
        const QString description = QStringLiteral("%1 %2").arg(type, sourceName(task.sourceURL));
        PLMForegroundTransferWindowController *window = m_statusTasks->windowFor(task.identifier);

        m_statusTaskCenter->taskWithIdentifier(task.identifier, type, description);
        // A failed or cancelled task shows 0, not the share it had reached, and only a successful
        // one shows 1.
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
            // Capped, so the window cannot claim more finished items than it was opened for.
            if (window->completedItemCount() < window->totalItemCount()) {
                window->setCompletedItemCount(window->completedItemCount() + 1);
            }
            touchedWindows.insert(window, outcome);
        }
        const QString message = task.errorMessage.value_or(QString());
        finishes.append({task.identifier, message.isEmpty() ? outcome : message});
        if (window) {
            // Has to follow the entry in touchedWindows, since the window can no longer be found
            // through this task afterwards.
            m_statusTasks->unmapWindow(task.identifier);
        }
        // Only successful tasks fill the lists. A finished move out of the trash enters all three:
        // its destination is created, its source has left the trash, and its source is removed. A
        // copy removes nothing, and a delete creates nothing.
        const bool done = status == PLMTransferStatusDone;
        if (done && task.operation != PLMTransferOperationDelete && !task.destinationURL.isEmpty()) {
            created.append(task.destinationURL);
        }
        if (done && task.operation == PLMTransferOperationMove
            && PLMTrashProvider::URLLooksInsideTrash(task.sourceURL)) {
            leftTrash.append(task.sourceURL);
        }
        if (done && task.operation != PLMTransferOperationCopy) {
            removedSources.append(task.sourceURL);
        }
        if (status == PLMTransferStatusFailed) {
            scheduleTransferFailureAlertForTask(task);
        }
        // Failed and cancelled tasks ask for a reload too, because they may have left part of
        // their work in a folder.
        reload = true;
    }

    // Runs after all tasks are handled. A window that loses its last task in this batch is closed
    // at once, without being redrawn first.
    for (auto it = touchedWindows.cbegin(); it != touchedWindows.cend(); ++it) {
        if (m_statusTasks->windowHasTasks(it.key())) {
            updateForegroundTransferWindow(it.key(), QString(), it.value());
        } else {
            closeForegroundTransferWindowIfFinished(it.key());
        }
    }
    for (qsizetype i = 0; i < finishes.size(); ++i) {
        // Only the final entry may announce, so a batch of many small files gives one message and
        // not one for each file.
        const bool last = i == finishes.size() - 1;
        m_statusTaskCenter->applyFinish(finishes.at(i).first, finishes.at(i).second,
                                        last ? PLMStatusTaskCenter::Announce::Yes : PLMStatusTaskCenter::Announce::No);
    }
    // Pure progress: the status row is recalculated here because no applyFinish ran. The title is
    // the last running task's.
    if (finishes.isEmpty() && !tasks.isEmpty()) {
        m_statusTaskCenter->recalculateProgress(title);
    }
    if (!leftTrash.isEmpty()) {
        // Reads and removes the items' restore records.
        transferPreparationQueue()->async([leftTrash] { PLMTrashProvider::forgetTrashedURLs(leftTrash); });
    }
    // A batch with progress only stops here; listing the folders again on every progress step
    // would be costly and show little.
    if (!reload) {
        return;
    }
    // Appended, not assigned: several batches can arrive before the throttled reload runs, and
    // that single reload has to cover them all.
    m_transferRemovedSources.append(removedSources);
    m_transferCreatedURLs.append(created);
    // The last schedule always runs, so the final state is always listed.
    m_transferReloadThrottle->schedule([this] { reloadPanesAfterTransfers(); });
}

// Uses up the URLs gathered since the last reload. Exchanging them for empty lists means that
// transfers finishing from now on are kept for the next reload and none is handled twice.
void PLMMainWindowController::reloadPanesAfterTransfers()
{
    const QList<QUrl> removed = std::exchange(m_transferRemovedSources, {});
    const QList<QUrl> created = std::exchange(m_transferCreatedURLs, {});
    for (PLMFilePaneViewController *pane : {m_leftPane, m_rightPane}) {
        if (!pane) {
            continue;
        }
        if (!removed.isEmpty()) {
            // Must come before reload(), since it prepares the selection that the reload will
            // restore.
            pane->restoreSelectionNearRemovedURLsAfterNextReload(removed);
        }
        pane->reload();
    }
    // Comes after both panes were asked to reload, since the new items are not in the old
    // listings.
    flashCreatedURLsInVisiblePanes(created);
}

// Each pane gets only the items whose parent is the folder it shows: "/data/docs/a.txt" flashes in
// a pane on "/data/docs" but not in one on "/data". Panes without a local folder are skipped.
void PLMMainWindowController::flashCreatedURLsInVisiblePanes(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    for (PLMFilePaneViewController *pane : {m_leftPane, m_rightPane}) {
        if (!pane || !pane->currentURL().isLocalFile()) {
            continue;
        }
        // Both sides go through the same identity function, so two spellings of one folder can
        // still match.
        const QString folder = PLMHistoryIdentityForURL(pane->currentURL());
        QList<QUrl> shown;
        for (const QUrl &url : urls) {
            const QUrl parent = QUrl::fromLocalFile(QFileInfo(standardFilePath(url)).absolutePath());
            if (PLMHistoryIdentityForURL(parent) == folder) {
                shown.append(url);
            }
        }
        pane->flashURLs(shown);
    }
}

void PLMMainWindowController::scheduleTransferFailureAlertForTask(const PLMTransferTaskSnapshot &task)
{
    // One alert at a time: a batch with several failures shows one.
    if (task.identifier.isEmpty() || m_transferFailureAlertPending || !window()) {
        return;
    }
    // Stays set until the alert is answered or given up. Failures in between appear in the status
    // row only.
    m_transferFailureAlertPending = true;
    PLMDispatch::after(kFailureAlertDelay, PLMDispatch::mainQueue(), m_lifetime,
                       [this, task] { presentTransferFailureAlertForTask(task); });
}

// Runs after the delay and may put itself off again. Each way out either clears the pending flag
// or leaves it set for a call still to come.
void PLMMainWindowController::presentTransferFailureAlertForTask(const PLMTransferTaskSnapshot &task)
{
    if (!m_transferFailureAlertPending) {
        return;
    }
    if (!window() || !window()->isVisible()) {
        // Without clearing the flag here, no later failure in this window could show an alert.
        m_transferFailureAlertPending = false;
        return;
    }
    // Another sheet is open, so the check is repeated every 350 ms until it has closed. The
    // pending flag stays set and holds back further alerts meanwhile.
    if (PLMWindowHasOpenSheet(window())) {
        PLMDispatch::after(kSheetRecheckDelay, PLMDispatch::mainQueue(), m_lifetime,
                           [this, task] { presentTransferFailureAlertForTask(task); });
        return;
    }
    const QString name = task.sourceURL.adjusted(QUrl::StripTrailingSlash).fileName();
    // A source without a file name is called "item" here, unlike in the status texts, which show
    // its path.
    const QString message = QStringLiteral("Could not %1 %2")
                                .arg(alertVerb(task.operation), name.isEmpty() ? QStringLiteral("item") : name);
    QString informative = task.errorMessage.value_or(QString());
    if (informative.isEmpty()) {
        informative = QStringLiteral("The operation could not be completed.");
    }
    // Only copies and moves have a destination to continue into, so a failed delete goes without
    // this text.
    if (task.operation != PLMTransferOperationDelete) {
        informative += QStringLiteral("\n\nRetry safely continues into any partial destination and replaces "
                                      "same-name files.");
    }
    QMessageBox *alert = PLMAlert(message, informative);
    alert->setIcon(QMessageBox::Warning);
    // The order counts: the answer below treats the first button as Retry.
    PLMConfigureAlertButtons(alert, {QStringLiteral("Retry"), QStringLiteral("Dismiss")});
    // The answer can come long after this method returned, so the window is held weakly and
    // checked again.
    const QPointer<PLMMainWindowController> weak(this);
    PLMBeginAlertSheet(alert, window(), [weak, task](PLMAlertAnswer response) {
        if (!weak) {
            return;
        }
        // Cleared before the retry is scheduled, so that the retry can show an alert if it fails
        // as well.
        weak->m_transferFailureAlertPending = false;
        weak->commandWindow()->suppressOpenCommandsBriefly();
        if (response == PLMAlertAnswer::FirstButton) {
            PLMDispatch::after(kRetryDelay, PLMDispatch::mainQueue(), weak->m_lifetime,
                               [self = weak.data(), task] { self->retryFailedTransferTask(task); });
        }
    });
}

// Starts a new engine task for the same source; the failed one is not resumed. Whether the items
// still exist is checked on a worker queue, since that may hang on a dead mount, and the answers
// return through guarded callbacks.
void PLMMainWindowController::retryFailedTransferTask(const PLMTransferTaskSnapshot &task)
{
    if (task.sourceURL.isEmpty()) {
        return;
    }
    // Used by both branches when the item or its folder has disappeared since the failure.
    auto unavailable = m_lifetime.guard([this](const QString &message) { showError(PLMError(4, message)); });
    if (task.operation == PLMTransferOperationDelete) {
        auto queued = m_lifetime.guard([this](const QList<PLMTransferEngine::TaskRef> &tasks) {
            trackForegroundTransferTasks(tasks, PLMTransferOperationDelete);
        });
        transferPreparationQueue()->async(
            [source = task.sourceURL, queued = std::move(queued), unavailable = std::move(unavailable)]() mutable {
                // The item may be gone by now, perhaps because the failed attempt got that far or
                // another program removed it. The user is told instead of being shown a second
                // failure.
                if (!PLMPreflightURLExists(source)) {
                    PLMDispatch::async([unavailable]() mutable {
                        unavailable(QStringLiteral("The item is no longer available to delete."));
                    });
                    return;
                }
                const QList<PLMTransferEngine::TaskRef> tasks
                    = PLMTransferEngine::sharedEngine().enqueueDeleteURLs({source});
                trackUndoableTransferTasks(tasks, 2, QStringLiteral("Delete"));
                PLMDispatch::async([queued, tasks]() mutable { queued(tasks); });
            });
        return;
    }
    // The target folder is taken from the failed task's destination: "/data/docs/notes.txt" gives
    // "/data/docs". The item's name there is worked out again when the transfer is enqueued.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(standardFilePath(task.destinationURL)).absolutePath());
    const bool move = task.operation == PLMTransferOperationMove;
    auto again = m_lifetime.guard([this, source = task.sourceURL, folder, move](bool overwrite) {
        enqueueLocalTransferURLs({source}, folder, move, overwrite);
    });
    transferPreparationQueue()->async(
        [task, folder, again = std::move(again), unavailable = std::move(unavailable)]() mutable {
            // The empty destination is tested first, because the folder computed from it would
            // mean nothing.
            if (task.destinationURL.isEmpty() || !PLMPreflightURLExists(task.sourceURL)
                || !PLMPreflightURLIsDirectory(folder)) {
                PLMDispatch::async([unavailable]() mutable {
                    unavailable(QStringLiteral("The source item or destination folder is no longer available."));
                });
                return;
            }
            // A partial result of the failed attempt is continued into.
            const bool overwrite = task.overwriteExistingItems || PLMPreflightURLExists(task.destinationURL);
            // If the first attempt ran without overwriting but left "/data/docs/notes.txt" behind,
            // overwrite is now true, so the retry is not stopped by its own leftover. If nothing
            // was left, the original setting is kept.
            PLMDispatch::async([again, overwrite]() mutable { again(overwrite); });
        });
}

// Picks the alert by kind of error. The order of the tests decides: a cancelled URL request is
// caught first and gets a notice, while other cancellations end without an alert.
void PLMMainWindowController::showError(const PLMErrorValue &error)
{
    QMessageBox *alert = nullptr;
    if (error.is(PLMURLErrorDomain, PLMURLErrorCancelled)) {
        const QString text = error.localizedDescription();
        alert = PLMAlert(QStringLiteral("Operation cancelled"),
                         text.isEmpty() ? QStringLiteral("The operation was cancelled.") : text);
        alert->setIcon(QMessageBox::Information);
    } else if (PLMErrorIsCancellation(error)) {
        // Callers filter the user's own cancellations.
        return;
    } else if (PLMPrivilegedFileOps::isPermissionError(&error)) {
        alert = PLMAlert(QStringLiteral("Permission denied"), error.localizedDescription());
        alert->setIcon(QMessageBox::Warning);
    } else {
        // The description itself is the headline here, as no general title such as "Permission
        // denied" fits.
        alert = PLMAlert(error.localizedDescription(), QString());
        alert->setIcon(QMessageBox::Warning);
    }
    PLMConfigureAlertButtons(alert, {QStringLiteral("OK")});
    // The sheet may outlast the window's controller, so its callback must not hold a plain this.
    const QPointer<PLMMainWindowController> weak(this);
    PLMBeginAlertSheet(alert, window(), [weak](PLMAlertAnswer) {
        if (weak) {
            // The key that closed the sheet must not open the selection too.
            weak->commandWindow()->suppressOpenCommandsBriefly();
        }
    });
}
