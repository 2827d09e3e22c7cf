// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMSandboxAccessManager.h"

#include "core/PLMMountDetection.h"
#include "core/PLMSettingsStore.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {

// Remembers granted folders as a map from standardized path to the same path in UTF-8, and answers
// which grant covers a URL. Storing and looking up both pass through
// PLMStandardizedFolderPathForURL, so their paths compare as plain strings. A lookup picks the
// longest covering key, decodes its data into a root URL and wraps that in a token. The storage
// functions are shared by the whole process and run under one mutex.
struct StorageHolder {
    std::mutex mutex;
    PLMSandboxAccessManager::Storage storage;
};

StorageHolder &holder()
{
    // Never deleted, so code running during static destruction still finds a live mutex and
    // storage.
    static StorageHolder *h = [] {
        auto *result = new StorageHolder;
        result->storage.read = [] { return PLMSettingsStore::sharedStore().folderAccessGrants(); };
        result->storage.write
            = [](const QVariantMap &map) { PLMSettingsStore::sharedStore().setFolderAccessGrants(map); };
        return result;
    }();
    return *h;
}

// Resolves links as far as the path exists, then appends the rest unchanged,
// so that a folder not yet made still gets a stable key.
QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(path);
    QString rest;
    while (!existing.isEmpty() && existing != QLatin1String("/")) {
        // canonicalFilePath() is empty for a path that does not exist, which drives the walk
        // upwards. With /home/a/link pointing to /data and nothing at link/new/x, two rounds move
        // "/x" and "/new" into rest, then link resolves and the result is /data/new/x.
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            return QDir::cleanPath(canonical + rest);
        }
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        rest = existing.mid(slash) + rest;
        // For "/new" the slash is at 0 and left(0) would be empty, so the parent is written out as
        // "/". The loop then ends, and cleanPath turns "//new" into "/new".
        existing = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
    }
    return QDir::cleanPath(existing + rest);
}

bool keyCoversPath(const QString &key, const QString &path)
{
    if (key.isEmpty() || path.isEmpty()) {
        return false;
    }
    if (key == path) {
        return true;
    }
    // The slash keeps matches on component borders: "/data/a" covers "/data/a/b" but not
    // "/data/ab". The root key "/" already ends in one.
    const QString prefix = key.endsWith(QLatin1Char('/')) ? key : key + QLatin1Char('/');
    return path.startsWith(prefix);
}

} // namespace

QString PLMStandardizedFolderPathForURL(const QUrl &url)
{
    if (!url.isLocalFile() || url.path().isEmpty()) {
        return {};
    }
    if (PLMURLIsOnRemoteFileSystem(url)) {
        return QDir::cleanPath(url.toLocalFile());
    }
    return resolvedPath(url.toLocalFile());
}

void PLMSandboxAccessManager::setStorage(Storage storage)
{
    std::lock_guard lock(holder().mutex);
    holder().storage = std::move(storage);
}

PLMSandboxAccessManager &PLMSandboxAccessManager::sharedManager()
{
    static PLMSandboxAccessManager manager;
    return manager;
}

QVariantMap PLMSandboxAccessManager::storedBookmarks() const
{
    // Held while the storage function runs, so a storage function must not call back into this
    // class.
    std::lock_guard lock(holder().mutex);
    const QVariantMap raw = holder().storage.read();
    QVariantMap valid;
    for (auto it = raw.cbegin(); it != raw.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QByteArray) {
            valid.insert(it.key(), it.value());
        }
    }
    return valid;
}

void PLMSandboxAccessManager::setStoredBookmarks(const QVariantMap &bookmarks)
{
    // Replaces the whole dictionary; to add one grant, use storeAccessForURL, which keeps the
    // others.
    std::lock_guard lock(holder().mutex);
    holder().storage.write(bookmarks);
}

PLMResult<void> PLMSandboxAccessManager::storeAccessForURL(const QUrl &url)
{
    const QString key = PLMStandardizedFolderPathForURL(url);
    if (key.isEmpty()) {
        return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileNoSuchFileError,
                             QStringLiteral("Choose a local folder to grant access."));
    }
    // One lock spans the read and the write, so two grants stored at the same time both survive.
    // Storing a folder again overwrites its own entry.
    std::lock_guard lock(holder().mutex);
    QVariantMap grants = holder().storage.read();
    grants.insert(key, key.toUtf8());
    holder().storage.write(grants);
    return {};
}

PLMResult<QUrl> PLMSandboxAccessManager::resolvedURLForBookmarkData(const QByteArray &data, bool *stale)
{
    if (stale) {
        *stale = false;
    }
    const QString path = QString::fromUtf8(data);
    // Grant data must be an absolute path; empty data fails here too.
    if (!path.startsWith(QLatin1Char('/'))) {
        return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileReadCorruptFileError,
                             QStringLiteral("The folder grant could not be read."));
    }
    return QUrl::fromLocalFile(path);
}

QUrl PLMSandboxAccessManager::storedAccessRootURLForURL(const QUrl &url) const
{
    const QString path = PLMStandardizedFolderPathForURL(url);
    if (path.isEmpty()) {
        return {};
    }
    const QVariantMap grants = storedBookmarks();
    QString best;
    for (auto it = grants.cbegin(); it != grants.cend(); ++it) {
        // With grants for /data and /data/a, the path /data/a/b picks /data/a. Ties cannot occur,
        // as two covering keys of equal length would be the same prefix of the path.
        if (keyCoversPath(it.key(), path) && it.key().size() > best.size()) {
            best = it.key();
        }
    }
    if (best.isEmpty()) {
        return {};
    }
    // The root comes from the grant's data, not its key. Unreadable data gives an empty URL, with
    // no fallback to a shorter grant.
    PLMResult<QUrl> resolved = resolvedURLForBookmarkData(grants.value(best).toByteArray(), nullptr);
    return resolved ? resolved.value() : QUrl();
}

PLMSandboxAccessTokenRef PLMSandboxAccessManager::startAccessingURL(const QUrl &url) const
{
    const QUrl root = storedAccessRootURLForURL(url);
    if (root.isEmpty()) {
        return nullptr;
    }
    return std::make_unique<PLMSandboxAccessToken>(root, true);
}
