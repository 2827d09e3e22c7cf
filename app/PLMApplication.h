// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLifetime.h"

#include <QApplication>
#include <QPointer>

#include <chrono>

class PLMApplicationDelegate;
class PLMKeyRouter;

// How long the dispatch queues get, once the event loop has ended, to finish
// what they hold. Work still running then is taken as stuck in the kernel (a
// listing on a mount that never answers) and is left behind.
inline constexpr std::chrono::milliseconds kPLMQueueShutdownGrace{1000};

// The application object: runs the event loop, reports start-up and the
// termination sequence to its delegate, and remembers the main window (the
// window last made active, which stays the main window while the application
// is in the background). Key routing is added here too. Main thread only.
class PLMApplication : public QApplication
{
    Q_OBJECT

public:
    PLMApplication(int &argc, char **argv);
    ~PLMApplication() override;

    static PLMApplication *instance();

    // Sees every key press first (see PLMKeyRouter.h).
    PLMKeyRouter *keyRouter() const { return m_keyRouter; }

    // Key routing sees every event before Qt delivers it.
    bool notify(QObject *receiver, QEvent *event) override;

    // Not owned; must outlive the event loop.
    PLMApplicationDelegate *delegate() const { return m_delegate; }
    void setDelegate(PLMApplicationDelegate *delegate) { m_delegate = delegate; }

    // Tells the delegate that launching finished, from the event loop, then
    // runs the loop, then shuts the dispatch layer down. Returns the exit code.
    // When work is still running after kPLMQueueShutdownGrace, it writes the
    // user defaults and ends the process at once (_exit) instead of
    // returning: destructors must not run under a thread that may wake.
    int run();

    // The key window if there is one, else the window last made active while
    // it is still visible.
    QWidget *keyWindow() const;
    QWidget *mainWindow() const;

    // Asks the delegate whether to end and ends when it agrees: every window
    // is hidden first, then the delegate is told. A request while an earlier
    // answer is still pending is ignored.
    void terminate();
    // Queues terminate() on the main queue; requests made before it runs are
    // one request.
    void requestTermination();
    // The delegate's late answer to applicationShouldTerminate().
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    // Where a quit stands. A request is taken only while Running; every
    // other state ignores it, so the delegate is asked once per quit even when
    // its question runs a nested event loop that delivers a second request.
    enum class TerminationState {
        Running,            // no quit under way
        Deciding,           // the delegate is being asked (may run a nested event loop)
        WaitingForDelegate, // the delegate answered Later
        Ended,              // applicationWillTerminate has run
    };
    TerminationState terminationState() const { return m_terminationState; }
    bool isTerminationPending() const { return m_terminationState == TerminationState::WaitingForDelegate; }

Q_SIGNALS:
    // After the delegate's applicationWillTerminate(), before the loop ends.
    void terminating();

protected:
    // Ends the event loop; tests replace it (and may set the state back to
    // Running to quit again).
    virtual void finishTermination();
    void setTerminationState(TerminationState state) { m_terminationState = state; }

    // SIGTERM, SIGINT and SIGHUP run the termination sequence instead of
    // killing the process, so that settings and edits are saved.
    void installTerminationSignalHandlers();

private:
    // Windows need the whole application object to go: those still here
    // when it goes (owned by the application itself, or by nobody) are
    // freed first, with their controllers.
    void deleteRemainingWindows();
    void endApplication();
    void hideAllWindows();
    void focusWindowChanged(QWindow *window);
    void lastWindowClosed();

    PLMApplicationDelegate *m_delegate = nullptr;
    PLMKeyRouter *m_keyRouter = nullptr;
    QPointer<QWidget> m_mainWindow;
    TerminationState m_terminationState = TerminationState::Running;
    // A terminate request sits on the main queue; later requests join it.
    bool m_terminationQueued = false;
    int m_signalPipe[2] = {-1, -1};
    PLMLifetime m_lifetime; // last: guards blocks queued with `this`
};
