// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <sys/types.h>

#include <optional>

// The file work of the split and join engine: what statx says of an input,
// exclusive temporaries, free space and chunked copying.

// An item's type, size and modification time as statx reports them (the
// link itself is not followed); `error` is errno when it could not be read.
struct PLMFileJoinSnapshot {
    int error = 0;
    bool regular = false;
    quint64 size = 0;
    qint64 modifiedSeconds = 0;
    quint32 modifiedNanoseconds = 0;

    bool ok() const { return error == 0; }
    QDateTime modificationDate() const;
    bool sameContentStamp(const PLMFileJoinSnapshot &other) const
    {
        return size == other.size && modifiedSeconds == other.modifiedSeconds
            && modifiedNanoseconds == other.modifiedNanoseconds;
    }
};
PLMFileJoinSnapshot PLMFileJoinSnapshotOf(const QByteArray &path);

// Bytes free to an unprivileged user in the folder's file system
// (f_bavail × f_frsize), or nothing when statvfs cannot tell.
std::optional<quint64> PLMFileJoinAvailableBytes(const QByteArray &folder);

// Opens a regular file for reading. FIFOs, sockets and devices fail with
// EINVAL without blocking (opened non-blocking, refused by fstat, and only
// then made blocking). -1 with errno set on failure.
int PLMFileJoinOpenRegularFile(const QByteArray &path);

// Creates `path` exclusively for writing with mode 0600; -1 with errno set.
int PLMFileJoinCreateTemporary(const QByteArray &path);

// Moves up to `length` bytes from `in` at `*inOffset` (advanced) to the
// current position of `out`: copy_file_range while the file systems allow it
// (`useCopyRange` is cleared for good when they refuse), else pread and
// write through `buffer`. The number of bytes moved (0 at the end of `in`),
// or -errno.
ssize_t PLMFileJoinCopyChunk(int in, off_t *inOffset, int out, size_t length, bool &useCopyRange, char *buffer);

// The chunk size of both directions.
inline constexpr size_t kPLMFileJoinChunkSize = 4 * 1024 * 1024;

// A new upper-case UUID string with hyphens.
QString PLMFileJoinNewUUIDString();
