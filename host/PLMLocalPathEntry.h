// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QString>
#include <QUrl>

class PLMPane;

// A typed path of the Go to sheet and the command bar, resolved to what exists
// there. Reads the disk and the user database: callers run it off the GUI
// thread.

struct PLMLocalPathEntry {
    QUrl url; // a file URL of the standardized path; empty on error
    bool isDirectory = false;
    PLMOptionalError error;
};

// Trimmed `entry` expanded ("~", "~/…", "~user…") or, when relative, joined to
// `baseDirectoryURL`; "." and ".." resolved. Empty text fails with 1930 "Enter
// a path.", a relative entry without a local base with 1930 "Relative Go to
// paths need a local active pane.", a path where nothing exists with 1931
// "Path does not exist:\n<path>".
PLMLocalPathEntry PLMLocalURLForPathEntry(const QString &entry, const QUrl &baseDirectoryURL);

// What exists at a local URL now (same errors).
PLMLocalPathEntry PLMLocalPathEntryForURL(const QUrl &url);

// Where Go to's relative paths and the command bar's lines start: `pane`'s
// folder when it is local, else the home folder.
QUrl PLMWorkingDirectoryURL(const PLMPane *pane);
