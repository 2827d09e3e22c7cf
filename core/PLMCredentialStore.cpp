// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMCredentialStore.h"

#include "platform/PLMFileReading.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMStandardLocations.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <libsecret/secret.h>

namespace {

// The file starts with these four bytes, then the IV in bytes 4 to 19, then the ciphertext from
// byte 20. The array itself holds five bytes with its terminating zero, which is why the length is
// a constant of its own.
constexpr char kMagic[] = "PLM1";
constexpr int kMagicLength = 4;
// Also the AES block size, so crypt() uses it as the room that padding may need.
constexpr int kIVLength = 16;
constexpr int kKeyLength = 32;
constexpr int kHeaderLength = kMagicLength + kIVLength;
// Far more than any set of connection secrets.
constexpr qint64 kMaximumFileSize = 16 * 1024 * 1024;

// A keyring left locked: its unlock prompt was dismissed or cancelled.
constexpr qint64 kKeyringNotUnlocked = -2;

// Only a keyring left locked gets a text of its own, since the user can act on that. Other codes
// share the general sentence, but the code is passed on unchanged for the caller.
PLMErrorValue cryptError(qint64 code)
{
    if (code == kKeyringNotUnlocked) {
        return PLMErrorValue(QLatin1String(PLMCredentialStoreErrorDomain), code,
                             QStringLiteral("The keyring was not unlocked, so the password was not saved."));
    }
    return PLMErrorValue(QLatin1String(PLMCredentialStoreErrorDomain), code,
                         QStringLiteral("Unable to decrypt or encrypt credentials."));
}

// The separator keeps pairs apart that would otherwise run together: "ab" with "c" and "a" with
// "bc" would both be "abc". The result is also the key in the saved JSON, so a changed format
// would no longer find existing entries.
QString entryKey(const QString &service, const QString &account)
{
    return service + QLatin1Char('\n') + account;
}

// Runs AES-256-CBC in either direction. A key or IV of the wrong length gives nullopt before
// OpenSSL reads from it, and so does a failing OpenSSL call, such as malformed padding at the end
// of a decryption.
std::optional<QByteArray> crypt(const QByteArray &input, const QByteArray &key, const QByteArray &iv, bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context || key.size() != kKeyLength || iv.size() != kIVLength
        || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr,
                             reinterpret_cast<const unsigned char *>(key.constData()),
                             reinterpret_cast<const unsigned char *>(iv.constData()), encrypt ? 1 : 0)
            != 1) {
        return std::nullopt;
    }
    // Padding adds 1 to 16 bytes, so one extra block is enough: 20 bytes of input become 32, and
    // 32 become 48. The real length is known only after the final call, and the buffer is then cut
    // to it.
    QByteArray output(input.size() + kIVLength, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    // The final call has to write behind what the update produced. Encrypting 20 bytes, the update
    // writes one block of 16 and the final call the padded second one.
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char *>(input.constData()),
                         int(input.size()))
            != 1
        || EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1) {
        return std::nullopt;
    }
    output.resize(written + finalWritten);
    return output;
}

const SecretSchema *keySchema()
{
    // Static, because callers get a pointer to it. The attribute name "purpose" must match the one
    // passed to the lookup and store calls, and the null name ends the list.
    static const SecretSchema schema = {
        "com.quillbay.pelmarfilemanager.CredentialsFileKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr, // reserved
    };
    return &schema;
}

constexpr char kKeyPurpose[] = "credentials-file-key";

