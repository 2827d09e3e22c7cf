// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/history/PLMFileHistory.h"

#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "jobs/history/PLMFileHistoryJob.h"
#include "platform/PLMLocalPath.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"

#include <QScopeGuard>
#include <QSet>

namespace {

// Runs on the history's queue because each identity needs a file system call. It rebuilds the
// source list and one list for the places reached, with one entry per URL, as isComplete()
// demands: a copy of three items gets three source and three destination identities.
void fillIdentities(PLMUndoableFileOperation &operation)
{
    // The source of a trash delete or rename has no identity: that place is
    // empty now.
    const bool sourceLeft
        = operation.kind == PLMFileOperationKind::Trash || operation.kind == PLMFileOperationKind::Rename;
    operation.sourceIdentities.clear();
    for (const QUrl &url : std::as_const(operation.sourceURLs)) {
        // The empty string holds the place, so index i still means the same item in both lists.
        // The run in the other direction fills it in later.
        operation.sourceIdentities.append(sourceLeft ? QString() : PLMFileHistoryIdentityForURL(url));
    }
    // A trash record keeps its reached places in the trashed lists, and the other kinds use the
    // destination lists.
    QStringList &identities
        = operation.kind == PLMFileOperationKind::Trash ? operation.trashedIdentities : operation.destinationIdentities;
    const QList<QUrl> &places
        = operation.kind == PLMFileOperationKind::Trash ? operation.trashedURLs : operation.destinationURLs;
    identities.clear();
    for (const QUrl &url : places) {
        identities.append(PLMFileHistoryIdentityForURL(url));
    }
}

QString capitalised(const QString &word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

} // namespace

// The queue is serial, so identities are read in the order the records were sealed, and the pushes
// follow in that order.
PLMFileHistory::PLMFileHistory(Host host)
    : m_host(std::move(host)), m_queue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.file-history")))
{
}

PLMFileHistory::~PLMFileHistory() = default;

// All tasks share one record, which is sealed when as many have finished as were counted here.
void PLMFileHistory::trackUndoableTransferTasks(const QList<PLMTransferEngine::TaskRef> &tasks,
                                                PLMFileOperationKind kind, const QString &title)
{
    if (tasks.isEmpty()) {
        return;
    }
    PLMFileOperationRef operation = PLMMakeFileOperation(kind, title);
    QList<PLMTransferTaskSnapshot> finished;
    for (const PLMTransferEngine::TaskRef &task : tasks) {
        // A task without an identifier could not be matched to its report, so it is not counted;
        // otherwise the record would wait for it forever.
        if (!task || task->identifier().isEmpty()) {
            continue;
        }
        // The task is entered before its snapshot is taken, so an end in between is seen by the
        // snapshot, the report or both. The second of two finds the entry gone and does nothing.
        m_pending.insert(task->identifier(), operation);
        ++operation->expectedTaskCount;
        // A task may end before it is registered: its report came already.
        PLMTransferTaskSnapshot snapshot = task->snapshot();
        if (snapshot.isFinished()) {
            finished.append(snapshot);
        }
    }
    // Finished tasks are handled after the whole list is counted. Handled inside the loop, the
    // first of three would meet 1 of 1 and seal the record too early.
    for (const PLMTransferTaskSnapshot &snapshot : std::as_const(finished)) {
        updatePendingUndoRecordForTransferTask(snapshot);
    }
}

void PLMFileHistory::updatePendingUndoRecordForTransferTask(const PLMTransferTaskSnapshot &task)
{
    if (task.identifier.isEmpty() || !task.isFinished()) {
        return;
    }
    // take() removes the entry, so each task counts once however often its end is reported.
    const PLMFileOperationRef operation = m_pending.take(task.identifier);
    if (!operation) {
        return;
    }
    // Failed and cancelled tasks count as finished but add no pair. Of three tasks with one
    // failure, the record is sealed with two items.
    ++operation->finishedTaskCount;
    if (task.status == PLMTransferStatusDone && !task.sourceURL.isEmpty()) {
        if (operation->kind == PLMFileOperationKind::Trash) {
            // Without a place in the Trash there is nothing to restore from, so the item stays out
            // of the record.
            if (!task.trashedURL.isEmpty()) {
                operation->sourceURLs.append(task.sourceURL);
                operation->trashedURLs.append(task.trashedURL);
            }
        } else if (!task.destinationURL.isEmpty()) {
            operation->sourceURLs.append(task.sourceURL);
            operation->destinationURLs.append(task.destinationURL);
        }
    }
    if (operation->finishedTaskCount >= operation->expectedTaskCount) {
        seal(operation);
    }
}

void PLMFileHistory::registerCompletedLocalPasteSources(const QList<QUrl> &sources, const QList<QUrl> &destinations,
                                                        bool cut, const QList<QUrl> &existedBefore)
{
    // Sources and destinations are paired by index, so lists of unequal length are refused.
    if (sources.isEmpty() || sources.size() != destinations.size()) {
        return;
    }
    if (cut) {
        // The removal is announced for every source, also for those left out of the record below.
        PLMNotifyRemovedURLs(sources);
    }
    PLMFileOperationRef operation = PLMMakeFileOperation(cut ? PLMFileOperationKind::Move : PLMFileOperationKind::Copy,
                                                         cut ? QStringLiteral("Move") : QStringLiteral("Copy"));
    QSet<QByteArray> existed;
    for (const QUrl &url : existedBefore) {
        // Cleaned path bytes are compared instead of URLs, so different spellings that clean to
        // the same path match.
        existed.insert(PLMCleanLocalPathBytes(url));
    }
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (!existed.contains(PLMCleanLocalPathBytes(destinations[i]))) {
            operation->sourceURLs.append(sources[i]);
            operation->destinationURLs.append(destinations[i]);
        }
    }
    seal(operation);
}

