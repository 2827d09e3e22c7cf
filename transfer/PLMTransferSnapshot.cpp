// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/PLMTransferSnapshot.h"

#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParallelChunks.h"
#include "platform/PLMTreeRemoval.h"
#include "transfer/PLMLocalTransferChecks.h"
#include "transfer/private/PLMOpenBeneath.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iterator>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Records a source tree as a flat list of lstat results, and later compares, checks or removes the
// source by that list. capture() stores the root, then works down one depth at a time: threads
// fill one FolderCapture per folder, and the calling thread merges those into the entry list and
// the byte total. The order this gives carries the later steps: removalRefusal() relies on
// siblings standing together, and removeCapturedSource() walks the list backwards to reach
// contents before their folder. Items left out by skips are kept apart, so that a folder still
// holding them is not taken for a changed one. The last two functions only word an operation for
// display.
PLMErrorValue inspectError(int errorNumber, const QByteArray &path)
{
    const QString shown = QFile::decodeName(path);
    QString message = QStringLiteral("Could not inspect \"%1\": %2")
                          .arg(QFileInfo(shown).fileName(), PLMSystemErrorText(errorNumber));
    if (!shown.isEmpty()) {
        message += QLatin1Char('\n') + shown;
    }
    return PLMErrorValue::fromErrno(errorNumber, message);
}

PLMTransferSnapshotEntryKind kindOf(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return PLMTransferSnapshotEntryKindFolder;
    }
    if (S_ISLNK(mode)) {
        return PLMTransferSnapshotEntryKindSymbolicLink;
    }
    return S_ISREG(mode) ? PLMTransferSnapshotEntryKindFile : PLMTransferSnapshotEntryKindOther;
}

void fillEntry(PLMTransferSnapshotEntry &entry, const struct stat &info)
{
    entry.info = info;
    entry.kind = kindOf(info.st_mode);
    // A symbolic link counts with the length lstat reports for it, while a folder counts 0
    // whatever its st_size. The test for a positive size keeps a negative value from turning into
    // a huge unsigned one.
    entry.size = entry.kind != PLMTransferSnapshotEntryKindFolder && info.st_size > 0 ? quint64(info.st_size) : 0;
}

PLMErrorValue cancelled()
{
    return PLMCancellationError(QStringLiteral("Transfer cancelled."));
}

// Children's byte names of an open folder, sorted literally.
PLMResult<std::vector<QByteArray>> listFolder(int folderFd, const QByteArray &path)
{
    const int listFd = ::dup(folderFd);
    DIR *folder = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!folder) {
        // Kept before close(), which may overwrite errno.
        const int failure = errno;
        if (listFd >= 0) {
            ::close(listFd);
        }
        return PLMErrorValue::fromFileErrno(failure, QFile::decodeName(path), PLMFileAccess::Read);
    }
    std::vector<QByteArray> names;
    // readdir() returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call, here and at the end of the loop body.
    errno = 0;
    while (const struct dirent *entry = ::readdir(folder)) {
        const char *name = entry->d_name;
        // Drops exactly "." and ".."; other names with a leading dot, such as ".git" or "..a", are
        // kept.
        if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))) {
            names.emplace_back(name);
        }
        errno = 0;
    }
    const int failure = errno;
    ::closedir(folder);
    if (failure != 0) {
        return PLMErrorValue::fromFileErrno(failure, QFile::decodeName(path), PLMFileAccess::Read);
    }
    // Byte order, not a locale's: "B" (0x42) comes before "a" (0x61). It makes the entry order
    // independent of the order in which the file system lists names.
    std::sort(names.begin(), names.end());
    return names;
}

