// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMErrors.h"

PLMErrorValue PLMError(qint64 code, const std::optional<QString> &message)
{
    return PLMErrorValue(QLatin1String(PLMErrorDomain), code,
                         message.value_or(QStringLiteral("Pelmar operation failed")));
}

PLMErrorValue PLMCancellationError(const std::optional<QString> &message)
{
    const QString text = message && !message->isEmpty() ? *message : QStringLiteral("Operation cancelled.");
    return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMUserCancelledError, text);
}

bool PLMErrorIsCancellation(const PLMErrorValue *error)
{
    // The split and join engine and the Find search report their
    // cancellations with the user-cancelled code in their own domains.
    return error
        && (error->is(PLMCocoaErrorDomain, PLMUserCancelledError) || error->is(PLMURLErrorDomain, PLMURLErrorCancelled)
            || error->is(kPLMFileJoinErrorDomainName, PLMUserCancelledError)
            || error->is(PLMErrorDomain, PLMUserCancelledError));
}
