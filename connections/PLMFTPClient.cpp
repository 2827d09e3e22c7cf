// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMFTPClient.h"

#include "connections/PLMConnectionTransfer.h"
#include "connections/PLMFTPListing.h"
#include "connections/PLMPartialDownload.h"
#include "connections/PLMRemotePaths.h"
#include "connections/private/PLMCurlHandlePool.h"
#include "connections/private/PLMListingItemBlocks.h"
#include "connections/private/PLMSFTPSession.h"
#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMSafeName.h"
#include "providers/PLMListingOmissions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kListingTimeoutSeconds = 45;
// A transfer has no total limit; it fails when it moves under 1 B/s for this long.
constexpr long kStallSeconds = 120;
constexpr long kBufferSize = 512 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct CurluDeleter {
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};
using Curlu = std::unique_ptr<CURLU, CurluDeleter>;

QString libraryText(CURLcode code, const char *detail)
{
    if (detail && detail[0])
        return QString::fromUtf8(detail);
    return QString::fromUtf8(curl_easy_strerror(code));
}

const char *schemeFor(PLMFTPTransferType type)
{
    switch (type) {
    case PLMFTPTransferType::SFTP:
        return "sftp";
    case PLMFTPTransferType::FTPSImplicit:
        return "ftps";
    case PLMFTPTransferType::FTP:
    case PLMFTPTransferType::FTPSExplicit:
        break;
    }
    return "ftp";
}

bool isSFTP(const PLMFTPEndpoint &endpoint)
{
    return endpoint.type == PLMFTPTransferType::SFTP;
}

// Everything a connection depends on, so that a kept connection serves only
// requests that would have opened the same one. The secret enters as a digest.
QByteArray accountKey(const PLMFTPEndpoint &endpoint)
{
    const QStringList parts{
        QString::fromLatin1(schemeFor(endpoint.type)),
        QString::number(int(endpoint.type)),
        endpoint.host,
        QString::number(endpoint.port),
        endpoint.user,
        QString::fromLatin1(QCryptographicHash::hash(endpoint.password.toUtf8(), QCryptographicHash::Sha256).toHex()),
        endpoint.trustAnchorsFile,
        endpoint.knownHostsFile,
        endpoint.privateKeyFile,
    };
    QByteArray key;
    for (const QString &part : parts)
        key += part.toUtf8().toPercentEncoding() + '\n';
    return key;
}

using Handle = PLMCurlHandlePool::Lease;

// A handle for one request; requests of a worker one after another get the
// same handle back, and with it the same connection.
Handle leaseHandle(const PLMFTPEndpoint &endpoint)
{
    return PLMCurlHandlePool::lease(accountKey(endpoint));
}

// Runs the request and keeps the login folder the connection reported with
// the handle: a later request reusing the connection does not log in again.
CURLcode perform(Handle &curl)
{
    const CURLcode code = curl_easy_perform(curl.get());
    char *entry = nullptr;
    if (curl_easy_getinfo(curl.get(), CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry)
        curl.notes().entryPath = QByteArray(entry);
    return code;
}

// The request path as sent. A reused FTP connection stays in the folder of
// its last request, and the library skips changing folders when the next
// path names the same one; that folder may have been removed or replaced
// meanwhile. A second spelling of the same folder (one empty component,
// which the library skips) makes it enter the folder afresh from the login
// folder. Items right in the login folder have one spelling: the login
// folder is not expected to be replaced.
QByteArray sentPath(const PLMFTPEndpoint &endpoint, const QString &path, Handle &curl)
{
    QByteArray encoded = path.toUtf8().toPercentEncoding("/");
    if (isSFTP(endpoint))
        return encoded;
    const qsizetype firstSlashAfterRoot = encoded.indexOf('/', 1);
    if (firstSlashAfterRoot > 0 && encoded.left(encoded.lastIndexOf('/') + 1) == curl.notes().lastFolder)
        encoded.insert(firstSlashAfterRoot, '/');
    curl.notes().lastFolder = encoded.left(encoded.lastIndexOf('/') + 1);
    return encoded;
}

// The request URL of a remote path, made from parts; a folder gets its
// trailing "/", which makes the library enter (or list) it.
Curlu requestURL(const PLMFTPEndpoint &endpoint, const QString &remotePath, bool folder, Handle &curl)
{
    Curlu url(curl_url());
    if (!url)
        return nullptr;
    QString path = remotePath.isEmpty() ? QStringLiteral("/") : remotePath;
    if (folder && !path.endsWith(u'/'))
        path += u'/';
    const QByteArray encodedPath = sentPath(endpoint, path, curl);
    if (curl_url_set(url.get(), CURLUPART_SCHEME, schemeFor(endpoint.type), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_HOST, endpoint.host.toUtf8().constData(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_PATH, encodedPath.constData(), 0) != CURLUE_OK)
        return nullptr;
    if (endpoint.port > 0 && endpoint.port < 65536
        && curl_url_set(url.get(), CURLUPART_PORT, QByteArray::number(endpoint.port).constData(), 0) != CURLUE_OK)
        return nullptr;
    return url;
}

// Options every request takes. The strings are copied by the library.
void configure(CURL *curl, const PLMFTPEndpoint &endpoint, CURLU *url, char *errorBuffer)
{
    curl_easy_setopt(curl, CURLOPT_CURLU, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, schemeFor(endpoint.type));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kBufferSize);
    if (!endpoint.user.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERNAME, endpoint.user.toUtf8().constData());
    if (!endpoint.password.isEmpty())
        curl_easy_setopt(curl, CURLOPT_PASSWORD, endpoint.password.toUtf8().constData());
    if (endpoint.type == PLMFTPTransferType::FTPSExplicit || endpoint.type == PLMFTPTransferType::FTPSImplicit) {
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        // Servers that require the data connection to resume the control
        // connection's TLS session (vsftpd and ProFTPD by default) refuse
        // most data connections under TLS 1.3, whose session tickets the
        // library only learns after the data connection started. TLS 1.2
        // sessions resume every time.
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
    }
    if (!endpoint.trustAnchorsFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, QFile::encodeName(endpoint.trustAnchorsFile).constData());
    if (isSFTP(endpoint)) {
        curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_PASSWORD));
        // No key callback: a host missing from the file, or with another key,
        // is refused by the library.
        const QString knownHosts = endpoint.knownHostsFile.isEmpty()
            ? QDir::homePath() + QStringLiteral("/.ssh/known_hosts")
            : endpoint.knownHostsFile;
        curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, QFile::encodeName(knownHosts).constData());
        if (!endpoint.privateKeyFile.isEmpty())
            curl_easy_setopt(curl, CURLOPT_SSH_PRIVATE_KEYFILE, QFile::encodeName(endpoint.privateKeyFile).constData());
    }
}

QString hostKeyRefusal(const PLMFTPEndpoint &endpoint)
{
    const qint64 port = endpoint.port > 0 ? endpoint.port : 22;
    return QStringLiteral("The host key of %1 port %2 is not the one recorded in ~/.ssh/known_hosts, or is not "
                          "recorded there. Check the key and add it to ~/.ssh/known_hosts to connect.")
        .arg(endpoint.host)
        .arg(port);
}

// The key libcurl logs in with: the one given, else its own default.
QString loginKeyFile(const PLMFTPEndpoint &endpoint)
{
    return endpoint.privateKeyFile.isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh/id_rsa")
                                             : endpoint.privateKeyFile;
}

