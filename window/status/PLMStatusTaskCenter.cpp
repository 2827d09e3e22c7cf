// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/status/PLMStatusTaskCenter.h"

#include "jobs/PLMStatusTaskIdentifier.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMLongRunningProcess.h"
#include "transfer/PLMTransferEngine.h"
#include "window/PLMMainWindowRules.h"
#include "window/status/PLMStatusRow.h"
#include "window/status/PLMStatusTasks.h"

#include <QTimer>

#include <algorithm>
#include <utility>

#include <csignal>
#include <sys/types.h>

namespace {

// Carries progress reports from worker threads to the main thread and applies them to the task
// registry, the status row and, through signals, the progress windows. A report waits in a hash
// under a mutex until a call on the main queue drains it; a finish is queued too, and drains the
// waiting reports before it removes its task. The registry changes first, then the signal about a
// window goes out, then recalculateProgress() redraws the row and starts or stops the refresh
// timer. Folded finishes remove their tasks the same way but skip the finish message, and run one
// shared callback after the last of them.
constexpr std::chrono::seconds kStatusRefreshInterval{1};

} // namespace

// The registry is held by reference and must outlive this object. The row is a QPointer, so it may
// be null or be destroyed earlier; uses of it here check for that.
PLMStatusTaskCenter::PLMStatusTaskCenter(PLMStatusTaskRegistry &registry, PLMStatusRow *row, QObject *parent)
    : QObject(parent), m_registry(registry), m_row(row), m_lifetime(std::make_unique<PLMLifetime>())
{
}

// Defined here because the unique_ptr needs the complete PLMLifetime, which the header only
// forward-declares.
PLMStatusTaskCenter::~PLMStatusTaskCenter() = default;

PLMBackgroundTask &PLMStatusTaskCenter::taskWithIdentifier(const QString &identifier, const QString &type,
                                                           const QString &description)
{
    return m_registry.taskWithIdentifier(identifier, type, description);
}

void PLMStatusTaskCenter::updateTask(const QString &identifier, double progress, const QString &title)
{
    // Zero for both byte counts means "no byte figures": setTaskFigures then keeps the counts the
    // record already has.
    updateTask(identifier, progress, 0, 0, title);
}

void PLMStatusTaskCenter::updateTask(const QString &identifier, double progress, quint64 completedBytes,
                                     quint64 totalBytes, const QString &title)
{
    // Always queued, also on the main thread, so that one worker's reports
    // and its finish apply in the order they were made.
    {
        std::lock_guard lock(m_pendingMutex);
        // Replaces a waiting report of the same identifier and gives it a new order number, so the
        // task moves to the end of the batch. Three reports of one task before a drain leave only
        // the third.
        m_pending.insert(identifier, {progress, completedBytes, totalBytes, title, ++m_pendingOrder});
        // A drain is already queued and will pick this report up, so one call on the main queue
        // serves the whole batch.
        if (m_pendingScheduled) {
            return;
        }
        m_pendingScheduled = true;
    }
    PLMDispatch::async(PLMDispatch::mainQueue(), *m_lifetime, [this] { applyPendingReports(); });
}

void PLMStatusTaskCenter::applyPendingReports()
{
    QHash<QString, PendingReport> pending;
    {
        std::lock_guard lock(m_pendingMutex);
        // Swapping under the lock keeps it short and lets the reports be applied without it. A
        // slot of taskReported may then call updateTask; with this non-recursive mutex still held,
        // that would deadlock.
        pending.swap(m_pending);
        m_pendingScheduled = false;
    }
    // Normal after applyFinish has drained the reports itself: the call queued for them still
    // arrives and finds nothing.
    if (pending.isEmpty()) {
        return;
    }
    QList<QHash<QString, PendingReport>::const_iterator> ordered;
    ordered.reserve(pending.size());
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        ordered.append(it);
    }
    // QHash has no useful order, so the reports are sorted by arrival. The iterators stay valid
    // because `pending` is not modified after the swap.
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a->order < b->order; });
    QString title;
    bool changed = false;
    for (const auto &it : ordered) {
        if (applyUpdate(it.key(), it.value())) {
            changed = true;
            // Ends up as the title of the newest report that was applied; dropped reports do not
            // count.
            title = it->title;
        }
    }
    if (changed) {
        recalculateProgress(title);
    }
}

