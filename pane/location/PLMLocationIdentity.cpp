// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/location/PLMLocationIdentity.h"

#include "core/PLMMountDetection.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMArchiveLocations.h"
#include "providers/PLMProvider.h"
#include "providers/PLMRegisteredProviders.h"
#include "providers/PLMTrashProvider.h"

#include <QDir>

// Derives comparison keys from URLs and sorts locations by kind. The history identity tells
// whether two URLs are the same place; its URL and item forms both end in
// PLMHistoryIdentityForLocalPath() for file paths, so their keys agree. The resource identity is
// coarser and puts all folders of one volume, connection or archive under one key. The remaining
// functions test schemes and the Trash to decide what a location permits, and the last one finds
// where to go after a removal.
QString PLMHistoryIdentityForURL(const QUrl &url)
{
    if (url.isEmpty()) {
        return {};
    }
    if (!url.isLocalFile()) {
        return url.toString(QUrl::FullyEncoded);
    }
    const QByteArray bytes = PLMCleanLocalPathBytes(url);
    // With no cleaned bytes to work from, the key is the URL's own path, which is neither cleaned
    // nor folded from "/private/var".
    if (bytes.isEmpty()) {
        return url.path();
    }
    return PLMHistoryIdentityForLocalPath(bytes);
}

QString PLMHistoryIdentityForItemURL(const PLMItemURL &url)
{
    // A record that keeps its folder and name answers without making its URL.
    if (std::optional<QByteArray> path = url.localPathFromName(); path && !path->isEmpty()) {
        return PLMHistoryIdentityForLocalPath(*path);
    }
    return PLMHistoryIdentityForURL(url);
}

QString PLMHistoryIdentityForLocalPath(const QByteArray &bytes)
{
    // Decoding replaces invalid bytes, so encoding back shows whether anything was lost: a lone
    // byte 0xFF becomes U+FFFD, which encodes to three bytes and no longer matches.
    QString path = QString::fromUtf8(bytes);
    // A path that is not UTF-8 would read like another once decoded: it is
    // known by its file URL, which keeps the bytes.
    if (path.toUtf8() != bytes) {
        return PLMFileURLFromBytes(bytes).toString(QUrl::FullyEncoded);
    }
    static const QString kPrivateVar = QStringLiteral("/private/var");
    if (path == kPrivateVar) {
        return QStringLiteral("/var");
    }
    // The slash is part of the test so that "/private/variant" is left alone; the folder itself
    // has no slash after it and needs the exact match above. For "/private/var/log" the first 12
    // characters are cut and "/log" is put after "/var".
    if (path.startsWith(kPrivateVar + QLatin1Char('/'))) {
        return QStringLiteral("/var") + path.mid(kPrivateVar.size());
    }
    return path;
}

QString PLMResourceIdentityForURL(const QUrl &url, const QList<QUrl> &volumeURLs)
{
    if (url.isEmpty()) {
        return {};
    }
    // Asked before the file case below, so that a local path that looks inside the Trash is keyed
    // as the Trash and not as the volume it lies on.
    if (PLMTrashProvider::isTrashURL(url) || PLMTrashProvider::URLLooksInsideTrash(url)) {
        return QStringLiteral("trash");
    }
    const QString scheme = url.scheme();
    if (scheme == QLatin1String(PLMApplicationsProviderScheme)) {
        return QStringLiteral("applications");
    }
    if (scheme == QLatin1String(PLMProcessProviderScheme)) {
        return QStringLiteral("process");
    }
    if (PLMURLIsCodexResource(url)) {
        return QStringLiteral("codex");
    }
    if (scheme == QLatin1String(PLMConnectionURLScheme)) {
        return QStringLiteral("connection:") + url.host();
    }
    if (scheme == QLatin1String(PLMDeviceURLScheme)) {
        return url.host() == QLatin1String("devices") ? QStringLiteral("devices")
                                                      : QStringLiteral("device:") + url.host();
    }
    if (scheme == QLatin1String(PLMArchiveURLScheme)) {
        const QUrl archive = PLMArchiveLocations::fileURLForArchiveURL(url).value_or(QUrl());
        return archive.isEmpty() ? QStringLiteral("archive") : QStringLiteral("archive:") + archive.path();
    }
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        QString best;
        for (const QUrl &volume : volumeURLs) {
            const QString mount = PLMCleanLocalPath(volume);
            // Mounts that contain the path are compared by length, so the order of the volumes
            // does not matter for nested ones: for "/media/u/USB/a", "/media/u/USB" (12
            // characters) beats "/media/u" (8) whichever comes first.
            if (PLMPathIsInsideMountPath(path, mount) && mount.size() >= best.size()) {
                best = mount;
            }
        }
        return QStringLiteral("file:") + (best.isEmpty() ? QStringLiteral("/") : best);
    }
    return scheme;
}

