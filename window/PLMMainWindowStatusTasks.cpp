// SPDX-License-Identifier: GPL-3.0-or-later
// Status tasks: the registry's operations, the status row's progress and its
// refresh timer, and the foreground progress windows that follow tasks.
#include "platform/PLMDispatch.h"
#include "transfer/PLMTransferEngine.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowRules.h"
#include "window/PLMMainWindowWidgets.h"
#include "window/PLMProgressBarValue.h"
#include "window/PLMStatusTasks.h"
#include "window/transfers/PLMForegroundTransferWindowController.h"

#include <QTimer>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr std::chrono::seconds kStatusRefreshInterval{1};
constexpr int kStatusBarSteps = 1000;

} // namespace

PLMBackgroundTask &PLMMainWindowController::backgroundTaskWithIdentifier(const QString &identifier, const QString &type,
                                                                         const QString &description)
{
    return m_statusTasks->taskWithIdentifier(identifier, type, description);
}

void PLMMainWindowController::updateStatusTask(const QString &identifier, double progress, const QString &title)
{
    updateStatusTask(identifier, progress, 0, 0, title);
}

void PLMMainWindowController::updateStatusTask(const QString &identifier, double progress, quint64 completedBytes,
                                               quint64 totalBytes, const QString &title)
{
    // Always queued, also on the main thread, so that one worker's reports
    // and its finish apply in the order they were made.
    PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime,
                       [this, identifier, progress, completedBytes, totalBytes, title] {
                           applyStatusTaskUpdate(identifier, progress, completedBytes, totalBytes, title);
                       });
}

void PLMMainWindowController::applyStatusTaskUpdate(const QString &identifier, double progress, quint64 completedBytes,
                                                    quint64 totalBytes, const QString &title)
{
    // A report queued before a cancel but applied after it changes nothing.
    if (backgroundTaskIsCancelled(identifier)) {
        return;
    }
    const QString concise = PLMConciseStatusText(title);
    backgroundTaskWithIdentifier(identifier, PLMStatusTaskTypeFromIdentifier(identifier), concise);
    m_statusTasks->setTaskFigures(identifier, progress, completedBytes, totalBytes, std::nullopt);
    m_statusTasks->setActiveProgress(identifier, progress);
    if (PLMForegroundTransferWindowController *window = m_statusTasks->windowFor(identifier)) {
        updateForegroundTransferWindow(window, concise, QString());
    }
    recalculateStatusProgressWithTitle(title);
}

void PLMMainWindowController::finishStatusTask(const QString &identifier, const QString &title)
{
    PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime,
                       [this, identifier, title] { applyFinishStatusTask(identifier, title, Announce::Yes); });
}

void PLMMainWindowController::applyFinishStatusTask(const QString &identifier, const QString &title, Announce announce)
{
    PLMForegroundTransferWindowController *window = m_statusTasks->windowFor(identifier);
    m_statusTasks->unmapWindow(identifier);
    m_statusTasks->removeTask(identifier);
    m_statusTasks->clearCancelMark(identifier);
    if (window) {
        if (m_statusTasks->windowHasTasks(window)) {
            updateForegroundTransferWindow(window, QString(), PLMConciseStatusText(title));
        } else {
            window->updateProgress(1.0, PLMConciseStatusText(title));
            window->close();
            releaseForegroundWindowIfUnused(window);
        }
    }
    if (announce == Announce::No) {
        return;
    }
    recalculateStatusProgressWithTitle(title);
    const qsizetype remaining = m_statusTasks->activeCount();
    if (remaining == 0) {
        setStatusMessage(title, Flash::Yes);
    } else {
        setStatusMessage(QStringLiteral("%1  ·  %2 task%3")
                             .arg(title)
                             .arg(remaining)
                             .arg(remaining == 1 ? QString() : QStringLiteral("s")),
                         Flash::Yes);
    }
}

bool PLMMainWindowController::backgroundTaskIsCancelled(const QString &identifier) const
{
    return m_statusTasks->isCancelled(identifier);
}

