// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "providers/PLMArchivePasswordError.h"

#include <QString>
#include <QUrl>

// How a pane reads a failed listing. Pure; any thread.

// Missing permission: 257 in the file domain, EACCES or EPERM in the POSIX
// domain.
bool PLMListErrorIsPermissionDenied(const PLMErrorValue &error);

// The status text of a failed listing. No folder grant can cure a
// permission error here, so it names the folder and says why.
QString PLMDirectoryListingErrorMessage(const QUrl &url, const PLMErrorValue &error);
