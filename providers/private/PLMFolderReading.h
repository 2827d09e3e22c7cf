// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"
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

// Items get URLs made of `urlFolderPath` and their names, so that a folder
// listed through a link keeps the link's path. Errors: the directory read's
// file error (no such file, no permission, not a folder).
PLMResult<PLMItemList> PLMReadFolderItems(const QString &folderPath, const QString &urlFolderPath,
                                          const PLMFolderReadOptions &options);

// The folder a symbolic link leads to (links resolved through the whole
// path), or an empty URL for a link to a file, a broken link or no link.
QUrl PLMResolvedLinkedFolderURL(const QString &path);

// A file URL for a path, with a trailing "/" for a folder.
enum class PLMFileURLKind { File, Folder };
QUrl PLMFileURL(const QString &path, PLMFileURLKind kind);
inline PLMFileURLKind PLMFileURLKindFor(bool folder)
{
    return folder ? PLMFileURLKind::Folder : PLMFileURLKind::File;
}
