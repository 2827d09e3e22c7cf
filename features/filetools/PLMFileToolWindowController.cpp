// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/filetools/PLMFileToolWindowController.h"

#include "core/PLMSettingsStore.h"
#include "jobs/PLMJob.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "ui/PLMFeatureTheme.h"

#include <QColor>
#include <QEvent>
#include <QFontDatabase>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

// Ties one job at a time to a tool window and cuts that tie when the job ends, is replaced or the
// window closes. A job enters through runJob, which hands it to the runner or starts it directly;
// a runner set later takes over a job that was started here. detachJob is the shared way out for
// replacement, close and destruction. The free functions at the end supply the fixed-width font
// and the Return, Enter and Escape keys.
PLMFileToolWindowController::PLMFileToolWindowController(const QString &title, QSize size, QSize minimumSize,
                                                         QObject *parent)
    : PLMWindowController(new QWidget, parent)
{
    QWidget *w = window();
    w->setWindowTitle(title);
    w->resize(size);
    // QSize::isEmpty is true as soon as one side is zero or less, so a default QSize(), which is
    // -1 by -1, also fixes the size.
    if (minimumSize.isEmpty()) {
        w->setFixedSize(size);
    } else {
        w->setMinimumSize(minimumSize);
    }
    // applyTheme is virtual and is called at delivery, when a derived window's override is in
    // place. A call from this constructor would reach this class's version instead.
    m_settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        m_lifetime.guard([this](const PLMNotification &) { applyTheme(); }));
}

PLMFileToolWindowController::~PLMFileToolWindowController()
{
    m_lifetime.end();
    // A job still running stops at its next check.
    detachJob();
}

void PLMFileToolWindowController::showStatus(QLabel *label, const QString &text, const QColor &color)
{
    label->setText(text);
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
        label->setForegroundRole(QPalette::WindowText);
    } else {
        // The default palette drops a colour set by an earlier call, so an error's red does not
        // linger under a later hint.
        label->setPalette(QPalette());
        label->setForegroundRole(QPalette::PlaceholderText);
    }
}

QString PLMFileToolWindowController::progressText(const QString &verb, const PLMJobProgress &progress)
{
    // In one substitution: a "%1" in a name stays as it is.
    return QStringLiteral("%1 %2 - %3%")
        .arg(verb, progress.currentName, QString::number(progress.fraction * 100, 'f', 0));
}

void PLMFileToolWindowController::applyTheme()
{
    PLMApplySystemWindowAppearance(window());
}

void PLMFileToolWindowController::setJobRunner(JobRunner runner)
{
    m_jobRunner = std::move(runner);
    // Its reports and end come through the event loop, which has not run
    // since the start when the opener sets the runner: the runner sees the
    // whole job. The runner's start() of a started job does nothing.
    if (m_jobRunner && m_jobStartedHere && m_job && !m_job->isFinished()) {
        // Cleared before the handover, so that setting another runner later does not hand over the
        // same job twice.
        m_jobStartedHere = false;
        m_jobRunner(m_job, m_job->description());
    }
}

void PLMFileToolWindowController::runJob(PLMJob *job)
{
    // The old job goes first: detachJob works on m_job, so after the assignment below it would
    // cancel the new job.
    detachJob();
    m_job = job;
    m_jobStartedHere = !m_jobRunner;
    // Forgotten at its end, so that a close does not cancel what ended.
    connect(job, &PLMJob::finished, this, [this, job] {
        // The comparison keeps the end of an older job from clearing the pointer to a newer one.
        if (m_job == job) {
            m_job = nullptr;
        }
    });
    if (m_jobRunner) {
        m_jobRunner(job, job->description());
    } else {
        job->start();
    }
}

void PLMFileToolWindowController::cancelJob()
{
    if (m_job) {
        m_job->cancel();
    }
}

void PLMFileToolWindowController::detachJob()
{
    if (PLMJob *job = m_job) {
        m_job = nullptr;
        // Cuts each connection from the job to this window, while receivers elsewhere, such as a
        // runner's, keep theirs. cancelJob leaves the connections alone, so there the window still
        // hears the end.
        disconnect(job, nullptr, this, nullptr);
        if (!job->isFinished()) {
            job->cancel();
        }
    }
}

bool PLMFileToolWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // m_closed lets one close run this once, even if further Close events follow; Show arms it
    // again. It is set first, so that windowWillClose() and the receivers of windowClosed already
    // see isClosed() as true.
    if (watched == window() && event->type() == QEvent::Close && !m_closed) {
        m_closed = true;
        detachJob();
        windowWillClose();
        Q_EMIT windowClosed();
    } else if (watched == window() && event->type() == QEvent::Show) {
        m_closed = false;
    }
    return PLMWindowController::eventFilter(watched, event);
}

QFont PLMFileToolMonospacedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    return font;
}

void PLMFileToolInstallButtonKeys(QWidget *window, QPushButton *button, QPushButton *cancel)
{
    const auto bind = [window](QPushButton *target, const QList<QKeySequence> &keys) {
        for (const QKeySequence &key : keys) {
            auto *shortcut = new QShortcut(key, window);
            shortcut->setContext(Qt::WindowShortcut);
            // The target is also the connection's context: when the button is destroyed the
            // connection goes with it, and the plain pointer is not used again.
            QObject::connect(shortcut, &QShortcut::activated, target, [target] {
                if (target->isEnabled() && target->isVisible()) {
                    target->click();
                }
            });
        }
    };
    if (button) {
        button->setDefault(true);
        bind(button, {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    }
    // Escape cancels a running job; with nothing to cancel it closes the
    // window, as the close box does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    // A null `cancel` makes Escape close the window at once. A disabled one does too: after a
    // first Escape has cancelled and the button is disabled, a second closes the window.
    QObject::connect(escape, &QShortcut::activated, window, [window, cancel = QPointer<QPushButton>(cancel)] {
        if (cancel && cancel->isEnabled() && cancel->isVisible()) {
            cancel->click();
        } else {
            window->close();
        }
    });
}
