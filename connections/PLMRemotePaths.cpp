// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMRemotePaths.h"

#include "core/PLMErrors.h"
#include "providers/PLMProvider.h"

#include <QStringDecoder>

#include <algorithm>

// Converts between server names, remote paths and location URLs, and builds the text of delete
// commands and quoted SFTP arguments. Single locations go through PLMRemoteLocationURL, while
// PLMRemoteChildLocations prepares a folder's part once and appends each child's bytes through a
// shared table of URL forms. Both routes start from the same set of characters kept in paths, so
// they agree on the URL of an item. The error built here names a folder without its trailing
// slashes.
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
    // Only slashes at the ends are trimmed; those inside the folder stay. An empty name is allowed
    // and leaves a closing slash: ("/a", "") gives "/a/" and ("/", "") gives "/", which
    // PLMRemoteChildLocations uses as its prefix.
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
    // Added to the letters, digits and -._~ that toPercentEncoding keeps anyway. "%" is not among
    // them, so a literal "%" becomes "%25" and text that is already escaped gets escaped again.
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

// How each byte of a name enters a URL path in the form QUrl keeps
// internally for what encodedPathPiece gives: a URL set to a path in that
// form takes it as it is, without decoding and copying it again. Asked of
// QUrl itself once; a byte whose form does not come back the same keeps
// the encoded one. Bytes from 0x80 on stay encoded: QUrl decodes them.
struct PathForms {
    // One byte takes one to three UTF-16 units, three being "%XX"; `size` says how many of `text`
    // count.
    struct Form {
        char16_t text[3];
        quint8 size;
    };
    Form forms[256];

    PathForms()
    {
        static constexpr char hex[] = "0123456789ABCDEF";
        const QByteArray kept(kKeptInPaths);
        for (int byte = 0; byte < 256; ++byte) {
            const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')
                || (byte >= '0' && byte <= '9') || QByteArrayView("-._~").contains(char(byte))
                || kept.contains(char(byte));
            Form &form = forms[byte];
            form = plain ? Form{{char16_t(byte)}, 1}
                         : Form{{u'%', char16_t(hex[byte >> 4]), char16_t(hex[byte & 0xf])}, 3};
            // Plain bytes already have their one-unit form, so only the other ASCII bytes are
            // tried out on QUrl below.
            if (plain || byte >= 0x80)
                continue;
            const QString encoded = u'/' + QStringView(form.text, form.size);
            QUrl url;
            url.setPath(encoded, QUrl::TolerantMode);
            // The leading "/" is counted here, so sizes 2 to 4 stand for the one to three units a
            // Form can hold.
            const QString stored = url.path(QUrl::PrettyDecoded);
            if (stored.size() < 2 || stored.size() > 4 || !stored.startsWith(u'/'))
                continue;
            // The shorter form is accepted only if setting it gives an equal URL and reads back
            // unchanged. A byte such as "%", whose decoded form could be read as the start of an
            // escape, must pass this test too or stay encoded.
            QUrl again;
            again.setPath(stored, QUrl::TolerantMode);
            if (again != url || again.path(QUrl::PrettyDecoded) != stored)
                continue;
            // Leaves out the leading "/" that was added for the trial. If "/%20" came back as "/
            // ", the size would be 2 and the form one blank.
            form.size = quint8(stored.size() - 1);
            for (qsizetype i = 1; i < stored.size(); ++i)
                form.text[i - 1] = stored.at(i).unicode();
        }
    }
};

const PathForms &pathForms()
{
    // A static local is built on first use, and C++ makes that safe when several threads arrive
    // together; afterwards the table is only read.
    static const PathForms forms;
    return forms;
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
    // The path is already encoded, so its "%" signs must be read as escapes: a name "a%b" arrives
    // as "a%25b" and still means a literal "%".
    url.setPath(QString::fromLatin1(encoded), QUrl::TolerantMode);
    return url;
}

