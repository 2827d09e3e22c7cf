// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "platform/PLMFolderEntryURLs.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

// Text helpers every remote protocol shares. Remote paths are absolute,
// decoded, without a trailing "/" except the root "/".

// The remote path of a child: ("/a/b/", "c") and ("a", "c") give "/a/b/c"
// and "/a/c"; an empty folder or "/" gives "/c".
QString PLMPathByAppendingRemoteName(const QString &folderPath, const QString &name);

// `text` percent-encoded for a URL query: UTF-8 bytes outside the letters,
// digits and !$&'()*+,-./:;=?@_~ become %XX (upper-case hex).
QString PLMPercentEscape(const QString &text);

// The location URL of `remotePath` on the connection `identifier`.
QUrl PLMRemoteLocationURL(const QString &identifier, const QString &remotePath);

// Paths and location URLs of the children of one folder, as
// PLMPathByAppendingRemoteName and PLMRemoteLocationURL give them; the
// folder's part is worked out once, which counts in listings of many items.
// Shared, it makes the URLs of a listing's items from the bytes of their
// names when they are first asked for (PLMItemURL).
class PLMRemoteChildLocations : public PLMEntryURLSource
{
public:
    PLMRemoteChildLocations(const QString &identifier, const QString &folderPath);
    QString path(const QString &name) const { return m_prefix + name; }
    QUrl url(const QString &name) const;
    // The same URL of the name a listing read from `bytes`
    // (PLMDecodeRemoteName(bytes)): bytes that are UTF-8 are not encoded
    // again.
    QUrl url(const QString &name, QByteArrayView bytes) const;
    // url(PLMDecodeRemoteName(bytes), bytes); a remote entry is no local file.
    QUrl url(QByteArrayView bytes, PLMLocalURLKind kind = PLMLocalURLKind::File) const override;
    std::optional<QByteArray> pathOf(QByteArrayView) const override { return std::nullopt; }

private:
    QUrl encodedURL(QByteArrayView utf8) const;

    QString m_prefix;       // the folder with one "/" at each end
    QString m_storedPrefix; // its URL path as the URL keeps it
    QUrl m_base;            // scheme and host
};

// A name the server sent, as text: bytes that are not UTF-8 become U+FFFD
// in it; everything else is kept, a leading byte order mark too (it is part
// of the name, and the name without it is another item's).
QString PLMDecodeRemoteName(QByteArrayView bytes);

// The decoded path of a location URL without a trailing "/"; "/" for the root
// and an empty path.
QString PLMRemotePathOfURL(const QUrl &url);

// The folder part of a remote path: "/a/b" gives "/a", "/a" gives "/".
QString PLMRemoteParentPath(const QString &remotePath);

// A server sends names we cannot decode as U+FFFD; such a path names no item
// we could ask for, so operations on it are refused.
bool PLMRemotePathIsUndecodable(const QString &remotePath);

// One way of naming an item to a delete command: the folder whose request
// URL the command is sent in, and the whole command line.
struct PLMFTPDeleteAttempt {
    QString urlPath;
    QString command;
    friend bool operator==(const PLMFTPDeleteAttempt &, const PLMFTPDeleteAttempt &) = default;
};

// The attempts for deleting `path` with the command `word` ("DELE", "RMD"),
// in order: the bare name in its parent folder, the path relative to the
// login folder, and the path from the server's root. The last names the same
// item only when the login folder is "/", so it is given only then.
QList<PLMFTPDeleteAttempt> PLMFTPDeleteCommandAttemptsForPath(const QString &path, const QString &word,
                                                              bool loginFolderIsRoot);

// True when `text` holds a carriage return or line feed: the rest of a
// control-connection line would become a command of its own.
bool PLMRemoteCommandHasLineBreak(const QString &text);

// The error of a folder a move leaves on the server because it still holds
// items the move did not take (hidden from the listing, or new).
inline constexpr qint64 PLMRemoteFolderKeptErrorCode = 556;
PLMErrorValue PLMRemoteFolderKeptError(const QString &folderPath, qsizetype itemsLeft);

// `path` between double quotes with `"` and `\` escaped, as the SFTP quote
// commands read a path argument holding blanks or quotes.
QString PLMSFTPQuotedPath(const QString &path);