bool isRSAKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.read(64 * 1024);
    if (text.contains("-----BEGIN RSA PRIVATE KEY-----"))
        return true;
    // OpenSSH's own format names the key type right after its header.
    const QByteArray begin("-----BEGIN OPENSSH PRIVATE KEY-----");
    const qsizetype start = text.indexOf(begin);
    if (start < 0)
        return false;
    const QByteArray body = text.mid(start + begin.size(), 400).replace('\n', QByteArray()).replace('\r', QByteArray());
    return QByteArray::fromBase64(body).left(120).contains("ssh-rsa");
}

// libssh2 signs with RSA keys by SHA-2 only from 1.11 on; servers that take
// SHA-2 alone (OpenSSH 8.8 and later as shipped) refuse the older ones.
bool sshLibrarySignsRSAWithSHA1Only()
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    if (!info || !info->libssh_version)
        return false;
    int major = 0;
    int minor = 0;
    return std::sscanf(info->libssh_version, "libssh2/%d.%d", &major, &minor) == 2
        && (major < 1 || (major == 1 && minor < 11));
}

// The server's words rather than the library's where they say more.
QString failureText(const PLMFTPEndpoint &endpoint, CURLcode code, const char *detail)
{
    if (code == CURLE_PEER_FAILED_VERIFICATION && isSFTP(endpoint))
        return hostKeyRefusal(endpoint);
    if (code == CURLE_LOGIN_DENIED) {
        const QString refused = QStringLiteral("The server refused the user name or password.");
        const QString key = loginKeyFile(endpoint);
        if (isSFTP(endpoint) && sshLibrarySignsRSAWithSHA1Only() && isRSAKeyFile(key))
            return QStringLiteral("The server refused the login with the RSA key “%1”. Servers that accept only "
                                  "SHA-2 signatures (rsa-sha2-256 or rsa-sha2-512, as OpenSSH does by default) "
                                  "refuse RSA keys from the SSH library used here; an ECDSA or Ed25519 key works "
                                  "with them.")
                .arg(key);
        return refused;
    }
    const bool dropped = code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING
        || (code == CURLE_SSH && (!detail || !detail[0] || qstrcmp(detail, "Error in the SSH layer") == 0))
        || (detail && QByteArrayView(detail).startsWith("response reading failed"));
    if (dropped)
        return QStringLiteral("The connection to %1 was lost.").arg(endpoint.host);
    return libraryText(code, detail);
}

QString lineBreakRefusal()
{
    return QStringLiteral("Names containing line breaks cannot be used on FTP, FTPS and SFTP connections.");
}

QString undecodableRefusal()
{
    return QStringLiteral("The server sent this name in an encoding that cannot be read, so it is not used.");
}

template<typename Completion, typename... Args>
void answerOnMain(Completion completion, Args... args)
{
    PLMDispatch::async([completion = std::move(completion), args...]() mutable { completion(std::move(args)...); });
}

void resolvePassword(PLMFTPEndpoint &endpoint)
{
    if (endpoint.readPassword) {
        endpoint.password = endpoint.readPassword();
        endpoint.readPassword = nullptr;
    }
}

void runOnWorker(PLMBlock block)
{
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.connections.ftp"))->async(std::move(block));
}

struct ListResult {
    QList<PLMItemRef> items;
    std::optional<PLMErrorValue> error;
    QString entryPath;
    int leftOut = 0; // entries whose names could not be read whole
};

CURLcode runCommands(const PLMFTPEndpoint &endpoint, const QString &folderPath, const QStringList &commands,
                     QString *entryPath, char *errorBuffer, bool *initFailed, QByteArray *replies = nullptr);

// ---- SFTP requests libcurl does not make, on a session of our own

QString sftpFailureText(const PLMFTPEndpoint &endpoint, const PLMSFTPSession::Failure &failure)
{
    const QByteArray detail = failure.detail.toUtf8();
    return failureText(endpoint, CURLcode(failure.code), detail.constData());
}

// Runs `request` on a kept or new session; a kept session whose connection
// has gone meanwhile gets one more try on a new one.
template<typename Request>
auto onSFTP(const PLMFTPEndpoint &endpoint, PLMSFTPSession::Failure *failure, Request request)
    -> decltype(request(std::declval<PLMSFTPSession &>(), failure))
{
    using Result = decltype(request(std::declval<PLMSFTPSession &>(), failure));
    for (int attempt = 0;; ++attempt) {
        *failure = {};
        PLMSFTPSession::Lease session = PLMSFTPSession::lease(accountKey(endpoint), endpoint, failure);
        if (!session)
            return Result{};
        Result result = request(*session, failure);
        if (!failure->connectionLost || attempt > 0)
            return result;
    }
}

PLMItemRef parentEntry(const PLMFTPEndpoint &endpoint, const QString &folderPath)
{
    return PLMItem::itemWithName(QStringLiteral(".."),
                                 PLMRemoteLocationURL(endpoint.identifier, PLMRemoteParentPath(folderPath)),
                                 PLMItemKindParent, 0, {}, {}, QStringLiteral("folder"));
}

// The folder's entries from the protocol's name records: every name is the
// exact bytes the server holds, line breaks included.
ListResult listSFTP(const PLMFTPEndpoint &endpoint, const QString &folderPath)
{
    ListResult result;
    PLMSFTPSession::Failure failure;
    const bool read = onSFTP(endpoint, &failure, [&](PLMSFTPSession &session, PLMSFTPSession::Failure *failed) {
        result.items.clear();
        if (folderPath != u"/")
            result.items.append(parentEntry(endpoint, folderPath));
        PLMListingItemBlocks blocks;
        const auto children = std::make_shared<const PLMRemoteChildLocations>(endpoint.identifier, folderPath);
        return session.readFolder(
            folderPath.toUtf8(),
            [&](PLMSFTPSession::Entry entry) {
                QString name = PLMDecodeRemoteName(entry.name);
                if (!PLMIsSafeFileName(name))
                    return;
                const bool folder = entry.attributes.isFolder();
                PLMItem item;
                item.name = std::move(name);
                item.url = PLMItemURL(children, entry.name);
                item.kind = folder ? PLMItemKindFolder : PLMItemKindFile;
                item.size = entry.attributes.size.value_or(0);
                if (entry.attributes.modified)
                    item.modifiedDate = QDateTime::fromSecsSinceEpoch(qint64(*entry.attributes.modified), Qt::UTC);
                if (entry.attributes.permissions)
                    item.posixPermissions = *entry.attributes.permissions & 07777;
                item.localizedKind = folder ? QStringLiteral("FTP folder") : QStringLiteral("FTP file");
                result.items.append(blocks.make(std::move(item)));
            },
            failed);
    });
    if (!read) {
        result.items.clear();
        result.error = PLMError(PLMFTPListError, sftpFailureText(endpoint, failure));
    }
    return result;
}

// ---- FTP listings

// What an FTP server offers, from its FEAT answer, learnt once per account.
struct ServerFeatures {
    bool machineListing = false; // MLST and MLSD
};

// `failure` (when given) gets the text of a request that did not reach the
// server's answer; the features are then those of a plain server.
ServerFeatures serverFeatures(const PLMFTPEndpoint &endpoint, std::optional<QString> *failure = nullptr)
{
    static std::mutex mutex;
    static QHash<QByteArray, ServerFeatures> known;
    const QByteArray account = accountKey(endpoint);
    {
        std::lock_guard lock(mutex);
        if (const auto found = known.constFind(account); found != known.constEnd())
            return *found;
    }
    QByteArray replies;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool initFailed = false;
    const CURLcode code = runCommands(endpoint, QStringLiteral("/"), {QStringLiteral("FEAT")}, nullptr, errorBuffer,
                                      &initFailed, &replies);
    ServerFeatures features;
    for (const QByteArray &line : replies.split('\n')) {
        const QByteArray feature = line.trimmed().toUpper();
        if (line.startsWith(' ') && (feature == "MLST" || feature.startsWith("MLST ")))
            features.machineListing = true;
    }
    // A server without FEAT is asked once; a broken connection again.
    if (code == CURLE_OK || code == CURLE_QUOTE_ERROR) {
        std::lock_guard lock(mutex);
        known.insert(account, features);
    } else if (failure) {
        *failure
            = initFailed ? QStringLiteral("Unable to initialize libcurl.") : failureText(endpoint, code, errorBuffer);
    }
    return features;
}

