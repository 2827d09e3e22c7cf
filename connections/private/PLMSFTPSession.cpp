// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/private/PLMSFTPSession.h"

#include "connections/PLMFTPClient.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <curl/curl.h>
#include <libssh2.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <list>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Speaks SFTP over a libssh2 channel, building and reading the packets itself, and keeps logged-in
// sessions for reuse. lease() takes an idle session of the account or opens one: connect,
// handshake, host key check, login, then the SFTP version exchange, in that order. Each request
// waits for its answer before the next one goes out, so a session serves one thread at a time. A
// failure that may leave the byte stream out of step sets the connection's broken flag, and
// giveBack() then closes the session instead of keeping it. Failures carry libcurl's error codes.
constexpr int kConnectTimeoutMilliseconds = 10'000;
// One request's answer; a listing of a large folder is many requests.
constexpr long kRequestTimeoutMilliseconds = 45'000;
// Checked when a session is next leased, as no thread watches this pool; an idle session may
// therefore stay open longer than this.
constexpr std::chrono::seconds kIdleLimit{60};
constexpr int kIdlePerAccount = 4;
// Larger answers are refused: OpenSSH sends at most 256 KiB.
constexpr quint32 kMaximumPacket = 1024 * 1024;

// SFTP version 3 (draft-ietf-secsh-filexfer-02), as OpenSSH speaks it.
enum : quint8 {
    FXP_INIT = 1,
    FXP_VERSION = 2,
    FXP_LSTAT = 7,
    FXP_SETSTAT = 9,
    FXP_OPENDIR = 11,
    FXP_READDIR = 12,
    FXP_CLOSE = 4,
    FXP_REMOVE = 13,
    FXP_STAT = 17,
    FXP_RENAME = 18,
    FXP_STATUS = 101,
    FXP_HANDLE = 102,
    FXP_NAME = 104,
    FXP_ATTRS = 105,
    FXP_EXTENDED = 200,
};
enum : quint32 {
    // Each bit says that its field follows the flags word, in the order of the bits from the
    // lowest up.
    ATTR_SIZE = 0x1,
    ATTR_UIDGID = 0x2,
    ATTR_PERMISSIONS = 0x4,
    ATTR_ACMODTIME = 0x8,
    ATTR_EXTENDED = 0x80000000,
};
constexpr quint32 kStatusOK = 0;
constexpr quint32 kStatusEOF = 1;
// Serves both as the name looked for among the server's extensions and as the first field of the
// extended request, so it must match the server's spelling exactly.
constexpr char kPosixRename[] = "posix-rename@openssh.com";

