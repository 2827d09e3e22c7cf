// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QByteArray>
#include <QString>

class PLMWindowHost;

// `text` in single quotes for a shell command line, each single quote in it
// written as '\'' : the shell expands nothing inside, so blanks, double
// quotes, "$", backquotes and backslashes stay as they are.
QString PLMShellQuotedPath(const QString &text);

// What opening a terminal did.
struct PLMTerminalLaunchOutcome {
    // The chosen terminal could not be started and the default one was
    // tried instead (901 "<value> is not installed. Falling back to the
    // default terminal.").
    PLMOptionalError fallbackNotice;
    // Not even the default terminal started.
    PLMOptionalError failure;
};

// Opens the terminal of the setting value `value` ("" chooses the first
// installed of "iTerm" and "Ghostty", else "Macos Terminal") in `folder`
// (local path bytes), with the command environment, detached: "Ghostty" runs
// ghostty --working-directory=FOLDER; "iTerm" has no program here; every
// other value, and a terminal that does not start, is the desktop's default
// terminal started in the folder. Looks at the disk and starts processes:
// never on the GUI thread.
PLMTerminalLaunchOutcome PLMLaunchTerminal(const QString &value, const QByteArray &folder);

namespace PLMMainWindowTerminal {

// Open Terminal: in terminalWorkingDirectoryURL when it is local, started
// off the GUI thread; the notice, a failure and a start that does not answer
// within a few seconds are sheets on the window. Main thread.
void openTerminal(PLMWindowHost &window);

} // namespace PLMMainWindowTerminal
