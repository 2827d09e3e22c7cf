// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/PLMStatusTaskIdentifier.h"

#include <QUuid>

// Builds task identifiers and takes the type word back out; the type word must hold no blank, as
// everything after the first blank is cut.
QString PLMStatusTaskIdentifier(const QString &typeWord)
{
    return typeWord + u' ' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString PLMStatusTaskTypeFromIdentifier(const QString &identifier, const QString &fallback)
{
    const QString first = identifier.section(u' ', 0, 0);
    if (!first.isEmpty()) {
        return first;
    }
    return fallback.isEmpty() ? QStringLiteral("Task") : fallback;
}