// SFTP numbers go out with the highest byte first: 260 becomes the bytes 0, 0, 1, 4.
void appendU32(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void appendString(QByteArray &out, QByteArrayView text)
{
    appendU32(out, quint32(text.size()));
    out.append(text);
}

// Reads an answer's fields in order; any read past its end fails the rest.
class Reader
{
public:
    explicit Reader(QByteArrayView data) : m_data(data) { }
    bool ok() const { return m_ok; }
    quint8 u8()
    {
        if (!need(1))
            return 0;
        return quint8(m_data.at(m_at++));
    }
    // Gives 0 when fewer than four bytes are left; only ok() tells that from a real 0.
    quint32 u32()
    {
        if (!need(4))
            return 0;
        quint32 value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | quint8(m_data.at(m_at++));
        return value;
    }
    quint64 u64()
    {
        // Two statements fix the order of the reads; within one expression the compiler could read
        // the low half first.
        const quint64 high = u32();
        return (high << 32) | u32();
    }
    QByteArray string()
    {
        const quint32 length = u32();
        // The length comes from the server, so it is held against what is left before anything is
        // copied.
        if (!need(length))
            return {};
        const QByteArray text = m_data.sliced(m_at, length).toByteArray();
        m_at += length;
        return text;
    }
    // Takes the fields in the order the flags announce. Those not kept (owner, group, access time,
    // extended pairs) are still read, otherwise the next field, or the next entry's name in a
    // listing, would begin in the wrong place.
    PLMSFTPSession::Attributes attributes()
    {
        PLMSFTPSession::Attributes result;
        const quint32 flags = u32();
        if (flags & ATTR_SIZE)
            result.size = u64();
        if (flags & ATTR_UIDGID) {
            u32();
            u32();
        }
        if (flags & ATTR_PERMISSIONS)
            result.permissions = u32();
        if (flags & ATTR_ACMODTIME) {
            u32();
            result.modified = u32();
        }
        if (flags & ATTR_EXTENDED) {
            const quint32 count = u32();
            // Testing m_ok ends the loop at the first read past the end, however large the count
            // claimed.
            for (quint32 i = 0; i < count && m_ok; ++i) {
                string();
                string();
            }
        }
        return result;
    }

private:
    // Once a read has failed, m_ok stays false, so a caller may read several fields and test ok()
    // once at the end.
    bool need(qsizetype count)
    {
        if (!m_ok || m_data.size() - m_at < count) {
            m_ok = false;
            return false;
        }
        return true;
    }
    QByteArrayView m_data;
    qsizetype m_at = 0;
    bool m_ok = true;
};

// The static's initialiser runs once even when several threads arrive together; the others wait
// for it to finish.
void initialiseLibraryOnce()
{
    static const bool initialised = [] { return libssh2_init(0) == 0; }();
    (void)initialised;
}

// lost says that the connection itself failed; a plain refusal by the server leaves it false.
PLMSFTPSession::Failure failure(int code, const QString &detail, bool lost = false)
{
    PLMSFTPSession::Failure result;
    result.code = code;
    result.detail = detail;
    result.connectionLost = lost;
    return result;
}

// A TCP connection within the connect time-out; -1 when none.
int connectTo(const QString &host, qint64 port, QString *error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // A port outside 1 to 65535, an unset 0 included, becomes 22.
    const QByteArray service = QByteArray::number(port > 0 && port < 65536 ? port : 22);
    if (const int code = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found); code != 0) {
        *error = QStringLiteral("Could not resolve host: %1").arg(host);
        return -1;
    }
    int connected = -1;
    // Tries the addresses in the resolver's order until one connects. Each has its own ten
    // seconds, so two silent addresses take twenty.
    for (addrinfo *address = found; address && connected < 0; address = address->ai_next) {
        const int fd
            = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
        if (fd < 0)
            continue;
        int result = ::connect(fd, address->ai_addr, address->ai_addrlen);
        // The connect is still under way. soError starts as a time-out, so a poll that runs out
        // counts as a failure; once the socket is ready, SO_ERROR tells whether the connect
        // worked.
        if (result != 0 && errno == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            int soError = ETIMEDOUT;
            socklen_t length = sizeof soError;
            if (::poll(&waiting, 1, kConnectTimeoutMilliseconds) == 1)
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
            result = soError == 0 ? 0 : -1;
        }
        // Non-blocking mode served only the timed connect and is taken off before the socket is
        // handed on.
        if (result == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            connected = fd;
        } else {
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (connected < 0)
        *error = QStringLiteral("Failed to connect to %1 port %2").arg(host, QString::fromLatin1(service));
    return connected;
}

// The name a known-hosts line gives the host: "host" on port 22, else
// "[host]:port".
QByteArray knownHostsName(const PLMFTPEndpoint &endpoint)
{
    const qint64 port = endpoint.port > 0 ? endpoint.port : 22;
    // Host files on port 2222 gives [files]:2222, on port 22 plain files.
    return port == 22 ? endpoint.host.toUtf8() : "[" + endpoint.host.toUtf8() + "]:" + QByteArray::number(port);
}

// The leading bar makes the first of the four parts empty, so a plain name fails the first test. A
// hash cannot be turned back into a name; the wanted name is therefore hashed with the line's own
// salt and the two results are compared.
bool hashedNameMatches(QByteArrayView field, const QByteArray &name)
{
    // "|1|salt|hash": HMAC-SHA1 of the name with the salt as key, Base64.
    const QList<QByteArray> parts = field.toByteArray().split('|');
    if (parts.size() != 4 || !parts.at(0).isEmpty() || parts.at(1) != "1")
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts.at(2));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), salt.constData(), int(salt.size()), reinterpret_cast<const unsigned char *>(name.constData()),
              size_t(name.size()), digest, &length))
        return false;
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)) == QByteArray::fromBase64(parts.at(3));
}