// Takes ownership of `error`, which may be null, and frees it. Callers must not touch it
// afterwards.
PLMErrorValue secretError(GError *error)
{
    // A dismissed prompt ends the call without an error, or as cancelled, or
    // with the collection still locked.
    const bool notUnlocked = !error || (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
        || (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED);
    // A null error already counts as not unlocked, so error->code is read only when there is one.
    // It is copied here because the error is freed next.
    const qint64 code = notUnlocked ? kKeyringNotUnlocked : error->code;
    if (error) {
        g_error_free(error);
    }
    // The service's own text may name the collection; the user learns what
    // failed, not how.
    return cryptError(code);
}

class SecretServiceKeyStore : public PLMCredentialKeyStore
{
public:
    PLMResult<std::optional<QByteArray>> readKey() override
    {
        GError *error = nullptr;
        gchar *encoded = secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose", kKeyPurpose, nullptr);
        // Checked before the null test below, because a null result alone cannot tell a failed
        // lookup from a key that was never stored.
        if (error) {
            return secretError(error);
        }
        if (!encoded) {
            return std::optional<QByteArray>();
        }
        QByteArray key = QByteArray::fromBase64(QByteArray(encoded));
        secret_password_free(encoded);
        // A key of another length cannot be used and counts as none: load() then treats the file
        // as unopened, and save() creates a new key.
        if (key.size() != kKeyLength) {
            return std::optional<QByteArray>();
        }
        return std::optional<QByteArray>(key);
    }

    PLMResult<void> storeKey(const QByteArray &key) override
    {
        GError *error = nullptr;
        // The service is given text, so the 32 raw bytes travel as 44 base64 characters. readKey()
        // reverses this.
        QByteArray encoded = key.toBase64();
        const gboolean stored
            = secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, "Pelmar credentials file key",
                                         encoded.constData(), nullptr, &error, "purpose", kKeyPurpose, nullptr);
        encoded.fill('\0');
        // A dismissed prompt may return false without setting an error; secretError() accepts the
        // null pointer.
        if (!stored || error) {
            return secretError(error);
        }
        return {};
    }
};

} // namespace

std::shared_ptr<PLMCredentialKeyStore> PLMSecretServiceKeyStore()
{
    return std::make_shared<SecretServiceKeyStore>();
}

PLMCredentialStore &PLMCredentialStore::sharedStore()
{
    static PLMCredentialStore store(PLMApplicationSupportDirectory() + QStringLiteral("/credentials.plm"),
                                    PLMSecretServiceKeyStore());
    return store;
}

PLMCredentialStore::PLMCredentialStore(QString filePath, std::shared_ptr<PLMCredentialKeyStore> keys)
    : m_filePath(std::move(filePath)), m_keys(std::move(keys))
{
}

// Takes no lock itself, so the caller must hold m_mutex. Failures are not returned: the map stays
// empty and m_keepFileAside tells save() to preserve the file.
void PLMCredentialStore::load()
{
    // On first use, not at construction: reading the key may wait on the
    // keyring's prompt, which only workers may do.
    if (m_loaded) {
        return;
    }
    // Set before reading, so a failed attempt is not repeated and a later call cannot read the
    // file over entries changed in memory.
    m_loaded = true;
    PLMResult<QByteArray> content = PLMReadRegularFile(m_filePath, kMaximumFileSize);
    if (!content) {
        // A missing file is a first start; anything else may still hold the
        // user's secrets.
        m_keepFileAside = !content.error().is(PLMCocoaErrorDomain, PLMFileReadNoSuchFileError);
        return;
    }
    const QByteArray &data = *content;
    const auto unopened = [this] { m_keepFileAside = true; };
    // A file of exactly 20 bytes has a header but no ciphertext, hence the <=. Past this point the
    // IV slice is known to be complete.
    if (data.size() <= kHeaderLength || !data.startsWith(kMagic)) {
        return unopened();
    }
    PLMResult<std::optional<QByteArray>> key = m_keys->readKey();
    if (!key || !key->has_value()) {
        return unopened();
    }
    const std::optional<QByteArray> plain
        = crypt(data.mid(kHeaderLength), **key, data.mid(kMagicLength, kIVLength), false);
    // save() writes at least "{}", even for an empty map, so empty plaintext did not come from it.
    if (!plain || plain->isEmpty()) {
        return unopened();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*plain, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return unopened();
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Values that are not strings are skipped, and the next save drops them because it writes
        // only the map.
        if (it.value().isString()) {
            m_credentials.insert(it.key(), it.value().toString());
        }
    }
}

