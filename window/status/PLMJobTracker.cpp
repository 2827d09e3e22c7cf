// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/status/PLMJobTracker.h"

#include "core/PLMFolderChangeNotice.h"
#include "platform/PLMDispatch.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowRules.h"
#include "window/progress/PLMForegroundTransferWindowController.h"
#include "window/progress/PLMProgressWindows.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QLineEdit>

PLMJobTracker::PLMJobTracker(PLMStatusTaskCenter &tasks, QWidget *window, QObject *parent)
    : QObject(parent), m_tasks(tasks), m_window(window)
{
}

PLMJobTracker::~PLMJobTracker()
{
    // A job still running when its window goes is cancelled and deleted:
    // its worker holds only a cancel check and a guarded way back, and no
    // event loop may be left to deliver the job's end.
    for (const QPointer<PLMJob> &job : std::as_const(m_jobs)) {
        if (job) {
            job->setQuestions(nullptr);
            job->cancel();
            if (job->parent() == nullptr) {
                delete job.data();
            }
        }
    }
}

void PLMJobTracker::setProgressWindows(PLMProgressWindows *progressWindows)
{
    m_progressWindows = progressWindows;
}

PLMJobTracker &PLMJobTracker::forWindow(PLMMainWindowController &window)
{
    if (auto *existing = window.findChild<PLMJobTracker *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    auto *tracker = new PLMJobTracker(*window.statusTaskCenter(), window.window(), &window);
    tracker->setProgressWindows(window.progressWindows());
    return *tracker;
}

PLMForegroundTransferWindowController *PLMJobTracker::startInProgressWindow(PLMJob *job, const QString &title,
                                                                            const QString &windowTitle,
                                                                            const QString &detail, const QString &type)
{
    PLMForegroundTransferWindowController *shown = nullptr;
    if (m_progressWindows) {
        shown = m_progressWindows->beginForegroundTransferWithTaskID(
            job->identifier(), type.isEmpty() ? job->type() : type, windowTitle, detail);
    }
    start(job, title);
    if (!shown) {
        return nullptr;
    }
    // What the status task cannot tell the window: the items, the current
    // one and the start, once the task has taken the report (connected after
    // the task's own handler, whose report is queued first).
    connect(job, &PLMJob::progressed, this, [this, identifier = job->identifier()](const PLMJobProgress &progress) {
        if (progress.itemLine.isEmpty() && !progress.startedAt.isValid()) {
            return;
        }
        PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this, identifier, progress] {
            PLMForegroundTransferWindowController *window
                = m_progressWindows ? m_progressWindows->foregroundTransferWindowForTask(identifier) : nullptr;
            if (window == nullptr || m_tasks.isCancelled(identifier)) {
                return;
            }
            window->setTotalItemCount(progress.totalItems);
            window->setCompletedItemCount(progress.items);
            window->updateProgress(progress.shownFraction(), progress.title, progress.currentName, progress.itemLine,
                                   progress.bytes, progress.totalBytes,
                                   progress.startedAt.isValid() ? std::optional(progress.startedAt) : std::nullopt);
        });
    });
    return shown;
}

void PLMJobTracker::startWithProgressWindow(PLMJob *job, const QString &title, const QString &windowTitle,
                                            const QString &detail, quint64 totalItems, const QString &type)
{
    if (PLMForegroundTransferWindowController *window = startInProgressWindow(job, title, windowTitle, detail, type)) {
        window->setTotalItemCount(totalItems);
    }
}

void PLMJobTracker::showProgressWindowItem(const QString &identifier, const PLMJobWindowItem &item)
{
    PLMForegroundTransferWindowController *window
        = m_progressWindows ? m_progressWindows->foregroundTransferWindowForTask(identifier) : nullptr;
    if (window == nullptr) {
        return;
    }
    window->setCompletedItemCount(item.completedItems);
    if (item.ended) {
        window->updateProgress(item.ended->fraction, item.detail, item.currentItem, item.ended->itemLine, 0, 0,
                               item.ended->startedAt);
    } else {
        m_progressWindows->updateForegroundTransferWindow(window, item.detail, item.currentItem);
    }
}