// The key types the known-hosts file records for the endpoint, in file
// order: the server is asked for one of those, as libcurl does, so that a
// host recorded with one of its keys is not refused for offering another.
QByteArray recordedKeyTypes(const QString &file, const PLMFTPEndpoint &endpoint)
{
    QFile known(file);
    if (!known.open(QIODevice::ReadOnly))
        return {};
    const QByteArray name = knownHostsName(endpoint);
    QList<QByteArray> types;
    for (const QByteArray &raw : known.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        // A line starting with @ has a marker before the host, so its fields would be read one
        // place off.
        if (line.isEmpty() || line.startsWith('#') || line.startsWith('@'))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3)
            continue;
        bool matches = false;
        for (const QByteArray &host : fields.at(0).split(','))
            matches = matches || host == name || hashedNameMatches(host, name);
        // An RSA key signs with SHA-2 on servers that no longer take SHA-1.
        const QList<QByteArray> methods = fields.at(1) == "ssh-rsa"
            ? QList<QByteArray>{"rsa-sha2-512", "rsa-sha2-256", "ssh-rsa"}
            : QList<QByteArray>{fields.at(1)};
        for (const QByteArray &method : methods) {
            if (matches && !types.contains(method))
                types.append(method);
        }
    }
    // The comma-joined form is what libssh2 takes as a preference list. An ssh-ed25519 line
    // followed by an ssh-rsa line gives ssh-ed25519,rsa-sha2-512,rsa-sha2-256,ssh-rsa; a host that
    // is not in the file gives an empty text.
    return types.join(',');
}

// Turns the type libssh2 reports for a host key into the flag its known-hosts check takes; the two
// use different numbers.
int knownHostKeyBit(int hostKeyType)
{
    switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default:
        return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    }
}

QString lastErrorText(LIBSSH2_SESSION *session)
{
    char *message = nullptr;
    int length = 0;
    // The final 0 leaves the message in the session's hands, so it is copied into the QString
    // below while the session still exists.
    libssh2_session_last_error(session, &message, &length, 0);
    return message && length > 0 ? QString::fromUtf8(message, length) : QString();
}

QString statusText(quint32 status, const QByteArray &message)
{
    if (!message.isEmpty())
        return QString::fromUtf8(message);
    switch (status) {
    case PLMSFTPStatusNoSuchFile:
        return QStringLiteral("No such file or directory");
    case PLMSFTPStatusPermissionDenied:
        return QStringLiteral("Permission denied");
    case PLMSFTPStatusUnsupported:
        return QStringLiteral("Operation unsupported");
    default:
        return QStringLiteral("Failure");
    }
}

// Statuses without a case of their own become CURLE_QUOTE_ERROR; statusOK keeps the exact number
// beside the code.
int codeForStatus(quint32 status)
{
    switch (status) {
    case PLMSFTPStatusNoSuchFile:
        return CURLE_REMOTE_FILE_NOT_FOUND;
    case PLMSFTPStatusPermissionDenied:
        return CURLE_REMOTE_ACCESS_DENIED;
    default:
        return CURLE_QUOTE_ERROR;
    }
}

struct IdleSession {
    QByteArray account;
    std::unique_ptr<PLMSFTPSession> session;
    std::chrono::steady_clock::time_point since;
};

struct Pool {
    std::mutex mutex;
    std::list<IdleSession> idle; // oldest first
};

// The pool is never deleted, so a lease that ends while the process exits still finds its mutex
// and list.
Pool &pool()
{
    static Pool *const shared = new Pool;
    return *shared;
}

} // namespace

