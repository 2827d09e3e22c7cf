// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTreeRemoval.h"

#include "platform/PLMErrorValue.h"
#include "platform/PLMFileDescriptor.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Deletes a file or a whole folder tree through calls relative to open folders, and can also tell
// beforehand, without deleting, whether such a removal would be refused. Both removal entry points
// end in removeTreeAt, which goes depth first because a folder can only be removed once it is
// empty, and one Removal carries the callbacks, options and counter through the recursion. The
// refusal check walks the tree in the same order and stops at the first obstacle. Both walks count
// a name that is already gone as success and treat a link as an entry, never entering its target.
std::vector<QByteArray> PLMFolderEntryNames(DIR *folder)
{
    // The names are gathered before the caller deletes anything, since what readdir returns for a
    // folder changed during the reading is not defined.
    std::vector<QByteArray> names;
    while (const struct dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    return names;
}

namespace {

// Holds references, so both functions must outlive the removal; either may be empty.
struct Removal {
    const std::function<bool()> &shouldContinue;
    const std::function<void(quint64)> &removed;
    PLMLockedFolders lockedFolders;
    quint64 *removedEntries = nullptr;
};

// The folder opened for reading; with PLMLockedFolders::Unlock, one the owner
// may not read, write or enter is given those rights first.
int openFolder(int dirFd, const QByteArray &name, const struct stat &info, PLMLockedFolders locked)
{
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Mode 0555 lacks the owner's write bit, so it becomes 0755; 0700 is left alone.
    const bool unlock = locked == PLMLockedFolders::Unlock && (info.st_mode & S_IRWXU) != S_IRWXU;
    if (unlock) {
        // Named, not by descriptor: a folder without read permission cannot
        // be opened to be changed. Only our own private trees ask for this.
        ::fchmodat(dirFd, name.constData(), (info.st_mode & 07777) | S_IRWXU, 0);
    }
    return ::openat(dirFd, name.constData(), kFlags);
}

// The first failure or stop ends the walk, and whatever was deleted by then stays deleted.
PLMResult<void> removeTreeAt(int dirFd, const QByteArray &name, const Removal &removal)
{
    if (removal.shouldContinue && !removal.shouldContinue()) {
        return PLMErrorValue::fromErrno(ECANCELED);
    }
    struct stat info;
    if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? PLMResult<void>() : PLMResult<void>(PLMErrorValue::fromErrno(errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(dirFd, name.constData(), 0) == 0) {
            if (removal.removedEntries) {
                ++*removal.removedEntries;
            }
        } else if (errno != ENOENT) {
            return PLMErrorValue::fromErrno(errno);
        }
        // The size comes from the lookup before the unlink; links and other special entries report
        // none.
        if (removal.removed && S_ISREG(info.st_mode)) {
            removal.removed(quint64(info.st_size));
        }
        return {};
    }
    const int folderFd = openFolder(dirFd, name, info, removal.lockedFolders);
    if (folderFd < 0) {
        return PLMErrorValue::fromErrno(errno);
    }
    // On success the stream owns folderFd and closedir closes it; only the failure path closes it
    // directly.
    DIR *folder = ::fdopendir(folderFd);
    if (!folder) {
        const int failure = errno;
        ::close(folderFd);
        return PLMErrorValue::fromErrno(failure);
    }
    const std::vector<QByteArray> children = PLMFolderEntryNames(folder);
    for (const QByteArray &child : children) {
        // Children are named relative to the open folder, so renaming a folder higher up cannot
        // redirect the walk. Each level keeps one descriptor open.
        if (auto result = removeTreeAt(::dirfd(folder), child, removal); !result) {
            ::closedir(folder);
            return result;
        }
    }
    ::closedir(folder);
    // An entry added since the names were read makes this fail, and that error is returned.
    if (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0) {
        return errno == ENOENT ? PLMResult<void>() : PLMResult<void>(PLMErrorValue::fromErrno(errno));
    }
    if (removal.removedEntries) {
        ++*removal.removedEntries;
    }
    return {};
}

} // namespace

PLMResult<void> PLMRemoveTreeAt(int dirFd, const QByteArray &name, const std::function<bool()> &shouldContinue,
                                const std::function<void(quint64)> &removed, quint64 *removedEntries)
{
    return removeTreeAt(dirFd, name, Removal{shouldContinue, removed, PLMLockedFolders::Fail, removedEntries});
}

PLMResult<void> PLMRemoveTree(const QByteArray &path, PLMLockedFolders lockedFolders)
{
    QByteArray trimmed = path;
    // "/a/b//" becomes "/a/b", giving parent "/a" and name "b"; "/" stays whole, leaves an empty
    // name and is refused below.
    while (trimmed.size() > 1 && trimmed.endsWith('/')) {
        trimmed.chop(1);
    }
    const qsizetype slash = trimmed.lastIndexOf('/');
    const QByteArray name = trimmed.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..") {
        return PLMErrorValue::fromErrno(EINVAL);
    }
    const std::function<bool()> noStop;
    const std::function<void(quint64)> noCount;
    const Removal removal{noStop, noCount, lockedFolders};
    PLMResult<void> result;
    if (slash < 0) {
        result = removeTreeAt(AT_FDCWD, name, removal);
    } else {
        const QByteArray parentPath = slash == 0 ? QByteArray("/") : trimmed.left(slash);
        const PLMFileDescriptor parent(::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() < 0) {
            return errno == ENOENT ? PLMResult<void>()
                                   : PLMResult<void>(PLMErrorValue::fromFileErrno(errno, QFile::decodeName(parentPath),
                                                                                  PLMFileAccess::Write));
        }
        result = removeTreeAt(parent.get(), name, removal);
    }
    // An errno from the walk carries no path, so it is reworded here for the path the caller gave,
    // not for the child that failed.
    if (!result && result.error().domain() == QLatin1String(PLMPOSIXErrorDomain)) {
        return PLMErrorValue::fromFileErrno(int(result.error().code()), QFile::decodeName(path), PLMFileAccess::Write);
    }
    return result;
}

