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
inline constexpr qint64 PLMQuickActionPlaceholderInQuotesError = 1983;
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

// The shell line of a shell-command action: the target, then a blank and
// the argument text when that is not blank. Every placeholder standing
// outside quotes becomes its values, each single-quoted
// (PLMQuickActionShellQuoted), joined by blanks; in one pass, so a value is
// never read for placeholders. A placeholder inside single, double or back
// quotes fails with PLMQuickActionPlaceholderInQuotesError: there a quoted
// name such as "$(…)" would run.
PLMResult<QString> PLMQuickActionShellLine(const QString &target, const QString &argumentText,
                                           const PLMQuickActionVariables &variables);

// Single-quote shell quoting: each "'" becomes "'\''" and the whole is put
// in single quotes, so the shell expands nothing in it. A line is text, so
// each byte that is not part of a UTF-8 character stands outside the quotes
// as "$(printf '\NNN')" (octal), which every POSIX shell turns back into
// that byte within the same word.
QString PLMQuickActionShellQuoted(const QByteArray &value);
