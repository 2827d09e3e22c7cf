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
