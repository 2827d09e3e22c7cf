// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"
#include "platform/PLMResult.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

// Reading, extraction and rewriting with libarchive inside the process, for
// every format but 7-Zip's: no tool output to parse, errors in our words, and
// a password never on a command line (every local user can read those in
// /proc): it is handed to libarchive in memory and wiped afterwards.
// The archive file is named by its path's bytes: a name need not be UTF-8.
//
// Entries with a ".." component are refused (the others still come out), an
// absolute path is taken as relative, nothing is written through a symbolic
// link, owners, set-id bits and special files are not restored. More data
// than an entry declares stops the extraction, and so does an entry whose
// declared size would take the data declared so far beyond `room` (the
// no-space file error, before it is written). A file whose data fails the
// format's check (a CRC; the data of a wrong password) or cannot be written in
// full is removed again, and the extraction fails. Links written are left in
// place, their paths (relative to `destinationFolder`) in `writtenLinks`, for
// the caller to check where they lead once all is out. Errors, in our words:
// 1713 an item would land outside, 1717 an encrypted entry cannot be read (no
// password, or a wrong one), 1701 a damaged archive, 1718 one that holds more
// than it declares, the file error of reading or writing, or the
// cancellation error.
PLMResult<void> PLMExtractArchiveInProcess(const QByteArray &archiveBytes, const QString &destinationFolder,
                                           const std::optional<QString> &password,
                                           const PLMCancellationToken *cancellation,
                                           std::optional<quint64> room = std::nullopt,
                                           QList<QByteArray> *writtenLinks = nullptr);

// What the regular files of an archive declare, all together, read from its
// headers; the cancellation error once `stop` is set.
PLMResult<quint64> PLMDeclaredArchiveDataSize(const QByteArray &archiveBytes, const std::atomic<bool> *stop = nullptr);

// One member of an archive as its headers tell, read in-process.
struct PLMArchiveMember {
    QString path; // normalized; may be unsafe (then only ever copied as it is)
    bool directory = false;
    bool symlink = false;
    quint64 size = 0;       // declared data size of a regular file
    QString hardlinkTarget; // normalized; empty when not a hard link
};
PLMResult<QList<PLMArchiveMember>> PLMReadArchiveMembers(const QByteArray &archiveBytes);

// A change written as a new archive: every member not named here is copied
// with its header and data as read (owner, mode, type, name, times), never
// extracted.
struct PLMArchiveAddition {
    QString entryPath;     // normalized and safe
    QByteArray sourcePath; // a local file or folder tree, as bytes; empty: an empty folder
};
struct PLMArchiveRewrite {
    QStringList removed; // entry paths, each with everything below it
    QString renamedFrom; // one entry path (and everything below it) ...
    QString renamedTo;   // ... taken to this one
    QList<PLMArchiveAddition> additions;
    // A removed member whose data a kept hard link needs: written under
    // that link's path instead (the link itself, and others to the same
    // member, then point there).
    QHash<QString, QString> promoted;
};
// Fills `promoted` for the members `rewrite` removes.
void PLMKeepHardLinkedData(const QList<PLMArchiveMember> &members, PLMArchiveRewrite &rewrite);
enum class PLMArchiveFilter { None, Gzip, Bzip2, Xz, Lzma, Compress };

// Writes the changed archive to `outputFd` (synced, not closed). The output
// keeps the archive's own format; `fallbackFormat` (a libarchive format name)
// serves an archive without members. Errors: the file error of reading or
// writing, 1701 for an archive that cannot be read.
PLMResult<void> PLMRewriteArchive(const QByteArray &archiveBytes, int outputFd, const QString &outputPath,
                                  const char *fallbackFormat, PLMArchiveFilter filter,
                                  const PLMArchiveRewrite &rewrite);
