// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/filetools/private/PLMFileJoinIO.h"

#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

QDateTime PLMFileJoinSnapshot::modificationDate() const
{
    // Anything below a millisecond is cut off: 5 s and 123456789 ns become 5123 ms. To detect
    // changes use sameContentStamp(), which compares the full nanoseconds.
    return QDateTime::fromMSecsSinceEpoch(modifiedSeconds * 1000 + modifiedNanoseconds / 1000000, Qt::UTC);
}

PLMFileJoinSnapshot PLMFileJoinSnapshotOf(const QByteArray &path)
{
    struct statx info;
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_MTIME, &info) != 0) {
        // Only `error` is set; the other fields keep their defaults, so a failed snapshot is never
        // `regular`.
        return {errno};
    }
    return {0, S_ISREG(info.stx_mode), info.stx_size, info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec};
}

std::optional<quint64> PLMFileJoinAvailableBytes(const QByteArray &folder)
{
    struct statvfs info;
    if (::statvfs(folder.constData(), &info) != 0) {
        return std::nullopt;
    }
    // f_bavail counts units of f_frsize, not f_bsize. Both are widened first, so the product is
    // computed in 64 bits.
    return quint64(info.f_bavail) * quint64(info.f_frsize);
}

int PLMFileJoinOpenRegularFile(const QByteArray &path)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before fstat could refuse
    // it.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    struct stat info;
    const int error = ::fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
    if (error != 0) {
        ::close(fd);
        // Restored because close() may overwrite errno.
        errno = error;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

int PLMFileJoinCreateTemporary(const QByteArray &path)
{
    // O_EXCL makes an existing path fail with EEXIST, so nothing is overwritten.
    return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

ssize_t PLMFileJoinCopyChunk(int in, off_t *inOffset, int out, size_t length, bool &useCopyRange, char *buffer)
{
    while (useCopyRange) {
        // The null offset makes `out` advance its own position, while the kernel advances
        // *inOffset. Fewer bytes than asked may move, so callers must loop until 0.
        const ssize_t moved = ::copy_file_range(in, inOffset, out, nullptr, length, 0);
        if (moved >= 0) {
            return moved;
        }
        if (errno == EINTR) {
            continue;
        }
        // Refused between these file systems or by this kernel: copy by
        // hand from here on. Any other error is the copy's own.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) {
            return -errno;
        }
        // The refused call moved nothing, so the copy below starts at the same offset.
        useCopyRange = false;
    }
    ssize_t got;
    do {
        got = ::pread(in, buffer, length, *inOffset);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return got < 0 ? -errno : 0;
    }
    // write() may take only part: of 4096 bytes it may accept 1000, and the next round sends the
    // other 3096.
    for (ssize_t written = 0; written < got;) {
        const ssize_t step = ::write(out, buffer + written, size_t(got - written));
        if (step < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        written += step;
    }
    *inOffset += got;
    return got;
}

QString PLMFileJoinNewUUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