void PLMFileHistory::registerCompletedLocalRenameFromURL(const QUrl &oldURL, const QUrl &newURL)
{
    // Identities come from lstat(), so a rename of anything but local files could not be verified
    // later.
    if (!oldURL.isLocalFile() || !newURL.isLocalFile()) {
        return;
    }
    PLMFileOperationRef operation = PLMMakeFileOperation(PLMFileOperationKind::Rename, QStringLiteral("Rename"));
    operation->sourceURLs = {oldURL};
    operation->destinationURLs = {newURL};
    seal(operation);
}

void PLMFileHistory::registerCompletedBatchRenameFromURLs(const QList<QUrl> &oldURLs, const QList<QUrl> &newURLs)
{
    if (oldURLs.isEmpty() || oldURLs.size() != newURLs.size()) {
        return;
    }
    PLMFileOperationRef operation = PLMMakeFileOperation(PLMFileOperationKind::Rename, QStringLiteral("Batch Rename"));
    for (qsizetype i = 0; i < oldURLs.size(); ++i) {
        // Names that did not change are left out. If one pair remains, performMove() treats it as
        // a single rename, not as a batch.
        if (PLMCleanLocalPathBytes(oldURLs[i]) == PLMCleanLocalPathBytes(newURLs[i])) {
            continue;
        }
        operation->sourceURLs.append(oldURLs[i]);
        operation->destinationURLs.append(newURLs[i]);
    }
    seal(operation);
}

// The record goes from the main thread to the queue for its identities and back to the main thread
// for the push. A record without items ends here, for example after a paste that replaced every
// destination.
void PLMFileHistory::seal(const PLMFileOperationRef &operation)
{
    if (operation->sourceURLs.isEmpty()) {
        return;
    }
    // The generation is the one at sealing time. If invalidate() raises it from 4 to 5 while the
    // identities are being read, the late record is dropped.
    auto push = m_lifetime.guard([this, generation = m_generation](const PLMFileOperationRef &sealed) {
        if (generation == m_generation) {
            pushCompletedFileOperation(sealed);
        }
    });
    m_queue->async([operation, push = std::move(push)]() mutable {
        fillIdentities(*operation);
        PLMDispatch::async([operation, push = std::move(push)]() mutable { push(operation); });
    });
}

// Takes the same two hops as seal(), so it lands behind the pushes queued before it. Records still
// waiting for their tasks are not covered.
void PLMFileHistory::whenRecorded(std::function<void()> done)
{
    auto back = m_lifetime.guard(std::move(done));
    m_queue->async([back = std::move(back)]() mutable { PLMDispatch::async(std::move(back)); });
}

void PLMFileHistory::pushCompletedFileOperation(const PLMFileOperationRef &operation)
{
    if (!operation || operation->sourceURLs.isEmpty()) {
        return;
    }
    m_undoStack.append(operation);
    // The oldest record goes first: the 101st push drops the first one.
    while (m_undoStack.size() > kUndoLimit) {
        m_undoStack.removeFirst();
    }
    // A new operation may have changed the places the undone records refer to, so they can no
    // longer be redone.
    m_redoStack.clear();
    notifyChanged();
}