// Writes the whole map, so the caller must hold m_mutex and have called load() first, or entries
// in the file would be lost. Key and ciphertext are ready before the existing file is touched; a
// failure up to there leaves it as it was.
PLMResult<void> PLMCredentialStore::save()
{
    QJsonObject object;
    for (auto it = m_credentials.cbegin(); it != m_credentials.cend(); ++it) {
        object.insert(it.key(), it.value());
    }
    QByteArray plain = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // A new IV for each save makes equal contents encrypt differently under the same key. It is no
    // secret and goes into the header for load().
    QByteArray iv(kIVLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), kIVLength) != 1) {
        return cryptError(-1);
    }
    PLMResult<std::optional<QByteArray>> stored = m_keys->readKey();
    // A keyring that cannot give or hold the key fails as the cipher does.
    if (!stored) {
        return cryptError(stored.error().code());
    }

    std::optional<QByteArray> key = *stored;
    if (!key) {
        QByteArray fresh(kKeyLength, Qt::Uninitialized);
        if (RAND_bytes(reinterpret_cast<unsigned char *>(fresh.data()), kKeyLength) != 1) {
            return cryptError(-1);
        }
        // The key store must accept the new key before anything is encrypted with it; otherwise
        // the file could be written under a key that nobody can read back.
        if (PLMResult<void> kept = m_keys->storeKey(fresh); !kept) {
            return cryptError(kept.error().code());
        }
        key = fresh;
    }
    const std::optional<QByteArray> cipher = crypt(plain, *key, iv, true);
    // Comes before the check so that the plaintext buffer is cleared on the failure path too.
    plain.fill('\0');
    if (!cipher) {
        return cryptError(-1);
    }
    if (PLMResult<void> folder = PLMMakePrivateFolder(QFileInfo(m_filePath).absolutePath()); !folder) {
        return folder.error();
    }
    // The file may have disappeared since load(), in which case there is nothing to move. If the
    // move fails, the save stops with the flag still set, so the next one tries again.
    if (m_keepFileAside && QFileInfo(m_filePath).exists()) {
        const QString aside = m_filePath + QStringLiteral(".damaged-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        if (PLMResult<void> moved = PLMRenameNoReplace(m_filePath, aside); !moved) {
            return moved.error();
        }
        m_problem = QStringLiteral("The saved passwords could not be opened. The file was kept as “%1”.").arg(aside);
    }
    // From here on the path is free for this store's own file, which later saves may replace.
    m_keepFileAside = false;
    // An empty map shows the sizes: "{}" pads to 16 bytes, which with the 4-byte magic and 16-byte
    // IV makes 36. Mode 0600 limits the file to its owner.
    return PLMWriteFileAtomically(QFile::encodeName(m_filePath), QByteArray(QByteArray(kMagic) + iv + *cipher),
                                  PLMReplaceMode::Replace, 0600);
}

PLMResult<void> PLMCredentialStore::setPassword(const std::optional<QString> &secret, const QString &service,
                                                const QString &account)
{
    // A missing secret does not remove a stored one; deletePassword() does that. An empty string
    // is a secret like any other and is stored.
    if (!secret || service.isEmpty() || account.isEmpty()) {
        return {};
    }
    std::lock_guard lock(m_mutex);
    load();
    // Replaces an earlier secret for the same pair. If save() fails, the new value stays in memory
    // and goes out with the next save that succeeds.
    m_credentials.insert(entryKey(service, account), *secret);
    return save();
}

std::optional<QString> PLMCredentialStore::passwordForService(const QString &service, const QString &account) const
{
    if (service.isEmpty() || account.isEmpty()) {
        return std::nullopt;
    }
    std::lock_guard lock(m_mutex);
    // Loading fills the cache; what callers see stays the same.
    const_cast<PLMCredentialStore *>(this)->load();
    const auto found = m_credentials.constFind(entryKey(service, account));
    // nullopt means no entry, which callers can tell from a stored empty string.
    return found == m_credentials.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

PLMResult<void> PLMCredentialStore::deletePassword(const QString &service, const QString &account)
{
    if (service.isEmpty() || account.isEmpty()) {
        return {};
    }
    std::lock_guard lock(m_mutex);
    load();
    m_credentials.remove(entryKey(service, account));
    // Runs even when no entry matched, so the file is rewritten either way.
    return save();
}

std::optional<QString> PLMCredentialStore::takeProblem()
{
    std::lock_guard lock(m_mutex);
    load();
    // Reading and clearing in one step under the lock hands each message to a single caller.
    // save() sets it when it moves a file aside.
    return std::exchange(m_problem, std::nullopt);
}