void PLMMainWindowController::cancelBackgroundTaskIdentifier(const QString &identifier, bool closeProgressWindow)
{
    PLMBackgroundTask *record = m_statusTasks->task(identifier);
    if (!record) {
        return;
    }
    record->cancelled = true;
    m_statusTasks->markCancelled(identifier);
    if (record->cancelConnectionTransfer) {
        record->cancelConnectionTransfer();
    }
    if (record->process && record->process->state() == QProcess::Running) {
        record->process->terminate();
    }
    // The engine writes its history row when it cancels: off the main thread.
    PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([identifier] {
        PLMTransferEngine::sharedEngine().cancelTaskWithIdentifier(identifier);
    });
    m_statusTasks->removeTask(identifier);
    if (closeProgressWindow) {
        if (PLMForegroundTransferWindowController *window = m_statusTasks->windowFor(identifier)) {
            m_statusTasks->unmapWindow(identifier);
            if (!m_statusTasks->windowHasTasks(window)) {
                window->close();
                releaseForegroundWindowIfUnused(window);
            }
        }
    }
    const QString cancelled = QStringLiteral("Task cancelled");
    setStatusMessage(cancelled, Flash::Yes);
    recalculateStatusProgressWithTitle(cancelled);
}

void PLMMainWindowController::toggleBackgroundTaskPause(const QString &identifier)
{
    PLMBackgroundTask *record = m_statusTasks->task(identifier);
    if (!record || !record->process) {
        return;
    }
    const qint64 pid = record->process->processId();
    // An exited process's number may belong to another process by now.
    if (pid <= 0 || record->process->state() != QProcess::Running) {
        return;
    }
    ::kill(pid_t(pid), record->paused ? SIGCONT : SIGSTOP);
    record->paused = !record->paused;
}

void PLMMainWindowController::recalculateStatusProgressWithTitle(const QString &title)
{
    const PLMStatusTaskTotals &active = m_statusTasks->activeTotals();
    const qsizetype count = active.count();
    const PLMStatusProgressPresentation shown = PLMStatusProgressPresentationFor(active);
    if (m_statusProgress) {
        m_statusProgress->setVisible(shown.visible);
        if (shown.indeterminate) {
            PLMSetProgressBarValue(m_statusProgress, 0, 0, std::nullopt);
        } else {
            m_statusProgressLastFraction = shown.visible ? shown.barFraction : m_statusProgressLastFraction;
            PLMSetProgressBarValue(m_statusProgress, 0, kStatusBarSteps,
                                   int(std::lround(m_statusProgressLastFraction * kStatusBarSteps)));
        }
    }
    if (m_statusPercentLabel) {
        m_statusPercentLabel->setVisible(shown.visible);
        m_statusPercentLabel->setFullText(shown.percentText);
    }
    if (m_statusTransferInfoLabel) {
        m_statusTransferInfoLabel->setVisible(shown.visible);
        m_statusTransferInfoLabel->setFullText(shown.transferText);
    }
    updateStatusProgressRefreshTimerForActiveTaskCount(count);
    if (count == 0) {
        return;
    }
    if (count == 1) {
        QString text = title;
        if (text.isEmpty()) {
            const PLMBackgroundTask *record = m_statusTasks->task(active.anyIdentifier());
            text = record ? record->taskDescription : QString();
        }
        setStatusMessage(text.isEmpty() ? QStringLiteral("Task in progress") : text, Flash::No);
    } else {
        setStatusMessage(QStringLiteral("%1 tasks in progress").arg(count), Flash::No);
    }
}

void PLMMainWindowController::updateStatusProgressRefreshTimerForActiveTaskCount(qsizetype count)
{
    if (count == 0) {
        if (m_statusProgressRefreshTimer) {
            // Possibly from inside the timer's own tick.
            m_statusProgressRefreshTimer->stop();
            m_statusProgressRefreshTimer->deleteLater();
            m_statusProgressRefreshTimer = nullptr;
        }
        return;
    }
    if (m_statusProgressRefreshTimer) {
        return;
    }
    // Keeps the estimate and the rate moving between reports.
    m_statusProgressRefreshTimer = new QTimer(this);
    m_statusProgressRefreshTimer->setInterval(kStatusRefreshInterval);
    connect(m_statusProgressRefreshTimer, &QTimer::timeout, this, [this] {
        // With no active task the recalculation stops the timer too.
        recalculateStatusProgressWithTitle();
    });
    m_statusProgressRefreshTimer->start();
}

bool PLMMainWindowController::isStatusProgressRefreshTimerActive() const
{
    return m_statusProgressRefreshTimer && m_statusProgressRefreshTimer->isActive();
}

QList<const PLMBackgroundTask *> PLMMainWindowController::sortedBackgroundTasks() const
{
    return m_statusTasks->sortedTasks();
}

bool PLMMainWindowController::isStatusProgressVisible() const
{
    return m_statusProgress && !m_statusProgress->isHidden();
}

bool PLMMainWindowController::isStatusProgressIndeterminate() const
{
    return m_statusProgress && m_statusProgress->maximum() == 0;
}

