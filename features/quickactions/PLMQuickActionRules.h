// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "customisation/PLMQuickActionArguments.h"
#include "customisation/PLMQuickActionStore.h"
#include "platform/PLMResult.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// What running a quick action decides before anything runs: its inputs, its
// variables and its final arguments or shell line. Pure functions; any
// thread.

// Codes of PLMErrorDomain.
inline constexpr qint64 PLMQuickActionApplicationMissingError = 1980;
inline constexpr qint64 PLMQuickActionKindUnavailableError = 1981;
inline constexpr qint64 PLMQuickActionShellLineError = 1983;
inline constexpr qint64 PLMQuickActionArgumentsNeedProgramError = 1984;
inline constexpr qint64 PLMQuickActionInputsIncompleteError = 1986;

// Which inputs a run gathers: the active pane's selection and the items on
// the Collect Shelf.
struct PLMQuickActionInputs {
    bool selection = false;
    bool shelf = false;
};
// An application always takes the selection; a shell command only where its
// line ("target arguments") names "{selection}"; "{shelf}" takes the shelf.
PLMQuickActionInputs PLMQuickActionInputsForAction(const PLMQuickAction &action);

// A URL as a value: the path bytes of a file URL (cleaned; a name that is not
// UTF-8 keeps its bytes), else the whole URL; empty values are left out of
// lists.
QByteArray PLMQuickActionValueForURL(const QUrl &url);
QList<QByteArray> PLMQuickActionValuesForURLs(const QList<QUrl> &urls);

// "{selection}", "{sourceFolder}" and "{currentFolder}" (the same value),
// "{targetFolder}" and "{shelf}".
PLMQuickActionVariables PLMQuickActionVariablesFor(const QList<QUrl> &selection, const QList<QUrl> &shelf,
                                                   const QUrl &sourceFolder, const QUrl &targetFolder);

// The argument text parsed, or `defaulting` when the text is blank, then
// expanded with the variables into argument bytes; the parser's error when
// it does not parse.
PLMResult<QList<QByteArray>> PLMQuickActionExpandedArguments(const QString &argumentText, const QStringList &defaulting,
                                                             const PLMQuickActionVariables &variables);

// A shell-command action made ready to run. The line is "target
// arguments" (the arguments when not blank) and runs as a script of
// /bin/sh, never the user's login shell, unless its first line names a
// POSIX shell ("#!/bin/bash", "#!/usr/bin/env zsh"). The names never enter
// the script's text: each placeholder becomes references to positional
// parameters ("${1}"), written for where it stands (outside quotes, inside
// double or single quotes, in a here-document, in a command substitution),
// and the values follow the script as its arguments. A placeholder stands
// for all its values, joined by blanks inside quotes and a here-document,
// as separate words outside; one without values stands for nothing.
struct PLMQuickActionShellScript {
    QString interpreter = QStringLiteral("/bin/sh");
    QStringList interpreterArguments; // from a "#!" line, before "-c"
    QString script;
    QList<QByteArray> arguments; // "$1", "$2"…
    // The line with each value in its place (single-quoted outside quotes),
    // for the output pane and a cd or "clear" line only: never run.
    QString shownLine;
};
// The argument vector that runs the script: interpreter, its arguments,
// "-c", the script, "sh" ($0), then the values.
QStringList PLMQuickActionShellCommand(const PLMQuickActionShellScript &script);
// Fails with PLMQuickActionShellLineError where a placeholder stands where
// no reference can carry it (inside ${…} or $((…)), in a here-document whose
// end word is quoted) or the first line names a program that is not a POSIX
// shell.
PLMResult<PLMQuickActionShellScript> PLMQuickActionShellScriptFor(const QString &target, const QString &argumentText,
                                                                  const PLMQuickActionVariables &variables);

// Single-quote shell quoting, for showing a value as a shell would read it:
// each "'" becomes "'\''" and the whole is put in single quotes. Each byte
// that is not part of a UTF-8 character stands outside the quotes as
// "$(printf '\NNN')" (octal).
QString PLMQuickActionShellQuoted(const QByteArray &value);