size_t appendToBytes(char *data, size_t size, size_t count, void *bytes)
{
    static_cast<QByteArray *>(bytes)->append(data, qsizetype(size * count));
    return size * count;
}

// Where a listing goes as it arrives: read into items at once when a reader
// is given, and kept in the pieces it came in (no copy of what came before
// as it grows) until `notNeeded` says it will not be read again.
struct ListingSink {
    QList<QByteArray> pieces;
    PLMFTPListingReader *reader = nullptr;
    const std::atomic<bool> *notNeeded = nullptr;

    QByteArray whole() const
    {
        qsizetype size = 0;
        for (const QByteArray &piece : pieces)
            size += piece.size();
        QByteArray bytes;
        bytes.reserve(size);
        for (const QByteArray &piece : pieces)
            bytes += piece;
        return bytes;
    }
};

size_t appendToListing(char *data, size_t size, size_t count, void *sink)
{
    auto *listing = static_cast<ListingSink *>(sink);
    const QByteArrayView piece(data, qsizetype(size * count));
    if (listing->notNeeded && listing->notNeeded->load(std::memory_order_acquire))
        listing->pieces.clear();
    else
        listing->pieces.append(piece.toByteArray());
    if (listing->reader)
        listing->reader->append(piece);
    return size * count;
}

// The lines of a name list that read like entries, gathered as it
// arrives: the rest is not kept.
struct NameListSink {
    std::function<bool(QByteArrayView)> looksLikeEntry;
    QByteArray pending; // a line begun in an earlier piece
    QSet<QByteArray> entryLike;

    void line(QByteArrayView line)
    {
        if (line.endsWith('\r'))
            line.chop(1);
        if (looksLikeEntry(line))
            entryLike.insert(line.toByteArray());
    }
    void finish()
    {
        if (!pending.isEmpty())
            line(pending);
        pending.clear();
    }
};

size_t appendToNameList(char *data, size_t size, size_t count, void *sink)
{
    auto *names = static_cast<NameListSink *>(sink);
    const QByteArrayView piece(data, qsizetype(size * count));
    qsizetype begin = 0;
    for (;;) {
        const qsizetype end = piece.indexOf('\n', begin);
        if (end < 0)
            break;
        if (names->pending.isEmpty()) {
            names->line(piece.sliced(begin, end - begin));
        } else {
            names->pending += piece.sliced(begin, end - begin);
            names->line(names->pending);
            names->pending.clear();
        }
        begin = end + 1;
    }
    names->pending += piece.sliced(begin);
    return size * count;
}

// What the folder's listing command sends (LIST when `command` is null),
// handed to `write` as it arrives.
CURLcode fetchListing(const PLMFTPEndpoint &endpoint, const QString &folderPath, const char *command,
                      curl_write_callback write, void *sink, QString *message)
{
    Handle curl = leaseHandle(endpoint);
    Curlu url = curl ? requestURL(endpoint, folderPath, true, curl) : nullptr;
    if (!curl || !url)
        return CURLE_FAILED_INIT;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    configure(curl.get(), endpoint, url.get(), errorBuffer);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, sink);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kListingTimeoutSeconds);
    if (command)
        curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, command);
    const CURLcode code = perform(curl);
    if (code != CURLE_OK)
        *message = failureText(endpoint, code, errorBuffer);
    return code;
}

// The lines of a listing, views into it without their line ends. The
// library turns the server's line ends into "\n", so a line break inside a
// name reads the same as the end of a line.
QList<QByteArrayView> listingLines(const QByteArray &bytes)
{
    QList<QByteArrayView> lines;
    qsizetype begin = 0;
    while (begin < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', begin);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line(bytes.constData() + begin, end - begin);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        begin = end + 1;
    }
    return lines;
}

// "fact=value;fact=value; name": the facts of a machine listing line, or
// none when the line has no such form.
std::optional<QHash<QByteArray, QByteArray>> machineFacts(QByteArrayView line, QByteArrayView *name)
{
    const qsizetype space = line.indexOf(' ');
    if (space <= 0 || line.at(space - 1) != ';')
        return std::nullopt;
    QHash<QByteArray, QByteArray> facts;
    for (const QByteArrayView fact : line.first(space - 1).toByteArray().split(';')) {
        const qsizetype equals = fact.indexOf('=');
        if (equals <= 0)
            return std::nullopt;
        facts.insert(fact.first(equals).toByteArray().toLower(), fact.sliced(equals + 1).toByteArray());
    }
    *name = line.sliced(space + 1);
    return facts;
}

// "drwxr-xr-x …" or "-rw-r--r-- …": a line that would make an entry of a
// long listing.
bool isLongFormLine(QByteArrayView line)
{
    return line.size() > 10 && QByteArrayView("-dlbcpsD").contains(line.at(0))
        && QByteArrayView("r-").contains(line.at(1)) && QByteArrayView("w-").contains(line.at(2));
}

PLMItemRef machineListingItem(const QHash<QByteArray, QByteArray> &facts, const QString &name, QByteArrayView nameBytes,
                              const std::shared_ptr<const PLMRemoteChildLocations> &children,
                              PLMListingItemBlocks &blocks)
{
    const QByteArray type = facts.value("type").toLower();
    const bool folder = type == "dir";
    PLMItem item;
    item.name = name;
    item.url = PLMItemURL(children, nameBytes.toByteArray());
    item.kind = folder ? PLMItemKindFolder : PLMItemKindFile;
    item.size = facts.value("size").toULongLong();
    // "YYYYMMDDHHMMSS[.sss]", in UTC.
    const QByteArray modify = facts.value("modify");
    if (modify.size() >= 14) {
        QDateTime date = QDateTime::fromString(QString::fromLatin1(modify.left(14)), QStringLiteral("yyyyMMddHHmmss"));
        if (date.isValid()) {
            date.setTimeSpec(Qt::UTC);
            item.modifiedDate = date;
        }
    }
    bool octal = false;
    const uint mode = facts.value("unix.mode").toUInt(&octal, 8);
    if (octal)
        item.posixPermissions = mode & 07777;
    item.localizedKind = folder ? QStringLiteral("FTP folder") : QStringLiteral("FTP file");
    return blocks.make(std::move(item));
}