double PLMMainWindowController::statusProgressFraction() const
{
    return m_statusProgress && m_statusProgress->maximum() > 0 ? double(m_statusProgress->value()) / kStatusBarSteps
                                                               : 0.0;
}

QString PLMMainWindowController::statusPercentText() const
{
    return m_statusPercentLabel ? m_statusPercentLabel->fullText() : QString();
}

QString PLMMainWindowController::statusTransferText() const
{
    return m_statusTransferInfoLabel ? m_statusTransferInfoLabel->fullText() : QString();
}

// Foreground windows.

PLMForegroundTransferWindowController *PLMMainWindowController::makeForegroundTransferWindow(const QString &title,
                                                                                             const QString &detail)
{
    auto *window = new PLMForegroundTransferWindowController(title, detail, this);
    configureRunInBackgroundForWindow(window);
    m_utilityWindows.append(window);
    connect(window, &PLMForegroundTransferWindowController::windowDidClose, this,
            [this, weak = QPointer(window)] { releaseForegroundWindowIfUnused(weak); });
    window->showWindow();
    window->center();
    return window;
}

void PLMMainWindowController::releaseForegroundWindowIfUnused(PLMForegroundTransferWindowController *window)
{
    // A window closed by the user keeps its tasks until they end, so that
    // asking for a task's window shows the same one again.
    if (!window || m_statusTasks->windowHasTasks(window) || window->isOpen()) {
        return;
    }
    m_utilityWindows.removeOne(window);
    window->deleteLater();
}

PLMForegroundTransferWindowController *
PLMMainWindowController::beginForegroundTransferWithTaskID(const QString &identifier, const QString &type,
                                                           const QString &title, const QString &detail)
{
    const QString shownTitle = title.isEmpty() ? QStringLiteral("File Operation") : title;
    const QString shownDetail = detail.isEmpty() ? shownTitle : detail;
    backgroundTaskWithIdentifier(identifier, type, shownDetail);
    m_statusTasks->setActiveProgress(identifier, 0);
    PLMForegroundTransferWindowController *window = makeForegroundTransferWindow(shownTitle, shownDetail);
    m_statusTasks->mapWindow(identifier, window);
    window->updateProgress(0, shownDetail, QString(), 0, 0, std::nullopt);
    recalculateStatusProgressWithTitle(shownDetail);
    return window;
}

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
    const QString title = PLMTransferTitleForOperation(operation, tasks.size());
    const QString type = PLMTransferTypeForOperation(operation);
    PLMForegroundTransferWindowController *window = makeForegroundTransferWindow(title, QStringLiteral("Preparing..."));
    window->setTotalItemCount(quint64(tasks.size()));
    window->setCompletedItemCount(quint64(tasks.size() - running.size()));
    for (const PLMTransferEngine::TaskRef &task : std::as_const(running)) {
        backgroundTaskWithIdentifier(task->identifier(), type, title);
        m_statusTasks->setActiveProgress(task->identifier(), 0);
        m_statusTasks->mapWindow(task->identifier(), window);
    }
    window->updateProgress(0, title, QString(), 0, 0, std::nullopt);
    recalculateStatusProgressWithTitle(title);
    return window;
}

void PLMMainWindowController::attachConnectionTransfer(std::function<void()> cancelTransfer, const QString &identifier)
{
    if (!cancelTransfer || identifier.isEmpty()) {
        return;
    }
    if (PLMBackgroundTask *record = m_statusTasks->task(identifier)) {
        record->cancelConnectionTransfer = std::move(cancelTransfer);
    }
}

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
    const QString itemText = total == 0
        ? QString()
        : QStringLiteral("Items done: %1 of %2").arg(std::min(window->completedItemCount(), total)).arg(total);
    window->updateProgress(totals->averageProgress(), detail.isEmpty() ? window->title() : detail, currentItem,
                           itemText, totals->completedBytes(), totals->totalBytes(), totals->earliestStart());
}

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
        const QList<QString> identifiers = totals ? totals->identifiers() : QList<QString>();
        for (const QString &identifier : identifiers) {
            weakSelf->cancelBackgroundTaskIdentifier(identifier, false);
        }
        weakSelf->detachForegroundTransferWindow(weakWindow);
    };
}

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
    if (m_statusTasks->activeCount() == 1) {
        showProgressWindowForTaskIdentifier(m_statusTasks->activeTotals().anyIdentifier());
        return;
    }
    // The list of every task comes with the Background Task Manager.
    notAvailableYet(QStringLiteral("The Background Task Manager"));
}
