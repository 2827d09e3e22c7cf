// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"
#include "platform/PLMResult.h"

#include <QString>

#include <optional>

// Extraction with libarchive inside the process, for archives whose password
// must never reach a command line (every local user can read those in /proc).
// The password is handed to libarchive in memory and wiped afterwards.
//
// Entries with an absolute path or a ".." component are refused, nothing is
// written through a symbolic link, owners and set-id bits are not restored.
// Errors: 1717 when an encrypted entry cannot be read (no password, or a
// wrong one), 1701 with libarchive's words for anything else, the
// cancellation error, or the file error of opening the archive.
PLMResult<void> PLMExtractArchiveInProcess(const QString &archivePath, const QString &destinationFolder,
                                           const std::optional<QString> &password,
                                           const PLMCancellationToken *cancellation);

// One member of an archive as its headers tell, read in-process.
struct PLMArchiveMember {
    QString path; // normalized; may be unsafe (then only ever copied as it is)
    bool directory = false;
    bool symlink = false;
};
PLMResult<QList<PLMArchiveMember>> PLMReadArchiveMembers(const QString &archivePath);

// A change written as a new archive: every member not named here is copied
// with its header and data as read (owner, mode, type, name, times), never
// extracted.
struct PLMArchiveAddition {
    QString entryPath;  // normalized and safe
    QString sourcePath; // a local file or folder tree; empty: an empty folder
};
struct PLMArchiveRewrite {
    QStringList removed; // entry paths, each with everything below it
    QString renamedFrom; // one entry path (and everything below it) ...
    QString renamedTo;   // ... taken to this one
    QList<PLMArchiveAddition> additions;
};
enum class PLMArchiveFilter { None, Gzip, Bzip2, Xz, Lzma, Compress };

// Writes the changed archive to `outputFd` (synced, not closed). The output
// keeps the archive's own format; `fallbackFormat` (a libarchive format name)
// serves an archive without members. Errors: the file error of reading or
// writing, 1701 for an archive that cannot be read.
PLMResult<void> PLMRewriteArchive(const QString &archivePath, int outputFd, const QString &outputPath,
                                  const char *fallbackFormat, PLMArchiveFilter filter,
                                  const PLMArchiveRewrite &rewrite);