// A listing read line by line cannot tell a line break inside a name from
// the end of an entry (the library turns both into "\n"), and a name can
// hold a whole forged entry after its break. Each piece of such a name is
// a line of the name list (NLST): a listing line that reads exactly like a
// line of the name list is a piece of a name, never an entry, and the
// entry it belongs to (the line before) is left out with it and counted.
// Only name list lines that read like entries can match one, so only they
// are kept. The name list comes on a second connection while the listing
// arrives, so the two take the time of the longer rather than their sum.
// A long listing is read into items as it arrives, as if no line were such
// a piece; in the rare folder where one may be, it is read again whole.
// `hiddenToo` asks a LIST server for hidden names as well ("-a"); a
// machine listing has them anyway.
ListResult listFTP(const PLMFTPEndpoint &endpoint, const QString &folderPath, bool hiddenToo = false)
{
    ListResult result;
    std::optional<QString> unreachable;
    const bool machine = serverFeatures(endpoint, &unreachable).machineListing;
    if (unreachable) {
        result.error = PLMError(PLMFTPListError, *unreachable);
        return result;
    }
    const auto looksLikeEntry = [machine](QByteArrayView line) {
        QByteArrayView name;
        return machine ? machineFacts(line, &name).has_value() : isLongFormLine(line);
    };
    // The name list shows what the listing shows: hidden names too where
    // the machine listing has them.
    // Set once the name list is known to hold no line that reads like an
    // entry: the listing read as it arrives then stands, and need not be kept.
    std::atomic<bool> noPieces{false};
    const auto readPieces = [&]() -> std::optional<QSet<QByteArray>> {
        NameListSink names;
        names.looksLikeEntry = looksLikeEntry;
        QString ignored;
        if (fetchListing(endpoint, folderPath, machine || hiddenToo ? "NLST -a" : "NLST", appendToNameList, &names,
                         &ignored)
            != CURLE_OK)
            return std::nullopt;
        names.finish();
        if (names.entryLike.isEmpty())
            noPieces.store(true, std::memory_order_release);
        return std::move(names.entryLike);
    };
    std::future<std::optional<QSet<QByteArray>>> namePieces = std::async(std::launch::async, readPieces);
    std::optional<PLMFTPListingReader> arriving;
    ListingSink listing;
    if (!machine) {
        arriving.emplace(endpoint.identifier, folderPath);
        listing.reader = &*arriving;
        listing.notNeeded = &noPieces;
    }
    QString message;
    const CURLcode code = fetchListing(endpoint, folderPath, machine ? "MLSD" : (hiddenToo ? "LIST -a" : nullptr),
                                       appendToListing, &listing, &message);
    std::optional<QSet<QByteArray>> pieces = namePieces.get();
    if (code == CURLE_FAILED_INIT) {
        result.error = PLMError(PLMFTPListInitError, QStringLiteral("Unable to initialize libcurl."));
        return result;
    }
    if (code != CURLE_OK) {
        result.error = PLMError(PLMFTPListError, message);
        return result;
    }
    // A server that takes one connection at a time refuses the second one;
    // the name list then comes after the listing, on the first.
    if (!pieces)
        pieces = readPieces();
    if (!pieces)
        qInfo("The name list of \"%s\" could not be read; its listing is taken as it is.", qUtf8Printable(folderPath));

    // No line of the name list reads like an entry: no listing line is a
    // piece, and the listing read as it arrived stands.
    if (arriving && (!pieces || pieces->isEmpty())) {
        result.items = arriving->finish();
        result.leftOut = arriving->skipped();
        return result;
    }
    arriving.reset();

    const QByteArray whole = listing.whole();
    listing.pieces.clear();
    QList<QByteArrayView> kept = listingLines(whole);
    qsizetype keptCount = 0;
    bool headDropped = false;
    for (const QByteArrayView line : std::as_const(kept)) {
        const bool piece = looksLikeEntry(line)
            ? pieces && pieces->contains(QByteArray::fromRawData(line.data(), line.size()))
            : machine;
        if (!piece) {
            kept[keptCount++] = line;
            headDropped = false;
            continue;
        }
        if (!headDropped && keptCount > 0) {
            --keptCount;
            ++result.leftOut;
        }
        headDropped = true;
    }
    kept.resize(keptCount);

    if (!machine) {
        PLMFTPListingReader reader(endpoint.identifier, folderPath);
        reader.reserve(kept.size());
        for (const QByteArrayView line : std::as_const(kept))
            reader.appendLine(line);
        result.items = reader.finish();
        result.leftOut += reader.skipped();
        return result;
    }
    result.items.reserve(kept.size() + 1);
    if (folderPath != u"/")
        result.items.append(parentEntry(endpoint, folderPath));
    PLMListingItemBlocks blocks;
    const auto children = std::make_shared<const PLMRemoteChildLocations>(endpoint.identifier, folderPath);
    for (const QByteArrayView line : std::as_const(kept)) {
        QByteArrayView nameBytes;
        const std::optional<QHash<QByteArray, QByteArray>> facts = machineFacts(line, &nameBytes);
        if (!facts)
            continue;
        const QByteArray type = facts->value("type").toLower();
        if (type == "cdir" || type == "pdir")
            continue;
        const QString name = PLMDecodeRemoteName(nameBytes);
        if (!PLMIsSafeFileName(name))
            continue;
        result.items.append(machineListingItem(*facts, name, nameBytes, children, blocks));
    }
    return result;
}

ListResult listBlocking(const PLMFTPEndpoint &endpoint, const QString &folderPath)
{
    if (PLMRemotePathIsUndecodable(folderPath)) {
        ListResult result;
        result.error = PLMError(PLMFTPListError, undecodableRefusal());
        return result;
    }
    return isSFTP(endpoint) ? listSFTP(endpoint, folderPath) : listFTP(endpoint, folderPath);
}

std::optional<PLMSFTPSession::Attributes> sftpStat(const PLMFTPEndpoint &endpoint, const QString &remotePath,
                                                   bool followLinks, PLMSFTPSession::Failure *failure)
{
    return onSFTP(endpoint, failure, [&](PLMSFTPSession &session, PLMSFTPSession::Failure *failed) {
        return session.stat(remotePath.toUtf8(), followLinks, failed);
    });
}

bool sftpItemExists(const PLMFTPEndpoint &endpoint, const QString &remotePath)
{
    PLMSFTPSession::Failure failure;
    return sftpStat(endpoint, remotePath, false, &failure).has_value();
}

// A request without a body still hands its size and date lines
// ("Content-Length: …") to the write function, whose default prints them.
size_t discardBytes(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// Whether a request for the item succeeds: as a file, else as a folder.
bool itemExists(const PLMFTPEndpoint &endpoint, const QString &remotePath)
{
    if (isSFTP(endpoint))
        return sftpItemExists(endpoint, remotePath);
    for (const bool folder : {false, true}) {
        Handle curl = leaseHandle(endpoint);
        Curlu url = curl ? requestURL(endpoint, remotePath, folder, curl) : nullptr;
        if (!curl || !url)
            return false;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        configure(curl.get(), endpoint, url.get(), errorBuffer);
        curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discardBytes);
        curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
        if (perform(curl) == CURLE_OK)
            return true;
    }
    return false;
}

struct CommandOutcome {
    std::optional<PLMErrorValue> error;
    bool initFailed = false;
};

// Sends `command` once the connection stands in `folderPath`: on FTP after
// the library entered the folder, on SFTP (whose commands take paths from
// the root) before anything else.
CURLcode runCommands(const PLMFTPEndpoint &endpoint, const QString &folderPath, const QStringList &commands,
                     QString *entryPath, char *errorBuffer, bool *initFailed, QByteArray *replies)
{
    Handle curl = leaseHandle(endpoint);
    Curlu url = curl ? requestURL(endpoint, folderPath, true, curl) : nullptr;
    if (!curl || !url) {
        *initFailed = true;
        return CURLE_FAILED_INIT;
    }
    configure(curl.get(), endpoint, url.get(), errorBuffer);
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    Slist list;
    for (const QString &command : commands) {
        curl_slist *appended = curl_slist_append(list.get(), command.toUtf8().constData());
        if (!appended) {
            *initFailed = true;
            return CURLE_FAILED_INIT;
        }
        list.release();
        list.reset(appended);
    }
    curl_easy_setopt(curl.get(), isSFTP(endpoint) ? CURLOPT_QUOTE : CURLOPT_POSTQUOTE, list.get());
    // The server's replies reach the header function, each line whole.
    if (replies) {
        curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, appendToBytes);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, replies);
    }
    const CURLcode code = perform(curl);
    if (entryPath && entryPath->isNull() && !curl.notes().entryPath.isNull())
        *entryPath = QString::fromUtf8(curl.notes().entryPath);
    return code;
}

