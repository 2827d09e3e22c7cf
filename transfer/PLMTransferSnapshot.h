// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"
#include "transfer/PLMTransferTaskSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

// The captured source tree of one copy or move task.
//
// One entry per item with its identity (device, inode), size and
// modification time as lstat reports them. The copy walks these entries, not
// the live folder; a move done by copying removes from the source only items
// that were captured and are still unchanged, so nothing created or changed
// meanwhile is ever deleted.
//
// Order: the root first, then breadth-first, the children of each folder
// sorted by their byte names. Every folder comes before its contents, and
// the children of one folder are contiguous. Names are kept as bytes, so
// names that are not UTF-8 survive exactly.
//
// A snapshot does not change after capture; it is built and used on the
// task's worker thread.

enum PLMTransferSnapshotEntryKind : int {
    PLMTransferSnapshotEntryKindFile = 0,
    PLMTransferSnapshotEntryKindFolder = 1,
    PLMTransferSnapshotEntryKindSymbolicLink = 2,
    PLMTransferSnapshotEntryKindOther = 3, // device, pipe, socket
};

struct PLMTransferSnapshotEntry {
    QByteArray relativePath; // below the root, "/"-joined bytes; empty for the root
    QByteArray name;         // last component; the root's own name for the root
    int parent = -1;         // index of the folder holding it; -1 for the root
    PLMTransferSnapshotEntryKind kind = PLMTransferSnapshotEntryKindFile;
    quint64 size = 0; // bytes counted for progress (0 for folders)
    struct stat info {
    }; // lstat at capture

    bool isFolder() const { return kind == PLMTransferSnapshotEntryKindFolder; }
};

class PLMTransferSnapshot
{
public:
    // Captures `source`, leaving out `excluded` and everything below it (a
    // copy into one of the source's own subfolders). `isCancelled` is asked
    // before each folder and each item.
    //
    // Errors: 1852 "The transfer source is unavailable." for a non-file URL;
    // the user-cancelled error "Transfer cancelled."; a POSIX error
    // Could not inspect "name": text (and a line with the path) for an item
    // that cannot be inspected (a vanished child is skipped); the listing
    // error of a folder that cannot be read (a folder below the root that
    // may not be read carries its path under PLMTransferUnreadablePathKey).
    //
    // `skips` leaves items out: those at its paths, and with `unreadable`
    // the folders and files below the root this process may not read. Items
    // left out are never removed by removeCapturedSource().
    static PLMResult<std::shared_ptr<const PLMTransferSnapshot>> capture(const QUrl &source, const QUrl &excluded = {},
                                                                         const std::function<bool()> &isCancelled = {},
                                                                         const PLMTransferSkips &skips = {});

    const QUrl &sourceURL() const { return m_sourceURL; }
    // The root's path as bytes; entries are rootPath() + "/" + relativePath.
    const QByteArray &rootPath() const { return m_rootPath; }
    const std::vector<PLMTransferSnapshotEntry> &entries() const { return m_entries; }
    quint64 totalBytes() const { return m_totalBytes; }

    QByteArray nativePath(const PLMTransferSnapshotEntry &entry) const;
    QUrl url(const PLMTransferSnapshotEntry &entry) const;

    // Every captured item still there with the same identity and time (and
    // size for files).
    bool capturedSourceIsUnchanged() const;

    // Whether removeCapturedSource() would be allowed to remove every
    // captured item (PLMEntryRemovalRefusal() for each): 0, or the first
    // errno value met, with `refusingFolder` set to the folder's path.
    int removalRefusal(QByteArray *refusingFolder) const;

    // Removes the captured items that are unchanged, deepest first. Fails
    // with 1853 when anything was changed or added (those items, and the
    // folders holding them, stay); folders removed are then announced.
    // Folders that still hold items left out by the capture's skips stay
    // without counting as a change.
    PLMResult<void> removeCapturedSource() const;

private:
    PLMTransferSnapshot() = default;
    bool holdsSkippedItems(const PLMTransferSnapshotEntry &folder) const;

    QUrl m_sourceURL;
    QByteArray m_rootPath;
    std::vector<PLMTransferSnapshotEntry> m_entries;
    std::vector<QByteArray> m_skipped; // relative paths of items left out by skips
    quint64 m_totalBytes = 0;
};

using PLMTransferSnapshotRef = std::shared_ptr<const PLMTransferSnapshot>;

// Whether two lstat results name the same item, unchanged.
bool PLMTransferSnapshotSameIdentity(const struct stat &captured, const struct stat &now);
bool PLMTransferSnapshotUnchanged(const struct stat &captured, const struct stat &now);
