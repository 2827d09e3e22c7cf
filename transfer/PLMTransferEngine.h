// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"
#include "transfer/PLMTransferTaskSnapshot.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

class PLMTransferHistory;
class PLMTransferTask;
struct PLMTransferJob;

// Who lists a job's folders again once the job has ended: those who follow
// the engine, on foldersDidChange, or the caller, who follows the tasks as a
// job of its own and posts the folder-change notice at that job's end
// (foldersDidChange then only ends the hold on the folders).
enum class PLMTransferEndNotice { Engine, Caller };

// The folders whose contents one job changes. A job is the tasks one enqueue
// call made: a copy changes the destination folder, a move that and the
// source's folder, a delete the source's folder (and the Trash folder the
// item went to, known once it has gone).
struct PLMTransferFolderChange {
    quint64 job = 0;
    QList<QUrl> folders; // file URLs of cleaned paths, each once
    PLMTransferEndNotice endNotice = PLMTransferEndNotice::Engine;
};
Q_DECLARE_METATYPE(PLMTransferFolderChange)

enum class PLMTransferOverwrite {
    Off, // an existing destination item fails the task
    On,  // existing items are replaced (folders merged), never before the new one is complete
};

// What the engine needs from neighbours, with local defaults. Set before the
// first task runs; the functions are called on worker threads.
struct PLMTransferEngineConfiguration {
    // The history database; empty keeps none.
    QString databasePath;
    // Moves an item to the Trash and returns where it went. Default:
    // PLMTrashItemAtURL (the freedesktop.org Trash).
    std::function<PLMResult<QUrl>(const QUrl &)> trashItem;
    // Whether a path lies on a network file system (from the mount table).
    // Default: never. Network destinations get progress from the written
    // size and deletes there go item by item with retries, never to the Trash.
    std::function<bool(const QString &)> isOnNetworkVolume;
    // The setting "general.moveToTrash", read when a delete runs. Default: on.
    std::function<bool()> moveToTrash;
    // Tasks that run at once.
    int maximumConcurrentTasks = 2;

    // The defaults above with the history in the application support folder.
    static PLMTransferEngineConfiguration standard();
};

// The one queue through which local copies, moves and deletes run.
//
// Each source item becomes one PLMTransferTask. At most two tasks run at once
// on the engine's own worker threads, in the order they were queued. A task's
// life: running (total 0) → capture of the source → running with its total →
// progress (at most one publish per 0.15 s, plus a heartbeat each second) →
// done, failed or cancelled, always published last. Every publish queues the
// history row (written by the history's own thread) and emits taskDidUpdate on the main thread with a snapshot
// taken under the task's lock. The tasks one enqueue call makes form a job:
// foldersWillChange when it is queued, foldersDidChange after the last
// update of its last task.
//
// The end state comes from the work: a task whose work finished is done even
// if a cancel arrived meanwhile; a cancelled task's partial file is removed,
// completed items stay.
//
// Overwriting is never destructive before success: every file is written to
// a hidden ".plm-" sibling and renamed over its target only when complete (a
// file replacing a folder, or the reverse, is swapped in with RENAME_EXCHANGE
// and the old item removed afterwards).
//
// Lock order: the engine's lock, then a task's lock, then the history's
// queue lock (held only to queue a row, never over the disk).
//
// Public operations are safe from any thread and never wait on the file
// system beyond the cheap checks of the move enqueue (stat, realpath).
class PLMTransferEngine : public QObject
{
    Q_OBJECT

public:
    // The program's engine, made on first use with the standard
    // configuration; it lives until the process ends.
    static PLMTransferEngine &sharedEngine();

    // A separate engine (tests, the benchmark). The destructor cancels every
    // task and waits for the running ones to stop.
    explicit PLMTransferEngine(PLMTransferEngineConfiguration configuration);
    ~PLMTransferEngine();
    PLMTransferEngine(const PLMTransferEngine &) = delete;
    PLMTransferEngine &operator=(const PLMTransferEngine &) = delete;

    // Seams for tests. The defaults: the Trash (PLMTrashItemAtURL), the
    // mount table's network test and the setting "general.moveToTrash".
    void setTrashHandler(std::function<PLMResult<QUrl>(const QUrl &)> trashItem);
    void setNetworkVolumeTest(std::function<bool(const QString &)> isOnNetworkVolume);
    void setMoveToTrashSetting(std::function<bool()> moveToTrash);

    using TaskRef = std::shared_ptr<PLMTransferTask>;

