// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/history/PLMFileOperationRecord.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class PLMJob;
class PLMTransferTask;
struct PLMTransferTaskSnapshot;

// A window's file history: the undo and redo stacks of its completed local
// copies, moves, trash deletes and renames, and the records that wait for
// their engine tasks. Held in memory only; ends with the window.
//
// Records are made on the main thread; the identities they need are read on
// a serial queue of the history's own and the record is pushed back on the
// main thread, in the order the operations were registered. Undo and redo
// run as a job (PLMFileHistoryJob) with the record off both stacks; a second
// one does not start meanwhile, and a cancelled one puts its record back.
//
// Main thread only.
class PLMFileHistory
{
public:
    struct Host {
        // Whether the window may undo or redo now (focus, sheets, modality).
        std::function<bool()> allowed;
        std::function<void(const QString &)> statusMessage;
        std::function<void(const PLMErrorValue &)> showError;
        // A run succeeded: announce the places the items left, reload the
        // panes and reveal `reveal` (may be empty).
        std::function<void(const QList<QUrl> &removed, const QUrl &reveal)> refresh;
        // The stacks or the running state changed: what Undo and Redo offer
        // may have changed with them.
        std::function<void()> changed;
        // Shows and starts an undo or redo job (title until its first
        // report); unset, the job runs unshown.
        std::function<void(PLMJob *job, const QString &title)> startJob;
    };

    static constexpr qsizetype kUndoLimit = 100;

    explicit PLMFileHistory(Host host);
    ~PLMFileHistory();

    // Engine tasks just queued; the record is pushed when the last of them
    // has reached a final state.
    void trackUndoableTransferTasks(const QList<std::shared_ptr<PLMTransferTask>> &tasks, PLMFileOperationKind kind,
                                    const QString &title);
    // A task reached a final state (completed, failed or cancelled).
    void updatePendingUndoRecordForTransferTask(const PLMTransferTaskSnapshot &task);

    // Operations completed outside the engine, recorded at once. A pair
    // whose destination is in `existedBefore` (an item the operation
    // replaced or merged into) is left out: undo never trashes older data.
    void registerCompletedLocalPasteSources(const QList<QUrl> &sources, const QList<QUrl> &destinations, bool cut,
                                            const QList<QUrl> &existedBefore = {});
    void registerCompletedLocalRenameFromURL(const QUrl &oldURL, const QUrl &newURL);
    void registerCompletedBatchRenameFromURLs(const QList<QUrl> &oldURLs, const QList<QUrl> &newURLs);

    // A finished record with its identities taken.
    void pushCompletedFileOperation(const PLMFileOperationRef &operation);

    bool isRunning() const { return m_running; }
    bool fileUndoRedoAllowed() const;
    bool canUndoFileOperation() const { return fileUndoRedoAllowed() && !m_undoStack.isEmpty(); }
    bool canRedoFileOperation() const { return fileUndoRedoAllowed() && !m_redoStack.isEmpty(); }
    // The top records' titles; empty when that command is unavailable now.
    QString undoTitle() const;
    QString redoTitle() const;

    void undo();
    void redo();
    // Empties both stacks and the records waiting for tasks.
    void invalidate();

    const QList<PLMFileOperationRef> &undoStack() const { return m_undoStack; }
    const QList<PLMFileOperationRef> &redoStack() const { return m_redoStack; }

    // Runs `done` on the main thread once every record registered so far
    // has been pushed (tests).
    void whenRecorded(std::function<void()> done);

private:
    void run(bool undo);
    void notifyChanged() const;
    // Reads the identities on the history's queue, then pushes.
    void seal(const PLMFileOperationRef &operation);

    Host m_host;
    QList<PLMFileOperationRef> m_undoStack;
    QList<PLMFileOperationRef> m_redoStack;
    QHash<QString, PLMFileOperationRef> m_pending;
    bool m_running = false;
    quint64 m_generation = 0; // raised by invalidate(): late records are dropped
    PLMDispatchQueueRef m_queue;
    PLMLifetime m_lifetime; // last: guards blocks queued with `this`
};
