// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PLMApplication.h"
#include "window/PLMMainWindowController.h"

#include <QList>

// The application object of the app tests: ending the application is counted
// instead of leaving the event loop.
class PLMTestApplication : public PLMApplication
{
public:
    using PLMApplication::PLMApplication;

    static PLMTestApplication *instance() { return static_cast<PLMTestApplication *>(PLMApplication::instance()); }

    int terminations = 0;

protected:
    // Counted, and ready to quit again in the next case.
    void finishTermination() override
    {
        ++terminations;
        setTerminationState(TerminationState::Running);
    }
};

// The shell behind a main window the program made: the tests look inside it.
inline PLMMainWindowController *PLMShellOf(PLMMainWindow *window)
{
    return static_cast<PLMMainWindowController *>(window);
}

inline QList<PLMMainWindowController *> PLMShellsOf(const QList<PLMMainWindow *> &windows)
{
    QList<PLMMainWindowController *> shells;
    for (PLMMainWindow *window : windows) {
        shells.append(PLMShellOf(window));
    }
    return shells;
}
