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

// Help and version need no display, so they are answered before Qt starts,
// when Qt's own options (-platform, -display …) are still among the
// arguments: that first look lets unknown options pass; the second, on what
// Qt left, refuses them.
enum class PLMUnknownOptions { Pass, Refuse };

// `arguments` without the program's name; `version` as the About window
// shows it.
PLMCommandLineAnswer PLMAnswerCommandLine(const QStringList &arguments, const QString &version,
                                          PLMUnknownOptions unknown);
