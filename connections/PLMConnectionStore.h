// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <mutex>
#include <optional>

class PLMCredentialStore;
class PLMNotificationCenter;
class PLMSettingsStore;
struct PLMConnection;

// Posted after every save and delete, sender the store, on the saving thread.
// A save's user info holds the saved record under "connection".
inline constexpr char PLMConnectionsDidChangeNotification[] = "PLMConnectionsDidChangeNotification";
inline constexpr char PLMConnectionsChangedConnectionKey[] = "connection";
// Where the secrets of connections live in the credential store; one account
// per secret: identifier + ".password" and identifier + ".secondary".
inline constexpr char PLMConnectionsCredentialService[] = "PelmarFileManager.Connections";

// The saved connections: the list in "connections.items" (read afresh on
// every call, no copy kept), the secrets in the credential store. Reads from
// any thread; saves and deletes from the main thread.
class PLMConnectionStore
{
public:
    static PLMConnectionStore &sharedStore();

    PLMConnectionStore(PLMSettingsStore &settings, PLMCredentialStore &credentials, PLMNotificationCenter &center);
    PLMConnectionStore(const PLMConnectionStore &) = delete;
    PLMConnectionStore &operator=(const PLMConnectionStore &) = delete;

    // In stored order; entries that are not dictionaries are skipped.
    QList<PLMConnection> connections() const;
    // Exact, case-sensitive.
    std::optional<PLMConnection> connectionWithIdentifier(const QString &identifier) const;
    // The connection a "plm-connection" location belongs to (its host).
    std::optional<PLMConnection> connectionForURL(const QUrl &url) const;
    // Whether a "codex" connection is saved.
    bool hasCodexConnection() const;

    // Gives an empty identifier a fresh one (in `connection` itself), replaces
    // the record in place or appends it, writes the list, then stores each
    // secret given (nullopt keeps the stored one; an empty text is stored).
    // A failed secret write returns its error: the list stays written and no
    // notice is posted. A save without secrets never waits on the keyring.
    PLMResult<void> saveConnection(PLMConnection &connection, const std::optional<QString> &password,
                                   const std::optional<QString> &secondarySecret);
    // Drops every record with that identifier and both its secrets (failures
    // to remove a secret are ignored), then posts the notice. Always true.
    bool deleteConnection(const PLMConnection &connection);

    std::optional<QString> passwordForConnection(const PLMConnection &connection) const;
    std::optional<QString> secondarySecretForConnection(const PLMConnection &connection) const;

    // The two directions of a "connections.items" entry. A text key counts
    // only when its value is text; missing or odd values read as defaults.
    static PLMConnection connectionFromDictionary(const QVariantMap &dictionary);
    static QVariantMap dictionaryFromConnection(const PLMConnection &connection);

private:
    void writeList(const QList<PLMConnection> &connections);
    std::optional<QString> secret(const PLMConnection &connection, const char *suffix) const;

    PLMSettingsStore &m_settings;
    PLMCredentialStore &m_credentials;
    PLMNotificationCenter &m_center;
    // Keeps a worker reading a secret out of the credential store while the
    // main thread rewrites it.
    mutable std::mutex m_credentialLock;
};
