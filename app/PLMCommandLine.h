// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The options the program answers itself, before any window or the session
// bus: --help and --version print and end with 0; an option it does not know
// is named on standard error and ends it with 2, as command-line programs
// do. Everything after "--" is a path. Any thread.
struct PLMCommandLineAnswer {
    std::optional<int> exitCode; // none: the program starts
    QString output;              // for standard output
    QString error;               // for standard error
};

// Answered before Qt starts, so that none of them needs a display: Qt's own
// options (-platform, -display, -style …, with one dash or two) are still
// among the arguments then, and are left to Qt.
// `arguments` without the program's name; `version` as the About window
// shows it.
PLMCommandLineAnswer PLMAnswerCommandLine(const QStringList &arguments, const QString &version);