// The prefix ends in "/", so a child's path is the prefix plus its name. For "/a/b" it is "/a/b/",
// and for the root it is "/".
PLMRemoteChildLocations::PLMRemoteChildLocations(const QString &identifier, const QString &folderPath)
    : m_prefix(PLMPathByAppendingRemoteName(folderPath, QString())), m_base(connectionURL(identifier))
{
    // The folder's part in the form the URL keeps (see PathForms).
    QUrl folder = m_base;
    folder.setPath(QString::fromLatin1(encodedPathPiece(m_prefix)), QUrl::TolerantMode);
    m_storedPrefix = folder.path(QUrl::PrettyDecoded);
}

QUrl PLMRemoteChildLocations::url(const QString &name) const
{
    return encodedURL(name.toUtf8());
}

QUrl PLMRemoteChildLocations::url(const QString &name, QByteArrayView bytes) const
{
    // Bytes that are not UTF-8 became U+FFFD: the URL is made of the text.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
    // ASCII bytes cannot decode to U+FFFD, so the search is skipped for them. A name that truly
    // holds U+FFFD also goes through the text, which gives back the same bytes.
    if (!ascii && name.contains(QChar(QChar::ReplacementCharacter)))
        return url(name);
    return encodedURL(bytes);
}

QUrl PLMRemoteChildLocations::url(QByteArrayView bytes, PLMLocalURLKind) const
{
    return url(PLMDecodeRemoteName(bytes), bytes);
}

QUrl PLMRemoteChildLocations::encodedURL(QByteArrayView utf8) const
{
    // The path is made in one string of its exact size, which the URL keeps.
    const PathForms &forms = pathForms();
    // The first pass adds up the exact length. For the prefix "/docs/" and the name "é", whose two
    // bytes take three units each, that is 6 + 6 = 12.
    qsizetype size = m_storedPrefix.size();
    for (const char c : utf8)
        size += forms.forms[static_cast<unsigned char>(c)].size;
    // The string starts uninitialised, so the copies below must write exactly `size` units. Both
    // passes therefore have to use the same table and the same bytes.
    QString path(size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(path.data());
    out = std::copy_n(reinterpret_cast<const char16_t *>(m_storedPrefix.constData()), m_storedPrefix.size(), out);
    for (const char c : utf8) {
        const PathForms::Form &form = forms.forms[static_cast<unsigned char>(c)];
        out = std::copy_n(form.text, form.size, out);
    }
    QUrl url = m_base;
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

QString PLMDecodeRemoteName(QByteArrayView bytes)
{
    // QString::fromUtf8 drops a leading byte order mark.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // With ConvertInitialBom the decoder returns the mark as the character U+FEFF instead of
        // swallowing it.
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

QString PLMRemotePathOfURL(const QUrl &url)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path.isEmpty())
        return QStringLiteral("/");
    // Remote paths are absolute by rule, so a path that lacks its first slash gets one.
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
    // Covers both no slash at all (-1) and one only at the start (0): "a" and "/a" have the root
    // as parent.
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

bool PLMRemotePathIsUndecodable(const QString &remotePath)
{
    return remotePath.contains(QChar(QChar::ReplacementCharacter));
}

// For "/pub/a.txt" and "DELE" the attempts are "DELE a.txt" in "/pub/", "DELE pub/a.txt" in "/",
// and, if the login folder is the root, "DELE /pub/a.txt" in "/".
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
        // A command word without an argument is not offered; for the path "/" both the bare name
        // and the relative path are empty.
        if (target.isEmpty())
            continue;
        PLMFTPDeleteAttempt attempt{urlPath, word + u' ' + target};
        // For an item directly in the root, such as "/a.txt", the first two candidates are the
        // same and are listed once.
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
        // A quote or backslash gets a backslash before it: a"b becomes "a\"b". Without it, a quote
        // in the name would end the argument early.
        if (c == u'"' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}
