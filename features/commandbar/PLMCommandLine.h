// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMLocalPathEntry.h"

#include <QString>
#include <QUrl>

// What a line typed into the command bar asks for, decided from its text
// alone. Any thread.
struct PLMCommandLineAction {
    enum class Kind {
        Nothing,      // blank
        Clear,        // "clear", any case
        SlashFolder,  // a lone path ending in "/": change the active pane's folder
        ChangeFolder, // a plain cd: change the active pane's folder
        ChainedCD,    // cd joined to more (1932)
        Run,          // a shell line, or a prompt for an AI tool
    };
    Kind kind = Kind::Nothing;
    QString text; // the line, trimmed
    QString path; // the folder to resolve, for SlashFolder and ChangeFolder
};

enum class PLMCommandBarMode { Terminal, Agent };

// A lone path ending in "/" changes the folder in every mode; cd only in the
// terminal mode; the rest runs.
PLMCommandLineAction PLMCommandLineActionForText(const QString &line, PLMCommandBarMode mode);

// The text trimmed and, when it is enclosed in one pair of double or single
// quotes, without them; nothing inside is unescaped.
QString PLMCommandByRemovingSingleOuterQuotes(const QString &text);

// Resolves the folder of a SlashFolder or ChangeFolder line against
// `workingDirectoryURL` (PLMLocalURLForPathEntry's errors); an existing file
// fails with 1933 "Not a folder:\n<path>". Reads the disk: not on the GUI
// thread.
PLMLocalPathEntry PLMCommandFolderForPath(const QString &path, const QUrl &workingDirectoryURL);

// The error of a ChainedCD line.
PLMErrorValue PLMChainedCDError();
