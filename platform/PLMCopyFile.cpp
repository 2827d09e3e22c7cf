// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMCopyFile.h"

#include "platform/PLMFileReplacing.h"
#include "platform/PLMTreeRemoval.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// As cp: a buffer that stays in the core's cache between the read and the
// write. A 1 MiB one does not and copied across file systems at a third of
// the speed (pelmar-bench copy, tmpfs to ext4).
constexpr size_t kBlockSize = 128 * 1024;
// copy_file_range starts with this much per call and doubles the chunk while
// calls return quickly, up to kRangeChunkMax: within one file system the
// kernel copies a large chunk far faster than many small ones, while a slow
// disk keeps small chunks, so cancellation and progress stay prompt.
constexpr size_t kRangeChunk = 8 * 1024 * 1024;
constexpr size_t kRangeChunkMax = 1024 * 1024 * 1024;
constexpr qint64 kRangeCallNanoseconds = 100 * 1000 * 1000;

PLMErrorValue copyError(int errorNumber)
{
    return PLMErrorValue::fromErrno(errorNumber,
                                    QStringLiteral("Copy failed: %1").arg(PLMSystemErrorText(errorNumber)));
}

// Errors that say "this way of copying is not available here", not that the
// copy went wrong.
bool isRefusal(int errorNumber)
{
    return errorNumber == EXDEV || errorNumber == EOPNOTSUPP || errorNumber == ENOTSUP || errorNumber == EINVAL
        || errorNumber == ENOSYS || errorNumber == ENOTTY || errorNumber == EBADF;
}

bool report(const PLMCopyProgress &progress, quint64 bytes)
{
    return !progress || progress(bytes);
}

char *blockBuffer(PLMCopyDataState &state)
{
    if (!state.buffer) {
        state.buffer.reset(new (std::nothrow) char[kBlockSize]);
    }
    return state.buffer.get();
}

// A short read or copy that ends at the size the file had when it was opened
// is its end: asking again for the end-of-file answer would cost a call per
// file. (A size of 0 proves nothing: files under /proc report it.)
bool reachedKnownEnd(quint64 copied, off_t size, size_t moved, size_t asked)
{
    return size > 0 && copied == quint64(size) && moved < asked;
}

// The callers have asked `progress` before the first block; each block's
// report is the cancellation point before the next.
PLMResult<void> copyBlocks(int sourceFd, off_t size, int destinationFd, PLMCopyDataState &state,
                           const PLMCopyProgress &progress)
{
    char *const buffer = blockBuffer(state);
    if (!buffer) {
        return copyError(ENOMEM);
    }
    quint64 copied = 0;
    for (;;) {
        const ssize_t got = ::read(sourceFd, buffer, kBlockSize);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return copyError(errno);
        }
        if (got == 0) {
            return {};
        }
        ssize_t done = 0;
        while (done < got) {
            if (done > 0 && !report(progress, 0)) {
                return copyError(ECANCELED);
            }
            const ssize_t put = ::write(destinationFd, buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return copyError(errno);
            }
            done += put;
        }
        copied += quint64(got);
        if (!report(progress, quint64(got))) {
            return copyError(ECANCELED);
        }
        if (reachedKnownEnd(copied, size, size_t(got), kBlockSize)) {
            return {};
        }
    }
}

// Returns true when copy_file_range did the whole copy; false when it is not
// available (the offsets are where the block copier must go on).
PLMResult<bool> copyRange(int sourceFd, off_t size, int destinationFd, const PLMCopyProgress &progress)
{
    quint64 copied = 0;
    size_t chunk = kRangeChunk;
    QElapsedTimer timer;
    for (;;) {
        if (!report(progress, 0)) {
            return copyError(ECANCELED);
        }
        timer.start();
        const ssize_t moved = ::copy_file_range(sourceFd, nullptr, destinationFd, nullptr, chunk, 0);
        if (moved < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (copied == 0 && isRefusal(errno)) {
                return false;
            }
            return copyError(errno);
        }
        if (moved == 0) {
            return true;
        }
        copied += quint64(moved);
        if (!report(progress, quint64(moved))) {
            return copyError(ECANCELED);
        }
        if (reachedKnownEnd(copied, size, size_t(moved), chunk)) {
            return true;
        }
        if (size_t(moved) == chunk && chunk < kRangeChunkMax && timer.nsecsElapsed() < kRangeCallNanoseconds) {
            chunk *= 2;
        }
    }
}

