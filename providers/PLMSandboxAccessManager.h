// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMSettingsKeys.h"

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

// Folders the user granted through an open panel, remembered across launches
// under "security.scopedFolderBookmarks" (standardized folder path → grant
// data). There is no sandbox on this system: a grant's data is the folder's
// path, it is never stale, and opening access always succeeds. The records
// are kept so that the panes, the Trash and the transfer engine keep one way
// of asking, and a later sandbox (a portal) can fill it in.
//
// Callers ask for a token before touching items, keep it while the work lasts
// and invalidate it (or drop it) on every exit path. No token is not an error.
//
// Thread-safe: the stored grants are read and written through the storage
// functions, each call reading or writing the whole dictionary.

// The form used for every key and lookup: the path with symbolic links
// resolved (as far as it exists) and cleaned; "" for a URL that is not a file
// URL or has no path. A path on a network mount is only cleaned: resolving
// it would wait on the server, and the listing asks from the GUI thread.
QString PLMStandardizedFolderPathForURL(const QUrl &url);

class PLMSandboxAccessToken
{
public:
    PLMSandboxAccessToken(QUrl url, bool active) : m_url(std::move(url)), m_active(active) { }
    ~PLMSandboxAccessToken() { invalidate(); }
    PLMSandboxAccessToken(const PLMSandboxAccessToken &) = delete;
    PLMSandboxAccessToken &operator=(const PLMSandboxAccessToken &) = delete;

    // Ends the access once, however often it is called.
    void invalidate() { m_active = false; }

    const QUrl &url() const { return m_url; }
    bool isActive() const { return m_active; }

private:
    QUrl m_url;
    bool m_active;
};

using PLMSandboxAccessTokenRef = std::unique_ptr<PLMSandboxAccessToken>;

class PLMSandboxAccessManager
{
public:
    // Where the grants live: by default the settings store's
    // "security.scopedFolderBookmarks"; tests may keep them elsewhere.
    struct Storage {
        std::function<QVariantMap()> read;
        std::function<void(const QVariantMap &)> write; // writes and synchronizes
    };
    static void setStorage(Storage storage);

    static PLMSandboxAccessManager &sharedManager();

    // Stores a grant for a folder the user chose. Not a file URL, or no path:
    // NSCocoaErrorDomain 4 "Choose a local folder to grant access.".
    PLMResult<void> storeAccessForURL(const QUrl &url);

    // The root of the longest stored grant covering the URL, or an empty URL.
    QUrl storedAccessRootURLForURL(const QUrl &url) const;

    // A token for the covering grant, or null when none covers the URL.
    PLMSandboxAccessTokenRef startAccessingURL(const QUrl &url) const;

    // The grant data's folder; `stale` is always false here.
    static PLMResult<QUrl> resolvedURLForBookmarkData(const QByteArray &data, bool *stale);

    // The valid entries (string keys, byte-array values).
    QVariantMap storedBookmarks() const;
    void setStoredBookmarks(const QVariantMap &bookmarks);
};
