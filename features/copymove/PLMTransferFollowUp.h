// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMBlock.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class PLMDeleteFeedback;
class PLMFileHistory;
class PLMPane;
class PLMTransferEngine;
class PLMTransferTask;
class PLMTransferUpdateCoalescer;
class PLMWindowJobs;
class QWidget;
enum class PLMCopyMoveOperation;
enum PLMTransferOperation : int;
enum class PLMTransferOverwrite;
struct PLMLocalTransferPlan;
struct PLMTransferFolderChange;
struct PLMTransferSkips;
struct PLMTransferTaskSnapshot;

// What the follow-up needs from its window: the panes, a place for sheets,
// and the status row with its progress windows (PLMCopyMoveFollowUpHost).
class PLMTransferFollowUpHost
{
public:
    virtual ~PLMTransferFollowUpHost() = default;
    // The panes the window shows (null entries are skipped).
    virtual QList<PLMPane *> transferPanes() const = 0;
    // The window that carries sheets; null or hidden when none can be shown.
    virtual QWidget *transferSheetWindow() const = 0;
    // A sheet of the follow-up closed (the key that closed it must not act
    // on the panes too).
    virtual void transferSheetDidClose() = 0;
    virtual void showTransferError(const PLMErrorValue &error) = 0;
    // A line for the status row while the sources are being checked.
    virtual void showTransferStatus(const QString &message) = 0;
    // Every batch of task states, for the status row and progress windows.
    virtual void showTransferTaskProgress(const QList<PLMTransferTaskSnapshot> &tasks) = 0;
    // Local transfers were queued: one progress window for the group.
    virtual void trackQueuedTransferTasks(const QList<std::shared_ptr<PLMTransferTask>> &tasks,
                                          PLMTransferOperation operation)
        = 0;
};

// A window's share of the transfer engine: checking and queueing local copies
// and moves (normalised and checked once, on a worker, then the question
// about existing items), following the engine's tasks (in batches, at most 30
// a second, each task once per batch with its latest state), the failure
// alert with Retry (and Skip and Skip All when an item could not be read), and the panes' reloads: an engine job's
// folders reach the panes that show them when it is queued and when it ends, and the panes list again through their own
// watcher rules. The tasks of each copy or move queued here are one PLMTransferTaskGroupJob of the window's, whose
// folder-change notice lists the panes at their end.
//
// Main thread only. Work that stats sources runs on a serial queue of its own
// per request, and its answer is dropped when the follow-up is gone. The check
// says so in the status row while it runs and ends with the time-out error
// (and Retry) when a dead mount keeps it from answering in 8 seconds.
class PLMTransferFollowUp : public QObject
{
    Q_OBJECT

public:
    PLMTransferFollowUp(PLMTransferFollowUpHost &host, PLMTransferEngine &engine, QObject *parent = nullptr);
    ~PLMTransferFollowUp() override;

    // Normalises `urls` on a worker, then queues them in the engine.
    void enqueueLocalTransferURLs(const QList<QUrl> &urls, const QUrl &directory, PLMCopyMoveOperation operation,
                                  PLMTransferOverwrite overwrite);

    // Normalises and checks the sources on a worker, then asks about existing
    // destinations, then queues what remains. When there is nothing to ask,
    // the worker that checked queues the tasks itself: the engine starts
    // without a trip through the main thread. `queued` (optional) runs on
    // the main thread once the tasks are queued.
    void checkAndEnqueueLocalTransfer(const QList<QUrl> &urls, const QUrl &folder, PLMCopyMoveOperation operation,
                                      std::function<void()> queued = {});

    // A paste's put into the local `folder`: a folder pasted into itself is
    // refused, the rest go under free names (PLMPlanLocalPaste) as engine
    // tasks with their progress, Cancel and failure alert. The plan reads
    // the disk under the listing's time limit. `queued` (optional) runs on
    // the main thread once the tasks are queued, or with the refusal.
    void enqueueLocalPaste(const QList<QUrl> &urls, const QUrl &folder, PLMCopyMoveOperation operation,
                           std::function<void(const PLMOptionalError &refusal)> queued = {});

    // With a count of 0 calls `completion` with true at once; otherwise asks
    // and answers true for "Continue".
    void confirmOverwriteCount(quint64 count, const QString &action, std::function<void(bool)> completion);
    // The check and the question of checkAndEnqueueLocalTransfer. `completion`
    // runs once, on the main thread: the sources to transfer (empty when
    // declined, dismissed or nothing remained) and whether existing items
    // may be replaced.
    using Confirmation = std::function<void(const QList<QUrl> &urls, bool allowOverwrite)>;
    void confirmLocalTransferOverwriteForURLs(const QList<QUrl> &urls, const QUrl &folder, const QString &action,
                                              PLMCopyMoveOperation operation, Confirmation completion);
    // The check run on the worker. Replaceable for tests.
    using Checker = std::function<PLMLocalTransferPlan(const QList<QUrl> &, const QUrl &, PLMCopyMoveOperation)>;
    void setCheckerForTesting(Checker checker);

