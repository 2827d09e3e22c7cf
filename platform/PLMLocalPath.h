// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The cleaned path of a file URL: "." and ".." resolved lexically (no link is
// looked at), repeated and trailing slashes dropped, as QDir::cleanPath does.
// Empty for a URL of another scheme or without a path. Pure and thread-safe.

// As the bytes the URL's percent-encoding holds: a name that is not UTF-8
// comes out as the bytes it was. Use this where the path reaches the system.
QByteArray PLMCleanLocalPathBytes(const QUrl &url);

// The same, decoded with QFile::decodeName for Qt's file classes, comparison
// and display. Bytes that are not UTF-8 become U+FFFD here, so two such names
// may read alike: keep to the bytes where they must stay apart.
QString PLMCleanLocalPath(const QUrl &url);

// A file URL for path bytes. Every byte survives: a name that is not UTF-8
// keeps its bytes percent-encoded, where QUrl::fromLocalFile(QString) would
// turn them into U+FFFD and so into another name. For a UTF-8 path it is the
// URL QUrl::fromLocalFile gives. A folder's URL ends in "/".
enum class PLMLocalURLKind { File, Folder };
QUrl PLMFileURLFromBytes(const QByteArray &path, PLMLocalURLKind kind = PLMLocalURLKind::File);

// The URL of the entry named `name` (bytes, one component) in the folder at
// `folder`, a file URL.
QUrl PLMChildFileURL(const QUrl &folder, const QByteArray &name, PLMLocalURLKind kind = PLMLocalURLKind::File);

// The last component of a file URL's cleaned path, as bytes; empty for "/"
// and for URLs of other schemes.
QByteArray PLMLocalFileNameBytes(const QUrl &url);

// A local item's path as an argument for another program: the path, or,
// when its bytes are not UTF-8 (an argument is text and would name another
// file), the file URL with the bytes percent-encoded. Empty for other URLs.
QString PLMLocalPathArgument(const QUrl &url);

// The folder holding a file URL's item: the cleaned path without its last
// component, as bytes ("/" for an item at the root).
QByteArray PLMLocalParentPathBytes(const QUrl &url);