bool PLMURLIsProcessViewer(const QUrl &url)
{
    return url.scheme() == QLatin1String(PLMProcessProviderScheme);
}

bool PLMURLIsApplications(const QUrl &url)
{
    return url.scheme() == QLatin1String(PLMApplicationsProviderScheme);
}

bool PLMURLIsInTrash(const QUrl &url)
{
    return PLMTrashProvider::isTrashURL(url) || PLMTrashProvider::URLLooksInsideTrash(url);
}

bool PLMURLIsCodexChat(const QUrl &url)
{
    return url.scheme() == QLatin1String(PLMCodexChatScheme);
}

bool PLMURLIsCodexResource(const QUrl &url)
{
    const QString scheme = url.scheme();
    // Projects and chats count as one resource, so both get the key "codex" and share one
    // remembered location.
    return scheme == QLatin1String(PLMCodexProviderScheme) || scheme == QLatin1String(PLMCodexChatScheme);
}

QString PLMCodexProjectNameForDisplay(const QString &path)
{
    if (path.isEmpty()) {
        return QStringLiteral("Codex Project");
    }
    if (QDir::cleanPath(path) == QDir::homePath()) {
        return QStringLiteral("~");
    }
    // Cleaning drops a trailing slash, which would otherwise leave the last section empty:
    // "/srv/app/" gives "app". For "/" the section is still empty, and the path itself is
    // returned.
    const QString name = QDir::cleanPath(path).section(QLatin1Char('/'), -1);
    return name.isEmpty() ? path : name;
}

bool PLMNavigationAcceptsURL(const QUrl &url)
{
    if (url.isLocalFile() || PLMRegisteredProviderForURL(url)) {
        return true;
    }
    // A built-in scheme missing from this table is refused unless a registered provider answers
    // for it.
    static const char *const kSchemes[] = {PLMApplicationsProviderScheme,
                                           PLMProcessProviderScheme,
                                           PLMArchiveURLScheme,
                                           PLMConnectionURLScheme,
                                           PLMDeviceURLScheme,
                                           PLMCodexProviderScheme,
                                           PLMCodexChatScheme,
                                           PLMTrashProviderScheme};
    const QString scheme = url.scheme();
    for (const char *accepted : kSchemes) {
        if (scheme == QLatin1String(accepted)) {
            return true;
        }
    }
    return false;
}

bool PLMURLCannotBeFlattened(const QUrl &url)
{
    if (url.isLocalFile()) {
        return PLMTrashProvider::URLLooksInsideTrash(url);
    }
    return url.scheme() != QLatin1String(PLMConnectionURLScheme);
}

// This is not the opposite of PLMURLCannotBeFlattened(): a connection gets false from both, since
// it keeps the switch but has no local tree to scan.
bool PLMURLAllowsFlattenScan(const QUrl &url)
{
    return url.isLocalFile() && !PLMURLIsProcessViewer(url) && !PLMURLIsInTrash(url)
        && url.scheme() != QLatin1String(PLMArchiveURLScheme);
}

std::optional<QUrl> PLMLocationAfterRemovingURLs(const QUrl &url, const QList<QUrl> &removedURLs)
{
    if (url.scheme() == QLatin1String(PLMArchiveURLScheme)) {
        // The archive's file is asked about first, because the location lives only as long as that
        // file: removing it, or a folder that holds it, leads to a folder on disk. When that gives
        // no answer, the archive URL itself is checked like any other location.
        const QUrl archiveFile = PLMArchiveLocations::fileURLForArchiveURL(url).value_or(QUrl());
        if (auto archiveParent = PLMParentAfterRemovingURLs(archiveFile, removedURLs)) {
            return archiveParent;
        }
    }
    return PLMParentAfterRemovingURLs(url, removedURLs);
}
