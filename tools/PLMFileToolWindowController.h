// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/PLMWindowController.h"

#include "platform/PLMBlock.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"

#include <QFont>
#include <QList>
#include <QSize>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class PLMThrottle;
class QPushButton;

// Main-queue delivery of one job: the block runs only while the window lives
// and the job's generation is current. Callable from any thread.
using PLMFileToolBlock = std::function<void()>;
using PLMFileToolDelivery = std::function<void(PLMFileToolBlock block)>;

// What a worker of a file-tool window needs; all of it is safe to copy to
// and call from another thread.
struct PLMFileToolJob {
    quint64 generation = 0;
    // The window's cancellation test: Cancel was pressed, the window closed or
    // a newer job started.
    std::function<bool()> isCancelled;
    // Results. A result drops the progress still waiting to be shown.
    PLMFileToolDelivery deliver;
    // Progress, at most 30 a second; the last one scheduled is shown.
    PLMFileToolDelivery progress;
};

// The frame of the file tools' windows (rename, hashes, verification, join,
// split): a tool window in the system appearance, applied at creation and on
// every settings change; jobs on the global queue that carry a generation and
// a cancellation flag; throttled progress; and one close path (closeEvent):
// every close sets the flag and advances the generation, so a running job
// stops at its next test and nothing it delivers afterwards is shown.
//
// A window that changes files hands the URLs it made to its completion
// handler; the main window reloads its panes and flashes them. Main thread.
class PLMFileToolWindowController : public PLMWindowController
{
    Q_OBJECT

public:
    using Completion = std::function<void(const QList<QUrl> &urls)>;

    // `minimumSize` empty: the window keeps `size` (not resizable).
    PLMFileToolWindowController(const QString &title, QSize size, QSize minimumSize, QObject *parent = nullptr);
    ~PLMFileToolWindowController() override;

    void setCompletionHandler(Completion handler) { m_completion = std::move(handler); }
    const Completion &completionHandler() const { return m_completion; }

    quint64 generation() const { return m_state->generation.load(); }
    bool isCancelRequested() const { return m_state->cancelRequested.load(); }
    bool isClosed() const { return m_closed; }

    // What a settings change does: the system look on the window. Derived
    // windows add their tables and call it from their constructor's end.
    virtual void applyTheme();

Q_SIGNALS:
    // The window closed: its job was cancelled.
    void windowClosed();

protected:
    // A new generation with the flag cleared; the older jobs are cancelled.
    PLMFileToolJob startJob();
    // Sets the flag: the running job stops at its next test.
    void requestCancel() { m_state->cancelRequested.store(true); }
    bool isCurrent(quint64 generation) const { return generation == m_state->generation.load(); }
    // Main-queue delivery while the window lives and is open, whatever the
    // generation: for work that cannot be cancelled (a rename under way).
    PLMFileToolDelivery windowDelivery();
    // Runs `work` on the global queue (user-initiated). It gets values, never
    // `this`: results come back through the job's deliveries.
    static void runInBackground(PLMBlock work);

    // After a close has cancelled the job, before the window hides.
    virtual void windowWillClose() { }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct State {
        std::atomic<quint64> generation{0};
        std::atomic<bool> cancelRequested{false};
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::shared_ptr<PLMThrottle> m_progress;
    Completion m_completion;
    bool m_closed = false;
    PLMNotificationObserver m_settingsObserver;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};

// Both the tables and the summaries of the file tools colour failures in the
// system red; the verification window adds orange and green.
QColor PLMFileToolRedColor();
QColor PLMFileToolOrangeColor();
QColor PLMFileToolGreenColor();
// The tables' and fields' font: the system's fixed font at 12 points.
QFont PLMFileToolMonospacedFont();
// "s" unless `count` is 1.
QString PLMFileToolPluralSuffix(qint64 count);
// A file name for a label or a cell: its bytes decoded for display, line
// breaks shown as visible symbols so that a row stays one line.
QString PLMFileToolDisplayName(const QUrl &url);
// Return and Enter press `button` while it is enabled; Escape presses
// `cancel` while it is enabled and otherwise closes the window. The
// window-wide keys of the file tools.
void PLMFileToolInstallButtonKeys(QWidget *window, QPushButton *button, QPushButton *cancel);