// Copies [offset, end) at the same offsets, by copy_file_range while the
// kernel takes it, else through the state's buffer.
PLMResult<void> copyRangeAt(int sourceFd, int destinationFd, off_t offset, off_t end, PLMCopyDataState &state,
                            const PLMCopyProgress &progress)
{
    while (offset < end) {
        if (!report(progress, 0)) {
            return copyError(ECANCELED);
        }
        const size_t want = size_t(qMin<off_t>(end - offset, off_t(kRangeChunk)));
        ssize_t moved = -1;
        if (!state.copyRangeRefused) {
            loff_t in = offset;
            loff_t out = offset;
            moved = ::copy_file_range(sourceFd, &in, destinationFd, &out, want, 0);
            if (moved < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (!isRefusal(errno)) {
                    return copyError(errno);
                }
                state.copyRangeRefused = true;
            }
        }
        if (state.copyRangeRefused) {
            char *const buffer = blockBuffer(state);
            if (!buffer) {
                return copyError(ENOMEM);
            }
            moved = ::pread(sourceFd, buffer, qMin(want, kBlockSize), offset);
            if (moved < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return copyError(errno);
            }
            for (ssize_t done = 0; done < moved;) {
                const ssize_t put = ::pwrite(destinationFd, buffer + done, size_t(moved - done), offset + done);
                if (put < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    return copyError(errno);
                }
                done += put;
            }
        }
        if (moved == 0) {
            return copyError(EIO); // the file shrank under us
        }
        offset += moved;
        if (!report(progress, quint64(moved))) {
            return copyError(ECANCELED);
        }
    }
    return {};
}

// A file with fewer blocks than its length has holes; like `cp
// --sparse=auto`, only its data ranges are copied, so that the holes stay
// holes. Returns false when the file system cannot tell data from holes.
PLMResult<bool> copySparse(int sourceFd, int destinationFd, const struct stat &info, PLMCopyDataState &state,
                           const PLMCopyProgress &progress)
{
    off_t offset = 0;
    while (offset < info.st_size) {
        const off_t data = ::lseek(sourceFd, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) {
                break; // a hole up to the end
            }
            if (offset == 0 && isRefusal(errno)) {
                return false;
            }
            return copyError(errno);
        }
        off_t hole = ::lseek(sourceFd, data, SEEK_HOLE);
        if (hole < 0) {
            return copyError(errno);
        }
        hole = qMin(hole, off_t(info.st_size));
        if (data > offset && !report(progress, quint64(data - offset))) {
            return copyError(ECANCELED);
        }
        if (auto copied = copyRangeAt(sourceFd, destinationFd, data, hole, state, progress); !copied) {
            return copied.error();
        }
        offset = hole;
    }
    if (offset < info.st_size && !report(progress, quint64(info.st_size - offset))) {
        return copyError(ECANCELED);
    }
    if (::ftruncate(destinationFd, info.st_size) != 0) {
        return copyError(errno);
    }
    return true;
}

struct timespec_pair {
    struct timespec times[2];
};

timespec_pair timesOf(const struct stat &source)
{
    return {{source.st_atim, source.st_mtim}};
}

bool ignorableMetadataError(int errorNumber)
{
    // What the destination cannot hold (a security label, an attribute
    // namespace it lacks) is dropped, as `cp -a` does.
    return errorNumber == EPERM || errorNumber == ENOTSUP || errorNumber == EOPNOTSUPP || errorNumber == EACCES
        || errorNumber == EINVAL;
}