// Whether a folder can be listed and entered, or a file read, by this
// process; other kinds are copied without reading them.
bool isReadable(int folderFd, const QByteArray &name, const struct stat &info)
{
    // A folder needs both rights: R_OK to list its names and X_OK to reach the items behind them.
    // A wanted value of 0 means there is nothing to test.
    const int wanted = S_ISDIR(info.st_mode) ? R_OK | X_OK : S_ISREG(info.st_mode) ? R_OK : 0;
    // AT_EACCESS tests the effective user and group, the ones open() goes by, instead of the real
    // ones.
    return wanted == 0 || ::faccessat(folderFd, name.constData(), wanted, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

// What capturing one folder gave: its children in name order, the items
// its skips left out, and their bytes; or the error that stops the capture.
struct FolderCapture {
    // When set, the capture fails as a whole and the other fields are not used.
    std::optional<PLMErrorValue> error;
    std::vector<PLMTransferSnapshotEntry> children;
    std::vector<QByteArray> skipped;
    quint64 bytes = 0;
};

// A thread of the capture reads at least this many folders of one depth.
constexpr size_t kFoldersPerThread = 4;

// A folder below the root that may not be read can be left out by a
// retry: its error says which.
PLMErrorValue unreadable(PLMErrorValue error, const QByteArray &relative, const QByteArray &path)
{
    // The errno value may sit in the error itself or in the one it wraps. With neither,
    // errorNumber becomes 0 and the error passes through without the path.
    const PLMErrorValue *posix
        = error.domain() == QLatin1String(PLMPOSIXErrorDomain) ? &error : error.underlyingError();
    const qint64 errorNumber = posix ? posix->code() : 0;
    if (!relative.isEmpty() && (errorNumber == EACCES || errorNumber == EPERM)) {
        error.setUserInfoValue(QLatin1String(PLMTransferUnreadablePathKey), path);
    }
    return error;
}

} // namespace

// Device and inode together name one item, whatever its path. A file replaced by renaming a new
// one over it keeps its path but fails this test.
bool PLMTransferSnapshotSameIdentity(const struct stat &captured, const struct stat &now)
{
    return captured.st_dev == now.st_dev && captured.st_ino == now.st_ino;
}

// Times are compared to the nanosecond. Size counts for regular files only, as a folder's st_size
// says nothing dependable about its contents.
bool PLMTransferSnapshotUnchanged(const struct stat &captured, const struct stat &now)
{
    return PLMTransferSnapshotSameIdentity(captured, now) && captured.st_mtim.tv_sec == now.st_mtim.tv_sec
        && captured.st_mtim.tv_nsec == now.st_mtim.tv_nsec
        && (!S_ISREG(captured.st_mode) || captured.st_size == now.st_size);
}

QByteArray PLMTransferSnapshot::nativePath(const PLMTransferSnapshotEntry &entry) const
{
    return entry.relativePath.isEmpty() ? m_rootPath : m_rootPath + '/' + entry.relativePath;
}

QUrl PLMTransferSnapshot::url(const PLMTransferSnapshotEntry &entry) const
{
    return PLMFileURLFromBytes(nativePath(entry));
}

// Builds the list in two stages: the root by lstat alone, then, if it is a folder, everything
// below it by depth. A failure returns only the error, never a partial snapshot.
PLMResult<PLMTransferSnapshotRef> PLMTransferSnapshot::capture(const QUrl &source, const QUrl &excluded,
                                                               const std::function<bool()> &isCancelled,
                                                               const PLMTransferSkips &skips)
{
    const QByteArray sourcePath = PLMPreflightPath(source);
    if (sourcePath.isEmpty()) {
        return PLMError(PLMTransferSourceUnavailableError, QStringLiteral("The transfer source is unavailable."));
    }
    if (isCancelled && isCancelled()) {
        return cancelled();
    }
    // The constructor is private, which rules out std::make_shared; the object stays writable here
    // and is handed out as const.
    std::shared_ptr<PLMTransferSnapshot> snapshot(new PLMTransferSnapshot);
    snapshot->m_sourceURL = PLMFileURLFromBytes(sourcePath);
    snapshot->m_rootPath = sourcePath;
    struct stat rootInfo;
    // lstat does not follow a link, so a source that is a symbolic link is captured as the link
    // itself.
    if (::lstat(snapshot->m_rootPath.constData(), &rootInfo) != 0) {
        return inspectError(errno, snapshot->m_rootPath);
    }
    PLMTransferSnapshotEntry root;
    root.name = PLMLocalFileNameBytes(source);
    fillEntry(root, rootInfo);
    snapshot->m_entries.push_back(root);
    snapshot->m_totalBytes = root.size;
    // A file, link or other item is complete with its single entry, and no folder has to be
    // opened.
    if (!root.isFolder()) {
        return PLMTransferSnapshotRef(std::move(snapshot));
    }

    // The excluded item matters only when it lies inside the source; only
    // then is every child's path compared.
    const QByteArray excludedPath = PLMPreflightPath(excluded);
    // Paths are compared both as given and resolved, so an excluded folder reached through a
    // symbolic link is recognised too.
    const QByteArray excludedResolved = PLMPreflightResolvedPath(excluded);
    const bool checkExcluded = PLMPathIsEqualOrDescendant(excludedPath, sourcePath)
        || PLMPathIsEqualOrDescendant(excludedResolved, PLMPreflightResolvedPath(source));

    // O_NOFOLLOW makes the open fail if the root has been swapped for a symbolic link since the
    // lstat above. Deeper folders are opened relative to this descriptor.
    PLMFileDescriptor rootFd(::open(snapshot->m_rootPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!rootFd.isValid()) {
        return PLMErrorValue::fromFileErrno(errno, QFile::decodeName(sourcePath), PLMFileAccess::Read);
    }
    // One folder's children, in name order, as the capture keeps them.
    const auto captureFolder = [&](size_t folderIndex, FolderCapture &out) {
        if (isCancelled && isCancelled()) {
            out.error = cancelled();
            return;
        }
        // This reference and the reads through it are valid only while the entry list does not
        // grow. Captures running side by side therefore write to their own `out` alone, and
        // children are appended after all of them have ended.
        const PLMTransferSnapshotEntry &folder = snapshot->m_entries[folderIndex];
        const QByteArray &folderRelative = folder.relativePath;
        const QByteArray folderPath = snapshot->nativePath(folder);
        PLMFileDescriptor folderFd = folderRelative.isEmpty()
            ? PLMFileDescriptor(::dup(rootFd.get()))
            : PLMOpenBeneath(rootFd.get(), folderRelative, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (!folderFd.isValid()) {
            out.error
                = unreadable(PLMErrorValue::fromFileErrno(errno, QFile::decodeName(folderPath), PLMFileAccess::Read),
                             folderRelative, folderPath);
            return;
        }
        PLMResult<std::vector<QByteArray>> names = listFolder(folderFd.get(), folderPath);
        if (!names) {
            out.error = unreadable(names.error(), folderRelative, folderPath);
            return;
        }
        out.children.reserve(names->size());
        for (const QByteArray &name : *names) {
            if (isCancelled && isCancelled()) {
                out.error = cancelled();
                return;
            }
            PLMTransferSnapshotEntry entry;
            entry.name = name;
            entry.parent = int(folderIndex);
            // Child "b" of folder "a" becomes "a/b"; a child of the root is just its name, without
            // a leading slash.
            entry.relativePath = folderRelative.isEmpty() ? name : folderRelative + '/' + name;
            if (checkExcluded) {
                const QUrl childURL = snapshot->url(entry);
                if (PLMPathIsEqualOrDescendant(PLMPreflightPath(childURL), excludedPath)
                    || PLMPathIsEqualOrDescendant(PLMPreflightResolvedPath(childURL), excludedResolved)) {
                    continue;
                }
            }
            // The path must match byte for byte. A skipped folder never becomes an entry, so its
            // contents are never read. Testing before fstatat lets a skip also leave out an item
            // that cannot be inspected.
            if (skips.paths.contains(folderPath + '/' + name)) {
                out.skipped.push_back(entry.relativePath);
                continue;
            }
            struct stat info;
            // Looks the name up in the open folder, so renaming a folder higher up meanwhile does
            // not lead to another item.
            if (::fstatat(folderFd.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) {
                    continue; // vanished after the listing
                }
                out.error = inspectError(errno, folderPath + '/' + name);
                return;
            }
            // Needs the stat result, since the rights to test depend on the kind of item.
            if (skips.unreadable && !isReadable(folderFd.get(), name, info)) {
                out.skipped.push_back(entry.relativePath);
                continue;
            }
            fillEntry(entry, info);
            out.bytes += entry.size;
            out.children.push_back(std::move(entry));
        }
    };

    // Breadth first, one depth at a time: the folders of a depth are read
    // side by side (each listing and stat waits on the file system, and a
    // tree of many small files spends most of its capture there), and their
    // children are appended in the folders' order, as one reader would.
    std::vector<PLMTransferSnapshotEntry> &entries = snapshot->m_entries;
    // Each pass handles the entries added by the one before. With a root holding folders a and b,
    // the passes cover indexes 0 to 1, then 1 to 3 (ends excluded), then their children; a pass
    // that adds nothing ends the loop.
    for (size_t depthBegin = 0; depthBegin < entries.size();) {
        const size_t depthEnd = entries.size();
        std::vector<size_t> folders;
        for (size_t i = depthBegin; i < depthEnd; ++i) {
            if (entries[i].isFolder()) {
                folders.push_back(i);
            }
        }
        // Sized in advance so that each folder has a slot of its own and the threads need no lock.
        std::vector<FolderCapture> captured(folders.size());
        PLMForEachChunk(
            folders.size(),
            [&](size_t begin, size_t end) {
                for (size_t k = begin; k < end; ++k) {
                    captureFolder(folders[k], captured[k]);
                }
            },
            kFoldersPerThread);
        size_t added = 0;
        for (FolderCapture &folder : captured) {
            // Slots are checked in folder order, so of several failures the first in that order is
            // reported, not the first to happen.
            if (folder.error) {
                return *folder.error;
            }
            added += folder.children.size();
        }
        // Grown once per depth, never by less than half again: a deep chain
        // of small folders does not move every entry each time.
        if (entries.size() + added > entries.capacity()) {
            // With 100 entries, a capacity of 100 and 10 to add, this reserves 150 instead of 110.
            entries.reserve(std::max(entries.size() + added, entries.capacity() + entries.capacity() / 2));
        }
        for (FolderCapture &folder : captured) {
            snapshot->m_totalBytes += folder.bytes;
            std::move(folder.skipped.begin(), folder.skipped.end(), std::back_inserter(snapshot->m_skipped));
            std::move(folder.children.begin(), folder.children.end(), std::back_inserter(entries));
        }
        depthBegin = depthEnd;
    }
    return PLMTransferSnapshotRef(std::move(snapshot));
}

// Stops at the first difference. Folder times are compared as well, so an item added to or removed
// from a captured folder normally shows through the folder's new modification time.
bool PLMTransferSnapshot::capturedSourceIsUnchanged() const
{
    for (const PLMTransferSnapshotEntry &entry : m_entries) {
        struct stat now;
        if (::lstat(nativePath(entry).constData(), &now) != 0 || !PLMTransferSnapshotUnchanged(entry.info, now)) {
            return false;
        }
    }
    return true;
}

// Only asks and removes nothing. `refusingFolder` must not be null; it is written on a refusal
// only.
int PLMTransferSnapshot::removalRefusal(QByteArray *refusingFolder) const
{
    const auto refuse = [refusingFolder](int error, const QByteArray &folder) {
        *refusingFolder = folder;
        return error;
    };
    const qsizetype slash = m_rootPath.lastIndexOf('/');
    // "/data/a" gives "/data", while "/a", with its slash at index 0, gives "/". The root is
    // checked against this parent because removing an item alters the folder that holds it.
    const QByteArray rootParent = slash <= 0 ? QByteArray("/") : m_rootPath.left(slash);
    PLMFileDescriptor folderFd(::open(rootParent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.isValid()) {
        return refuse(errno, rootParent);
    }
    if (m_entries.empty()) {
        return 0;
    }
    if (const int refusal = PLMEntryRemovalRefusal(folderFd.get(), m_entries.front().info)) {
        return refuse(refusal, rootParent);
    }
    // The children of one folder are contiguous: each folder is opened once.
    int openFolder = -1;
    for (size_t i = 1; i < m_entries.size(); ++i) {
        const PLMTransferSnapshotEntry &entry = m_entries[i];
        const QByteArray folderPath = nativePath(m_entries[size_t(entry.parent)]);
        // A child of the same parent reuses the open descriptor. openFolder is set even when the
        // open fails, so the siblings in a vanished folder are passed over without another
        // attempt.
        if (entry.parent != openFolder) {
            folderFd
                = PLMFileDescriptor(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            openFolder = entry.parent;
            if (!folderFd.isValid() && errno != ENOENT) {
                return refuse(errno, folderPath);
            }
        }
        if (!folderFd.isValid()) {
            continue; // gone meanwhile: nothing to remove there
        }
        if (const int refusal = PLMEntryRemovalRefusal(folderFd.get(), entry.info)) {
            return refuse(refusal, folderPath);
        }
    }
    return 0;
}

bool PLMTransferSnapshot::holdsSkippedItems(const PLMTransferSnapshotEntry &folder) const
{
    // The trailing slash keeps folder "a" from claiming "ab/x". For the root the prefix is empty
    // and matches any skipped item, as all of them lie below it.
    const QByteArray prefix = folder.relativePath.isEmpty() ? QByteArray() : folder.relativePath + '/';
    return std::any_of(m_skipped.begin(), m_skipped.end(),
                       [&prefix](const QByteArray &skipped) { return skipped.startsWith(prefix); });
}

PLMResult<void> PLMTransferSnapshot::removeCapturedSource() const
{
    bool changed = false;
    QList<QUrl> removedFolders;
    // Backwards through a list that puts folders before their contents, so each folder is met once
    // its captured items have been dealt with. A problem with one item is noted in `changed` and
    // the walk goes on.
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
        const QByteArray path = nativePath(*entry);
        struct stat now;
        if (::lstat(path.constData(), &now) != 0) {
            // An item already gone is no change; any other lstat failure is.
            changed = changed || errno != ENOENT;
            continue;
        }
        if (!PLMTransferSnapshotSameIdentity(entry->info, now)) {
            changed = true;
            continue;
        }
        // Folders are not tested for their modification time: removing their contents has just
        // altered it. rmdir() itself refuses a folder that is not empty.
        if (S_ISDIR(now.st_mode)) {
            // A folder still holding items not captured, or left in place, stays.
            if (::rmdir(path.constData()) == 0) {
                removedFolders.append(url(*entry));
            } else if (errno != ENOENT && !holdsSkippedItems(*entry)) {
                changed = true;
            }
            continue;
        }
        // Links and other kinds need only the same identity; a regular file must also keep its
        // time and size.
        if (S_ISREG(now.st_mode) && !PLMTransferSnapshotUnchanged(entry->info, now)) {
            changed = true;
            continue;
        }
        if (::unlink(path.constData()) != 0 && errno != ENOENT) {
            changed = true;
        }
    }
    if (changed) {
        PLMNotifyRemovedURLs(removedFolders);
        return PLMError(PLMTransferMoveSourceChangedError,
                        QStringLiteral("The destination contains the items captured when the move began, but the "
                                       "source changed during the operation. New or changed source items were "
                                       "left safely in place."));
    }
    return {};
}

QString PLMTransferTypeForOperation(PLMTransferOperation operation)
{
    switch (operation) {
    case PLMTransferOperationMove:
        return QStringLiteral("Move");
    case PLMTransferOperationDelete:
        return QStringLiteral("Delete");
    case PLMTransferOperationCopy:
        break;
    }
    // Also reached by a value outside the enum, which is worded as a copy.
    return QStringLiteral("Copy");
}

QString PLMTransferTitleForOperation(PLMTransferOperation operation, qsizetype count)
{
    QString verb = QStringLiteral("Copying");
    if (operation == PLMTransferOperationMove) {
        verb = QStringLiteral("Moving");
    } else if (operation == PLMTransferOperationDelete) {
        verb = QStringLiteral("Deleting");
    }
    // A count of 1 gives "Copying 1 item"; 0 and 3 give "0 items" and "3 items".
    return QStringLiteral("%1 %2 item%3").arg(verb).arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}
