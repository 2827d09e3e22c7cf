// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"

#include <QList>
#include <QObject>
#include <QPointer>

class PLMMainWindowController;
class PLMStatusTaskCenter;
class QWidget;

// Shows a window's jobs: each one becomes a status task (and so a row of the
// task manager) that follows its progress, a cancel of that task cancels the
// job, and the job's end finishes the task with the job's last word (a job
// cancelled without one leaves the status line to the cancel). Its questions
// are asked as sheets on the window. When the window goes, its jobs are
// cancelled. One per main window; main thread only.
class PLMJobTracker final : public QObject, public PLMJobQuestions
{
    Q_OBJECT

public:
    PLMJobTracker(PLMStatusTaskCenter &tasks, QWidget *window, QObject *parent = nullptr);
    ~PLMJobTracker() override;

    // The tracker of `window`, made on first use.
    static PLMJobTracker &forWindow(PLMMainWindowController &window);

    // Shows `job` from now on, with `title` until its first report, and
    // starts it. Connect to the job's end after this call to have the last
    // word on the status line.
    void start(PLMJob *job, const QString &title);
    // Follows and starts `job`, which shows no task of its own: its carriers
    // show its work (a copy job hands it to the engine's tasks and to the
    // jobs started here). Its questions are asked here and it is cancelled
    // when the window goes.
    void follow(PLMJob *job);

    qsizetype runningJobCount() const;

    void ask(const PLMJobQuestion &question, std::function<void(const PLMJobAnswer &)> answer) override;

private:
    PLMStatusTaskCenter &m_tasks;
    QPointer<QWidget> m_window;
    QList<QPointer<PLMJob>> m_jobs;
};
