// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Every test binary runs in a fresh temporary home: HOME, the XDG folders and
// the runtime folder point into a new temporary folder, so that no test reads
// or writes the user's settings, Trash or keyring. The folder is removed when
// the binary ends.
class PLMTestEnvironment
{
public:
    // Makes the home and sets the variables; call before anything reads them.
    // The home is removed at exit.
    static void setUp();
    static void tearDown();

    // The temporary home.
    static QString home();
};
