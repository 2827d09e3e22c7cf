// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class PLMForegroundTransferWindowController;
class PLMLifetime;
class PLMStatusRow;
class PLMStatusTaskRegistry;
class QTimer;
struct PLMBackgroundTask;

// The status tasks of one main window, its one progress channel. Workers make
// an identifier with PLMStatusTaskIdentifier, report progress any number of
// times from any thread, poll isCancelled between items and call finishTask
// once. Reports and finishes are applied on the main queue in call order; a
// report for a cancelled identifier is dropped. Reports that arrive faster
// than the main thread applies them are coalesced: only each task's latest
// waits, and a batch redraws the status row once. The status
// row shows the active tasks' progress (refreshed every second while any is
// active) and the messages of reports, finishes and cancels.
//
// The registry it works on is shared with the window's progress windows: a
// task whose progress window must follow is reported through the signals
// below, after the registry has changed. Main thread only, except
// isCancelled.
class PLMStatusTaskCenter final : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("window/progress/PLMForegroundTransferWindowController.h")

public:
    PLMStatusTaskCenter(PLMStatusTaskRegistry &registry, PLMStatusRow *row, QObject *parent = nullptr);
    ~PLMStatusTaskCenter() override;

    PLMBackgroundTask &taskWithIdentifier(const QString &identifier, const QString &type, const QString &description);
    void updateTask(const QString &identifier, double progress, const QString &title);
    void updateTask(const QString &identifier, double progress, quint64 completedBytes, quint64 totalBytes,
                    const QString &title);
    void finishTask(const QString &identifier, const QString &title);
    // Finishes at once (main thread); with Announce::No the status row is
    // left as it is, for a batch that announces once at its end.
    enum class Announce { No, Yes };
    void applyFinish(const QString &identifier, const QString &title, Announce announce);
    // Tasks that are a step of an operation announcing its own outcome (the
    // removal of moved originals): their progress shows while they run, but
    // their finishes leave the status line to that operation. `afterLast`
    // runs once every one of them has finished, at once for none; name only
    // tasks whose finish is still to come when a completion is given.
    void foldFinishes(const QStringList &identifiers, std::function<void()> afterLast = {});
    bool isCancelled(const QString &identifier) const;
    // Whether `identifier` was folded as a task that had ended already: a
    // report of it still on its way changes nothing, so that it cannot take
    // the line from its operation's outcome.
    bool isFoldedAfterItsEnd(const QString &identifier) const;
    // Marks, stops the task's process, remote transfer and engine task, and
    // drops it from the status row; its progress window closes when asked
    // and no other task is left in it.
    enum class ProgressWindow { Keep, CloseIfEmpty };
    void cancelTask(const QString &identifier, ProgressWindow window = ProgressWindow::CloseIfEmpty);
    // Stops (SIGSTOP) or continues (SIGCONT) the task's running process.
    void togglePause(const QString &identifier);
    // The status row's progress and message from the active tasks.
    void recalculateProgress(const QString &title = QString());
    QList<const PLMBackgroundTask *> sortedTasks() const;
    bool isRefreshTimerActive() const;

Q_SIGNALS:
    // A report was applied to a task shown in `window`.
    void taskReported(PLMForegroundTransferWindowController *window, const QString &title);
    // A task shown in `window` finished with `title`, or was cancelled.
    void taskFinishedInWindow(PLMForegroundTransferWindowController *window, const QString &title);
    void taskCancelledInWindow(PLMForegroundTransferWindowController *window);
    // The status row was recalculated: after every applied report, finish
    // and cancel, and once a second while tasks are active. Lists of the
    // tasks follow it instead of keeping timers of their own.
    void progressRecalculated();

private:
    struct PendingReport {
        double progress = 0;
        quint64 completedBytes = 0;
        quint64 totalBytes = 0;
        QString title;
        quint64 order = 0; // arrival, so the newest title shows last
    };

    // Applies one report; true when it changed the registry.
    bool applyUpdate(const QString &identifier, const PendingReport &report);
    // Applies every waiting report, then redraws once.
    void applyPendingReports();
    void updateRefreshTimer(qsizetype activeCount);

    // Filled by any thread, emptied on the main thread; held only to swap.
    std::mutex m_pendingMutex;
    QHash<QString, PendingReport> m_pending;
    quint64 m_pendingOrder = 0;
    bool m_pendingScheduled = false;

    struct FoldedFinishes {
        qsizetype remaining = 0;
        std::function<void()> afterLast;
        bool ended = false; // folded with nothing to wait for: tasks that ended
    };
    QHash<QString, std::shared_ptr<FoldedFinishes>> m_folded;

    PLMStatusTaskRegistry &m_registry;
    QPointer<PLMStatusRow> m_row;
    QPointer<QTimer> m_refreshTimer;
    std::unique_ptr<PLMLifetime> m_lifetime; // last: guards the queued reports
};
