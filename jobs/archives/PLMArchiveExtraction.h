// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"
#include "platform/PLMErrorValue.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <optional>

// One archive of the Extract command, unpacked whole by the archive provider
// into a fresh private folder inside the destination, then moved in without
// replacing anything: an item whose name is taken gets the next free
// numbered name ("name 2.ext"), and a note says so. With a folder per
// archive, an existing folder of that name takes the new items (merged); a
// file of that name makes the folder take a numbered name. On failure or
// cancellation the private folder goes and nothing reaches the destination.
// Blocking: call on a worker.

struct PLMArchiveExtractionOutcome {
    std::optional<PLMErrorValue> error;
    // The new top-level items: the archive's folder, or what was moved in.
    QList<QUrl> created;
    // Log lines about items that took another name.
    QStringList notes;
};

// The folder name of an archive: its file name without the last extension,
// and without ".tar" before it ("photos.tar.gz" gives "photos").
QByteArray PLMExtractionFolderName(const QByteArray &archiveFileName);

// "name 2.ext", "name 3.ext" … (`splitExtension` false: "name 2").
QByteArray PLMNumberedName(const QByteArray &name, quint64 number, bool splitExtension);

PLMArchiveExtractionOutcome PLMExtractArchiveIntoFolder(const QUrl &archiveFileURL, const QUrl &destinationFolderURL,
                                                        bool folderPerArchive,
                                                        const PLMCancellationToken *cancellation = nullptr);
