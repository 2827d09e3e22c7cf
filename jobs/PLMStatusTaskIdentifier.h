// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Status task identifiers, for the files that start a task and hand it to the
// window's status task center without reading the registry
// (PLMStatusTasks.h).

// A new identifier for one operation: the type word, a blank and a fresh
// upper-case UUID, so that two operations never share a task.
QString PLMStatusTaskIdentifier(const QString &typeWord);

// The first blank-separated word of an identifier; else the fallback; else
// "Task".
QString PLMStatusTaskTypeFromIdentifier(const QString &identifier, const QString &fallback = QString());