// Owns the socket, the SSH session and the channel. open() fills them step by step, and the empty
// defaults let the destructor close just what was reached when a step fails.
struct PLMSFTPSession::Connection {
    int socket = -1;
    LIBSSH2_SESSION *session = nullptr;
    LIBSSH2_CHANNEL *channel = nullptr;
    // Goes up by one with each request; the opening INIT packet carries no id.
    quint32 nextID = 1;
    QSet<QByteArray> extensions;
    // Set when later bytes can no longer be matched to requests. It is never cleared, so the
    // session is not reused.
    bool broken = false;

    ~Connection()
    {
        // Works from the inside out: closing the channel and disconnecting still need the session
        // and the socket beneath them.
        if (channel) {
            libssh2_channel_close(channel);
            libssh2_channel_free(channel);
        }
        if (session) {
            libssh2_session_disconnect_ex(session, SSH_DISCONNECT_BY_APPLICATION, "", "");
            libssh2_session_free(session);
        }
        if (socket >= 0)
            ::close(socket);
    }

    // A read that timed out may leave part of an answer in the stream, so every transport failure
    // marks the connection broken.
    Failure ioFailure(const char *what)
    {
        broken = true;
        const int last = session ? libssh2_session_last_errno(session) : 0;
        if (last == LIBSSH2_ERROR_TIMEOUT)
            return failure(CURLE_OPERATION_TIMEDOUT, QStringLiteral("The SFTP server did not answer in time."), true);
        return failure(CURLE_SSH, QString::fromLatin1(what), true);
    }

    bool writeAll(const QByteArray &bytes, Failure *fail)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t wrote
                = libssh2_channel_write_ex(channel, 0, bytes.constData() + sent, size_t(bytes.size() - sent));
            if (wrote <= 0) {
                *fail = ioFailure("Error in the SSH layer");
                return false;
            }
            sent += wrote;
        }
        return true;
    }

    bool readAll(char *buffer, qsizetype length, Failure *fail)
    {
        qsizetype got = 0;
        while (got < length) {
            const ssize_t read = libssh2_channel_read_ex(channel, 0, buffer + got, size_t(length - got));
            // Zero means that the server ended the stream. The caller needs exactly length bytes,
            // so that is a failure too.
            if (read <= 0) {
                *fail = ioFailure(read == 0 ? "The SFTP server closed the connection" : "Error in the SSH layer");
                return false;
            }
            got += read;
        }
        return true;
    }

    bool send(quint8 type, const QByteArray &payload, Failure *fail)
    {
        QByteArray packet;
        packet.reserve(payload.size() + 5);
        // The length counts the type byte and the payload but not itself: INIT with its 4-byte
        // version has length 5 and takes 9 bytes in all.
        appendU32(packet, quint32(payload.size() + 1));
        packet.append(char(type));
        packet.append(payload);
        return writeAll(packet, fail);
    }

    // The next answer: its type and the rest.
    std::optional<std::pair<quint8, QByteArray>> receive(Failure *fail)
    {
        char head[4];
        if (!readAll(head, 4, fail))
            return std::nullopt;
        const quint32 length = Reader(QByteArrayView(head, 4)).u32();
        // Tested before memory is set aside for the body; with a length of zero there would be no
        // type byte to read below.
        if (length == 0 || length > kMaximumPacket) {
            broken = true;
            *fail = failure(CURLE_SSH, QStringLiteral("The SFTP server sent a malformed answer."), true);
            return std::nullopt;
        }
        QByteArray body(qsizetype(length), Qt::Uninitialized);
        if (!readAll(body.data(), body.size(), fail))
            return std::nullopt;
        return std::pair<quint8, QByteArray>(quint8(body.at(0)), body.mid(1));
    }

    // Sends a request with a fresh id and reads its answer, whose id is
    // taken off; the answer's type and fields follow.
    std::optional<std::pair<quint8, QByteArray>> request(quint8 type, const QByteArray &fields, Failure *fail)
    {
        // With one request outstanding at a time, the next answer must carry this id; any other id
        // means that the stream is out of step.
        const quint32 id = nextID++;
        QByteArray payload;
        appendU32(payload, id);
        payload.append(fields);
        if (!send(type, payload, fail))
            return std::nullopt;
        std::optional<std::pair<quint8, QByteArray>> answer = receive(fail);
        if (!answer)
            return std::nullopt;
        Reader reader(answer->second);
        if (reader.u32() != id || !reader.ok()) {
            broken = true;
            *fail = failure(CURLE_SSH, QStringLiteral("The SFTP server answered another request."), true);
            return std::nullopt;
        }
        answer->second.remove(0, 4);
        return answer;
    }

    // Reads a status answer; true for OK (or EOF when `eofIsOK`).
    static bool statusOK(QByteArrayView fields, Failure *fail)
    {
        Reader reader(fields);
        // Only kStatusOK is success here. readFolder looks for the end of a listing itself before
        // it calls this.
        const quint32 status = reader.u32();
        const QByteArray message = reader.string();
        if (status == kStatusOK)
            return true;
        *fail = failure(codeForStatus(status), statusText(status, message));
        fail->status = int(status);
        return false;
    }
};

