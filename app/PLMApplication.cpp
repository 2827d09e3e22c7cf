// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMApplication.h"

#include "app/PLMApplicationDelegate.h"
#include "app/PLMKeyRouter.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMChildProcess.h"
#include "platform/PLMDispatch.h"
#include "ui/PLMWindowController.h"

#include <QSocketNotifier>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {
int g_signalWriteEnd = -1;

void forwardSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalWriteEnd, &byte, 1);
    errno = savedErrno;
}
} // namespace

PLMApplication::PLMApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // Closing windows does not end the event loop by itself: the delegate
    // decides, through the termination sequence.
    setQuitOnLastWindowClosed(false);
    connect(this, &QGuiApplication::focusWindowChanged, this, &PLMApplication::focusWindowChanged);
    connect(this, &QGuiApplication::lastWindowClosed, this, &PLMApplication::lastWindowClosed);
    m_keyRouter = new PLMKeyRouter(this);
    m_keyRouter->setIgnoreSystemFunctionKeysSource(
        [] { return PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingIgnoreSystemFKeys)); });
}

bool PLMApplication::notify(QObject *receiver, QEvent *event)
{
    if (m_keyRouter && m_keyRouter->filterEvent(receiver, event)) {
        return true;
    }
    return QApplication::notify(receiver, event);
}

PLMApplication::~PLMApplication()
{
    deleteRemainingWindows();
    if (m_signalPipe[0] >= 0) {
        for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
            ::signal(signalNumber, SIG_DFL);
        }
        g_signalWriteEnd = -1;
        ::close(m_signalPipe[0]);
        ::close(m_signalPipe[1]);
    }
}

void PLMApplication::deleteRemainingWindows()
{
    // Controllers first: they may reach into their windows as they go.
    QList<QPointer<QObject>> controllers;
    for (QObject *child : children()) {
        if (qobject_cast<PLMWindowController *>(child)) {
            controllers.append(child);
        }
    }
    for (const QPointer<QObject> &controller : controllers) {
        delete controller.data();
    }
    // Then the windows nobody owns (a controller without a parent goes with
    // its window). One at a time: a window may take others with it.
    for (;;) {
        QWidget *window = nullptr;
        for (QWidget *widget : topLevelWidgets()) {
            if (widget->parentWidget() == nullptr) {
                window = widget;
                break;
            }
        }
        if (window == nullptr) {
            return;
        }
        PLMWindowController *controller = PLMWindowController::controllerForWindow(window);
        if (controller && controller->parent() == nullptr) {
            delete controller;
        } else {
            delete window;
        }
    }
}

PLMApplication *PLMApplication::instance()
{
    return qobject_cast<PLMApplication *>(QCoreApplication::instance());
}

int PLMApplication::run()
{
    installTerminationSignalHandlers();
    PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this] {
        if (m_delegate) {
            m_delegate->applicationDidFinishLaunching();
        }
    });
    const int status = exec();
    // No window waits for a child's answer any more: ending every child (and
    // what it started) now lets the workers waiting for them finish within
    // the grace, and the _exit below leaves none behind.
    PLMKillChildProcessGroups();
    // Nothing runs the main queue any more: stop the queues while every
    // object their blocks may use still exists.
    if (!PLMDispatch::shutdown(kPLMQueueShutdownGrace)) {
        // A call stuck on a dead mount never returns, and one that returns
        // late would meet destroyed objects. The settings are all that must
        // survive; the windows are already gone.
        (void)PLMSettingsStore::sharedStore().synchronize();
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}

QWidget *PLMApplication::keyWindow() const
{
    return activeWindow();
}

QWidget *PLMApplication::mainWindow() const
{
    if (QWidget *key = keyWindow()) {
        return key;
    }
    return m_mainWindow && m_mainWindow->isVisible() ? m_mainWindow.data() : nullptr;
}

void PLMApplication::terminate()
{
    if (m_terminationState != TerminationState::Running) {
        return;
    }
    // Marked before asking: the delegate's question may run a nested event
    // loop in which another quit request arrives.
    m_terminationState = TerminationState::Deciding;
    const PLMTerminateReply reply = m_delegate ? m_delegate->applicationShouldTerminate() : PLMTerminateReply::Now;
    switch (reply) {
    case PLMTerminateReply::Now:
        endApplication();
        break;
    case PLMTerminateReply::Cancel:
        m_terminationState = TerminationState::Running;
        break;
    case PLMTerminateReply::Later:
        m_terminationState = TerminationState::WaitingForDelegate;
        break;
    }
}

void PLMApplication::requestTermination()
{
    if (m_terminationQueued) {
        return;
    }
    m_terminationQueued = true;
    PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this] {
        m_terminationQueued = false;
        terminate();
    });
}

void PLMApplication::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    if (m_terminationState != TerminationState::WaitingForDelegate) {
        return;
    }
    if (shouldTerminate) {
        endApplication();
    } else {
        m_terminationState = TerminationState::Running;
    }
}

void PLMApplication::endApplication()
{
    m_terminationState = TerminationState::Ended;
    // At once, before anything that may take a while: a quit the user asked
    // for must look done.
    hideAllWindows();
    if (m_delegate) {
        m_delegate->applicationWillTerminate();
    }
    Q_EMIT terminating();
    finishTermination();
}

void PLMApplication::hideAllWindows()
{
    for (QWidget *widget : topLevelWidgets()) {
        if (widget->isVisible()) {
            widget->hide();
        }
    }
}

void PLMApplication::finishTermination()
{
    exit(0);
}

void PLMApplication::installTerminationSignalHandlers()
{
    // Signal handlers may only write to a pipe; the event loop reads it.
    if (::pipe2(m_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    g_signalWriteEnd = m_signalPipe[1];
    auto *notifier = new QSocketNotifier(m_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (::read(m_signalPipe[0], buffer, sizeof buffer) > 0) { }
        requestTermination();
    });
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void PLMApplication::focusWindowChanged(QWindow *window)
{
    if (!window) {
        return;
    }
    const Qt::WindowType type = window->type();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Sheet) {
        return;
    }
    for (QWidget *widget : topLevelWidgets()) {
        if (widget->windowHandle() == window) {
            m_mainWindow = widget;
            return;
        }
    }
}

void PLMApplication::lastWindowClosed()
{
    if (m_delegate && m_delegate->applicationShouldTerminateAfterLastWindowClosed()) {
        requestTermination();
    }
}
