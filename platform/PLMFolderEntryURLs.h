// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLocalPath.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

// File URLs of many entries of one folder, for walks and listings: each is
// PLMFileURLFromBytes(folder + "/" + name), with the folder's part encoded
// once instead of once per entry. Thread-safe once made.
class PLMFolderEntryURLs
{
public:
    explicit PLMFolderEntryURLs(const QByteArray &folderPath);
    QUrl url(QByteArrayView name, PLMLocalURLKind kind = PLMLocalURLKind::File) const;
    // The entry's path as PLMCleanLocalPathBytes gives it of url(name).
    QByteArray pathOf(QByteArrayView name) const;

private:
    QByteArray m_prefix; // "file://", the folder's path encoded, "/"
    QByteArray m_folder; // the folder's path cleaned, with a trailing "/"
};