// The type bits of the mode decide: 040755 is a folder. When the server sent no permissions, both
// this and isLink are false.
bool PLMSFTPSession::Attributes::isFolder() const
{
    return permissions && S_ISDIR(*permissions);
}

// A link shows only in attributes read without following it, as from stat with followLinks false.
bool PLMSFTPSession::Attributes::isLink() const
{
    return permissions && S_ISLNK(*permissions);
}

PLMSFTPSession::PLMSFTPSession(std::unique_ptr<Connection> connection) : m_connection(std::move(connection))
{
}

PLMSFTPSession::~PLMSFTPSession() = default;

// Returns null with fail filled in when a step fails; the connection made so far then closes
// itself.
std::unique_ptr<PLMSFTPSession> PLMSFTPSession::open(const PLMFTPEndpoint &endpoint, Failure *fail)
{
    initialiseLibraryOnce();
    auto connection = std::make_unique<Connection>();
    QString connectError;
    connection->socket = connectTo(endpoint.host, endpoint.port, &connectError);
    if (connection->socket < 0) {
        *fail = failure(CURLE_COULDNT_CONNECT, connectError);
        return nullptr;
    }
    connection->session = libssh2_session_init_ex(nullptr, nullptr, nullptr, nullptr);
    if (!connection->session) {
        *fail = failure(CURLE_FAILED_INIT, QStringLiteral("Unable to initialize the SSH library."));
        return nullptr;
    }
    LIBSSH2_SESSION *session = connection->session;
    libssh2_session_set_blocking(session, 1);
    // The limit holds for each blocking libssh2 call, not for the whole login.
    libssh2_session_set_timeout(session, kConnectTimeoutMilliseconds);

    const QString knownHosts = endpoint.knownHostsFile.isEmpty()
        ? QDir::homePath() + QStringLiteral("/.ssh/known_hosts")
        : endpoint.knownHostsFile;
    // Has to come before the handshake, which is where the key type is agreed. Without a recorded
    // type libssh2's own order stands.
    if (const QByteArray types = recordedKeyTypes(knownHosts, endpoint); !types.isEmpty())
        libssh2_session_method_pref(session, LIBSSH2_METHOD_HOSTKEY, types.constData());
    if (libssh2_session_handshake(session, connection->socket) != 0) {
        *fail = failure(CURLE_SSH, lastErrorText(session), true);
        return nullptr;
    }

    // The host key must be the one recorded; there is no question to ask.
    size_t keyLength = 0;
    int keyType = 0;
    const char *key = libssh2_session_hostkey(session, &keyLength, &keyType);
    LIBSSH2_KNOWNHOSTS *hosts = libssh2_knownhost_init(session);
    // Starts as a failure, so a missing key or known-hosts list is refused like a key that does
    // not match.
    int checked = LIBSSH2_KNOWNHOST_CHECK_FAILURE;
    if (hosts && key) {
        // A line libssh2 cannot read (a security-key entry) ends its reading
        // with an error; the entries read before it still count.
        (void)libssh2_knownhost_readfile(hosts, QFile::encodeName(knownHosts).constData(),
                                         LIBSSH2_KNOWNHOST_FILE_OPENSSH);
        const qint64 port = endpoint.port > 0 ? endpoint.port : 22;
        // Port 22 is passed as -1, since its lines name the host alone. The key goes in raw, as
        // the handshake gave it, with its type as a flag.
        checked = libssh2_knownhost_checkp(
            hosts, endpoint.host.toUtf8().constData(), port == 22 ? -1 : int(port), key, keyLength,
            LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | knownHostKeyBit(keyType), nullptr);
    }
    if (hosts)
        libssh2_knownhost_free(hosts);
    // An unknown host and a changed key are both refused here, before the user name or password is
    // sent.
    if (checked != LIBSSH2_KNOWNHOST_CHECK_MATCH) {
        *fail = failure(CURLE_PEER_FAILED_VERIFICATION, QStringLiteral("The host key was not accepted."));
        return nullptr;
    }

    // The key file, then the password, as libcurl logs in.
    const QByteArray user = endpoint.user.toUtf8();
    // Asking for the list logs the user in when the server wants no proof. The result is then
    // null, as it is on an error, and the next call tells the two apart.
    const char *methods = libssh2_userauth_list(session, user.constData(), unsigned(user.size()));
    if (!libssh2_userauth_authenticated(session)) {
        const QByteArray offered = methods ? QByteArray(methods) : QByteArray();
        bool in = false;
        if (offered.contains("publickey")) {
            const QString keyFile = endpoint.privateKeyFile.isEmpty()
                ? QDir::homePath() + QStringLiteral("/.ssh/id_rsa")
                : endpoint.privateKeyFile;
            // The key is tried with an empty passphrase; when that fails, in stays false and the
            // password gets its turn.
            if (QFile::exists(keyFile)) {
                in = libssh2_userauth_publickey_fromfile_ex(session, user.constData(), unsigned(user.size()), nullptr,
                                                            QFile::encodeName(keyFile).constData(), "")
                    == 0;
            }
        }
        if (!in && offered.contains("password")) {
            const QByteArray password = endpoint.password.toUtf8();
            in = libssh2_userauth_password_ex(session, user.constData(), unsigned(user.size()), password.constData(),
                                              unsigned(password.size()), nullptr)
                == 0;
        }
        if (!in) {
            *fail = failure(CURLE_LOGIN_DENIED, QStringLiteral("Access denied: authentication failed"));
            return nullptr;
        }
    }

    libssh2_session_set_timeout(session, kRequestTimeoutMilliseconds);
    connection->channel
        = libssh2_channel_open_ex(session, "session", sizeof "session" - 1, LIBSSH2_CHANNEL_WINDOW_DEFAULT,
                                  LIBSSH2_CHANNEL_PACKET_DEFAULT, nullptr, 0);
    if (!connection->channel
        || libssh2_channel_process_startup(connection->channel, "subsystem", sizeof "subsystem" - 1, "sftp", 4) != 0) {
        *fail = failure(CURLE_SSH, QStringLiteral("The server offers no SFTP: %1").arg(lastErrorText(session)));
        return nullptr;
    }
    QByteArray version;
    appendU32(version, 3);
    // INIT and VERSION carry no request id, so they go through send and receive and not through
    // request.
    if (!connection->send(FXP_INIT, version, fail))
        return nullptr;
    const std::optional<std::pair<quint8, QByteArray>> answer = connection->receive(fail);
    if (!answer)
        return nullptr;
    if (answer->first != FXP_VERSION) {
        *fail = failure(CURLE_SSH, QStringLiteral("The SFTP server sent a malformed answer."));
        return nullptr;
    }
    Reader reader(answer->second);
    reader.u32();
    // Pairs of name and data run to the end of the packet without a count, so the read that fails
    // there is what stops the loop. A name is kept only when its data was whole too.
    while (reader.ok()) {
        const QByteArray name = reader.string();
        reader.string();
        if (reader.ok())
            connection->extensions.insert(name);
    }
    return std::unique_ptr<PLMSFTPSession>(new PLMSFTPSession(std::move(connection)));
}

