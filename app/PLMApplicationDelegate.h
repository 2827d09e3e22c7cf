// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the application object asks of its delegate. Main thread only.

enum class PLMTerminateReply {
    Now,    // end the application
    Cancel, // keep running
    Later,  // the delegate answers with PLMApplication::replyToApplicationShouldTerminate
};

class PLMApplicationDelegate
{
public:
    virtual ~PLMApplicationDelegate() = default;

    // Once, from the event loop, when the application has started.
    virtual void applicationDidFinishLaunching() { }
    // The user or the system asks the application to end.
    virtual PLMTerminateReply applicationShouldTerminate() { return PLMTerminateReply::Now; }
    // The application is about to end; nothing can stop it now.
    virtual void applicationWillTerminate() { }
    // The application was started again while running; returns whether the
    // request was handled.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows)
    {
        (void)hasVisibleWindows;
        return true;
    }
    // Whether closing the last window ends the application.
    virtual bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
};
