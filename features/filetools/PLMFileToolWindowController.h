// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/filetools/PLMFileToolJobs.h"
#include "jobs/rename/PLMFileToolNames.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"
#include "ui/PLMWindowController.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <functional>
#include <type_traits>

class QLabel;
class QPushButton;
struct PLMJobProgress;

// The frame of the file tools' windows (rename, hashes, verification, join,
// split): a tool window in the system appearance, applied at creation and on
// every settings change. A window's work runs as a job (PLMJob), shown by
// whoever the window was given to show its jobs (the main window's tracker,
// with the job's progress, cancel and changed folders), else started by the
// window itself. A window has one job at a time: a new one cancels the one
// before, and so does every close (closeEvent); after either, nothing the
// older job delivers reaches the window. Small questions (a plan, a size)
// run as queries whose answers come only while the window is open.
//
// A window that changes files hands the URLs it made to its completion
// handler; the main window reloads its panes and flashes them. Main thread.
class PLMFileToolWindowController : public PLMWindowController
{
    Q_OBJECT

public:
    using Completion = std::function<void(const QList<QUrl> &urls)>;
    // Shows and starts a job; `title` is its status line's until its first
    // report.
    using JobRunner = std::function<void(PLMJob *job, const QString &title)>;

    // `minimumSize` empty: the window keeps `size` (not resizable).
    PLMFileToolWindowController(const QString &title, QSize size, QSize minimumSize, QObject *parent = nullptr);
    ~PLMFileToolWindowController() override;

    void setCompletionHandler(Completion handler) { m_completion = std::move(handler); }
    const Completion &completionHandler() const { return m_completion; }
    // A job the window started before it had a runner (work that starts as
    // the window is built) is handed to the runner while it runs.
    void setJobRunner(JobRunner runner);

    // The window's job until it ended, was replaced or the window closed.
    PLMJob *job() const { return m_job; }
    bool isClosed() const { return m_closed; }

    // What a settings change does: the system look on the window. Derived
    // windows add their tables and call it from their constructor's end.
    virtual void applyTheme();

Q_SIGNALS:
    // The window closed: its job was cancelled.
    void windowClosed();

protected:
    // The status line `label` says `text` in `color`, or in the quiet colour
    // of a hint when none is given.
    static void showStatus(QLabel *label, const QString &text, const QColor &color = {});
    // "`verb` NAME - N%": a job's report on the status line.
    static QString progressText(const QString &verb, const PLMJobProgress &progress);
    // Runs `job` (parentless) as the window's job, with its description as
    // the title: through the job runner, else started here. Connect its
    // signals to this window (as the receiver) before.
    void runJob(PLMJob *job);
    // The window's job stops at its next check; its end still comes.
    void cancelJob();
    // Runs `work` on the global queue (user-initiated) and hands its result
    // to `show` on the main thread while the window lives and is open.
    // `work` gets values, never `this`.
    template<typename Work, typename Show>
    void query(Work work, Show show)
    {
        using Result = std::invoke_result_t<Work>;
        auto shown = m_lifetime.guard([this, show = std::move(show)](Result result) mutable {
            if (!m_closed) {
                show(std::move(result));
            }
        });
        PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([work = std::move(work), shown]() mutable {
            PLMDispatch::async([shown, result = work()]() mutable { shown(std::move(result)); });
        });
    }

    // After a close has cancelled the job, before the window hides.
    virtual void windowWillClose() { }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The job no longer reaches the window, and is cancelled.
    void detachJob();

    QPointer<PLMJob> m_job;
    JobRunner m_jobRunner;
    // m_job was started here, with no runner to show it.
    bool m_jobStartedHere = false;
    Completion m_completion;
    bool m_closed = false;
    PLMNotificationObserver m_settingsObserver;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};

// The tables' and fields' font: the system's fixed font at 12 points.
QFont PLMFileToolMonospacedFont();
// Return and Enter press `button` while it is enabled; Escape presses
// `cancel` while it is enabled and otherwise closes the window. The
// window-wide keys of the file tools.
void PLMFileToolInstallButtonKeys(QWidget *window, QPushButton *button, QPushButton *cancel);