// Opens the folder, asks for batches of names until the server reports the end, then closes the
// handle. Entries are passed on as each batch is read, so the caller may already have received
// some when the result is false.
bool PLMSFTPSession::readFolder(const QByteArray &path, const std::function<void(Entry)> &entry, Failure *fail)
{
    Connection &c = *m_connection;
    QByteArray fields;
    appendString(fields, path);
    auto answer = c.request(FXP_OPENDIR, fields, fail);
    if (!answer)
        return false;
    if (answer->first != FXP_HANDLE) {
        Connection::statusOK(answer->second, fail);
        return false;
    }
    const QByteArray handle = Reader(answer->second).string();
    QByteArray handleField;
    appendString(handleField, handle);
    bool ok = true;
    for (;;) {
        answer = c.request(FXP_READDIR, handleField, fail);
        if (!answer)
            return false;
        // A status in place of names ends the listing. End of file is the normal end; any other
        // status is a failure, after which the handle is still closed.
        if (answer->first == FXP_STATUS) {
            Reader status(answer->second);
            if (status.u32() != kStatusEOF) {
                Connection::statusOK(answer->second, fail);
                ok = false;
            }
            break;
        }
        if (answer->first != FXP_NAME) {
            c.broken = true;
            *fail = failure(CURLE_SSH, QStringLiteral("The SFTP server sent a malformed answer."), true);
            return false;
        }
        Reader reader(answer->second);
        const quint32 count = reader.u32();
        // The count is only the server's claim; a short answer stops the loop at the first field
        // that is cut off.
        for (quint32 i = 0; i < count && reader.ok(); ++i) {
            Entry read;
            read.name = reader.string();
            reader.string(); // the long form, never read: names come whole above
            read.attributes = reader.attributes();
            if (reader.ok())
                entry(std::move(read));
        }
        if (!reader.ok()) {
            c.broken = true;
            *fail = failure(CURLE_SSH, QStringLiteral("The SFTP server sent a malformed answer."), true);
            return false;
        }
    }
    // The listing's result stands whatever CLOSE answers. The session lives on, so the handle has
    // to be given back; a transport failure here still marks the connection broken.
    Failure ignored;
    if (auto closed = c.request(FXP_CLOSE, handleField, &ignored))
        Connection::statusOK(closed->second, &ignored);
    return ok;
}