    // The window's file history, told of the local transfers this follow-up
    // queues and of their tasks' ends; may stay unset.
    void setFileHistory(PLMFileHistory *history) { m_fileHistory = history; }
    // The window's delete sound, told of retried deletes and of every task's
    // end; may stay unset.
    void setDeleteFeedback(PLMDeleteFeedback *feedback) { m_deleteFeedback = feedback; }
    // The window's jobs, which follow the tasks of each copy or move queued
    // here as one job (PLMTransferTaskGroupJob); unset, those jobs run
    // unfollowed and post their folders themselves.
    void setJobs(PLMWindowJobs *jobs) { m_jobs = jobs; }
    // Makes `tasks` (queued with PLMTransferEndNotice::Caller) one job of
    // the window's, as this follow-up does for its own copies and moves: it
    // posts the folders they changed when the last one ends.
    void followTasks(const QList<std::shared_ptr<PLMTransferTask>> &tasks, PLMTransferOperation operation);
    // The same from a worker's answer, which may come after the window
    // went: the tasks are then a job all the same, cancelled with that
    // window, which posts what they changed once they have ended.
    static void followTasksOf(const QPointer<PLMTransferFollowUp> &followUp, PLMTransferEngine &engine,
                              const QList<std::shared_ptr<PLMTransferTask>> &tasks, PLMTransferOperation operation);

    // Queues the engine's delete of `urls` from a worker (queueing stats
    // them) as one job of the window's, with their progress window, Retry,
    // the delete sound and, when `undoable`, one "Delete" record of the file
    // history.
    void enqueueDeleteURLs(const QList<QUrl> &urls, bool undoable);

    // One update of the engine (as the engine delivers them).
    void transferUpdated(const PLMTransferTaskSnapshot &task);
    // Queues a failed task again (its own skips, or `skips`).
    void retryFailedTransferTask(const PLMTransferTaskSnapshot &task);
    void retryFailedTransferTask(const PLMTransferTaskSnapshot &task, const PLMTransferSkips &skips);
    bool isFailureAlertPending() const { return m_failureAlertPending; }

Q_SIGNALS:
    // Local transfers were queued in the engine (their identifiers).
    void localTransferTasksQueued(const QStringList &identifiers);

private:
    // The check of confirmLocalTransferOverwriteForURLs. `atOnce`, when
    // given, takes the checked sources on the worker when no question is
    // needed and returns what the main thread then runs.
    using AtOnce = std::function<PLMBlock(const QList<QUrl> &sources)>;
    // What a worker that needs to ask nothing uses to queue tasks for this
    // window: `enqueue` runs there unless the window has gone, and the
    // returned block tells the window of the tasks (progress, undo, then
    // `queued`).
    using Enqueue = std::function<QList<std::shared_ptr<PLMTransferTask>>()>;
    using WorkerQueue = std::function<PLMBlock(const Enqueue &enqueue)>;
    WorkerQueue queueFromWorker(PLMCopyMoveOperation operation, std::function<void()> queued);
    void checkLocalTransfer(const QList<QUrl> &urls, const QUrl &folder, const QString &action,
                            PLMCopyMoveOperation operation, Confirmation completion, AtOnce atOnce);
    // Tasks placing each source at exactly its destination; `existing`: the
    // destinations that stood before (an overwrite is never undone).
    void enqueueAtDestinations(const QList<QUrl> &sources, const QUrl &directory, const QList<QUrl> &destinations,
                               PLMCopyMoveOperation operation, PLMTransferOverwrite overwrite,
                               const PLMTransferSkips &skips, const QList<QUrl> &existing,
                               std::function<void()> queued);
    void enqueueCheckedLocalTransferURLs(const QList<QUrl> &sources, const QUrl &directory,
                                         PLMCopyMoveOperation operation, PLMTransferOverwrite overwrite,
                                         std::function<void()> queued);
    // Follows queued local tasks and registers them for undo (less those
    // whose destination was in `existing`).
    void didQueueLocalTransferTasks(const QList<std::shared_ptr<PLMTransferTask>> &tasks,
                                    PLMTransferOperation operation, const QList<QUrl> &existing = {});
    // Registers queued tasks for undo, less those whose destination existed
    // before (an overwrite is never undone by trashing older data).
    void trackUndoableTransferTasks(const QList<std::shared_ptr<PLMTransferTask>> &tasks,
                                    PLMTransferOperation operation, const QList<QUrl> &existing = {});
    // enqueueDeleteURLs; `refusal` (optional) runs on the worker first, and
    // a message from it queues nothing and is shown as the error.
    void queueDelete(const QList<QUrl> &urls, bool undoable, std::function<QString()> refusal);
    void showCheckFailure(const QList<QUrl> &urls, const QUrl &folder, const QString &action,
                          PLMCopyMoveOperation operation, const PLMErrorValue &error, Confirmation completion);
    void followTransferTasks(const QList<PLMTransferTaskSnapshot> &tasks);
    void foldersWillChange(const PLMTransferFolderChange &change);
    void foldersDidChange(const PLMTransferFolderChange &change);
    void flashCreatedURLsInVisiblePanes(const QList<QUrl> &urls);
    void scheduleFailureAlertForTask(const PLMTransferTaskSnapshot &task);
    void presentFailureAlertForTask(const PLMTransferTaskSnapshot &task);
    QList<PLMPane *> panes() const;

    PLMTransferFollowUpHost &m_host;
    PLMTransferEngine &m_engine;
    std::unique_ptr<PLMTransferUpdateCoalescer> m_updates;
    Checker m_checker;
    PLMFileHistory *m_fileHistory = nullptr;
    PLMDeleteFeedback *m_deleteFeedback = nullptr;
    PLMWindowJobs *m_jobs = nullptr;
    bool m_failureAlertPending = false;
    PLMLifetime m_lifetime; // last: guards blocks queued with `this`
};
