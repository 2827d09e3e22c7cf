// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"
#include "providers/PLMListingOrder.h"
#include "providers/PLMProvider.h"

// Reads one folder's entries into items, unsorted and without a parent entry:
// one directory read, then one statx and one tag read per entry. A long
// folder's entries are read and made into items on a few short-lived threads,
// each taking a contiguous run, so the result keeps the directory's order;
// their records come from arenas (PLMRecordArena). Shared by the local
// listing and the Trash.
enum class PLMLinkResolution { ResolveFolders, Keep };

struct PLMFolderReadOptions {
    PLMHiddenItems hidden = PLMHiddenItems::Skip;
    PLMLinkResolution links = PLMLinkResolution::ResolveFolders;
};

// Reads the folder at `folderPath` (bytes). Items get URLs made of
// `urlFolderPath` (bytes) and their names' bytes, so that a folder listed
// through a link keeps the link's path and a name that is not UTF-8 keeps its
// bytes; the item's name is for display. Errors: the directory read's file
// error (no such file, no permission, not a folder).
// With `sortKeys`, the threads that make the items make their sort keys too
// (PLMSortListing), while the names are at hand.
PLMResult<PLMItemList> PLMReadFolderItems(const QByteArray &folderPath, const QByteArray &urlFolderPath,
                                          const PLMFolderReadOptions &options, PLMListingSortKeys *sortKeys = nullptr);

// The folder a symbolic link at `path` (bytes) leads to (links resolved
// through the whole path), or an empty URL for a link to a file, a broken
// link or no link.
QUrl PLMResolvedLinkedFolderURL(const QByteArray &path);

// A file URL for a path, with a trailing "/" for a folder. The text form is
// for paths that are text (settings, mount points); a path read from the
// file system goes as bytes.
enum class PLMFileURLKind { File, Folder };
QUrl PLMFileURL(const QString &path, PLMFileURLKind kind);
QUrl PLMFileURL(const QByteArray &path, PLMFileURLKind kind);
inline PLMFileURLKind PLMFileURLKindFor(bool folder)
{
    return folder ? PLMFileURLKind::Folder : PLMFileURLKind::File;
}