PLMResult<void> copyExtendedAttributes(int sourceFd, int destinationFd)
{
    ssize_t size = ::flistxattr(sourceFd, nullptr, 0);
    if (size <= 0) {
        return {};
    }
    std::vector<char> names(size_t(size) + 1);
    size = ::flistxattr(sourceFd, names.data(), names.size());
    if (size <= 0) {
        return {};
    }
    std::vector<char> value(256);
    for (const char *name = names.data(); name < names.data() + size; name += strlen(name) + 1) {
        ssize_t length = ::fgetxattr(sourceFd, name, value.data(), value.size());
        if (length < 0 && errno == ERANGE) {
            const ssize_t needed = ::fgetxattr(sourceFd, name, nullptr, 0);
            if (needed < 0) {
                continue;
            }
            value.resize(size_t(needed) + 1);
            length = ::fgetxattr(sourceFd, name, value.data(), value.size());
        }
        if (length < 0) {
            continue;
        }
        if (::fsetxattr(destinationFd, name, value.data(), size_t(length), 0) != 0 && !ignorableMetadataError(errno)) {
            return PLMErrorValue::fromErrno(errno);
        }
    }
    return {};
}

} // namespace

PLMResult<void> PLMCopyFileData(int sourceFd, const struct stat &source, int destinationFd, PLMCopyDataState &state,
                                const PLMCopyProgress &progress)
{
    state.lastWasClone = false;
    if (!report(progress, 0)) {
        return copyError(ECANCELED);
    }
    if (!state.cloneRefused) {
        if (::ioctl(destinationFd, FICLONE, sourceFd) == 0) {
            struct stat info;
            state.lastWasClone = true;
            if (::fstat(destinationFd, &info) == 0 && !report(progress, quint64(info.st_size))) {
                return copyError(ECANCELED);
            }
            return {};
        }
        if (!isRefusal(errno)) {
            return copyError(errno);
        }
        state.cloneRefused = true;
    }
    if (source.st_size > off_t(kBlockSize)) {
        ::posix_fadvise(sourceFd, 0, 0, POSIX_FADV_SEQUENTIAL); // nothing to read ahead in one block
    }
    if (S_ISREG(source.st_mode) && source.st_blocks * 512 < source.st_size) {
        PLMResult<bool> sparse = copySparse(sourceFd, destinationFd, source, state, progress);
        if (!sparse) {
            return sparse.error();
        }
        if (*sparse) {
            return {};
        }
    }
    if (!state.copyRangeRefused) {
        PLMResult<bool> ranged = copyRange(sourceFd, source.st_size, destinationFd, progress);
        if (!ranged) {
            return ranged.error();
        }
        if (*ranged) {
            return {};
        }
        state.copyRangeRefused = true;
    }
    return copyBlocks(sourceFd, source.st_size, destinationFd, state, progress);
}

PLMResult<void> PLMCopyMetadata(int sourceFd, const struct stat &source, int destinationFd,
                                std::optional<PLMFileOwner> destinationOwner)
{
    // Owner first: changing it clears set-user-ID bits that the mode then
    // sets. Mostly it is ours already, and a stat costs less than a change.
    if (struct stat made; !destinationOwner && ::fstat(destinationFd, &made) == 0) {
        destinationOwner = PLMFileOwner{made.st_uid, made.st_gid};
    }
    const bool sameOwner
        = destinationOwner && destinationOwner->uid == source.st_uid && destinationOwner->gid == source.st_gid;
    if (!sameOwner && ::fchown(destinationFd, source.st_uid, source.st_gid) != 0 && !ignorableMetadataError(errno)) {
        return PLMErrorValue::fromErrno(errno);
    }
    if (::fchmod(destinationFd, source.st_mode & 07777) != 0) {
        return PLMErrorValue::fromErrno(errno);
    }
    // After the mode, so that an access ACL is not trimmed by chmod's mask.
    if (auto attributes = copyExtendedAttributes(sourceFd, destinationFd); !attributes) {
        return attributes;
    }
    const timespec_pair times = timesOf(source);
    if (::futimens(destinationFd, times.times) != 0) {
        return PLMErrorValue::fromErrno(errno);
    }
    return {};
}