// Returns 0 or an errno. The entry's own permissions play no part: removing it changes its folder.
int PLMEntryRemovalRefusal(int folderFd, const struct stat &entry)
{
    if (::faccessat(folderFd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return errno;
    }
    // In a sticky folder only the item's owner, the folder's owner and root
    // may remove it.
    struct stat folder;
    if (::fstat(folderFd, &folder) != 0) {
        return errno;
    }
    const uid_t user = ::geteuid();
    // With a sticky folder owned by root and an entry owned by user 1000, user 1001 gets EPERM.
    if ((folder.st_mode & S_ISVTX) && user != 0 && entry.st_uid != user && folder.st_uid != user) {
        return EPERM;
    }
    return 0;
}

namespace {

int treeRefusal(int dirFd, const QByteArray &name, const QByteArray &below, QByteArray *refusedIn)
{
    const auto refuse = [refusedIn](int error, const QByteArray &where) {
        if (refusedIn) {
            *refusedIn = where;
        }
        return error;
    };
    struct stat info;
    if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? 0 : refuse(errno, below);
    }
    if (const int refusal = PLMEntryRemovalRefusal(dirFd, info)) {
        return refuse(refusal, below);
    }
    if (!S_ISDIR(info.st_mode)) {
        return 0;
    }
    // For a tree "a", its own level is ".", then "b", then "b/c". An empty place means the folder
    // holding "a".
    const QByteArray here = below.isEmpty() ? QByteArray(".") : (below == "." ? name : below + '/' + name);
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR *folder = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!folder) {
        // Saved before close, which may overwrite it.
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        return refuse(error, here);
    }
    int refusal = 0;
    for (const QByteArray &child : PLMFolderEntryNames(folder)) {
        refusal = treeRefusal(::dirfd(folder), child, here, refusedIn);
        if (refusal != 0) {
            break;
        }
    }
    ::closedir(folder);
    return refusal;
}

} // namespace

// refusedIn may be null, and is left untouched when the answer is 0.
int PLMTreeRemovalRefusal(int dirFd, const QByteArray &name, QByteArray *refusedIn)
{
    return treeRefusal(dirFd, name, {}, refusedIn);
}
