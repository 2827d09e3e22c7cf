// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "platform/PLMResult.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QStringList>

#include <sys/types.h>

// A program started and left to run on its own (a terminal, a quick action's
// program): it may outlive the window and the application.
struct PLMDetachedProcessRequest {
    QByteArray executablePath;
    // After argv[0], as bytes: a path that is not UTF-8 reaches it whole.
    QByteArrayList arguments;
    // "NAME=value" entries; the whole environment of the child.
    QStringList environment;
    // Local path bytes, entered by its bytes; empty: ours.
    QByteArray workingDirectory;
    // Standard output and error to /dev/null rather than ours.
    bool discardOutput = false;
    // Descriptors the program gets as standard output and error instead;
    // -1: as above. The caller keeps and closes its own.
    int standardOutput = -1;
    int standardError = -1;
};

// Starts the program in a session of its own, standard input from
// /dev/null, with no descriptor of ours beyond standard output and error, and
// does not wait for it (nobody here reaps it). Returns why it could not start:
// a working folder that cannot be entered or a program that cannot run. Waits
// for the start, so never on the GUI thread.
PLMOptionalError PLMStartDetachedProcess(const PLMDetachedProcessRequest &request);

// The same, but this process stays the program's parent while both run
// (pkexec refuses to serve a program whose parent is gone): returns the
// program's id, which the caller reaps with waitpid; should this process end
// first, the program goes on under init. Waits for the start, so never on the
// GUI thread.
PLMResult<pid_t> PLMStartDetachedChild(const PLMDetachedProcessRequest &request);