std::optional<PLMSFTPSession::Attributes> PLMSFTPSession::stat(const QByteArray &path, bool followLinks, Failure *fail)
{
    QByteArray fields;
    appendString(fields, path);
    const auto answer = m_connection->request(followLinks ? FXP_STAT : FXP_LSTAT, fields, fail);
    if (!answer)
        return std::nullopt;
    if (answer->first != FXP_ATTRS) {
        Connection::statusOK(answer->second, fail);
        return std::nullopt;
    }
    Reader reader(answer->second);
    Attributes attributes = reader.attributes();
    if (!reader.ok()) {
        *fail = failure(CURLE_SSH, QStringLiteral("The SFTP server sent a malformed answer."));
        return std::nullopt;
    }
    return attributes;
}

bool PLMSFTPSession::setPermissions(const QByteArray &path, quint32 mode, Failure *fail)
{
    QByteArray fields;
    appendString(fields, path);
    // The flags word announces that only permissions follow. The mask below drops the file type:
    // 0100644 becomes 0644.
    appendU32(fields, ATTR_PERMISSIONS);
    appendU32(fields, mode & 07777);
    const auto answer = m_connection->request(FXP_SETSTAT, fields, fail);
    return answer && Connection::statusOK(answer->second, fail);
}

bool PLMSFTPSession::remove(const QByteArray &path, Failure *fail)
{
    QByteArray fields;
    appendString(fields, path);
    const auto answer = m_connection->request(FXP_REMOVE, fields, fail);
    return answer && Connection::statusOK(answer->second, fail);
}

// Answers from the extension list read when the session was opened, without a new request.
bool PLMSFTPSession::offersAtomicReplace() const
{
    return m_connection->extensions.contains(kPosixRename);
}

