// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMRemotePaths.h"

#include "core/PLMErrors.h"
#include "providers/PLMProvider.h"

#include <QStringDecoder>

PLMErrorValue PLMRemoteFolderKeptError(const QString &folderPath, qsizetype itemsLeft)
{
    QString shown = folderPath;
    while (shown.size() > 1 && shown.endsWith(u'/'))
        shown.chop(1);
    return PLMError(PLMRemoteFolderKeptErrorCode,
                    QStringLiteral("“%1” was kept on the server: it still holds %2 item(s) that were not moved.")
                        .arg(shown)
                        .arg(itemsLeft));
}

QString PLMPathByAppendingRemoteName(const QString &folderPath, const QString &name)
{
    QString folder = folderPath.isEmpty() ? QStringLiteral("/") : folderPath;
    qsizetype start = 0;
    qsizetype end = folder.size();
    while (start < end && folder.at(start) == u'/')
        ++start;
    while (end > start && folder.at(end - 1) == u'/')
        --end;
    const QString inner = folder.mid(start, end - start);
    if (inner.isEmpty())
        return u'/' + name;
    return u'/' + inner + u'/' + name;
}

QString PLMPercentEscape(const QString &text)
{
    static const QByteArray allowed = QByteArrayLiteral("!$&'()*+,-./:;=?@_~");
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(allowed));
}

namespace {

// Characters a URL path may hold stay; "%" and everything else is encoded,
// so a name like "a%20b" survives the round trip. Encoding goes byte by
// byte, so a path may be encoded in pieces.
constexpr char kKeptInPaths[] = "/!$&'()*+,;=:@~";

QByteArray encodedPathPiece(const QString &piece)
{
    return piece.toUtf8().toPercentEncoding(QByteArray(kKeptInPaths));
}

// Which bytes encodedPathPiece keeps as they are, for encoding byte by byte.
struct KeptBytes {
    bool kept[256] = {};
    constexpr KeptBytes()
    {
        for (int c = 'a'; c <= 'z'; ++c)
            kept[c] = true;
        for (int c = 'A'; c <= 'Z'; ++c)
            kept[c] = true;
        for (int c = '0'; c <= '9'; ++c)
            kept[c] = true;
        for (const char c : {'-', '.', '_', '~'})
            kept[static_cast<unsigned char>(c)] = true;
        for (const char *c = kKeptInPaths; *c; ++c)
            kept[static_cast<unsigned char>(*c)] = true;
    }
};
constexpr KeptBytes kKeptBytes;

// encodedPathPiece of the text whose UTF-8 bytes are `utf8`, appended to `out`.
void appendEncodedPathPiece(QString &out, QByteArrayView utf8)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    qsizetype size = out.size();
    out.resize(size + 3 * utf8.size());
    QChar *data = out.data();
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (kKeptBytes.kept[byte]) {
            data[size++] = QLatin1Char(c);
        } else {
            data[size++] = QLatin1Char('%');
            data[size++] = QLatin1Char(hex[byte >> 4]);
            data[size++] = QLatin1Char(hex[byte & 0xf]);
        }
    }
    out.truncate(size);
}

QUrl connectionURL(const QString &identifier)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(PLMConnectionURLScheme));
    url.setHost(identifier);
    return url;
}

} // namespace

QUrl PLMRemoteLocationURL(const QString &identifier, const QString &remotePath)
{
    const QString path = remotePath.isEmpty() ? QStringLiteral("/") : remotePath;
    QByteArray encoded = encodedPathPiece(path);
    if (encoded.isEmpty())
        encoded = "/";
    QUrl url = connectionURL(identifier);
    url.setPath(QString::fromLatin1(encoded), QUrl::TolerantMode);
    return url;
}

PLMRemoteChildLocations::PLMRemoteChildLocations(const QString &identifier, const QString &folderPath)
    : m_prefix(PLMPathByAppendingRemoteName(folderPath, QString()))
    , m_encodedPrefix(QString::fromLatin1(encodedPathPiece(m_prefix)))
    , m_base(connectionURL(identifier))
{
}

QUrl PLMRemoteChildLocations::url(const QString &name) const
{
    return encodedURL(name.toUtf8());
}

QUrl PLMRemoteChildLocations::url(const QString &name, QByteArrayView bytes) const
{
    // Bytes that are not UTF-8 became U+FFFD: the URL is made of the text.
    if (name.contains(QChar(QChar::ReplacementCharacter)))
        return url(name);
    return encodedURL(bytes);
}

QUrl PLMRemoteChildLocations::encodedURL(QByteArrayView utf8) const
{
    // The encoded path is made in one string, which the URL then keeps.
    QString path;
    path.reserve(m_encodedPrefix.size() + 3 * utf8.size());
    path.append(m_encodedPrefix);
    appendEncodedPathPiece(path, utf8);
    QUrl url = m_base;
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

QString PLMDecodeRemoteName(QByteArrayView bytes)
{
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decode(bytes);
}

QString PLMRemotePathOfURL(const QUrl &url)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path.isEmpty())
        return QStringLiteral("/");
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    return path;
}

QString PLMRemoteParentPath(const QString &remotePath)
{
    QString path = remotePath;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

bool PLMRemotePathIsUndecodable(const QString &remotePath)
{
    return remotePath.contains(QChar(QChar::ReplacementCharacter));
}

QList<PLMFTPDeleteAttempt> PLMFTPDeleteCommandAttemptsForPath(const QString &path, const QString &word,
                                                              bool loginFolderIsRoot)
{
    const QString p = path.isEmpty() ? QStringLiteral("/") : path;
    const QString relative = p.startsWith(u'/') ? p.mid(1) : p;
    QString parent = PLMRemoteParentPath(p);
    if (parent.isEmpty() || parent == u".")
        parent = QStringLiteral("/");
    if (!parent.endsWith(u'/'))
        parent += u'/';
    QString name = p;
    while (name.size() > 1 && name.endsWith(u'/'))
        name.chop(1);
    name = name.mid(name.lastIndexOf(u'/') + 1);

    QList<std::pair<QString, QString>> candidates{{parent, name}, {QStringLiteral("/"), relative}};
    if (loginFolderIsRoot)
        candidates.append({QStringLiteral("/"), p});

    QList<PLMFTPDeleteAttempt> attempts;
    for (const auto &[urlPath, target] : candidates) {
        if (target.isEmpty())
            continue;
        PLMFTPDeleteAttempt attempt{urlPath, word + u' ' + target};
        if (!attempts.contains(attempt))
            attempts.append(attempt);
    }
    return attempts;
}

bool PLMRemoteCommandHasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

QString PLMSFTPQuotedPath(const QString &path)
{
    QString quoted;
    quoted.reserve(path.size() + 2);
    quoted += u'"';
    for (const QChar c : path) {
        if (c == u'"' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}
