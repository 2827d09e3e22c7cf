// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

// The folder that holds url, without a trailing slash. Asked in one call, Qt
// removes the file name before it strips the slash, so a folder URL ending in
// "/" would be its own parent.
inline QUrl PLMParentURL(const QUrl &url)
{
    return url.adjusted(QUrl::StripTrailingSlash).adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}