bool PLMStatusTaskCenter::applyUpdate(const QString &identifier, const PendingReport &report)
{
    // A report queued before a cancel but applied after it changes nothing,
    // nor one of a task folded after its end.
    if (isCancelled(identifier) || isFoldedAfterItsEnd(identifier)) {
        return false;
    }
    const QString concise = PLMConciseStatusText(report.title);
    // Creating a missing record clears its cancel mark, so the checks above must come first, or a
    // late report would bring a cancelled task back. The record must also exist before
    // setTaskFigures, which ignores unknown identifiers.
    taskWithIdentifier(identifier, PLMStatusTaskTypeFromIdentifier(identifier), concise);
    // No start time is passed, so the one set when the record was made stays and the timing runs
    // from there.
    m_registry.setTaskFigures(identifier, report.progress, report.completedBytes, report.totalBytes, std::nullopt);
    m_registry.setActiveProgress(identifier, report.progress);
    if (PLMForegroundTransferWindowController *window = m_registry.windowFor(identifier)) {
        Q_EMIT taskReported(window, concise);
    }
    return true;
}

void PLMStatusTaskCenter::finishTask(const QString &identifier, const QString &title)
{
    PLMDispatch::async(PLMDispatch::mainQueue(), *m_lifetime,
                       [this, identifier, title] { applyFinish(identifier, title, Announce::Yes); });
}

void PLMStatusTaskCenter::foldFinishes(const QStringList &identifiers, std::function<void()> afterLast)
{
    auto folded = std::make_shared<FoldedFinishes>();
    // Without a callback the tasks count as already ended, and applyUpdate drops their late
    // reports. With one they are still running and their reports apply.
    folded->ended = !afterLast;
    folded->afterLast = std::move(afterLast);
    for (const QString &identifier : identifiers) {
        // An identifier listed twice is counted once, since its finish takes the entry out of
        // m_folded only once.
        if (!m_folded.contains(identifier)) {
            ++folded->remaining;
        }
        m_folded.insert(identifier, folded);
    }
    if (folded->remaining == 0 && folded->afterLast) {
        // Moves the callback out before calling it, so it cannot run a second time and what it
        // captured is released afterwards.
        std::exchange(folded->afterLast, {})();
    }
}

bool PLMStatusTaskCenter::isFoldedAfterItsEnd(const QString &identifier) const
{
    const auto found = m_folded.constFind(identifier);
    return found != m_folded.cend() && (*found)->ended;
}

void PLMStatusTaskCenter::applyFinish(const QString &identifier, const QString &title, Announce announce)
{
    // Reports made before the finish land first, never after it.
    applyPendingReports();
    // Looked up before the mapping is removed; afterwards the registry could no longer tell which
    // window to notify.
    PLMForegroundTransferWindowController *window = m_registry.windowFor(identifier);
    m_registry.unmapWindow(identifier);
    m_registry.removeTask(identifier);
    // Ends the mark of a cancelled task once its worker has finished, so the set does not grow and
    // the identifier can be used again.
    m_registry.clearCancelMark(identifier);
    if (window) {
        Q_EMIT taskFinishedInWindow(window, title);
    }
    const std::shared_ptr<FoldedFinishes> folded = m_folded.take(identifier);
    std::function<void()> afterLast;
    if (folded && --folded->remaining == 0) {
        afterLast = std::exchange(folded->afterLast, {});
    }
    if (folded || announce == Announce::No) {
        // A folded finish redraws the progress without its title, so the line goes to the tasks
        // still active. Announce::No leaves even the redraw to the caller.
        if (folded && announce == Announce::Yes) {
            recalculateProgress();
        }
        // Runs after the recalculation, so a message set by the callback is not overwritten by
        // "tasks in progress".
        if (afterLast) {
            afterLast();
        }
        return;
    }
    // Must come before the messages below: with tasks left it writes its own message, which the
    // finish message then replaces.
    recalculateProgress(title);
    const qsizetype remaining = m_registry.activeCount();
    if (!m_row) {
        return;
    }
    if (remaining == 0) {
        m_row->setMessage(title, PLMStatusRow::Flash::Yes);
    } else {
        // With title "Copied" and two tasks left this shows "Copied  ·  2 tasks", with one left
        // "Copied  ·  1 task".
        m_row->setMessage(QStringLiteral("%1  ·  %2 task%3")
                              .arg(title)
                              .arg(remaining)
                              .arg(remaining == 1 ? QString() : QStringLiteral("s")),
                          PLMStatusRow::Flash::Yes);
    }
}

