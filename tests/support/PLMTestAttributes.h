// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/xattr.h>

// Whether the file system under `path` takes user.* extended attributes
// (tmpfs before Linux 6.6 and some overlays do not): tests of tags skip
// where it does not.
inline bool PLMTestSupportsUserAttributes(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::setxattr(native.constData(), "user.plm-probe", "1", 1, 0) != 0) {
        return false;
    }
    ::removexattr(native.constData(), "user.plm-probe");
    return true;
}
