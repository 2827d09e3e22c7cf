// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "platform/PLMResult.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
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
    // The same for the main thread, which never waits on the keyring: the
    // record is written and the secrets take effect for this run at once
    // (reads give them from memory); the keyring gets them on a worker, and
    // `secretsStored` runs on the main queue with its refusal, if any (a
    // locked keyring whose prompt was dismissed, say). Without secrets it
    // runs before this returns.
    void saveConnectionInBackground(PLMConnection &connection, const std::optional<QString> &password,
                                    const std::optional<QString> &secondarySecret,
                                    std::function<void(PLMOptionalError)> secretsStored);
    // Whether secrets given to saveConnectionInBackground or removed by
    // deleteConnection still wait for the keyring.
    bool isWritingSecrets() const { return m_secretWrites->load() > 0; }
    // Drops every record with that identifier, then posts the notice; its
    // secrets are removed on a worker (failures are ignored). Always true.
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
    // Secrets saved in this run, by credential account, ahead of the
    // keyring; never held across a keyring call.
    mutable std::mutex m_recentLock;
    QHash<QString, std::optional<QString>> m_recent; // nullopt: deleted
    std::shared_ptr<std::atomic<int>> m_secretWrites = std::make_shared<std::atomic<int>>(0);
};