void PLMJobTracker::start(PLMJob *job, const QString &title, const QString &description)
{
    const QString identifier = job->identifier();
    m_jobs.removeAll(nullptr);
    m_jobs.append(job);
    job->setQuestions(this);
    // The task exists from now on, so that a cancel made before the first
    // report reaches the job.
    m_tasks.taskWithIdentifier(identifier, job->type(),
                               description.isEmpty() ? PLMConciseStatusText(title) : description);
    m_tasks.updateTask(identifier, 0.05, title);
    // The task list cancels the status task; the job hears it at the next
    // recalculation (at least once a second while tasks run).
    const QMetaObject::Connection watch
        = connect(&m_tasks, &PLMStatusTaskCenter::progressRecalculated, job, [this, job, identifier] {
              if (m_tasks.isCancelled(identifier)) {
                  job->cancel();
              }
          });
    // Pause stops the job's program and cancel ends it, as for any task
    // with a process. A job cancelled before its program started ends the
    // program itself when it adopts it.
    connect(job, &PLMJob::childProcessStarted, this,
            [this, job, identifier](const std::shared_ptr<PLMLongRunningProcess> &process) {
                if (m_tasks.isCancelled(identifier)) {
                    job->cancel();
                } else {
                    m_tasks.taskWithIdentifier(identifier, job->type(), job->description()).process = process;
                }
            });
    connect(job, &PLMJob::progressed, this, [this, identifier](const PLMJobProgress &progress) {
        m_tasks.updateTask(identifier, progress.shownFraction(), progress.bytes, progress.totalBytes, progress.title);
    });
    connect(job, &PLMJob::finished, this,
            [this, identifier, watch](const PLMOptionalError &, const QString &title, bool cancelled) {
                disconnect(watch);
                if (!cancelled) {
                    m_tasks.updateTask(identifier, 1.0, title);
                }
                // Applied now rather than queued, so that what the job's
                // starter shows next is the last word. A job cancelled
                // without one leaves the status line to the cancel.
                m_tasks.applyFinish(identifier, title,
                                    cancelled && title.isEmpty() ? PLMStatusTaskCenter::Announce::No
                                                                 : PLMStatusTaskCenter::Announce::Yes);
            });
    connect(job, &PLMJob::changedFoldersSettled, this, &PLMJobTracker::announceChangedFolders);
    job->start();
}

void PLMJobTracker::follow(PLMJob *job)
{
    m_jobs.removeAll(nullptr);
    m_jobs.append(job);
    job->setQuestions(this);
    // Not tied to the tracker: a job kept by others ends after its window
    // went, and its folders are still posted.
    connect(job, &PLMJob::changedFoldersSettled, &PLMJobTracker::announceChangedFolders);
    job->start();
}

void PLMJobTracker::announceChangedFolders(const QList<QUrl> &folders)
{
    PLMNotifyChangedFolders(folders);
}

qsizetype PLMJobTracker::runningJobCount() const
{
    return std::count_if(m_jobs.cbegin(), m_jobs.cend(),
                         [](const QPointer<PLMJob> &job) { return job && !job->isFinished(); });
}

void PLMJobTracker::ask(const PLMJobQuestion &question, std::function<void(const PLMJobAnswer &)> answer)
{
    if (!m_window) {
        answer({});
        return;
    }
    QMessageBox *alert = PLMAlert(question.text, question.detail, m_window);
    QPointer<QLineEdit> field;
    switch (question.kind) {
    case PLMJobQuestionKind::Overwrite:
        PLMConfigureAlertButtons(alert, {QStringLiteral("Replace"), QStringLiteral("Cancel")});
        break;
    case PLMJobQuestionKind::Password:
        field = new QLineEdit;
        field->setEchoMode(QLineEdit::Password);
        PLMSetAlertAccessoryView(alert, field);
        PLMConfigureAlertButtons(alert, {QStringLiteral("OK"), QStringLiteral("Cancel")});
        break;
    case PLMJobQuestionKind::Consent:
        PLMConfigureAlertButtons(alert, {QStringLiteral("Continue"), QStringLiteral("Cancel")});
        break;
    case PLMJobQuestionKind::ReplaceOrSkip:
        PLMConfigureAlertButtons(alert, {QStringLiteral("Replace All"), QStringLiteral("Skip")});
        break;
    }
    PLMBeginAlertSheet(alert, m_window, [answer = std::move(answer), field](PLMAlertAnswer response) {
        PLMJobAnswer given;
        given.accepted = response == PLMAlertAnswer::FirstButton;
        if (given.accepted && field) {
            given.text = field->text();
        }
        answer(given);
    });
}
