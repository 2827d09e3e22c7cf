// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/listing/PLMListingErrors.h"

#include "core/PLMErrors.h"

#include <cerrno>

// Tells missing-permission failures from all others by domain and code together; the former get a
// fixed sentence naming the folder, the latter keep their own localized description.
bool PLMListErrorIsPermissionDenied(const PLMErrorValue &error)
{
    return error.is(PLMCocoaErrorDomain, PLMFileReadNoPermissionError) || error.is(PLMPOSIXErrorDomain, EACCES)
        || error.is(PLMPOSIXErrorDomain, EPERM);
}

QString PLMDirectoryListingErrorMessage(const QUrl &url, const PLMErrorValue &error)
{
    if (!PLMListErrorIsPermissionDenied(error)) {
        return error.localizedDescription();
    }
    QString name = url.fileName();
    // QUrl gives no file name when the path ends in a slash, as for “/”.
    if (name.isEmpty()) {
        name = url.path();
    }
    return QStringLiteral("Pelmar cannot read “%1”. You do not have permission to open it.").arg(name);
}
