// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTreeRemoval.h"

#include "platform/PLMErrorValue.h"
#include "platform/PLMFileDescriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::vector<QByteArray> PLMFolderEntryNames(DIR *folder)
{
    std::vector<QByteArray> names;
    while (const struct dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    return names;
}

PLMResult<void> PLMRemoveTreeAt(int dirFd, const QByteArray &name, const std::function<bool()> &shouldContinue,
                                const std::function<void(quint64)> &removed)
{
    if (shouldContinue && !shouldContinue()) {
        return PLMErrorValue::fromErrno(ECANCELED);
    }
    struct stat info;
    if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? PLMResult<void>() : PLMResult<void>(PLMErrorValue::fromErrno(errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(dirFd, name.constData(), 0) != 0 && errno != ENOENT) {
            return PLMErrorValue::fromErrno(errno);
        }
        if (removed && S_ISREG(info.st_mode)) {
            removed(quint64(info.st_size));
        }
        return {};
    }
    const int folderFd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        return PLMErrorValue::fromErrno(errno);
    }
    DIR *folder = ::fdopendir(folderFd);
    if (!folder) {
        const int failure = errno;
        ::close(folderFd);
        return PLMErrorValue::fromErrno(failure);
    }
    const std::vector<QByteArray> children = PLMFolderEntryNames(folder);
    for (const QByteArray &child : children) {
        if (auto result = PLMRemoveTreeAt(::dirfd(folder), child, shouldContinue, removed); !result) {
            ::closedir(folder);
            return result;
        }
    }
    ::closedir(folder);
    if (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        return PLMErrorValue::fromErrno(errno);
    }
    return {};
}

PLMResult<void> PLMRemoveTree(const QByteArray &path)
{
    QByteArray trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith('/')) {
        trimmed.chop(1);
    }
    const qsizetype slash = trimmed.lastIndexOf('/');
    const QByteArray name = trimmed.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..") {
        return PLMErrorValue::fromErrno(EINVAL);
    }
    if (slash < 0) {
        return PLMRemoveTreeAt(AT_FDCWD, name);
    }
    const QByteArray parentPath = slash == 0 ? QByteArray("/") : trimmed.left(slash);
    const PLMFileDescriptor parent(::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        return errno == ENOENT ? PLMResult<void>() : PLMResult<void>(PLMErrorValue::fromErrno(errno));
    }
    return PLMRemoveTreeAt(parent.get(), name);
}
