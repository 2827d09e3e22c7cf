// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/location/PLMLocationDisplayName.h"

#include "core/PLMMountDetection.h"
#include "pane/location/PLMCodexChatNames.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMArchiveLocations.h"
#include "providers/PLMProvider.h"
#include "providers/PLMTrashProvider.h"

#include <QFile>

// Tries its cases in order and returns at the first that matches: fixed names for the special
// schemes, then names taken from data (a chat's title, an archive's file, the volume mounted at
// "/"), and last the text of the URL itself. A special scheme that finds no name of its own, such
// as a folder inside an archive or on a device, falls through to that general ending.
QString PLMDisplayNameForURL(const QUrl &url)
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String(PLMProcessProviderScheme)) {
        return QStringLiteral("Process Viewer");
    }
    if (scheme == QLatin1String(PLMApplicationsProviderScheme)) {
        return QStringLiteral("Applications");
    }
    if (PLMTrashProvider::isTrashURL(url) || PLMTrashProvider::isTrashRootURL(url)) {
        return QStringLiteral("Trash");
    }
    if (scheme == QLatin1String(PLMCodexProviderScheme)) {
        return QStringLiteral("Codex");
    }
    if (scheme == QLatin1String(PLMCodexChatScheme)) {
        const std::optional<PLMCodexChatNames::Names> names = PLMCodexChatNames::namesForChatURL(url);
        return names ? names->title : QStringLiteral("Codex Chat");
    }
    if (scheme == QLatin1String(PLMDeviceURLScheme)) {
        if (url.host() == QLatin1String("devices")) {
            return QStringLiteral("Devices");
        }
        if (url.fileName().isEmpty() || url.path() == QLatin1String("/")) {
            return QStringLiteral("Device");
        }
    }
    // The root of an archive is named after the archive's file.
    if (scheme == QLatin1String(PLMArchiveURLScheme) && PLMArchiveLocations::entryPathForArchiveURL(url).isEmpty()) {
        if (const std::optional<QUrl> file = PLMArchiveLocations::fileURLForArchiveURL(url)) {
            return QFile::decodeName(PLMCleanLocalPathBytes(*file).split('/').last());
        }
    }
    if (url.isLocalFile() && PLMCleanLocalPath(url) == QLatin1String("/")) {
        return PLMNonBlockingVolumeDisplayName(QUrl::fromLocalFile(QStringLiteral("/")));
    }
    // QUrl::fileName() is empty when the path ends in a slash, so the slash is dropped first:
    // "/home/u/docs/" gives "docs".
    const QString name = url.adjusted(QUrl::StripTrailingSlash).fileName();
    if (!name.isEmpty()) {
        return name;
    }
    // Reached when the path has no last component: a non-file URL whose path is "/" shows "/", and
    // one with no path shows its full text.
    if (!url.path().isEmpty()) {
        return url.path();
    }
    return url.toString();
}