void PLMFileHistory::notifyChanged() const
{
    if (m_host.changed) {
        m_host.changed();
    }
}

bool PLMFileHistory::fileUndoRedoAllowed() const
{
    // A host without an allowed callback permits undo and redo whenever no run is under way.
    return !m_running && (!m_host.allowed || m_host.allowed());
}

QString PLMFileHistory::undoTitle() const
{
    return canUndoFileOperation() ? m_undoStack.last()->title : QString();
}

QString PLMFileHistory::redoTitle() const
{
    return canRedoFileOperation() ? m_redoStack.last()->title : QString();
}

void PLMFileHistory::undo()
{
    // The state is checked again here, so a command that arrives late does nothing.
    if (canUndoFileOperation()) {
        run(true);
    }
}

void PLMFileHistory::redo()
{
    if (canRedoFileOperation()) {
        run(false);
    }
}

void PLMFileHistory::invalidate()
{
    m_undoStack.clear();
    m_redoStack.clear();
    // Later reports of these tasks find no record and are ignored.
    m_pending.clear();
    ++m_generation;
    notifyChanged();
}

// The caller must have checked that the chosen stack is not empty, since takeLast() requires an
// element.
void PLMFileHistory::run(bool undo)
{
    QList<PLMFileOperationRef> &from = undo ? m_undoStack : m_redoStack;
    const PLMFileOperationRef operation = from.takeLast();
    const QString word = undo ? QStringLiteral("undo") : QStringLiteral("redo");
    const QString title = operation->title.toLower();
    // Set before the notice, so that listeners asking canUndoFileOperation() already get false.
    m_running = true;
    notifyChanged();
    if (m_host.statusMessage) {
        m_host.statusMessage(QStringLiteral("%1ing %2...").arg(capitalised(word), title));
    }
    auto finish = m_lifetime.guard([this, operation, undo, word, title](const PLMOptionalError &error) {
        // Cleared before the host callbacks, so they see the history as idle. The scope guard
        // sends the change notice on each way out, after the stacks are settled.
        m_running = false;
        // However the run ended, the stacks differ from before it.
        const auto notify = qScopeGuard([this] { notifyChanged(); });
        if (!error) {
            // The record is read after the run, which may have changed it: undoing a trash delete
            // stores the places the items really went back to.
            if (m_host.refresh) {
                m_host.refresh(PLMFileHistoryRemovedURLs(*operation, undo), PLMFileHistoryRevealURL(*operation, undo));
            }
            (undo ? m_redoStack : m_undoStack).append(operation);
            if (m_host.statusMessage) {
                m_host.statusMessage(QStringLiteral("%1 %2 complete").arg(capitalised(word), title));
            }
            return;
        }
        // PLMFileHistoryFailure() sets this key when a rollback failed. The disk then no longer
        // matches what the records assume, so both stacks go.
        if (error->userInfo().value(QLatin1String(PLMFileHistoryInvalidatedKey)).toBool()) {
            m_undoStack.clear();
            m_redoStack.clear();
        } else {
            (undo ? m_undoStack : m_redoStack).append(operation);
        }
        // A cancel took the items done back: the record waits where it was.
        if (PLMErrorIsCancellation(error)) {
            if (m_host.statusMessage) {
                m_host.statusMessage(QStringLiteral("%1 %2 cancelled").arg(capitalised(word), title));
            }
            return;
        }
        if (m_host.showError) {
            m_host.showError(*error);
        }
        if (m_host.statusMessage) {
            m_host.statusMessage(QStringLiteral("%1 %2 failed").arg(capitalised(word), title));
        }
    });
    auto *job = new PLMFileHistoryJob(operation, undo);
    if (m_host.startJob) {
        m_host.startJob(job, job->runningTitle());
    } else {
        job->start();
    }
    // After the start, so that the history has the last word; the end comes
    // queued, never from within start().
    QObject::connect(job, &PLMJob::finished, job,
                     [job, finish = std::move(finish)](const PLMOptionalError &, const QString &, bool) mutable {
                         // The job reports a cancelled run without an error, so the real outcome
                         // is taken from runError().
                         finish(job->runError());
                     });
}
