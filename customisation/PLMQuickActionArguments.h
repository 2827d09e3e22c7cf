// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The argument language of quick actions. Any thread.

// Errors of the argument parser: this domain, code 1.
inline constexpr char PLMQuickActionErrorDomain[] = "com.quillbay.pelmar.quick-actions";

// Placeholder ("{selection}") to its values, in order. A value is bytes: a
// path keeps the bytes of its names, UTF-8 or not.
using PLMQuickActionVariables = QMap<QString, QList<QByteArray>>;

// Splits an argument text: white space separates; single and double quotes
// group, and an empty pair is an empty argument; a backslash takes the next
// character literally outside quotes and inside double quotes. Fails with
// "Arguments contain an unfinished quote." or "Arguments cannot end with an
// escape character.".
PLMResult<QStringList> PLMQuickActionParseArguments(const QString &text);

// An argument that is exactly a placeholder becomes its values as separate
// arguments (none when it has none); in any other argument each placeholder
// is replaced by its values joined by single blanks. One pass from left to
// right: text a value brings in is never read for placeholders again. The
// arguments' own text is UTF-8; values go in as their bytes.
QList<QByteArray> PLMQuickActionExpandArguments(const QStringList &arguments, const PLMQuickActionVariables &variables);
