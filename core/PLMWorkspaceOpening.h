// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Opening files and URLs and launching applications out of process: the
// helper program does it under an 8-second watchdog, so a dead mount or a
// hanging application start never freezes the window.
//
// Every function returns at once, from any thread; its completion runs
// exactly once, asynchronously, on the main queue, with no error on success.
// A file URL is passed to the helper as its path, any other URL as its
// encoded text. An application is a desktop entry's path or its desktop-file
// ID ("org.gnome.gedit.desktop"). Requests with nothing to do complete with
// no error and start nothing.
//
// Errors: the helper missing (PLMCocoaErrorDomain 4), the time-out
// (PLMWorkspaceLaunchTimeoutError), the helper's non-zero exit status, or the
// launch error. The exit status is the helper's own word, not an errno: it
// becomes a PLMErrorDomain error (PLMWorkspaceErrorCode), so that a failed
// open is never shown as, say, "Operation not permitted". Its message says what
// went wrong, naming the item (or the application) when the request had one.

// Codes (PLMErrorDomain) of the helper's failures.
enum PLMWorkspaceErrorCode : qint64 {
    PLMWorkspaceOpenFailedError = 790,          // an open or launch failed (exit 1)
    PLMWorkspaceNoApplicationError = 791,       // no application is set to open a target (exit 3)
    PLMWorkspaceUnusableRequestError = 792,     // the request was unusable (exit 64)
    PLMWorkspaceItemNotFoundError = 793,        // an item to open does not exist (exit 4)
    PLMWorkspaceLinkLoopError = 794,            // an item's symbolic links lead in a loop (exit 5)
    PLMWorkspaceNotPermittedError = 795,        // no permission to read an item (exit 6)
    PLMWorkspaceApplicationNotFoundError = 796, // the application was not found (exit 7)
};

// Whether the error says that no application is set to open an item; the
// caller may offer to choose one.
bool PLMWorkspaceIsNoApplicationError(const PLMOptionalError &error);

using PLMWorkspaceCompletion = std::function<void(PLMOptionalError error)>;

void PLMWorkspaceOpenURLAsync(const QUrl &url, PLMWorkspaceCompletion completion);
void PLMWorkspaceOpenURLsWithDefaultApplicationsAsync(const QList<QUrl> &urls, PLMWorkspaceCompletion completion);
void PLMWorkspaceOpenURLsWithApplicationAsync(const QList<QUrl> &urls, const QString &application,
                                              PLMWorkspaceCompletion completion);
void PLMWorkspaceOpenApplicationAsync(const QString &application, PLMWorkspaceCompletion completion);

// A new time-out error (PLMURLErrorDomain -1001) saying the program is still
// ready to use.
PLMErrorValue PLMWorkspaceLaunchTimeoutError();

// The helper's watchdog in seconds, 8 unless a test of the time-out set a
// shorter one (std::nullopt restores it). Any thread; a request keeps the
// limit it started with.
double PLMWorkspaceOpenTimeoutSeconds();
void PLMSetWorkspaceOpenTimeoutForTesting(std::optional<double> seconds);
