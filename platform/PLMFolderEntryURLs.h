// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLocalPath.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

#include <optional>

// The URLs of one folder's entries by the bytes of their names, made when an
// item's URL is first asked for (PLMItemURL). Asked from any thread.
class PLMEntryURLSource
{
public:
    virtual ~PLMEntryURLSource() = default;
    virtual QUrl url(QByteArrayView name, PLMLocalURLKind kind = PLMLocalURLKind::File) const = 0;
    // The entry's local path; none for an entry that is not a local file.
    virtual std::optional<QByteArray> pathOf(QByteArrayView name) const = 0;
};

// File URLs of many entries of one folder, for walks and listings: each is
// PLMFileURLFromBytes(folder + "/" + name), with the folder's part encoded
// once instead of once per entry. Thread-safe once made.
class PLMFolderEntryURLs : public PLMEntryURLSource
{
public:
    explicit PLMFolderEntryURLs(const QByteArray &folderPath);
    QUrl url(QByteArrayView name, PLMLocalURLKind kind = PLMLocalURLKind::File) const override;
    // The entry's path as PLMCleanLocalPathBytes gives it of url(name).
    std::optional<QByteArray> pathOf(QByteArrayView name) const override;

private:
    QByteArray m_prefix; // "file://", the folder's path encoded, "/"
    QByteArray m_folder; // the folder's path cleaned, with a trailing "/"
};
