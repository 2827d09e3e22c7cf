// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PLMApplication.h"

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
