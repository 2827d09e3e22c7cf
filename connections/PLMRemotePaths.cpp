// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMRemotePaths.h"

#include "core/PLMErrors.h"
#include "providers/PLMProvider.h"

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
QByteArray encodedPathPiece(const QString &piece)
{
    return piece.toUtf8().toPercentEncoding(QByteArrayLiteral("/!$&'()*+,;=:@~"));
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
    , m_encodedPrefix(encodedPathPiece(m_prefix))
    , m_base(connectionURL(identifier))
{
}

QUrl PLMRemoteChildLocations::url(const QString &name) const
{
    QUrl url = m_base;
    url.setPath(QString::fromLatin1(m_encodedPrefix + encodedPathPiece(name)), QUrl::TolerantMode);
    return url;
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