PLMResult<void> PLMCopyExtendedAttributesAt(int sourceDirFd, const QByteArray &sourceName, int destinationDirFd,
                                            const QByteArray &name)
{
    // No *xattrat calls on this kernel: the folder descriptors' /proc links
    // stand for the folders, and the l* calls never follow the item itself.
    const QByteArray from = "/proc/self/fd/" + QByteArray::number(sourceDirFd) + '/' + sourceName;
    const QByteArray to = "/proc/self/fd/" + QByteArray::number(destinationDirFd) + '/' + name;
    ssize_t size = ::llistxattr(from.constData(), nullptr, 0);
    if (size <= 0) {
        return {};
    }
    std::vector<char> names(size_t(size) + 1);
    size = ::llistxattr(from.constData(), names.data(), names.size());
    if (size <= 0) {
        return {};
    }
    std::vector<char> value(256);
    for (const char *attribute = names.data(); attribute < names.data() + size; attribute += strlen(attribute) + 1) {
        ssize_t length = ::lgetxattr(from.constData(), attribute, value.data(), value.size());
        if (length < 0 && errno == ERANGE) {
            const ssize_t needed = ::lgetxattr(from.constData(), attribute, nullptr, 0);
            if (needed < 0) {
                continue;
            }
            value.resize(size_t(needed) + 1);
            length = ::lgetxattr(from.constData(), attribute, value.data(), value.size());
        }
        if (length < 0) {
            continue;
        }
        if (::lsetxattr(to.constData(), attribute, value.data(), size_t(length), 0) != 0
            && !ignorableMetadataError(errno)) {
            return PLMErrorValue::fromErrno(errno);
        }
    }
    return {};
}

PLMResult<void> PLMCopyMetadataAt(const struct stat &source, int destinationDirFd, const QByteArray &name)
{
    if (::fchownat(destinationDirFd, name.constData(), source.st_uid, source.st_gid, AT_SYMLINK_NOFOLLOW) != 0
        && !ignorableMetadataError(errno)) {
        return PLMErrorValue::fromErrno(errno);
    }
    if (!S_ISLNK(source.st_mode) && ::fchmodat(destinationDirFd, name.constData(), source.st_mode & 07777, 0) != 0) {
        return PLMErrorValue::fromErrno(errno);
    }
    const timespec_pair times = timesOf(source);
    if (::utimensat(destinationDirFd, name.constData(), times.times, AT_SYMLINK_NOFOLLOW) != 0) {
        return PLMErrorValue::fromErrno(errno);
    }
    return {};
}

PLMResult<void> PLMCopySpecialItemAt(int sourceDirFd, const QByteArray &name, const struct stat &source,
                                     int destinationDirFd, const QByteArray &newName)
{
    if (S_ISLNK(source.st_mode)) {
        QByteArray target(qMax<qsizetype>(source.st_size, 255) + 1, Qt::Uninitialized);
        for (;;) {
            const ssize_t length = ::readlinkat(sourceDirFd, name.constData(), target.data(), size_t(target.size()));
            if (length < 0) {
                return copyError(errno);
            }
            if (length < target.size()) {
                target.truncate(length);
                break;
            }
            target.resize(target.size() * 2);
        }
        if (::symlinkat(target.constData(), destinationDirFd, newName.constData()) != 0) {
            return copyError(errno);
        }
        return {};
    }
    if (S_ISFIFO(source.st_mode)) {
        if (::mkfifoat(destinationDirFd, newName.constData(), 0600) != 0) {
            return copyError(errno);
        }
        return {};
    }
    if (S_ISCHR(source.st_mode) || S_ISBLK(source.st_mode)) {
        if (::mknodat(destinationDirFd, newName.constData(), (source.st_mode & S_IFMT) | 0600, source.st_rdev) != 0) {
            return copyError(errno);
        }
        return {};
    }
    return PLMErrorValue::fromErrno(ENOTSUP,
                                    QStringLiteral("Copy failed: “%1” is a socket or another kind of item "
                                                   "that cannot be copied.")
                                        .arg(QFile::decodeName(name)));
}

