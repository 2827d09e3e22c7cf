// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <functional>

// The totals of a folder-size run: bytes are logical file sizes.
struct PLMFolderSizeTotals {
    quint64 bytes = 0;
    quint64 files = 0;
    quint64 folders = 0;
};

// One selected item as the walk sees it: its URL and whether the listing
// counts it as a folder (a folder, or a link that resolves to one).
struct PLMFolderSizeItem {
    QUrl url;
    bool isDirectory = false;
};

enum class PLMFolderSizeOutcome { Finished, Cancelled };
enum class PLMHiddenEntries { Skip, Count };

// Polled between entries, so it must be cheap, and from the walk's threads at
// once; true stops the walk.
using PLMFolderSizeCancelCheck = std::function<bool()>;

// Adds what lies below one local folder to `totals`: every visited folder
// counts one folder, every other entry one file and its size. Hidden entries
// are skipped unless asked for, links are not followed, nothing but folders is ever opened
// (FIFOs and devices are only looked at). The walk goes through descriptors
// (openat, fdopendir, statx), so a tree renamed meanwhile cannot lead it out;
// unreadable folders and vanished entries add nothing. A large tree is
// shared among a few threads. Any thread; blocks on the file system.
PLMFolderSizeOutcome PLMAddSizeBelowFolder(const QByteArray &folderPath, PLMFolderSizeTotals &totals,
                                           const PLMFolderSizeCancelCheck &isCancelled = {},
                                           PLMHiddenEntries hidden = PLMHiddenEntries::Skip);

// The selection's totals, item by item in order: each item counts as one
// folder or one file; a folder adds what lies below it, a file its own size.
// Items that are not local files count but add no size.
PLMFolderSizeOutcome PLMSizeOfItems(const QList<PLMFolderSizeItem> &items, PLMFolderSizeTotals &totals,
                                    const PLMFolderSizeCancelCheck &isCancelled = {});