CURLcode runCommand(const PLMFTPEndpoint &endpoint, const QString &folderPath, const QString &command,
                    QString *entryPath, char *errorBuffer, bool *initFailed)
{
    return runCommands(endpoint, folderPath, {command}, entryPath, errorBuffer, initFailed);
}

std::optional<PLMErrorValue> runDeleteCommand(const PLMFTPEndpoint &endpoint, const QString &path, bool folder)
{
    if (PLMRemoteCommandHasLineBreak(path))
        return PLMError(PLMFTPDeleteError, lineBreakRefusal());
    if (PLMRemotePathIsUndecodable(path))
        return PLMError(PLMFTPDeleteError, undecodableRefusal());
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool initFailed = false;
    CURLcode last = CURLE_OK;
    QString lastCommand;
    if (isSFTP(endpoint)) {
        lastCommand = QString::fromLatin1(folder ? "rmdir " : "rm ") + PLMSFTPQuotedPath(path);
        last = runCommand(endpoint, PLMRemoteParentPath(path), lastCommand, nullptr, errorBuffer, &initFailed);
    } else {
        const QString word = QString::fromLatin1(folder ? "RMD" : "DELE");
        QString entryPath; // null until a login reported it
        QList<PLMFTPDeleteAttempt> sent;
        for (;;) {
            // The form from the server's root names this item only when the
            // login folder is the root; it is added once that is known.
            const QList<PLMFTPDeleteAttempt> attempts
                = PLMFTPDeleteCommandAttemptsForPath(path, word, entryPath == u"/");
            const auto next = std::find_if(attempts.begin(), attempts.end(),
                                           [&](const PLMFTPDeleteAttempt &a) { return !sent.contains(a); });
            if (next == attempts.end())
                break;
            sent.append(*next);
            errorBuffer[0] = 0;
            lastCommand = next->command;
            last = runCommand(endpoint, next->urlPath, next->command, &entryPath, errorBuffer, &initFailed);
            if (last == CURLE_OK || initFailed)
                break;
        }
    }
    if (initFailed)
        return PLMError(PLMFTPDeleteInitError, QStringLiteral("Unable to initialize libcurl."));
    if (last == CURLE_OK)
        return std::nullopt;
    if (last == CURLE_QUOTE_ERROR)
        return PLMError(PLMFTPDeleteError,
                        QStringLiteral("FTP server rejected delete command (%1). It may be a "
                                       "permission restriction.")
                            .arg(lastCommand));
    return PLMError(PLMFTPDeleteError, failureText(endpoint, last, errorBuffer));
}

std::optional<PLMErrorValue> deleteItemBlocking(const PLMFTPEndpoint &endpoint, const QString &path)
{
    if (path == u"/" || path.isEmpty())
        return PLMError(PLMFTPDeleteRootError, QStringLiteral("Refusing to delete the FTP root."));
    std::optional<PLMErrorValue> fileError = runDeleteCommand(endpoint, path, false);
    if (!fileError)
        return std::nullopt;
    if (fileError->code() == PLMFTPDeleteInitError)
        return fileError;
    ListResult listing = listBlocking(endpoint, path);
    if (listing.error)
        return fileError;
    for (const PLMItemRef &item : listing.items) {
        if (item->kind == PLMItemKindParent)
            continue;
        if (std::optional<PLMErrorValue> error
            = deleteItemBlocking(endpoint, PLMPathByAppendingRemoteName(path, item->name)))
            return error;
    }
    return runDeleteCommand(endpoint, path, true);
}

// Progress and cancellation of one transfer, read on its worker only.
struct ProgressContext {
    PLMConnectionTransferRef transfer;
    PLMTransferProgress progress;
    std::chrono::steady_clock::time_point lastReport;
    bool reported = false;
};

int progressCallback(void *data, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                     curl_off_t uploaded)
{
    auto *context = static_cast<ProgressContext *>(data);
    if (context->transfer->isCancelled())
        return 1;
    if (!context->progress)
        return 0;
    const qint64 total = downloadTotal > 0 ? downloadTotal : uploadTotal;
    const qint64 done = downloadTotal > 0 ? downloaded : uploaded;
    const auto now = std::chrono::steady_clock::now();
    const bool finished = total > 0 && done >= total;
    if (context->reported && !finished && now - context->lastReport < kProgressInterval)
        return 0;
    context->reported = true;
    context->lastReport = now;
    PLMDispatch::async(
        [progress = context->progress, done, total] { progress(done, total, PLMTransferFraction(done, total)); });
    return 0;
}

void installProgress(CURL *curl, ProgressContext *context)
{
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, context);
}

size_t readFromFile(char *buffer, size_t size, size_t count, void *sourceData)
{
    const int fd = *static_cast<int *>(sourceData);
    for (;;) {
        const ssize_t result = ::read(fd, buffer, size * count);
        if (result >= 0)
            return size_t(result);
        if (errno != EINTR)
            return CURL_READFUNC_ABORT;
    }
}

struct UploadOutcome {
    CURLcode code = CURLE_OK;
    QString message;
    bool initFailed = false;
};

// Sends the file from its start to `remotePath`, replacing what is there.
UploadOutcome sendFile(const PLMFTPEndpoint &endpoint, int fd, const QString &remotePath, ProgressContext *context)
{
    UploadOutcome outcome;
    struct stat info {
    };
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        outcome.code = CURLE_READ_ERROR;
        outcome.message = QString::fromUtf8(curl_easy_strerror(outcome.code));
        return outcome;
    }
    const bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    Handle curl = leaseHandle(endpoint);
    Curlu url = curl ? requestURL(endpoint, remotePath, false, curl) : nullptr;
    if (!curl || !url) {
        outcome.initFailed = true;
        outcome.code = CURLE_FAILED_INIT;
        return outcome;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    int source = fd;
    configure(curl.get(), endpoint, url.get(), errorBuffer);
    curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, readFromFile);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &source);
    if (sized)
        curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE_LARGE, curl_off_t(info.st_size));
    installProgress(curl.get(), context);
    outcome.code = perform(curl);
    curl.giveBack();
    if (outcome.code != CURLE_OK)
        outcome.message = failureText(endpoint, outcome.code, errorBuffer);
    return outcome;
}

QString lastName(const QString &path)
{
    return path.section(u'/', -1);
}