QByteArray PLMHiddenSiblingName(const QByteArray &name)
{
    return QByteArrayLiteral(".plm-") + name.left(40) + '-'
        + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

PLMResult<PLMFileDescriptor> PLMCreateHiddenSiblingFile(int dirFd, const QByteArray &name, QByteArray &createdName,
                                                        mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = PLMHiddenSiblingName(name);
        const int fd = PLMFileSystemCallsInUse().openFileAt(dirFd, candidate.constData(),
                                                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            createdName = candidate;
            return PLMFileDescriptor(fd);
        }
        if (errno != EEXIST) {
            return PLMErrorValue::fromErrno(errno, QStringLiteral("Create failed: %1").arg(PLMSystemErrorText(errno)));
        }
    }
    return PLMErrorValue::fromErrno(EEXIST, QStringLiteral("Create failed: %1").arg(PLMSystemErrorText(EEXIST)));
}

PLMResult<PLMFileDescriptor> PLMCreateUnnamedFile(int dirFd)
{
    const int fd = PLMFileSystemCallsInUse().openUnnamedFileAt(dirFd);
    if (fd < 0) {
        const int failure = errno;
        return PLMErrorValue::fromErrno(failure, QStringLiteral("Create failed: %1").arg(PLMSystemErrorText(failure)));
    }
    return PLMFileDescriptor(fd);
}

int PLMLinkUnnamedFile(int fd, int dirFd, const QByteArray &name)
{
    const PLMFileSystemCalls &calls = PLMFileSystemCallsInUse();
    // The descriptor's /proc name links without the capability that
    // AT_EMPTY_PATH asks of most processes; AT_EMPTY_PATH serves where /proc
    // is not mounted.
    char procPath[40];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    if (calls.linkat(AT_FDCWD, procPath, dirFd, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) {
        return errno;
    }
    return calls.linkat(fd, "", dirFd, name.constData(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

bool PLMIsUnnamedFileRefusal(int errorNumber)
{
    // EISDIR and ENOENT: kernels and file systems from before O_TMPFILE;
    // EPERM: a link the process may not make; EXDEV, EMLINK: no hard links.
    return errorNumber == EOPNOTSUPP || errorNumber == EISDIR || errorNumber == ENOENT || errorNumber == EINVAL
        || errorNumber == ENOSYS || errorNumber == EPERM || errorNumber == EXDEV || errorNumber == EMLINK;
}

PLMResult<void> PLMRenameAt(int fromDirFd, const QByteArray &fromName, int toDirFd, const QByteArray &toName,
                            PLMRenameAtMode mode)
{
    if (mode == PLMRenameAtMode::NoReplace) {
        const int failure = PLMRenameNoReplaceAt(fromDirFd, fromName, toDirFd, toName);
        return failure == 0 ? PLMResult<void>() : PLMResult<void>(PLMErrorValue::fromErrno(failure));
    }
    const unsigned flags = mode == PLMRenameAtMode::Exchange ? RENAME_EXCHANGE : 0;
    if (PLMFileSystemCallsInUse().renameat2(fromDirFd, fromName.constData(), toDirFd, toName.constData(), flags) == 0) {
        return {};
    }
    return PLMErrorValue::fromErrno(errno);
}