    // One copy task per source, in order; the destination of each is
    // PLMPreferredLocalCopyDestinationURL (a numbered name in its own folder).
    // `skips`: items left out (a retry after an item could not be read).
    // `endNotice`: who lists the job's folders again at its end (every
    // enqueue below takes it too).
    QList<TaskRef> enqueueCopyURLs(const QList<QUrl> &urls, const QUrl &directory,
                                   PLMTransferOverwrite overwrite = PLMTransferOverwrite::Off,
                                   const PLMTransferSkips &skips = {},
                                   PLMTransferEndNotice endNotice = PLMTransferEndNotice::Engine);
    // One move task per source (destination: directory + name). When the move
    // safety check fails, every task is returned failed, published, not queued.
    // Items left out by `skips` stay in the source when the move copies (a
    // rename within one volume takes the whole item along).
    QList<TaskRef> enqueueMoveURLs(const QList<QUrl> &urls, const QUrl &directory,
                                   PLMTransferOverwrite overwrite = PLMTransferOverwrite::Off,
                                   const PLMTransferSkips &skips = {},
                                   PLMTransferEndNotice endNotice = PLMTransferEndNotice::Engine);
    // One copy or move task per source, each placed at exactly the
    // destination of the same index in `directory` (a paste's free names, a
    // retry's own destination). A move is checked as enqueueMoveURLs checks
    // it.
    QList<TaskRef> enqueueURLsAtDestinations(PLMTransferOperation operation, const QList<QUrl> &urls,
                                             const QUrl &directory, const QList<QUrl> &destinations,
                                             PLMTransferOverwrite overwrite = PLMTransferOverwrite::Off,
                                             const PLMTransferSkips &skips = {},
                                             PLMTransferEndNotice endNotice = PLMTransferEndNotice::Engine);
    // One delete task per URL; Trash or permanent is decided when it runs.
    QList<TaskRef> enqueueDeleteURLs(const QList<QUrl> &urls,
                                     PLMTransferEndNotice endNotice = PLMTransferEndNotice::Engine);

    // Cancels a queued task at once (published cancelled) or asks a running
    // one to stop at its next cancellation point. Unknown or empty
    // identifiers and finished tasks change nothing visible.
    void cancelTaskWithIdentifier(const QString &identifier);

    // Every task of this run, in creation order (the live tasks).
    QList<TaskRef> tasks() const;

    // Used by the routines that do a task's file work (worker thread).
    static PLMErrorValue cancelledError();
    PLMOptionalError taskCancelledError(const PLMTransferTask &task) const;
    void addCompletedBytes(quint64 bytes, PLMTransferTask &task, bool force);
    void updateProgress(PLMTransferTask &task, bool force);
    void updateObservedProgress(PLMTransferTask &task, bool force);
    void publishTaskUpdate(PLMTransferTask &task);
    bool isOnNetworkVolume(const QString &path) const;
    bool moveToTrashPreferred() const;
    PLMResult<QUrl> trashItem(const QUrl &url) const;

Q_SIGNALS:
    // Emitted on the main thread (the engine lives there), each task's in
    // the order of its changes.
    void taskDidUpdate(const PLMTransferTaskSnapshot &task);
    void foldersWillChange(const PLMTransferFolderChange &change);
    void foldersDidChange(const PLMTransferFolderChange &change);

private:
    TaskRef newTask(PLMTransferOperation operation, const QUrl &source, const QUrl &destination,
                    PLMTransferOverwrite overwrite, const PLMTransferSkips &skips = {});
    void enqueueTasks(const QList<TaskRef> &tasks);
    // Move tasks to the given destinations, queued when the move safety
    // check passes, else returned failed.
    QList<TaskRef> enqueueMoves(const QList<QUrl> &urls, const QUrl &directory, const QList<QUrl> &destinations,
                                PLMTransferOverwrite overwrite, const PLMTransferSkips &skips,
                                PLMTransferEndNotice endNotice);
    // Makes the tasks one job and announces the folders it will change.
    void beginJob(const QList<TaskRef> &tasks, PLMTransferEndNotice endNotice = PLMTransferEndNotice::Engine);
    // Under the task's lock, once per task: counts it finished and announces
    // the job's folders after its last task.
    void finishJobTaskLocked(PLMTransferTask &task, const PLMTransferTaskSnapshot &snapshot);
    void saveCreated(const QList<TaskRef> &tasks);
    void ensureWorkers();
    void workerLoop();
    void heartbeatLoop();
    void runTask(const TaskRef &task);
    void heartbeat(PLMTransferTask &task);
    // Under the task's lock: stamp, save, queue the notification.
    void publishLocked(PLMTransferTask &task);

    PLMTransferEngineConfiguration m_configuration;
    PLMTransferHistory &history();
    std::once_flag m_historyOpened;
    std::unique_ptr<PLMTransferHistory> m_history;

    mutable std::mutex m_mutex; // tasks, queue, running list, configuration
    std::condition_variable m_wake;
    QList<TaskRef> m_tasks;
    std::deque<TaskRef> m_queue;
    QList<TaskRef> m_running;
    std::vector<std::thread> m_workers;
    std::thread m_heartbeat;
    bool m_stopping = false;
    quint64 m_lastJob = 0;
};