// A temporary beside the target, hidden from ordinary listings.
QString temporaryBeside(const QString &target)
{
    return PLMPathByAppendingRemoteName(
        PLMRemoteParentPath(target),
        QStringLiteral(".plm-%1.part").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
}

// The facts MLST gives of one item of `folder`; none when the server
// refuses (no such item) or sends none.
std::optional<QHash<QByteArray, QByteArray>> machineFactsOf(const PLMFTPEndpoint &endpoint, const QString &path)
{
    QByteArray replies;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool initFailed = false;
    if (runCommands(endpoint, PLMRemoteParentPath(path), {QStringLiteral("MLST ") + lastName(path)}, nullptr,
                    errorBuffer, &initFailed, &replies)
        != CURLE_OK)
        return std::nullopt;
    // The facts come on the one line of the reply that starts with a blank.
    for (QByteArray line : replies.split('\n')) {
        if (!line.startsWith(' '))
            continue;
        if (line.endsWith('\r'))
            line.chop(1);
        QByteArrayView name;
        if (std::optional<QHash<QByteArray, QByteArray>> facts = machineFacts(QByteArrayView(line).sliced(1), &name))
            return facts;
    }
    return std::nullopt;
}

// The mode of a plain file as its folder's long listing shows it (hidden
// names included); none for anything else, or when the listing fails or
// names it other than once.
std::optional<quint32> listedFileMode(const PLMFTPEndpoint &endpoint, const QString &path)
{
    const ListResult listed = listFTP(endpoint, PLMRemoteParentPath(path), true);
    if (listed.error)
        return std::nullopt;
    const QString name = lastName(path);
    std::optional<quint32> mode;
    int found = 0;
    for (const PLMItemRef &item : listed.items) {
        if (item->name != name)
            continue;
        ++found;
        if (item->kind == PLMItemKindFile)
            mode = item->posixPermissions;
    }
    return found == 1 ? mode : std::nullopt;
}

// What stands at an upload's target before it is replaced.
struct Target {
    bool exists = false;
    // The mode to give the new file; none when it cannot be read or carried
    // by a rename (the file is then written in place).
    std::optional<quint32> mode;
};

Target probeTarget(const PLMFTPEndpoint &endpoint, const QString &path)
{
    Target target;
    if (isSFTP(endpoint)) {
        PLMSFTPSession::Failure failure;
        const std::optional<PLMSFTPSession::Attributes> found = sftpStat(endpoint, path, false, &failure);
        if (!found)
            return target;
        target.exists = true;
        // A link is written through, as an editor would, not replaced.
        if (found->permissions && S_ISREG(*found->permissions))
            target.mode = *found->permissions & 07777;
        return target;
    }
    if (serverFeatures(endpoint).machineListing) {
        const std::optional<QHash<QByteArray, QByteArray>> facts = machineFactsOf(endpoint, path);
        if (!facts)
            return target;
        target.exists = true;
        bool octal = false;
        const uint mode = facts->value("unix.mode").toUInt(&octal, 8);
        if (octal && facts->value("type").toLower() == "file")
            target.mode = mode & 07777;
        return target;
    }
    target.exists = itemExists(endpoint, path);
    if (target.exists)
        target.mode = listedFileMode(endpoint, path);
    return target;
}

// Gives the uploaded temporary the target's mode (SFTP setstat, FTP
// SITE CHMOD); false when the server will not and the temporary has
// another.
bool carryMode(const PLMFTPEndpoint &endpoint, const QString &temporary, quint32 mode)
{
    if (isSFTP(endpoint)) {
        PLMSFTPSession::Failure failure;
        return onSFTP(endpoint, &failure, [&](PLMSFTPSession &session, PLMSFTPSession::Failure *failed) {
            const QByteArray path = temporary.toUtf8();
            const std::optional<PLMSFTPSession::Attributes> now = session.stat(path, false, failed);
            if (now && now->permissions && (*now->permissions & 07777) == mode)
                return true;
            return session.setPermissions(path, mode, failed);
        });
    }
    const bool machine = serverFeatures(endpoint).machineListing;
    if (machine) {
        if (const std::optional<QHash<QByteArray, QByteArray>> facts = machineFactsOf(endpoint, temporary)) {
            bool octal = false;
            if (facts->value("unix.mode").toUInt(&octal, 8) == mode && octal)
                return true;
        }
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool initFailed = false;
    if (runCommand(endpoint, PLMRemoteParentPath(temporary),
                   QStringLiteral("SITE CHMOD %1 %2").arg(mode, 4, 8, QLatin1Char('0')).arg(lastName(temporary)),
                   nullptr, errorBuffer, &initFailed)
        == CURLE_OK)
        return true;
    // A server that lets no one change modes (vsftpd's anonymous account)
    // may still give the new file the mode the old one had.
    return !machine && listedFileMode(endpoint, temporary) == mode;
}

// Renames a whole temporary over the target, in the folder both stand in.
// FTP servers replace the target. SFTP replaces it in one step where the
// server offers that (OpenSSH's posix-rename); elsewhere the old file is
// first renamed aside, and put back when the second rename fails, so that
// it is never removed before the new one stands in its place.
CURLcode renameOver(const PLMFTPEndpoint &endpoint, const QString &temporary, const QString &target,
                    bool allowOverwrite, char *errorBuffer, bool *initFailed)
{
    const QString folder = PLMRemoteParentPath(target);
    if (!isSFTP(endpoint)) {
        return runCommands(endpoint, folder,
                           {QStringLiteral("RNFR ") + lastName(temporary), QStringLiteral("RNTO ") + lastName(target)},
                           nullptr, errorBuffer, initFailed);
    }
    PLMSFTPSession::Failure failure;
    const bool renamed = onSFTP(endpoint, &failure, [&](PLMSFTPSession &session, PLMSFTPSession::Failure *failed) {
        const QByteArray from = temporary.toUtf8();
        const QByteArray to = target.toUtf8();
        if (session.rename(from, to, allowOverwrite, failed))
            return true;
        if (!allowOverwrite || session.offersAtomicReplace() || failed->connectionLost)
            return false;
        const QByteArray aside = temporaryBeside(target).toUtf8();
        if (!session.rename(to, aside, false, failed))
            return false;
        if (!session.rename(from, to, false, failed)) {
            PLMSFTPSession::Failure ignored;
            session.rename(aside, to, false, &ignored);
            return false;
        }
        PLMSFTPSession::Failure ignored;
        session.remove(aside, &ignored);
        return true;
    });
    if (renamed)
        return CURLE_OK;
    if (failure.code == CURLE_FAILED_INIT)
        *initFailed = true;
    const QByteArray detail = failure.detail.toUtf8();
    qstrncpy(errorBuffer, detail.constData(), CURL_ERROR_SIZE);
    return failure.connectionLost || failure.status == 0 ? CURLcode(failure.code) : CURLE_QUOTE_ERROR;
}

// The refusals that mean the server does not let this account write or
// rename under another name, as opposed to a transfer that broke.
bool refusedByServer(CURLcode code)
{
    return code == CURLE_UPLOAD_FAILED || code == CURLE_REMOTE_ACCESS_DENIED || code == CURLE_QUOTE_ERROR;
}

// The file goes to a temporary name in the target's folder and is renamed
// over the target once whole, so that a broken transfer never leaves the
// target cut short; a failed upload removes its temporary. A file it
// replaces keeps its mode: the temporary gets it before the rename. Where
// the mode cannot be read or given, or the server refuses the temporary or
// the rename, the file is written in place under its name, which keeps it.
UploadOutcome uploadBlocking(const PLMFTPEndpoint &endpoint, int fd, const QString &remotePath, bool allowOverwrite,
                             ProgressContext *context)
{
    Target target;
    if (allowOverwrite)
        target = probeTarget(endpoint, remotePath);
    if (target.exists && !target.mode) {
        qInfo("The mode of \"%s\" cannot be carried by a rename; it is written in place.", qUtf8Printable(remotePath));
        return sendFile(endpoint, fd, remotePath, context);
    }
    const QString temporary = temporaryBeside(remotePath);
    UploadOutcome sent = sendFile(endpoint, fd, temporary, context);
    if (sent.initFailed)
        return sent;
    if (sent.code == CURLE_OK) {
        if (target.mode && !carryMode(endpoint, temporary, *target.mode)) {
            runDeleteCommand(endpoint, temporary, false);
            if (context->transfer->isCancelled())
                return sent;
            qInfo("The server does not take the mode of \"%s\"; it is written in place.", qUtf8Printable(remotePath));
            return sendFile(endpoint, fd, remotePath, context);
        }
        char errorBuffer[CURL_ERROR_SIZE] = {};
        bool initFailed = false;
        const CURLcode renamed = renameOver(endpoint, temporary, remotePath, allowOverwrite, errorBuffer, &initFailed);
        if (renamed == CURLE_OK)
            return sent;
        runDeleteCommand(endpoint, temporary, false);
        if (initFailed || renamed != CURLE_QUOTE_ERROR) {
            sent.code = initFailed ? CURLE_FAILED_INIT : renamed;
            sent.initFailed = initFailed;
            sent.message = failureText(endpoint, renamed, errorBuffer);
            return sent;
        }
    } else {
        runDeleteCommand(endpoint, temporary, false);
        if (!refusedByServer(sent.code) || context->transfer->isCancelled())
            return sent;
    }
    qInfo("The server refused a temporary name or its rename; \"%s\" is written in place.", qUtf8Printable(remotePath));
    return sendFile(endpoint, fd, remotePath, context);
}

PLMErrorValue cancelled(const char *message)
{
    return PLMErrorValue(QString::fromLatin1(PLMURLErrorDomain), PLMURLErrorCancelled, QString::fromLatin1(message));
}

} // namespace

bool PLMConnectionRuntimeSupportsProtocol(const QString &protocol)
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    if (!info || !info->protocols)
        return false;
    for (const char *const *name = info->protocols; *name; ++name) {
        if (protocol.compare(QString::fromLatin1(*name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool PLMConnectionRuntimeSupportsSFTP()
{
    return PLMConnectionRuntimeSupportsProtocol(QStringLiteral("sftp"));
}

std::optional<PLMErrorValue> PLMUnsupportedFTPTransferError(const PLMFTPEndpoint &endpoint)
{
    QString title;
    switch (endpoint.type) {
    case PLMFTPTransferType::SFTP:
        title = QStringLiteral("SFTP");
        break;
    case PLMFTPTransferType::FTPSImplicit:
        title = QStringLiteral("FTP with Implicit SSL");
        break;
    case PLMFTPTransferType::FTPSExplicit:
        title = QStringLiteral("FTP with TLS/SSL");
        break;
    case PLMFTPTransferType::FTP:
        title = QStringLiteral("FTP");
        break;
    }
    if (PLMConnectionRuntimeSupportsProtocol(QString::fromLatin1(schemeFor(endpoint.type))))
        return std::nullopt;
    return PLMError(PLMFTPUnsupportedError,
                    QStringLiteral("%1 is not supported by the libcurl build linked into this app.").arg(title));
}

void PLMFTPCloseIdleConnections()
{
    PLMCurlHandlePool::closeIdle();
    PLMSFTPSession::closeIdle();
}

void PLMFTPList(const PLMFTPEndpoint &endpoint, const QString &folderPath, PLMListCompletion completion)
{
    if (std::optional<PLMErrorValue> refusal = PLMUnsupportedFTPTransferError(endpoint)) {
        completion({}, refusal);
        return;
    }
    runOnWorker([endpoint = PLMFTPEndpoint(endpoint), folderPath, completion = std::move(completion)]() mutable {
        resolvePassword(endpoint);
        const QString folder = folderPath.isEmpty() ? QStringLiteral("/") : folderPath;
        ListResult result = listBlocking(endpoint, folder);
        if (!result.error) {
            PLMRecordListingOmission(PLMRemoteLocationURL(endpoint.identifier, folder),
                                     {result.leftOut,
                                      QStringLiteral("names holding line breaks cannot be read safely "
                                                     "from this server's listing.")});
        }
        answerOnMain(std::move(completion), result.error ? PLMItemList() : PLMItemList(result.items),
                     PLMOptionalError(result.error));
    });
}

void PLMFTPStat(const PLMFTPEndpoint &endpoint, const QString &remotePath, PLMFTPStatCompletion completion)
{
    if (std::optional<PLMErrorValue> refusal = PLMUnsupportedFTPTransferError(endpoint)) {
        completion(std::nullopt, refusal);
        return;
    }
    runOnWorker([endpoint = PLMFTPEndpoint(endpoint), remotePath, completion = std::move(completion)]() mutable {
        resolvePassword(endpoint);
        const auto finish = [&](std::optional<PLMFTPItemState> state, PLMOptionalError error) {
            PLMDispatch::async(
                [completion = std::move(completion), state, error]() mutable { completion(state, error); });
        };
        if (PLMRemotePathIsUndecodable(remotePath))
            return finish(std::nullopt, PLMError(PLMFTPListError, undecodableRefusal()));
        if (isSFTP(endpoint)) {
            PLMSFTPSession::Failure failure;
            const std::optional<PLMSFTPSession::Attributes> found = sftpStat(endpoint, remotePath, true, &failure);
            if (!found) {
                if (failure.status == PLMSFTPStatusNoSuchFile)
                    return finish(std::nullopt, std::nullopt);
                return finish(std::nullopt, PLMError(PLMFTPListError, sftpFailureText(endpoint, failure)));
            }
            PLMFTPItemState state;
            state.size = found->size.value_or(0);
            if (found->modified)
                state.modified = QDateTime::fromSecsSinceEpoch(qint64(*found->modified), Qt::UTC);
            return finish(state, std::nullopt);
        }
        // MDTM and SIZE: the library asks both for a request without a body.
        Handle curl = leaseHandle(endpoint);
        Curlu url = curl ? requestURL(endpoint, remotePath, false, curl) : nullptr;
        if (!curl || !url)
            return finish(std::nullopt, PLMError(PLMFTPListInitError, QStringLiteral("Unable to initialize libcurl.")));
        char errorBuffer[CURL_ERROR_SIZE] = {};
        configure(curl.get(), endpoint, url.get(), errorBuffer);
        curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discardBytes);
        curl_easy_setopt(curl.get(), CURLOPT_FILETIME, 1L);
        const CURLcode code = perform(curl);
        if (code == CURLE_REMOTE_FILE_NOT_FOUND)
            return finish(std::nullopt, std::nullopt);
        if (code != CURLE_OK)
            return finish(std::nullopt, PLMError(PLMFTPListError, failureText(endpoint, code, errorBuffer)));
        PLMFTPItemState state;
        curl_off_t size = -1;
        curl_off_t time = -1;
        if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) == CURLE_OK && size >= 0)
            state.size = quint64(size);
        if (curl_easy_getinfo(curl.get(), CURLINFO_FILETIME_T, &time) == CURLE_OK && time >= 0)
            state.modified = QDateTime::fromSecsSinceEpoch(qint64(time), Qt::UTC);
        finish(state, std::nullopt);
    });
}

PLMConnectionTransferRef PLMFTPDownload(const PLMFTPEndpoint &endpoint, const QString &remotePath,
                                        const QByteArray &localPath, PLMTransferProgress progress,
                                        PLMErrorCompletion completion)
{
    if (std::optional<PLMErrorValue> refusal = PLMUnsupportedFTPTransferError(endpoint)) {
        completion(refusal);
        return nullptr;
    }
    auto transfer = std::make_shared<PLMConnectionTransfer>();
    runOnWorker([endpoint = PLMFTPEndpoint(endpoint), remotePath, localPath, transfer, progress = std::move(progress),
                 completion = std::move(completion)]() mutable {
        resolvePassword(endpoint);
        auto finish = [&](std::optional<PLMErrorValue> error) { answerOnMain(std::move(completion), error); };
        if (PLMRemotePathIsUndecodable(remotePath))
            return finish(PLMError(PLMFTPDownloadError, undecodableRefusal()));
        PLMPartialDownload file(localPath);
        switch (file.open()) {
        case PLMPartialDownload::Failure::Folder:
            return finish(
                PLMErrorValue::fromFileErrno(file.openError(), QFile::decodeName(file.folder()), PLMFileAccess::Write));
        case PLMPartialDownload::Failure::File:
            return finish(
                PLMError(PLMFTPDownloadFileError, QStringLiteral("Could not create temporary download file.")));
        case PLMPartialDownload::Failure::None:
            break;
        }
        Handle curl = leaseHandle(endpoint);
        Curlu url = curl ? requestURL(endpoint, remotePath, false, curl) : nullptr;
        if (!curl || !url)
            return finish(PLMError(PLMFTPDownloadInitError, QStringLiteral("Unable to initialize libcurl.")));
        char errorBuffer[CURL_ERROR_SIZE] = {};
        ProgressContext context{transfer, std::move(progress), {}, false};
        configure(curl.get(), endpoint, url.get(), errorBuffer);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, PLMPartialDownload::curlWrite);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &file);
        installProgress(curl.get(), &context);
        const CURLcode code = perform(curl);
        curl.giveBack();
        int fileError = code == CURLE_OK ? file.commit() : 0;
        if (code == CURLE_OK && fileError == 0)
            return finish(std::nullopt);
        if (code == CURLE_WRITE_ERROR)
            fileError = file.writeError();
        file.discard();
        if (code == CURLE_ABORTED_BY_CALLBACK || transfer->isCancelled())
            return finish(cancelled("Download cancelled."));
        if (fileError != 0)
            return finish(PLMErrorValue::fromFileErrno(fileError, QFile::decodeName(localPath), PLMFileAccess::Write));
        finish(PLMError(PLMFTPDownloadError, failureText(endpoint, code, errorBuffer)));
    });
    return transfer;
}