bool PLMStatusTaskCenter::isCancelled(const QString &identifier) const
{
    return m_registry.isCancelled(identifier);
}

void PLMStatusTaskCenter::cancelTask(const QString &identifier, ProgressWindow progressWindow)
{
    PLMBackgroundTask *record = m_registry.task(identifier);
    if (!record) {
        return;
    }
    record->cancelled = true;
    // Marked before anything is stopped, so a worker that wakes because its process or transfer
    // ended already sees the cancel.
    m_registry.markCancelled(identifier);
    if (record->cancelConnectionTransfer) {
        record->cancelConnectionTransfer();
    }
    if (record->process) {
        record->process->terminate();
    }
    // The engine writes its history row when it cancels: off the main thread.
    PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([identifier] {
        PLMTransferEngine::sharedEngine().cancelTaskWithIdentifier(identifier);
    });
    // `record` points into the registry and is dangling from here on. The window mapping survives
    // this call, so windowFor still works below.
    m_registry.removeTask(identifier);
    if (progressWindow == ProgressWindow::CloseIfEmpty) {
        if (PLMForegroundTransferWindowController *window = m_registry.windowFor(identifier)) {
            m_registry.unmapWindow(identifier);
            Q_EMIT taskCancelledInWindow(window);
        }
    }
    const QString cancelled = QStringLiteral("Task cancelled");
    if (m_row) {
        m_row->setMessage(cancelled, PLMStatusRow::Flash::Yes);
    }
    // With no task left this does not touch the message, and with one left it repeats "Task
    // cancelled"; with more, their count replaces it.
    recalculateProgress(cancelled);
}

void PLMStatusTaskCenter::togglePause(const QString &identifier)
{
    PLMBackgroundTask *record = m_registry.task(identifier);
    if (!record || !record->process) {
        return;
    }
    // The flag flips only when the signal was sent, so a failed attempt leaves it matching the
    // process and the next toggle tries the same again.
    const bool sent = record->paused ? record->process->resume() : record->process->pause();
    if (sent) {
        record->paused = !record->paused;
    }
}

void PLMStatusTaskCenter::recalculateProgress(const QString &title)
{
    const PLMStatusTaskTotals &active = m_registry.activeTotals();
    const qsizetype count = active.count();
    if (m_row) {
        m_row->showProgress(PLMStatusProgressPresentationFor(active));
    }
    updateRefreshTimer(count);
    // Emitted even without a row or active tasks, so that listeners also learn that the last task
    // is gone.
    Q_EMIT progressRecalculated();
    if (count == 0 || !m_row) {
        return;
    }
    if (count == 1) {
        QString text = title;
        // The timer tick passes no title; a single task then shows its own description.
        if (text.isEmpty()) {
            const PLMBackgroundTask *record = m_registry.task(active.anyIdentifier());
            text = record ? record->taskDescription : QString();
        }
        m_row->setMessage(text.isEmpty() ? QStringLiteral("Task in progress") : text, PLMStatusRow::Flash::No);
    } else {
        m_row->setMessage(QStringLiteral("%1 tasks in progress").arg(count), PLMStatusRow::Flash::No);
    }
}

void PLMStatusTaskCenter::updateRefreshTimer(qsizetype activeCount)
{
    if (activeCount == 0) {
        if (m_refreshTimer) {
            // Possibly from inside the timer's own tick.
            m_refreshTimer->stop();
            // Deleting the timer directly could destroy it while its timeout signal is still being
            // delivered.
            m_refreshTimer->deleteLater();
            m_refreshTimer = nullptr;
        }
        return;
    }
    if (m_refreshTimer) {
        return;
    }
    // Keeps the estimate and the rate moving between reports.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(kStatusRefreshInterval);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        // With no active task the recalculation stops the timer too.
        recalculateProgress();
    });
    m_refreshTimer->start();
}

QList<const PLMBackgroundTask *> PLMStatusTaskCenter::sortedTasks() const
{
    return m_registry.sortedTasks();
}

bool PLMStatusTaskCenter::isRefreshTimerActive() const
{
    return m_refreshTimer && m_refreshTimer->isActive();
}
