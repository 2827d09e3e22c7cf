// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

inline constexpr char PLMCredentialStoreErrorDomain[] = "com.quillbay.pelmarfilemanager.credentials";

// Where the random key of the credentials file lives. Implementations are
// thread-safe; the key never leaves them except into memory for one pass.
class PLMCredentialKeyStore
{
public:
    virtual ~PLMCredentialKeyStore() = default;
    // The key, none when there is none yet, or an error (locked, no service).
    virtual PLMResult<std::optional<QByteArray>> readKey() = 0;
    virtual PLMResult<void> storeKey(const QByteArray &key) = 0;
};

// The key kept in the freedesktop Secret Service (libsecret), in the default
// collection, labelled "Pelmar credentials file key".
std::shared_ptr<PLMCredentialKeyStore> PLMSecretServiceKeyStore();

// Short secrets by service and account in one encrypted file,
// "credentials.plm" in the application support folder: "PLM1", a fresh
// 16-byte IV, then AES-256-CBC (PKCS #7) of a compact JSON object from
// "service\naccount" to secret, under a random key kept in the key store.
//
// The whole file is read once, at the first call (not at construction: the
// key may wait on the keyring), and rewritten after every
// change. A file that exists but cannot be opened (unreadable, foreign,
// tampered, truncated, or the key is gone) reads as empty and is never
// written over: the next save first moves it aside to
// "credentials.plm.damaged-<time>", and takeProblem() says so once.
//
// Secrets never reach logs, messages or the user defaults. Every member may
// be called from any thread; one lock serialises them.
class PLMCredentialStore
{
public:
    static PLMCredentialStore &sharedStore();

    PLMCredentialStore(QString filePath, std::shared_ptr<PLMCredentialKeyStore> keys);

    // No secret, or an empty service or account: success, nothing changes.
    PLMResult<void> setPassword(const std::optional<QString> &secret, const QString &service, const QString &account);
    std::optional<QString> passwordForService(const QString &service, const QString &account) const;
    PLMResult<void> deletePassword(const QString &service, const QString &account);

    const QString &filePath() const { return m_filePath; }
    // A message for the user about a file that could not be opened, once.
    std::optional<QString> takeProblem();

private:
    void load();
    PLMResult<void> save();

    QString m_filePath;
    std::shared_ptr<PLMCredentialKeyStore> m_keys;
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_credentials;
    bool m_loaded = false;
    bool m_keepFileAside = false;
    std::optional<QString> m_problem;
};