PLMConnectionTransferRef PLMFTPUpload(const PLMFTPEndpoint &endpoint, const QByteArray &localPath,
                                      const QString &remotePath, bool allowOverwrite, PLMTransferProgress progress,
                                      PLMErrorCompletion completion)
{
    if (std::optional<PLMErrorValue> refusal = PLMUnsupportedFTPTransferError(endpoint)) {
        completion(refusal);
        return nullptr;
    }
    auto transfer = std::make_shared<PLMConnectionTransfer>();
    runOnWorker([endpoint = PLMFTPEndpoint(endpoint), localPath, remotePath, allowOverwrite, transfer,
                 progress = std::move(progress), completion = std::move(completion)]() mutable {
        resolvePassword(endpoint);
        auto finish = [&](std::optional<PLMErrorValue> error) { answerOnMain(std::move(completion), error); };
        if (PLMRemoteCommandHasLineBreak(remotePath))
            return finish(PLMError(PLMFTPUploadError, lineBreakRefusal()));
        if (PLMRemotePathIsUndecodable(remotePath))
            return finish(PLMError(PLMFTPUploadError, undecodableRefusal()));
        if (!allowOverwrite && itemExists(endpoint, remotePath))
            return finish(PLMError(PLMFTPUploadExistsError, QStringLiteral("An item with that name already exists.")));
        const int fd = ::open(localPath.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return finish(PLMError(PLMFTPUploadFileError, QStringLiteral("Could not open temporary upload file.")));
        ProgressContext context{transfer, std::move(progress), {}, false};
        const UploadOutcome outcome = uploadBlocking(endpoint, fd, remotePath, allowOverwrite, &context);
        ::close(fd);
        if (outcome.initFailed)
            return finish(PLMError(PLMFTPUploadInitError, QStringLiteral("Unable to initialize libcurl.")));
        if (outcome.code == CURLE_OK)
            return finish(std::nullopt);
        if (outcome.code == CURLE_ABORTED_BY_CALLBACK || transfer->isCancelled())
            return finish(cancelled("Upload cancelled."));
        finish(PLMError(PLMFTPUploadError, outcome.message));
    });
    return transfer;
}

void PLMFTPCreateDirectory(const PLMFTPEndpoint &endpoint, const QString &parentPath, const QString &name,
                           PLMErrorCompletion completion)
{
    if (std::optional<PLMErrorValue> refusal = PLMUnsupportedFTPTransferError(endpoint)) {
        completion(refusal);
        return;
    }
    runOnWorker([endpoint = PLMFTPEndpoint(endpoint), parentPath, name, completion = std::move(completion)]() mutable {
        resolvePassword(endpoint);
        auto finish = [&](std::optional<PLMErrorValue> error) { answerOnMain(std::move(completion), error); };
        const QString parent = parentPath.isEmpty() ? QStringLiteral("/") : parentPath;
        const QString path = PLMPathByAppendingRemoteName(parent, name);
        if (PLMRemoteCommandHasLineBreak(path))
            return finish(PLMError(PLMFTPFolderError, lineBreakRefusal()));
        if (PLMRemotePathIsUndecodable(path))
            return finish(PLMError(PLMFTPFolderError, undecodableRefusal()));
        if (itemExists(endpoint, path))
            return finish(PLMError(PLMFTPFolderExistsError, QStringLiteral("An item with that name already exists.")));
        // FTP makes the name inside the parent it stands in, so the login
        // folder never matters; SFTP paths are read from the root.
        const QString command
            = isSFTP(endpoint) ? QStringLiteral("mkdir ") + PLMSFTPQuotedPath(path) : QStringLiteral("MKD ") + name;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        bool initFailed = false;
        const CURLcode code = runCommand(endpoint, parent, command, nullptr, errorBuffer, &initFailed);
        if (initFailed)
            return finish(PLMError(PLMFTPFolderInitError, QStringLiteral("Unable to initialize libcurl.")));
        if (code != CURLE_OK)
            return finish(PLMError(PLMFTPFolderError, failureText(endpoint, code, errorBuffer)));
        finish(std::nullopt);
    });
}

void PLMFTPDelete(const PLMFTPEndpoint &endpoint, const QStringList &remotePaths, PLMErrorCompletion completion)
{
    if (std::optional<PLMErrorValue> refusal = PLMUnsupportedFTPTransferError(endpoint)) {
        completion(refusal);
        return;
    }
    if (remotePaths.isEmpty()) {
        completion(std::nullopt);
        return;
    }
    // The root is refused before any request.
    for (const QString &path : remotePaths) {
        if (path.isEmpty() || path == u"/") {
            completion(PLMError(PLMFTPDeleteRootError, QStringLiteral("Refusing to delete the FTP root.")));
            return;
        }
    }
    runOnWorker([endpoint = PLMFTPEndpoint(endpoint), remotePaths, completion = std::move(completion)]() mutable {
        resolvePassword(endpoint);
        for (const QString &path : remotePaths) {
            if (std::optional<PLMErrorValue> error = deleteItemBlocking(endpoint, path)) {
                answerOnMain(std::move(completion), PLMOptionalError(error));
                return;
            }
            PLMNotifyRemovedURLs({PLMRemoteLocationURL(endpoint.identifier, path)});
        }
        answerOnMain(std::move(completion), PLMOptionalError());
    });
}

void PLMFTPDeleteEmptyFolder(const PLMFTPEndpoint &endpoint, const QString &remotePath, PLMErrorCompletion completion)
{
    if (std::optional<PLMErrorValue> refusal = PLMUnsupportedFTPTransferError(endpoint)) {
        completion(refusal);
        return;
    }
    if (remotePath.isEmpty() || remotePath == u"/") {
        completion(PLMError(PLMFTPDeleteRootError, QStringLiteral("Refusing to delete the FTP root.")));
        return;
    }
    runOnWorker([endpoint = PLMFTPEndpoint(endpoint), remotePath, completion = std::move(completion)]() mutable {
        resolvePassword(endpoint);
        std::optional<PLMErrorValue> error = runDeleteCommand(endpoint, remotePath, true);
        if (error && error->code() == PLMFTPDeleteError) {
            const ListResult listing = listBlocking(endpoint, remotePath);
            qsizetype left = 0;
            for (const PLMItemRef &item : listing.items)
                left += item->kind == PLMItemKindParent ? 0 : 1;
            if (!listing.error && left > 0)
                error = PLMRemoteFolderKeptError(remotePath, left);
        }
        if (!error)
            PLMNotifyRemovedURLs({PLMRemoteLocationURL(endpoint.identifier, remotePath)});
        answerOnMain(std::move(completion), PLMOptionalError(error));
    });
}
