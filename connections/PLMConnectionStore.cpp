// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMConnectionStore.h"

#include "connections/PLMConnection.h"
#include "core/PLMCredentialStore.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMNotificationCenter.h"
#include "platform/PLMUserDefaults.h"

#include <QVariant>

namespace {

// Both connections() and writeList() use this one key, so the read and write sides of the list
// cannot drift apart.
const QString kItemsKey = QString::fromLatin1(PLMSettingConnectionsItems);

// The fallback stands in for a missing or non-text value only. Empty text that is stored comes
// back empty, so a caller that cannot use it, as with "id", wraps the result in nonEmpty().
QString textValue(const QVariantMap &dictionary, const char *key, const QString &fallback = QString())
{
    const QVariant value = dictionary.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

// Takes a stored number as well as a real bool: 1 reads as true, 0 as false. A value from which
// PLMStoredNumber gets no number reads as false.
bool boolValue(const QVariantMap &dictionary, const char *key)
{
    const QVariant value = dictionary.value(QLatin1String(key));
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    const std::optional<double> number = PLMStoredNumber(value);
    return number && *number != 0;
}

// The fallback is evaluated before the call, so PLMNewConnectionIdentifier() runs even when the
// text is kept.
QString nonEmpty(const QString &text, const QString &fallback)
{
    return text.isEmpty() ? fallback : text;
}

} // namespace

PLMConnectionStore &PLMConnectionStore::sharedStore()
{
    static PLMConnectionStore store(PLMSettingsStore::sharedStore(), PLMCredentialStore::sharedStore(),
                                    PLMNotificationCenter::defaultCenter());
    return store;
}

// Nothing is read here. The three objects are held by reference and must outlive the store, and
// the store must outlive its queued secret work, which captures `this`.
PLMConnectionStore::PLMConnectionStore(PLMSettingsStore &settings, PLMCredentialStore &credentials,
                                       PLMNotificationCenter &center)
    : m_settings(settings), m_credentials(credentials), m_center(center)
{
}

PLMConnection PLMConnectionStore::connectionFromDictionary(const QVariantMap &dictionary)
{
    PLMConnection connection;
    // An entry without an identifier gets a new one at every read until a
    // save writes one for it.
    connection.identifier = nonEmpty(textValue(dictionary, "id"), PLMNewConnectionIdentifier());
    connection.provider = textValue(dictionary, "provider", QString::fromLatin1(PLMConnectionProviderFTP));
    connection.name = textValue(dictionary, "name", QStringLiteral("Connection"));
    connection.host = textValue(dictionary, "host");
    connection.username = textValue(dictionary, "username");
    connection.transferType = textValue(dictionary, "transferType");
    connection.accessKey = textValue(dictionary, "accessKey");
    connection.bucket = textValue(dictionary, "bucket");
    connection.endpoint = textValue(dictionary, "endpoint");
    connection.port = PLMStoredInteger(dictionary.value(QStringLiteral("port"))).value_or(0);
    connection.secure = boolValue(dictionary, "secure");
    connection.pathStyle = boolValue(dictionary, "pathStyle");
    // Derives the transfer type of an FTP record that has none: secure true gives "ftps-explicit",
    // false gives "ftp". A record without a provider key has become FTP above, so it gets one too;
    // one whose provider is stored as empty text does not.
    if (connection.transferType.isEmpty() && connection.provider == QLatin1String(PLMConnectionProviderFTP)) {
        connection.transferType = connection.secure ? QStringLiteral("ftps-explicit") : QStringLiteral("ftp");
    }
    return connection;
}

QVariantMap PLMConnectionStore::dictionaryFromConnection(const PLMConnection &connection)
{
    // Turns a null QString into an empty one, so that the entry holds real text for each of these
    // keys.
    const auto text = [](const QString &value) { return value.isNull() ? QString(QLatin1String("")) : value; };
    // These keys must match the ones connectionFromDictionary reads. A save rebuilds whole entries
    // from the struct, so a key known to one side only is lost or read as its default.
    return QVariantMap{
        {QStringLiteral("id"), nonEmpty(connection.identifier, PLMNewConnectionIdentifier())},
        {QStringLiteral("provider"), nonEmpty(connection.provider, QString::fromLatin1(PLMConnectionProviderFTP))},
        {QStringLiteral("name"), nonEmpty(connection.name, QStringLiteral("Connection"))},
        {QStringLiteral("host"), text(connection.host)},
        {QStringLiteral("username"), text(connection.username)},
        {QStringLiteral("transferType"), text(connection.transferType)},
        {QStringLiteral("accessKey"), text(connection.accessKey)},
        {QStringLiteral("bucket"), text(connection.bucket)},
        {QStringLiteral("endpoint"), text(connection.endpoint)},
        {QStringLiteral("port"), connection.port},
        {QStringLiteral("secure"), connection.secure},
        {QStringLiteral("pathStyle"), connection.pathStyle},
    };
}

QList<PLMConnection> PLMConnectionStore::connections() const
{
    QList<PLMConnection> result;
    // Without a stored value the variant stays invalid and its list is empty, so nothing that
    // arrayForKey might answer for an unset key is used.
    const QVariant stored
        = m_settings.hasStoredValue(kItemsKey) ? QVariant(m_settings.arrayForKey(kItemsKey)) : QVariant();
    for (const QVariant &entry : stored.toList()) {
        if (entry.typeId() == QMetaType::QVariantMap) {
            result.append(connectionFromDictionary(entry.toMap()));
        }
    }
    return result;
}

// Reads the list again, so an entry stored without an identifier cannot be found by the one an
// earlier read gave it: each read makes another until a save fixes it.
std::optional<PLMConnection> PLMConnectionStore::connectionWithIdentifier(const QString &identifier) const
{
    for (const PLMConnection &connection : connections()) {
        if (connection.identifier == identifier) {
            return connection;
        }
    }
    return std::nullopt;
}

// If several records match the URL, the first in stored order wins.
std::optional<PLMConnection> PLMConnectionStore::connectionForURL(const QUrl &url) const
{
    for (const PLMConnection &connection : connections()) {
        if (PLMConnectionURLMatchesIdentifier(url, connection.identifier)) {
            return connection;
        }
    }
    return std::nullopt;
}

bool PLMConnectionStore::hasCodexConnection() const
{
    const QList<PLMConnection> all = connections();
    return std::any_of(all.begin(), all.end(), [](const PLMConnection &connection) {
        return connection.provider == QLatin1String(PLMConnectionProviderCodex);
    });
}

// Replaces the whole stored list. As callers build theirs from connections(), entries that are not
// dictionaries disappear here, and records read without an identifier keep the one they were just
// given.
void PLMConnectionStore::writeList(const QList<PLMConnection> &connections)
{
    QVariantList list;
    list.reserve(connections.size());
    for (const PLMConnection &connection : connections) {
        list.append(dictionaryFromConnection(connection));
    }
    m_settings.setArray(list, kItemsKey);
}

PLMResult<void> PLMConnectionStore::saveConnection(PLMConnection &connection, const std::optional<QString> &password,
                                                   const std::optional<QString> &secondarySecret)
{
    if (connection.identifier.isEmpty()) {
        connection.identifier = PLMNewConnectionIdentifier();
    }
    // From here to writeList is a read, change and write with no lock around it. Two saves at once
    // could each write a list without the other's record, which is why saves belong to one thread.
    QList<PLMConnection> list = connections();
    bool replaced = false;
    // The loop runs on after a match, so if the identifier is stored twice, both records are
    // overwritten.
    for (PLMConnection &stored : list) {
        if (stored.identifier == connection.identifier) {
            stored = connection;
            replaced = true;
        }
    }
    if (!replaced) {
        list.append(connection);
    }
    writeList(list);

    const QString service = QString::fromLatin1(PLMConnectionsCredentialService);
    // Without a secret to write, the lock is not taken: a worker may be
    // waiting on the keyring with it, and a save must not wait for that.
    if (password || secondarySecret) {
        {
            // What is written now is newer than what this run remembered.
            std::lock_guard recent(m_recentLock);
            if (password) {
                m_recent.remove(connection.identifier + ".password");
            }
            if (secondarySecret) {
                m_recent.remove(connection.identifier + ".secondary");
            }
        }
        // Taken only after m_recentLock is released: a keyring call can take long, and readers of
        // remembered secrets must not wait behind it.
        std::lock_guard lock(m_credentialLock);
        if (password) {
            PLMResult<void> stored = m_credentials.setPassword(password, service, connection.identifier + ".password");
            // A refused password also leaves the secondary secret unwritten, since the function
            // returns before trying it.
            if (!stored) {
                return stored;
            }
        }
        if (secondarySecret) {
            PLMResult<void> stored
                = m_credentials.setPassword(secondarySecret, service, connection.identifier + ".secondary");
            if (!stored) {
                return stored;
            }
        }
    }
    // Both locks are released by now. A handler that reads a secret on this thread would otherwise
    // block on itself, because std::mutex is not recursive.
    m_center.post(
        QString::fromLatin1(PLMConnectionsDidChangeNotification), this,
        QVariantMap{{QString::fromLatin1(PLMConnectionsChangedConnectionKey), QVariant::fromValue(connection)}});
    return PLMResult<void>::success();
}

namespace {

// The keyring's worker: one at a time, in the order given.
const PLMDispatchQueueRef &secretQueue()
{
    // Saves and deletes share this serial queue, so a connection saved and then deleted has its
    // secrets written first and removed after, never the other way round.
    static const PLMDispatchQueueRef queue
        = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.connections.secret-writes"));
    return queue;
}

} // namespace

void PLMConnectionStore::saveConnectionInBackground(PLMConnection &connection, const std::optional<QString> &password,
                                                    const std::optional<QString> &secondarySecret,
                                                    std::function<void(PLMOptionalError)> secretsStored)
{
    // The record alone never touches the keyring.
    (void)saveConnection(connection, std::nullopt, std::nullopt);
    if (!password && !secondarySecret) {
        if (secretsStored) {
            secretsStored(std::nullopt);
        }
        return;
    }
    // The account names can be built only now, because saveConnection may have filled in an empty
    // identifier.
    const QString passwordAccount = connection.identifier + ".password";
    const QString secondaryAccount = connection.identifier + ".secondary";
    {
        std::lock_guard lock(m_recentLock);
        // Only a secret that was given is remembered. An entry holding nullopt means deleted, so
        // inserting one here would hide a secret that is still in the keyring.
        if (password) {
            m_recent.insert(passwordAccount, password);
        }
        if (secondarySecret) {
            m_recent.insert(secondaryAccount, secondarySecret);
        }
    }
    // Counted before the work is queued, so isWritingSecrets() is already true when this function
    // returns.
    ++*m_secretWrites;
    // The worker uses `this`, but the counter is captured as a shared pointer, so the last step on
    // the main queue does not need the store.
    secretQueue()->async([this, password, secondarySecret, passwordAccount, secondaryAccount, writes = m_secretWrites,
                          secretsStored = std::move(secretsStored)]() mutable {
        const QString service = QString::fromLatin1(PLMConnectionsCredentialService);
        PLMOptionalError error;
        {
            std::lock_guard lock(m_credentialLock);
            // The secondary secret is tried only once the password call has succeeded, so `error`
            // holds the first refusal. The remembered secrets are kept even then, and reads in
            // this run go on giving them.
            if (PLMResult<void> stored = m_credentials.setPassword(password, service, passwordAccount); !stored) {
                error = stored.error();
            } else if (PLMResult<void> second = m_credentials.setPassword(secondarySecret, service, secondaryAccount);
                       !second) {
                error = second.error();
            }
        }
        PLMDispatch::async([writes, error = std::move(error), secretsStored = std::move(secretsStored)]() mutable {
            // Lowered before the callback, which therefore no longer sees its own write in
            // isWritingSecrets().
            --*writes;
            if (secretsStored) {
                secretsStored(error);
            }
        });
    });
}

bool PLMConnectionStore::deleteConnection(const PLMConnection &connection)
{
    QList<PLMConnection> list = connections();
    list.removeIf([&](const PLMConnection &stored) { return stored.identifier == connection.identifier; });
    writeList(list);
    // Accounts are named after the identifier; with an empty one the names would be just the
    // suffixes and belong to no connection.
    if (!connection.identifier.isEmpty()) {
        const QStringList accounts{connection.identifier + ".password", connection.identifier + ".secondary"};
        {
            std::lock_guard lock(m_recentLock);
            for (const QString &account : accounts) {
                // Marks the secret as deleted instead of dropping the entry. Without an entry,
                // secret() would ask the keyring and could still find the old value until the
                // worker has removed it.
                m_recent.insert(account, std::nullopt);
            }
        }
        ++*m_secretWrites;
        secretQueue()->async([this, accounts, writes = m_secretWrites] {
            const QString service = QString::fromLatin1(PLMConnectionsCredentialService);
            {
                std::lock_guard lock(m_credentialLock);
                for (const QString &account : accounts) {
                    (void)m_credentials.deletePassword(service, account);
                }
            }
            PLMDispatch::async([writes] { --*writes; });
        });
    }
    m_center.post(QString::fromLatin1(PLMConnectionsDidChangeNotification), this, QVariantMap());
    return true;
}

// Looks in m_recent first, then in the keyring. What the keyring answers is not remembered, so
// each later read asks it again.
std::optional<QString> PLMConnectionStore::secret(const PLMConnection &connection, const char *suffix) const
{
    if (connection.identifier.isEmpty()) {
        return std::nullopt;
    }
    {
        std::lock_guard lock(m_recentLock);
        const auto recent = m_recent.constFind(connection.identifier + QLatin1String(suffix));
        if (recent != m_recent.constEnd()) {
            // The entry may itself be nullopt: the secret was deleted in this run, and the keyring
            // is not asked.
            return *recent;
        }
    }
    // May wait for a keyring write in progress, so a read that finds nothing in memory can block
    // its thread.
    std::lock_guard lock(m_credentialLock);
    return m_credentials.passwordForService(QString::fromLatin1(PLMConnectionsCredentialService),
                                            connection.identifier + QLatin1String(suffix));
}

std::optional<QString> PLMConnectionStore::passwordForConnection(const PLMConnection &connection) const
{
    return secret(connection, ".password");
}

std::optional<QString> PLMConnectionStore::secondarySecretForConnection(const PLMConnection &connection) const
{
    return secret(connection, ".secondary");
}
