// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFileReplacing.h"

#include <QFile>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

int createPlaceholderFileAt(int dirFd, const char *name)
{
    const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    ::close(fd);
    return 0;
}

int openUnnamedFileAt(int dirFd)
{
    return ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

int openFileAt(int dirFd, const char *name, int flags, mode_t mode)
{
    return ::openat(dirFd, name, flags, mode);
}

const PLMFileSystemCalls kSystemCalls{
    .renameat2 = ::renameat2,
    .renameat = ::renameat,
    .linkat = ::linkat,
    .unlinkat = ::unlinkat,
    .mkdirat = ::mkdirat,
    .createFileAt = createPlaceholderFileAt,
    .openUnnamedFileAt = openUnnamedFileAt,
    .openFileAt = openFileAt,
    .pwrite = ::pwrite,
};
std::atomic<const PLMFileSystemCalls *> g_calls{&kSystemCalls};

const PLMFileSystemCalls &calls()
{
    return *g_calls.load(std::memory_order_acquire);
}

bool isRefusedByFileSystem(int errorNumber)
{
    return errorNumber == EINVAL || errorNumber == ENOSYS || errorNumber == EOPNOTSUPP;
}

// A file system without hard links (FAT, many FUSE and network mounts).
bool isLinkRefused(int errorNumber)
{
    return errorNumber == EPERM || errorNumber == EOPNOTSUPP || errorNumber == ENOSYS;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct NamedItem {
    int dirFd;
    const QByteArray &name;
};

// What a fallback gives: 0, or the errno value and whether it concerns the
// source.
struct RenameOutcome {
    int error = 0;
    bool atSource = false;
};

// link + unlink: exact (link fails on any existing target), but two steps.
// nullopt when the file system has no hard links.
std::optional<RenameOutcome> renameByLink(NamedItem from, NamedItem to, const struct stat &source)
{
    if (calls().linkat(from.dirFd, from.name.constData(), to.dirFd, to.name.constData(), 0) != 0) {
        if (isLinkRefused(errno)) {
            return std::nullopt;
        }
        return RenameOutcome{errno, false};
    }
    if (calls().unlinkat(from.dirFd, from.name.constData(), 0) == 0) {
        return RenameOutcome{};
    }
    const int unlinkError = errno;
    // Both names lead to the file now: take back the one we made, when it is
    // still ours (someone could have replaced it in between).
    struct stat target;
    if (::fstatat(to.dirFd, to.name.constData(), &target, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(target, source)) {
        calls().unlinkat(to.dirFd, to.name.constData(), 0);
    }
    return RenameOutcome{unlinkError, true};
}

// Where neither a no-replace rename nor a hard link is possible: claim the
// target name exclusively with an empty placeholder of the same kind (mkdir or
// O_EXCL), then rename over our own placeholder. What remains is a race with
// someone who, in the moment between the two steps, removes our placeholder
// and puts an empty folder (for a folder) or any file (for a file) of their
// own there: that one is replaced. Content put into our placeholder folder
// makes the rename fail instead. Renaming without the placeholder would lose
// an empty folder or a file made by anyone between a check and the rename.
RenameOutcome renameOverPlaceholder(NamedItem from, NamedItem to, bool isFolder)
{
    const int claimed = isFolder ? calls().mkdirat(to.dirFd, to.name.constData(), 0700)
                                 : calls().createFileAt(to.dirFd, to.name.constData());
    if (claimed != 0) {
        return {errno, false};
    }
    struct stat placeholder;
    const bool known = ::fstatat(to.dirFd, to.name.constData(), &placeholder, AT_SYMLINK_NOFOLLOW) == 0;
    if (calls().renameat(from.dirFd, from.name.constData(), to.dirFd, to.name.constData()) == 0) {
        return {};
    }
    const int renameError = errno;
    // Our placeholder goes again; anything else found there stays.
    struct stat now;
    if (known && ::fstatat(to.dirFd, to.name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
        && sameFile(now, placeholder)) {
        if (isFolder) {
            calls().unlinkat(to.dirFd, to.name.constData(), AT_REMOVEDIR); // fails when someone filled it
        } else if (now.st_size == 0) {
            calls().unlinkat(to.dirFd, to.name.constData(), 0);
        }
    }
    return {renameError, false};
}

} // namespace

void PLMSetFileSystemCallsForTesting(const PLMFileSystemCalls *replacement)
{
    g_calls.store(replacement ? replacement : &kSystemCalls, std::memory_order_release);
}

const PLMFileSystemCalls &PLMSystemFileSystemCalls()
{
    return kSystemCalls;
}

const PLMFileSystemCalls &PLMFileSystemCallsInUse()
{
    return calls();
}

int PLMRenameNoReplaceAt(int fromDirFd, const QByteArray &fromName, int toDirFd, const QByteArray &toName,
                         bool *failedAtSource)
{
    const auto done = [failedAtSource](RenameOutcome outcome) {
        if (failedAtSource) {
            *failedAtSource = outcome.error != 0 && outcome.atSource;
        }
        return outcome.error;
    };
    if (calls().renameat2(fromDirFd, fromName.constData(), toDirFd, toName.constData(), RENAME_NOREPLACE) == 0) {
        return done({});
    }
    if (!isRefusedByFileSystem(errno)) {
        return done({errno, false});
    }
    // The file system cannot rename without replacing.
    struct stat info;
    if (::fstatat(fromDirFd, fromName.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return done({errno, true});
    }
    const NamedItem from{fromDirFd, fromName};
    const NamedItem to{toDirFd, toName};
    const bool isFolder = S_ISDIR(info.st_mode);
    if (!isFolder) {
        if (std::optional<RenameOutcome> linked = renameByLink(from, to, info)) {
            return done(*linked);
        }
    }
    return done(renameOverPlaceholder(from, to, isFolder));
}

PLMResult<void> PLMRenameNoReplace(const QString &from, const QString &to)
{
    return PLMRenameNoReplace(nativePath(from), nativePath(to));
}

PLMResult<void> PLMRenameNoReplace(const QByteArray &from, const QByteArray &to)
{
    bool atSource = false;
    const int failure = PLMRenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to, &atSource);
    if (failure == 0) {
        return {};
    }
    return PLMErrorValue::fromFileErrno(failure, QFile::decodeName(atSource ? from : to), PLMFileAccess::Write);
}
