// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/volumes/PLMResourceMenu.h"

#include "connections/PLMConnection.h"
#include "core/PLMMountDetection.h"
#include "pane/location/PLMLocationIdentity.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMApplicationsProvider.h"
#include "providers/PLMProcessProvider.h"
#include "providers/PLMProvider.h"
#include "providers/PLMTrashProvider.h"

#include <QDir>
#include <QHash>

namespace {

// Gives every title that occurs more than once what tells its entries apart.
void tellEqualTitlesApart(QList<PLMResourceMenuEntry> &entries)
{
    // Counting takes a pass of its own so that the first of several equal titles is marked too.
    // The second pass looks up each title before changing it, so the counts stay valid while
    // titles are rewritten.
    QHash<QString, int> counts;
    for (const PLMResourceMenuEntry &entry : entries) {
        if (!entry.isSeparator()) {
            ++counts[entry.title];
        }
    }
    for (PLMResourceMenuEntry &entry : entries) {
        if (entry.isSeparator() || counts.value(entry.title) < 2) {
            continue;
        }
        const QString where = entry.url.isLocalFile() ? PLMCleanLocalPath(entry.url) : entry.url.toDisplayString();
        // Two volumes titled "USB" become "USB (/media/one/USB)" and "USB (/media/two/USB)".
        // Passing both strings to one arg() call keeps a "%1" or "%2" inside a title from being
        // replaced in turn.
        entry.title = QStringLiteral("%1 (%2)").arg(entry.title, where);
    }
}

bool sameScheme(const QUrl &a, const QUrl &b, const char *scheme)
{
    return a.scheme() == QLatin1String(scheme) && b.scheme() == QLatin1String(scheme);
}

// Settles the matches that need no comparison of folder depth. False only means that no such rule
// applies; the caller then tries the location as a path inside a file entry.
bool entryMatchesByScheme(const QUrl &location, const QUrl &entry)
{
    if (sameScheme(location, entry, PLMProcessProviderScheme)
        || sameScheme(location, entry, PLMApplicationsProviderScheme)) {
        return true;
    }
    // The location may be an ordinary folder inside a Trash, but the entry has to be the Trash
    // itself.
    if ((PLMTrashProvider::isTrashURL(location) || PLMTrashProvider::URLLooksInsideTrash(location))
        && PLMTrashProvider::isTrashURL(entry)) {
        return true;
    }
    if (PLMURLIsCodexResource(location) && entry.scheme() == QLatin1String(PLMCodexProviderScheme)) {
        return true;
    }
    if (sameScheme(location, entry, PLMConnectionURLScheme)) {
        return location.host() == entry.host();
    }
    if (sameScheme(location, entry, PLMDeviceURLScheme)) {
        const QString devices = QStringLiteral("devices");
        // The host "devices" stands for the list of devices and matches only itself. A location
        // with host "phone" matches only an entry with host "phone", not the general "Devices"
        // entry.
        return (location.host() == devices && entry.host() == devices)
            || (location.host() != devices && location.host() == entry.host());
    }
    return false;
}

} // namespace

QList<PLMResourceMenuEntry> PLMResourceMenuEntries(const PLMResourceMenuInputs &inputs)
{
    QList<PLMResourceMenuEntry> entries{
        {QStringLiteral("Process Viewer"), PLMProcessProvider::processesURL()},
        {QStringLiteral("Applications"), PLMApplicationsProvider::applicationsURL()},
        {QStringLiteral("Trash"), PLMTrashProvider::trashURL()},
    };
    const PLMResourceMenuEntry separator;
    if (!inputs.connections.isEmpty()) {
        entries.append(separator);
        // Only the first Codex connection gets an entry. With Codex, a server and a second Codex
        // connection saved in that order, the menu lists the first two.
        bool agentListed = false;
        for (const PLMResourceMenuConnection &connection : inputs.connections) {
            if (connection.provider == QLatin1String(PLMConnectionProviderCodex)) {
                if (agentListed) {
                    continue;
                }
                agentListed = true;
            }
            entries.append(
                {connection.name.isEmpty() ? connection.providerTitle : connection.name, connection.rootURL});
        }
    }
    entries.append(separator);
    for (const PLMResourceMenuDevice &device : inputs.devices) {
        entries.append({device.name, device.url});
    }
    entries.append({QStringLiteral("Devices"), QUrl(QStringLiteral("plm-device://devices/"))});
    // iCloud Drive has no counterpart here: its group is left out.
    entries.append(separator);
    for (const QUrl &volume : inputs.volumeURLs) {
        entries.append({PLMNonBlockingVolumeDisplayName(volume), volume});
    }
    // Runs once the list is complete, because a connection, a device and a volume can share a
    // title with each other or with a fixed entry.
    tellEqualTitlesApart(entries);
    return entries;
}

std::optional<qsizetype> PLMResourceMenuIndexForURL(const QList<PLMResourceMenuEntry> &entries, const QUrl &url)
{
    std::optional<qsizetype> deepest;
    qsizetype deepestLength = -1;
    // Stays empty for a location that is not a local file, which turns off the folder comparison
    // below and leaves only the scheme rules.
    const QString path = url.isLocalFile() ? PLMCleanLocalPath(url) : QString();
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const QUrl &entryURL = entries.at(index).url;
        if (entryURL.isEmpty()) {
            continue;
        }
        // A scheme match ends the search even if a file entry was found before. A folder inside a
        // Trash therefore selects the Trash and not the volume that holds it.
        if (entryMatchesByScheme(url, entryURL)) {
            return index;
        }
        if (path.isEmpty() || !entryURL.isLocalFile()) {
            continue;
        }
        const QString entryPath = PLMCleanLocalPath(entryURL);
        // For /media/usb/photos, both "/" (length 1) and "/media/usb" (length 10) hold the
        // location, and the longer path wins whichever is listed first. Length can stand for depth
        // because all candidates are ancestors of the same path.
        if (PLMPathIsInsideMountPath(path, entryPath) && entryPath.size() >= deepestLength) {
            deepest = index;
            deepestLength = entryPath.size();
        }
    }
    return deepest;
}
