// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowHost.h"
#include "jobs/PLMJob.h"
#include "platform/PLMLifetime.h"

#include <QList>
#include <QObject>
#include <QPointer>

class PLMForegroundTransferWindowController;
class PLMMainWindowController;
class PLMProgressWindows;
class PLMStatusTaskCenter;
class QWidget;

// Shows a window's jobs: each one becomes a status task (and so a row of the
// task manager) that follows its progress, with a progress window when asked,
// a cancel of that task (or of its window) cancels the job, and the job's end
// finishes the task with the job's last word (a job cancelled without one
// leaves the status line to the cancel). Its questions are asked as sheets on
// the window. When a job ends (done, failed or cancelled part way) the
// tracker posts the folders it changed as the folder-change notice, which
// every pane of every window hears. When the window goes, its jobs are
// cancelled. One per main window; main thread only.
class PLMJobTracker final : public QObject, public PLMJobQuestions, public PLMWindowJobs
{
    Q_OBJECT

public:
    PLMJobTracker(PLMStatusTaskCenter &tasks, QWidget *window, QObject *parent = nullptr);
    ~PLMJobTracker() override;

    // Where jobs started in a progress window show; none: they show in the
    // status row alone.
    void setProgressWindows(PLMProgressWindows *progressWindows);

    // The tracker of `window`, made on first use.
    static PLMJobTracker &forWindow(PLMMainWindowController &window);

    // Shows `job` from now on, with `title` until its first report, and
    // starts it; the task list describes it by `description`, else by the
    // title. Connect to the job's end after this call to have the last word
    // on the status line.
    void start(PLMJob *job, const QString &title, const QString &description = {}) override;
    // The same with a progress window of its own, titled `windowTitle` and
    // showing `detail` until the first report; `title` is the status line's.
    // Reports that carry an item line or a start also give the window their
    // counts, current item and start. `type`, when given, is the task's
    // type word in place of the job's. The window, or none without progress
    // windows.
    PLMForegroundTransferWindowController *startInProgressWindow(PLMJob *job, const QString &title,
                                                                 const QString &windowTitle, const QString &detail,
                                                                 const QString &type = {});
    void startWithProgressWindow(PLMJob *job, const QString &title, const QString &windowTitle, const QString &detail,
                                 quint64 totalItems, const QString &type = {}) override;
    void showProgressWindowItem(const QString &identifier, const PLMJobWindowItem &item) override;
    // Follows and starts `job`, which shows no task of its own: its carriers
    // show its work (a copy job hands it to the engine's tasks and to the
    // jobs started here). Its questions are asked here and it is cancelled
    // when the window goes; a job with a parent is not deleted then, and
    // its folders are posted when it ends.
    void follow(PLMJob *job) override;

    qsizetype runningJobCount() const override;

    // Posts the folder-change notice for `folders`, so that every pane of
    // every window showing one lists it again. Each job's end goes through
    // it; an operation too short to be a job calls it where it ends.
    static void announceChangedFolders(const QList<QUrl> &folders);

    void ask(const PLMJobQuestion &question, std::function<void(const PLMJobAnswer &)> answer) override;

private:
    PLMStatusTaskCenter &m_tasks;
    QPointer<PLMProgressWindows> m_progressWindows;
    QPointer<QWidget> m_window;
    QList<QPointer<PLMJob>> m_jobs;
    PLMLifetime m_lifetime; // last: guards the window updates queued after reports
};
