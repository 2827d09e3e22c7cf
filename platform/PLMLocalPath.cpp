// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMLocalPath.h"

#include <QDir>
#include <QFile>

QByteArray PLMCleanLocalPathBytes(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return {};
    }
    // The encoded form keeps every byte (the decoded forms turn bytes that
    // are not UTF-8 into U+FFFD). Cleaning looks at '/' and '.' alone, so it
    // runs on the bytes through Latin-1, which maps each byte to itself.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (path.isEmpty()) {
        return {};
    }
    return QDir::cleanPath(QString::fromLatin1(path)).toLatin1();
}

QString PLMCleanLocalPath(const QUrl &url)
{
    return QFile::decodeName(PLMCleanLocalPathBytes(url));
}