bool PLMSFTPSession::rename(const QByteArray &from, const QByteArray &to, bool replace, Failure *fail)
{
    QByteArray fields;
    // The extended request puts its own name before the two paths. When the server does not offer
    // it, a plain rename goes out even if replace was asked, and the server's answer decides.
    const bool atomic = replace && offersAtomicReplace();
    if (atomic)
        appendString(fields, kPosixRename);
    appendString(fields, from);
    appendString(fields, to);
    const auto answer = m_connection->request(atomic ? FXP_EXTENDED : FXP_RENAME, fields, fail);
    return answer && Connection::statusOK(answer->second, fail);
}

// ---- Keeping sessions

PLMSFTPSession::Lease::Lease(Lease &&other) noexcept
    : m_account(std::move(other.m_account)), m_session(std::move(other.m_session))
{
}

PLMSFTPSession::Lease &PLMSFTPSession::Lease::operator=(Lease &&other) noexcept
{
    // Without this test, assigning a lease to itself would give its session back to the pool.
    if (this != &other) {
        giveBack();
        m_account = std::move(other.m_account);
        m_session = std::move(other.m_session);
    }
    return *this;
}

// Closes the session at once; the destructor's giveBack then finds nothing to return.
void PLMSFTPSession::Lease::discard()
{
    m_session.reset();
}

PLMSFTPSession::Lease::~Lease()
{
    giveBack();
}

void PLMSFTPSession::Lease::giveBack()
{
    if (!m_session)
        return;
    // A session out of step must not reach another worker, so it is closed here and never enters
    // the pool.
    if (m_session->m_connection->broken) {
        m_session.reset();
        return;
    }
    std::vector<std::unique_ptr<PLMSFTPSession>> surplus;
    {
        Pool &shared = pool();
        std::lock_guard lock(shared.mutex);
        // The time is taken under the lock, so the list stays ordered by age, which lease() needs
        // for its sweep from the front.
        shared.idle.push_back({m_account, std::move(m_session), std::chrono::steady_clock::now()});
        int kept = 0;
        for (auto it = shared.idle.rbegin(); it != shared.idle.rend();) {
            // The walk starts at the newest, so the session just returned stays and the fifth of
            // this account, the one idle longest, goes.
            if (it->account == m_account && ++kept > kIdlePerAccount) {
                surplus.push_back(std::move(it->session));
                it = std::make_reverse_iterator(shared.idle.erase(std::next(it).base()));
            } else {
                ++it;
            }
        }
    }
    // Closing waits on the network: no lock held.
    surplus.clear();
}

// When opening fails, the lease comes back without a session and fail tells why; reusing an idle
// session leaves fail untouched.
PLMSFTPSession::Lease PLMSFTPSession::lease(const QByteArray &account, const PLMFTPEndpoint &endpoint, Failure *fail)
{
    Lease result;
    result.m_account = account;
    std::vector<std::unique_ptr<PLMSFTPSession>> expired;
    {
        Pool &shared = pool();
        std::lock_guard lock(shared.mutex);
        const auto now = std::chrono::steady_clock::now();
        // Runs before the search, so a session idle for 60 seconds or more is not handed out.
        // Those of other accounts expire here too.
        while (!shared.idle.empty() && shared.idle.front().since + kIdleLimit <= now) {
            expired.push_back(std::move(shared.idle.front().session));
            shared.idle.pop_front();
        }
        for (auto it = shared.idle.rbegin(); it != shared.idle.rend(); ++it) {
            if (it->account == account) {
                result.m_session = std::move(it->session);
                shared.idle.erase(std::next(it).base());
                break;
            }
        }
    }
    // Each destructor disconnects over the network, so this waits until the lock is released.
    expired.clear();
    if (!result.m_session)
        result.m_session = open(endpoint, fail);
    return result;
}

void PLMSFTPSession::closeIdle()
{
    std::list<IdleSession> idle;
    {
        Pool &shared = pool();
        std::lock_guard lock(shared.mutex);
        // The swap empties the shared list at once. The sessions close when the local list goes at
        // the end of the function, after the lock is released.
        idle.swap(shared.idle);
    }
}
