// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/deletion/PLMPermanentRemoval.h"

#include "platform/PLMLocalPath.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Removes local items by walking folders through open descriptors and reports the first failure as
// an errno with the path it belongs to. removeItem() opens the parent folder and deals with the
// item itself, emptyFolder() recurses through what is below a folder, and both fill one Failure.
// PLMRemoveItemAtPath() turns that into an error for the user, with ECANCELED standing for a
// cancel. PLMRemoveURLsPermanently() runs it for one URL after another and ends at the first
// error.
struct Failure {
    int error = 0;
    QByteArray path;
};

QByteArray joined(const QByteArray &folder, const char *name)
{
    // Avoids a double slash below the root: "/" and "a" give "/a", while "/x" and "a" give "/x/a".
    // The result is used in error reports; the removal itself works with the bare name.
    QByteArray path = folder;
    if (!path.endsWith('/')) {
        path += '/';
    }
    return path + name;
}

// Empties the folder open at `fd` (which this takes over) and leaves it;
// `isCancelled` (may be empty) stops it with ECANCELED before an entry.
bool emptyFolder(int fd, const QByteArray &path, Failure &failure, const std::function<bool()> &isCancelled)
{
    // On success the stream owns `fd` and closedir() closes it; on failure it is still ours to
    // close, after errno has been saved, since close() may change it.
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        failure = {errno, path};
        close(fd);
        return false;
    }
    bool ok = true;
    while (ok) {
        // readdir() returns null both at the end and on an error, and only errno tells them apart,
        // so it must be zero before the call.
        errno = 0;
        const dirent *entry = readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) {
                failure = {errno, path};
                ok = false;
            }
            break;
        }
        const char *name = entry->d_name;
        // "." and ".." are the folder itself and its parent; the walk must not descend into them.
        if ((name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0')) {
            continue;
        }
        if (isCancelled && isCancelled()) {
            failure = {ECANCELED, path};
            ok = false;
            break;
        }
        bool folder = entry->d_type == DT_DIR;
        // Some file systems do not report a type in the entry, so the item itself is asked,
        // without following a link.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {
            };
            if (fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                failure = {errno, joined(path, name)};
                ok = false;
                break;
            }
            folder = S_ISDIR(info.st_mode);
        }
        if (folder) {
            const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                failure = {errno, joined(path, name)};
                ok = false;
                break;
            }
            // The recursive call closes `child` and, when it fails, has already named the deeper
            // entry in `failure`. The folder is removed only after success, so that report is not
            // overwritten.
            ok = emptyFolder(child, joined(path, name), failure, isCancelled);
            if (ok && unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0) {
                failure = {errno, joined(path, name)};
                ok = false;
            }
        } else if (unlinkat(dirfd(dir), name, 0) != 0) {
            failure = {errno, joined(path, name)};
            ok = false;
        }
    }
    closedir(dir);
    return ok;
}

std::optional<Failure> removeItem(const QByteArray &path, const std::function<bool()> &isCancelled)
{
    // "/a/b" splits into parent "/a" and name "b", and "/b" into "/" and "b". A path without a
    // slash, with a slash at its end, or ending in "." or ".." has no entry to unlink and gives
    // EINVAL.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    if (slash < 0 || name.isEmpty() || name == "." || name == "..") {
        return Failure{EINVAL, path};
    }
    const QByteArray parentPath = slash == 0 ? QByteArray("/") : path.left(slash);
    // The folder the item is in may be reached through links the user took;
    // below the item itself, nothing is followed.
    const int parent = open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        return Failure{errno, path};
    }
    Failure failure;
    bool ok = true;
    struct stat info {
    };
    // Looks at the item itself, so a link to a folder takes the unlink branch below and its target
    // keeps its contents.
    if (fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        failure = {errno, path};
        ok = false;
    } else if (S_ISDIR(info.st_mode)) {
        const int fd = openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            failure = {errno, path};
            ok = false;
        } else {
            ok = emptyFolder(fd, path, failure, isCancelled);
            if (ok && unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0) {
                failure = {errno, path};
                ok = false;
            }
        }
    } else if (unlinkat(parent, name.constData(), 0) != 0) {
        failure = {errno, path};
        ok = false;
    }
    close(parent);
    return ok ? std::nullopt : std::optional<Failure>(failure);
}

} // namespace

PLMOptionalError PLMRemoveItemAtPath(const QByteArray &path, const std::function<bool()> &isCancelled)
{
    // The item may be partly gone when this reports a failure: entries removed before it are not
    // put back.
    const std::optional<Failure> failure = removeItem(path, isCancelled);
    if (!failure) {
        return std::nullopt;
    }
    if (failure->error == ECANCELED) {
        return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMUserCancelledError,
                             QStringLiteral("Operation cancelled."));
    }
    PLMErrorValue error
        = PLMErrorValue::fromFileErrno(failure->error, QFile::decodeName(failure->path), PLMFileAccess::Write);
    if (error.is(PLMCocoaErrorDomain, PLMFileWriteNoPermissionError)) {
        // Nothing is saved here: the words say what was refused.
        const QFileInfo info(QFile::decodeName(failure->path));
        // For "/home/u/docs/a.txt" the message names “a.txt” in the folder “docs”.
        error.setUserInfoValue(QLatin1String(PLMLocalizedDescriptionKey),
                               QStringLiteral("You don’t have permission to delete “%1” in the folder “%2”.")
                                   .arg(info.fileName(), QFileInfo(info.path()).fileName()));
    }
    return error;
}

PLMPermanentRemovalResult PLMRemoveURLsPermanently(const QList<QUrl> &urls, const PLMPermanentRemovalHooks &hooks)
{
    PLMPermanentRemovalResult result;
    for (const QUrl &url : urls) {
        // Asked here too because removeItem() does not ask for a plain file, only emptyFolder()
        // does for the entries of a folder.
        if (hooks.isCancelled && hooks.isCancelled()) {
            result.failedURL = url;
            result.error = PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMUserCancelledError,
                                         QStringLiteral("Operation cancelled."));
            break;
        }
        const QByteArray path = PLMCleanLocalPathBytes(url);
        PLMOptionalError error = path.isEmpty() ? PLMOptionalError(PLMErrorValue::fromErrno(
                                     EINVAL, QStringLiteral("Only local items can be removed here.")))
                                                : PLMRemoveItemAtPath(path, hooks.isCancelled);
        if (error) {
            result.failedURL = url;
            result.error = std::move(error);
            break;
        }
        // Appended before the hook runs, so the count it gets includes this URL: 1 for the first.
        result.removed.append(url);
        if (hooks.removed) {
            hooks.removed(url, result.removed.size());
        }
    }
    return result;
}
