// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/private/PLMLocalTransferWork.h"

#include "core/PLMErrors.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMTemporaryJournal.h"
#include "platform/PLMTreeRemoval.h"
#include "transfer/PLMLocalTransferChecks.h"
#include "transfer/PLMTransferTask.h"
#include "transfer/private/PLMOpenBeneath.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_NOFOLLOW makes the open fail when the last component is a symbolic link, so a link put in a
// folder's place is refused instead of being followed out of the tree. O_CLOEXEC keeps the
// descriptor out of child processes.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kRemovalAttempts = 3;
// The delay follows each failed attempt, so a single item that cannot be removed holds its thread
// for about 3 × 150 = 450 ms before the error is returned.
constexpr auto kRemovalRetryDelay = std::chrono::milliseconds(150);

struct PathParts {
    QByteArray parent;
    QByteArray name;
};

// Cuts at the last slash. "/a/b" gives "/a" and "b", "/a" gives "/" and "a", and a bare "a" gives
// "." and "a", so the parent can be opened as a folder in each case. A trailing slash leaves the
// name empty.
PathParts split(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return {".", path};
    }
    return {slash == 0 ? QByteArray("/") : path.left(slash), path.mid(slash + 1)};
}

// An empty folder stands for the root of the copy. The result then has to stay relative: "" and
// "a" give "a", since "/a" would be an absolute path and no longer one below the root descriptor.
QByteArray join(const QByteArray &folder, const QByteArray &name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

QString shown(const QByteArray &path)
{
    return QFile::decodeName(path);
}

// The same error with the item's path on a second line of its message.
PLMErrorValue withPath(const PLMErrorValue &error, const QByteArray &path)
{
    // Domain and code are kept, so a caller can still test the result with isPosix(). Other user
    // info and the underlying error of the original are not carried over.
    PLMErrorValue result(error.domain(), error.code(), error.localizedDescription() + QLatin1Char('\n') + shown(path));
    result.setUserInfoValue(QLatin1String(PLMFilePathErrorKey), shown(path));
    return result;
}

// Takes the error number by value, so a caller can pass errno directly and later calls cannot
// change it. The three texts go in with one arg() call, which substitutes them in a single pass: a
// path that contains "%1" is shown as it is.
PLMErrorValue posixError(int errorNumber, const char *what, const QByteArray &path)
{
    return PLMErrorValue::fromErrno(
        errorNumber,
        QStringLiteral("%1 failed: %2\n%3").arg(QLatin1String(what), PLMSystemErrorText(errorNumber), shown(path)));
}

PLMErrorValue itemExistsError()
{
    return PLMError(PLMTransferDestinationItemExistsError, QStringLiteral("Destination already exists."));
}

// Same words as itemExistsError() but another code: prepareFolder() returns this one for a folder
// that meets a folder, and the other for a folder that meets a non-folder.
PLMErrorValue folderExistsError()
{
    return PLMError(PLMFileWriteFileExistsError, QStringLiteral("Destination already exists."));
}

PLMErrorValue sourceChangedError(const QByteArray &path)
{
    return PLMError(PLMTransferSourceUnavailableError,
                    QStringLiteral("“%1” was removed or replaced while it was being copied.\n%2")
                        .arg(shown(split(path).name), shown(path)));
}

PLMErrorValue sameItemError(const QByteArray &source, const QByteArray &destination)
{
    return PLMError(PLMTransferAlreadyInFolderError,
                    QStringLiteral("“%1” and “%2” are two names of the same file: moving one onto the other "
                                   "would change nothing.")
                        .arg(shown(split(source).name), shown(split(destination).name)));
}

// Why an item cannot be taken away from where it is, in the user's words.
PLMErrorValue removalRefusedError(int refusal, const QString &sentence, const QByteArray &item,
                                  const QByteArray &folder)
{
    // EROFS gets its own reason and error code; every other refusal is put down to missing
    // permission on the folder. The sentence takes the item's name as %1 and this reason as %2,
    // and the raw errno stays available as the underlying error.
    const QString reason = refusal == EROFS
        ? QStringLiteral("its volume is read only")
        : QStringLiteral("you don’t have permission to change “%1”").arg(shown(split(folder).name));
    PLMErrorValue error(QLatin1String(PLMCocoaErrorDomain),
                        refusal == EROFS ? PLMFileWriteVolumeReadOnlyError : PLMFileWriteNoPermissionError,
                        sentence.arg(shown(split(item).name), reason));
    error.setUserInfoValue(QLatin1String(PLMFilePathErrorKey), shown(item));
    error.setUnderlyingError(PLMErrorValue::fromErrno(refusal));
    return error;
}

// The path of the folder PLMTreeRemovalRefusal() names, for the message.
QByteArray refusingFolder(const QByteArray &itemPath, const QByteArray &refusedIn)
{
    // An empty name means the folder that holds the item, "." the item itself, and anything else a
    // folder below it. For the item "/x/old", the three cases "", "." and "sub" give "/x",
    // "/x/old" and "/x/old/sub".
    if (refusedIn.isEmpty()) {
        return split(itemPath).parent;
    }
    return refusedIn == "." ? itemPath : itemPath + '/' + refusedIn;
}

PLMErrorValue replacementRefused(int refusal, const QByteArray &existingPath, const QByteArray &refusedIn)
{
    return removalRefusedError(refusal, QStringLiteral("“%1” can’t be replaced because %2."), existingPath,
                               refusingFolder(existingPath, refusedIn));
}

// Errors that say a hard link cannot be made here, be it for the file system, the volume or the
// inode's link limit. linkLeaf() answers them by asking for a plain copy, while other errors end
// the transfer.
bool isLinkRefusal(int errorNumber)
{
    return errorNumber == EPERM || errorNumber == EOPNOTSUPP || errorNumber == ENOSYS || errorNumber == EXDEV
        || errorNumber == EMLINK;
}

bool isPosix(const PLMErrorValue &error, int errorNumber)
{
    return error.is(PLMPOSIXErrorDomain, errorNumber);
}

// Unlike kDirectoryFlags this follows a symbolic link in the last component, because the folder
// that holds the source or the destination may itself be reached through a link.
PLMFileDescriptor openFolder(const QByteArray &path)
{
    return PLMFileDescriptor(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

PLMFileDescriptor openBelow(int rootFd, const QByteArray &relative)
{
    // For the root itself the descriptor is duplicated, so that the returned owner can close its
    // own copy while rootFd stays open. F_DUPFD_CLOEXEC is used because a plain dup() would drop
    // the close-on-exec flag.
    return relative.isEmpty() ? PLMFileDescriptor(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0))
                              : PLMOpenBeneath(rootFd, relative, kDirectoryFlags);
}

// Three outcomes are possible: merged into an existing folder (neither flag), made under the final
// name (created), or made under a hidden name (created and swapIn). The caller must use `name` for
// everything it puts inside.
struct FolderPreparation {
    QByteArray name; // the name made or merged into: the final name or a hidden one
    bool created = false;
    bool swapIn = false; // made under a hidden name, to replace a non-folder at the end
};

// Decides by what stands at the name. Nothing there: the folder is made. A folder: it is merged
// into with overwrite on, else refused. Anything else: a hidden folder is made beside it with
// overwrite on, else refused. With parentIsNew the lookup is skipped, since a folder this copy has
// just made should be empty.
PLMResult<FolderPreparation> prepareFolder(int dirFd, const QByteArray &name, const QByteArray &path,
                                           PLMTransferOverwrite overwrite, bool parentIsNew)
{
    if (!parentIsNew) {
        struct stat existing;
        // The entry itself is examined, not what a link points to. A symbolic link to a folder
        // therefore counts as a non-folder: it is replaced and not merged into, which would write
        // into the folder elsewhere.
        if (::fstatat(dirFd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(existing.st_mode)) {
                if (overwrite == PLMTransferOverwrite::On) {
                    return FolderPreparation{name, false, false};
                }
                return folderExistsError();
            }
            if (overwrite == PLMTransferOverwrite::Off) {
                return itemExistsError();
            }
            // Another name is tried only after a collision; any other error ends the loop at once.
            // Nothing between the failed mkdirat() and the return below may change errno, since it
            // is what gets reported.
            for (int attempt = 0; attempt < 100; ++attempt) {
                const QByteArray hidden = PLMHiddenSiblingName(name);
                if (::mkdirat(dirFd, hidden.constData(), 0700) == 0) {
                    // A copy in the making: swept at the next start if this
                    // run is killed before it is swapped in.
                    (void)PLMTemporaryJournal::record(dirFd, hidden);
                    return FolderPreparation{hidden, true, true};
                }
                if (errno != EEXIST) {
                    break;
                }
            }
            return PLMErrorValue::fromFileErrno(errno, shown(path), PLMFileAccess::Write);
        }
        if (errno != ENOENT) {
            return PLMErrorValue::fromFileErrno(errno, shown(path), PLMFileAccess::Read);
        }
    }
    // Made private until the contents are in; the source's mode comes last.
    if (::mkdirat(dirFd, name.constData(), 0700) == 0) {
        return FolderPreparation{name, true, false};
    }
    // The second call passes parentIsNew as false, so it looks at what is there and applies the
    // overwrite rule. It cannot come back here, which limits the recursion to one level.
    if (errno == EEXIST && parentIsNew) {
        return prepareFolder(dirFd, name, path, overwrite, false); // someone else made it meanwhile
    }
    return PLMErrorValue::fromFileErrno(errno, shown(path), PLMFileAccess::Write);
}

// Tells "this kind of rename does not exist here" from a real failure. Linux reports EINVAL for a
// rename flag that the file system does not support, so it belongs with the other two.
bool isRefusedByFileSystem(const PLMErrorValue &error)
{
    return isPosix(error, EINVAL) || isPosix(error, ENOSYS) || isPosix(error, EOPNOTSUPP);
}

// Puts `hidden` (a folder, or a non-folder) in the place of `name` (the
// other kind) in `dirFd` and removes the old item; only when all of the old
// item can go, so that a failure never leaves half of it. An atomic
// exchange where the file system has one; else the old item is set aside
// under a hidden name first, and comes back when the new one cannot take
// its place. On failure `hidden` is left for the caller.
PLMResult<void> replaceAcrossKinds(int dirFd, const QByteArray &hidden, const QByteArray &name,
                                   const QByteArray &shownPath)
{
    QByteArray refusedIn;
    // Asked before anything is moved: a refusal here leaves both the old item and the new one
    // exactly where they were.
    if (const int refusal = PLMTreeRemovalRefusal(dirFd, name, &refusedIn)) {
        return replacementRefused(refusal, shownPath, refusedIn);
    }
    // After a successful exchange the two names have traded contents, so `hidden` now holds the
    // old item. That is why the removal that follows deletes `hidden`, and why its failure does
    // not undo the replacement.
    PLMResult<void> swapped = PLMRenameAt(dirFd, hidden, dirFd, name, PLMRenameAtMode::Exchange);
    if (swapped) {
        (void)PLMRemoveTreeAt(dirFd, hidden);
        return {};
    }
    if (!isRefusedByFileSystem(swapped.error())) {
        return withPath(swapped.error(), shownPath);
    }
    QByteArray aside;
    // Starts as a collision so that the loop condition lets the first attempt run. The loop goes
    // on only while the result is EEXIST, at most 100 times.
    PLMResult<void> setAside = PLMErrorValue::fromErrno(EEXIST);
    for (int attempt = 0; attempt < 100 && !setAside && isPosix(setAside.error(), EEXIST); ++attempt) {
        // The set-aside name is not written to the temporary journal: it holds the user's old
        // item, which must not be swept at the next start if the run ends between the two renames.
        aside = PLMHiddenSiblingName(name);
        setAside = PLMRenameAt(dirFd, name, dirFd, aside, PLMRenameAtMode::NoReplace);
    }
    if (!setAside) {
        return withPath(setAside.error(), shownPath);
    }
    // NoReplace, because the name was free only a moment ago and something else may have taken it.
    // The way back uses it too, so that putting the old item back cannot overwrite a newcomer.
    if (PLMResult<void> placed = PLMRenameAt(dirFd, hidden, dirFd, name, PLMRenameAtMode::NoReplace); !placed) {
        (void)PLMRenameAt(dirFd, aside, dirFd, name, PLMRenameAtMode::NoReplace);
        return withPath(placed.error(), shownPath);
    }
    (void)PLMRemoveTreeAt(dirFd, aside);
    return {};
}

// nftw() passes no context to its callback, so the running sum has to live outside it. One
// instance per thread keeps walks on different threads from adding into each other.
thread_local quint64 t_treeBytes = 0;

// Folders add nothing, whether readable or not; other items add their own size. The return value
// must stay 0, because any other value makes nftw() stop the walk.
int addTreeItem(const char *, const struct stat *info, int type, struct FTW *)
{
    if (type != FTW_D && type != FTW_DNR && info->st_size > 0) {
        t_treeBytes += quint64(info->st_size);
    }
    return 0;
}

} // namespace

void PLMLocalTransferWork::setFlag(bool PLMTransferTaskSnapshot::*flag)
{
    // Takes a pointer to a bool member, so one function serves every flag of the snapshot. It only
    // sets; nothing here clears a flag again.
    m_task.withFields([flag](PLMTransferTask::Fields &fields) { fields.face.*flag = true; });
}

quint64 PLMLocalTransferWork::totalBytesForURL(const QUrl &url) const
{
    const QByteArray path = PLMPreflightPath(url);
    if (path.isEmpty()) {
        return 0;
    }
    // The counter keeps its value from an earlier walk on this thread, so it must be cleared
    // first. FTW_PHYS then reports symbolic links as themselves, which keeps targets outside the
    // tree out of the sum, and 32 limits the directories held open at once.
    t_treeBytes = 0;
    ::nftw(path.constData(), addTreeItem, 32, FTW_PHYS);
    return t_treeBytes;
}

PLMResult<void> PLMLocalTransferWork::copySnapshotUsingSystemFirst(const PLMTransferSnapshot &snapshot,
                                                                   const QUrl &destination,
                                                                   PLMTransferOverwrite overwrite)
{
    const QByteArray target = PLMPreflightPath(destination);
    struct stat source, folder;
    // The device of the source is compared with that of the destination's parent, because the
    // destination itself need not exist yet. lstat() examines a source link itself, while stat()
    // follows the parent to where the item will really land.
    const bool sameVolume = ::lstat(snapshot.rootPath().constData(), &source) == 0
        && ::stat(split(target).parent.constData(), &folder) == 0 && source.st_dev == folder.st_dev;
    if (sameVolume) {
        setFlag(&PLMTransferTaskSnapshot::systemFileOperationAttempted);
    }
    PLMResult<void> result = copySnapshot(snapshot, target, overwrite);
    // copySnapshot() merges the refusals of its extra lanes into m_lane, so this one test covers
    // files copied on any thread. A single refused clone is enough to leave the flag unset.
    if (result && sameVolume && !m_lane.data.cloneRefused) {
        setFlag(&PLMTransferTaskSnapshot::usedSystemFileOperation);
    }
    return result;
}

// Copies a lone leaf directly. For a tree it makes all the folders, fills them with leaves on
// several lanes, adds files with several names, sets folder metadata and lastly swaps in folders
// that replace non-folders. The entries must list each parent before its children, with the root
// first, since made[] and isNew[] are read by parent index.
PLMResult<void> PLMLocalTransferWork::copySnapshot(const PLMTransferSnapshot &snapshot, const QByteArray &destination,
                                                   PLMTransferOverwrite overwrite)
{
    if (auto stop = cancelled()) {
        return *stop;
    }
    const std::vector<PLMTransferSnapshotEntry> &entries = snapshot.entries();
    if (destination.isEmpty() || entries.empty()) {
        return PLMError(PLMTransferMissingEndpointError, QStringLiteral("Missing copy source or destination."));
    }
    const PathParts target = split(destination);
    // Has to be known before the first leaf: copyRegularFile() reads it to choose between unnamed
    // and hidden files and how progress is counted, and the lane count below depends on it.
    m_networkDestination = m_engine.isOnNetworkVolume(shown(target.parent));
    const PLMFileDescriptor targetParent = openFolder(target.parent);
    if (!targetParent.isValid()) {
        return PLMError(PLMFileNoSuchFileError, QStringLiteral("The destination folder is unavailable."));
    }
    const PLMTransferSnapshotEntry &root = entries.front();
    if (!root.isFolder()) {
        const PLMFileDescriptor sourceParent = openFolder(split(snapshot.rootPath()).parent);
        if (!sourceParent.isValid()) {
            return posixError(errno, "Open", snapshot.rootPath());
        }
        m_task.withFields([](PLMTransferTask::Fields &fields) { fields.usedPelmarTransferFallback = true; });
        // The lane caches the owner that new files get in one destination folder. It can differ in
        // another folder, for instance where the set-group-ID bit passes on the folder's group, so
        // a value left from earlier work must go.
        m_lane.newFileOwner.reset();
        return copyLeaf(m_lane, sourceParent.get(), root, snapshot.rootPath(), targetParent.get(), target.name,
                        destination, overwrite, false);
    }

    // Where each folder went: its path below the destination root as made
    // (hidden names included), whether this copy made it, and the folders
    // to swap in over a non-folder at the end.
    const size_t count = entries.size();
    // made[0] stays empty and means the destination root itself. Paths here are relative to
    // targetRoot, so a root made under a hidden name needs no special case when its children are
    // opened.
    std::vector<QByteArray> made(count);
    // Filled before the lanes start and only read by them, so they need no lock. A set mark lets
    // the children skip the search for existing items and gives the folder the source's metadata
    // at the end.
    std::vector<char> isNew(count, 0);
    struct SwapIn {
        size_t index;
        QByteArray hidden;
    };
    std::vector<SwapIn> swaps;

    // The destination's parent was there before this copy, so parentIsNew is false and the name is
    // checked for an existing item.
    PLMResult<FolderPreparation> rootFolder
        = prepareFolder(targetParent.get(), target.name, destination, overwrite, false);
    if (!rootFolder) {
        return rootFolder.error();
    }
    isNew[0] = rootFolder->created;
    if (rootFolder->swapIn) {
        swaps.push_back({0, rootFolder->name});
    }
    const PLMFileDescriptor sourceRoot(::open(snapshot.rootPath().constData(), kDirectoryFlags));
    const PLMFileDescriptor targetRoot(::openat(targetParent.get(), rootFolder->name.constData(), kDirectoryFlags));
    if (!sourceRoot.isValid()) {
        return posixError(errno, "Open", snapshot.rootPath());
    }
    if (!targetRoot.isValid()) {
        return PLMErrorValue::fromFileErrno(errno, shown(destination), PLMFileAccess::Write);
    }
    const auto shownTarget = [&](size_t parent, const QByteArray &name) -> QByteArray {
        return destination + '/' + join(made[parent], name);
    };

    // Folders, then leaves; on failure the folders made so far still get
    // their metadata below (a cancelled copy leaves no private folders).
    const PLMResult<void> filled = [&]() -> PLMResult<void> {
        // Folders first, breadth-first: every parent exists before its children.
        PLMFileDescriptor parentFd;
        // Siblings follow each other, so keeping the last parent open saves an open per folder. -1
        // matches no entry index and forces the first one.
        int cachedParent = -1;
        for (size_t i = 1; i < count; ++i) {
            const PLMTransferSnapshotEntry &entry = entries[i];
            if (!entry.isFolder()) {
                continue;
            }
            if (auto stop = cancelled()) {
                return *stop;
            }
            const size_t parent = size_t(entry.parent);
            if (entry.parent != cachedParent) {
                parentFd = openBelow(targetRoot.get(), made[parent]);
                cachedParent = entry.parent;
                if (!parentFd.isValid()) {
                    return PLMErrorValue::fromFileErrno(errno, shown(shownTarget(parent, {})), PLMFileAccess::Write);
                }
            }
            PLMResult<FolderPreparation> folder
                = prepareFolder(parentFd.get(), entry.name, shownTarget(parent, entry.name), overwrite, isNew[parent]);
            if (!folder) {
                return folder.error();
            }
            // Uses the name as made, which may be hidden. If "a" replaces a file, made[] holds the
            // hidden name for it, and its child "b" is then created below that hidden folder while
            // the old file still stands at "a".
            made[i] = join(made[parent], folder->name);
            isNew[i] = folder->created;
            if (folder->swapIn) {
                swaps.push_back({i, folder->name});
            }
        }

        // Leaves next, in runs of neighbours: the children of one folder are
        // contiguous, so a run opens each folder's pair of descriptors once.
        // Files with several names in the tree keep one inode in the copy, as
        // `cp -a` keeps them: they go last, the first name copied, the others
        // linked to it.
        std::vector<size_t> leaves;
        std::vector<size_t> linkedLeaves;
        for (size_t i = 1; i < count; ++i) {
            const PLMTransferSnapshotEntry &entry = entries[i];
            if (entry.isFolder()) {
                continue;
            }
            // The link count also includes names outside the tree. Such a file merely goes through
            // the last, single-lane pass, where no second name turns up and it is copied like any
            // other.
            const bool multiplyLinked = entry.kind == PLMTransferSnapshotEntryKindFile && entry.info.st_nlink > 1;
            (multiplyLinked ? linkedLeaves : leaves).push_back(i);
        }

        struct Folders {
            PLMFileDescriptor source;
            PLMFileDescriptor target;
            int parent = -1;
        };
        // Opens the source and target folder for one parent index and keeps the pair until another
        // parent is asked for. `source` and `target` must only be used after a successful call for
        // that same parent.
        const auto openFolders = [&](Lane &lane, Folders &folders, int parent) -> PLMResult<void> {
            if (folders.parent == parent) {
                return {};
            }
            // Marked invalid before either folder is opened. If one open fails, the next call for
            // the same parent tries again and does not take a half-filled pair for a good one.
            folders.parent = -1;
            folders.source = openBelow(sourceRoot.get(), entries[size_t(parent)].relativePath);
            if (!folders.source.isValid()) {
                return posixError(errno, "Open", snapshot.nativePath(entries[size_t(parent)]));
            }
            folders.target = openBelow(targetRoot.get(), made[size_t(parent)]);
            if (!folders.target.isValid()) {
                return PLMErrorValue::fromFileErrno(errno, shown(shownTarget(size_t(parent), {})),
                                                    PLMFileAccess::Write);
            }
            folders.parent = parent;
            // The cached owner belongs to the previous folder; the first file made in this one
            // finds it anew.
            lane.newFileOwner.reset();
            return {};
        };

        // Runs of at most 32 leaves or 2 MiB, so that the lanes end close
        // together; each lane takes the next run in order when it is free.
        std::vector<std::pair<size_t, size_t>> runs;
        for (size_t begin = 0; begin < leaves.size();) {
            size_t end = begin;
            quint64 bytes = 0;
            // The size is tested before a leaf is added, so a run holds at least one leaf and its
            // last leaf may pass the limit. Three files of 1.5 MiB give a run of two (3 MiB) and a
            // run of one; 40 tiny files give runs of 32 and 8. A run may span several folders.
            while (end < leaves.size() && end - begin < 32 && bytes < 2 * 1024 * 1024) {
                bytes += entries[leaves[end]].size;
                ++end;
            }
            runs.emplace_back(begin, end);
            begin = end;
        }
        // Runs of different folders side by side: lanes in one folder wait
        // for each other on its lock, since every new name changes it.
        std::vector<size_t> rankInFolder(runs.size(), 0);
        for (size_t run = 1; run < runs.size(); ++run) {
            const bool sameFolder
                = entries[leaves[runs[run].first]].parent == entries[leaves[runs[run - 1].first]].parent;
            rankInFolder[run] = sameFolder ? rankInFolder[run - 1] + 1 : 0;
        }
        std::vector<size_t> order(runs.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return rankInFolder[a] < rankInFolder[b]; });
        std::vector<std::pair<size_t, size_t>> interleaved;
        interleaved.reserve(runs.size());
        for (const size_t run : order) {
            interleaved.push_back(runs[run]);
        }
        runs = std::move(interleaved);
        // Each fetch-and-increment hands a run index to exactly one lane, so no leaf is copied
        // twice and the list of runs itself needs no lock. Indexes past the end simply finish a
        // lane.
        std::atomic<size_t> nextRun{0};
        std::atomic<bool> stopped{false};
        std::mutex failureMutex;
        std::optional<PLMErrorValue> failure;
        const auto fail = [&](const PLMErrorValue &error) {
            std::lock_guard lock(failureMutex);
            // The first error is kept, and it is stored before `stopped` is raised. Lanes halted
            // by that flag come back with a cancelled error of their own, which must not hide the
            // cause.
            if (!failure) {
                failure = error;
            }
            stopped = true;
        };
        const auto copyRuns = [&](Lane &lane) {
            // Lets copyRegularFile() give up in the middle of a large file; the two loops below
            // look at the flag only between leaves.
            lane.stop = &stopped;
            Folders folders;
            for (size_t run = nextRun++; run < runs.size() && !stopped; run = nextRun++) {
                for (size_t k = runs[run].first; k < runs[run].second && !stopped; ++k) {
                    const size_t i = leaves[k];
                    const PLMTransferSnapshotEntry &entry = entries[i];
                    PLMResult<void> copied = openFolders(lane, folders, entry.parent);
                    if (copied) {
                        copied
                            = copyLeaf(lane, folders.source.get(), entry, snapshot.nativePath(entry),
                                       folders.target.get(), entry.name, shownTarget(size_t(entry.parent), entry.name),
                                       overwrite, isNew[size_t(entry.parent)]);
                    }
                    if (!copied) {
                        fail(copied.error());
                    }
                }
            }
        };
        // One lane where progress follows a network server's stored size, or
        // where there is only one run.
        quint64 leafBytes = 0;
        for (const size_t i : leaves) {
            leafBytes += entries[i].size;
        }
        // Judged by the average: 100 leaves with 1,000,000 bytes in all count as 10,000 each. The
        // check for an empty list comes first because it guards the division.
        const bool smallFiles = !leaves.empty() && leafBytes / leaves.size() < kSmallFileBytes;
        // The smallest of the three limits wins: with 3 runs on 8 cores there are at most 3 lanes.
        // hardware_concurrency() may return 0 when the number is unknown, hence the floor of 1. A
        // tree without leaves gives 0, which the next statement handles.
        const size_t laneCount = m_networkDestination
            ? 1
            : std::min({size_t(smallFiles ? kMaximumLanesForSmallFiles : kMaximumLanes), runs.size(),
                        size_t(std::max(1U, std::thread::hardware_concurrency()))});
        {
            // The calling thread works as a lane too, so one fewer is created; the test keeps 0 -
            // 1 from wrapping around. The threads hold references into this vector, so it must not
            // grow after this point and must outlive the joins below.
            std::vector<Lane> lanes(laneCount > 1 ? laneCount - 1 : 0);
            std::vector<std::thread> threads;
            threads.reserve(lanes.size());
            for (Lane &lane : lanes) {
                // Each new lane starts with the refusals already met, so it does not repeat
                // attempts that are known to fail. The lanes keep their own copies and can change
                // them without a lock.
                lane.data.cloneRefused = m_lane.data.cloneRefused;
                lane.data.copyRangeRefused = m_lane.data.copyRangeRefused;
                lane.data.unnamedFileRefused = m_lane.data.unnamedFileRefused;
                threads.emplace_back([&copyRuns, &lane] { copyRuns(lane); });
            }
            copyRuns(m_lane);
            for (std::thread &thread : threads) {
                thread.join();
            }
            // `stopped` is local to this lambda while m_lane lives on, so the pointer must be
            // cleared before the flag goes out of scope.
            m_lane.stop = nullptr;
            for (const Lane &lane : lanes) {
                // Read only after the joins, when no lane writes any more. The merge keeps a
                // refusal once seen, which copySnapshotUsingSystemFirst() relies on for its flag.
                m_lane.data.cloneRefused = m_lane.data.cloneRefused || lane.data.cloneRefused;
            }
        }
        if (failure) {
            return *failure;
        }

        // Maps the device and inode of a source file to the path of its first copy below the
        // destination root. The inode number alone would not do, because it is unique only within
        // one device.
        std::map<std::pair<dev_t, ino_t>, QByteArray> linkedCopies;
        Folders folders;
        for (const size_t i : linkedLeaves) {
            const PLMTransferSnapshotEntry &entry = entries[i];
            if (auto stop = cancelled()) {
                return *stop;
            }
            const size_t parent = size_t(entry.parent);
            if (auto opened = openFolders(m_lane, folders, entry.parent); !opened) {
                return opened;
            }
            const std::pair<dev_t, ino_t> identity{entry.info.st_dev, entry.info.st_ino};
            if (const auto first = linkedCopies.find(identity); first != linkedCopies.end()) {
                PLMResult<bool> linked
                    = linkLeaf(folders.source.get(), entry, snapshot.nativePath(entry), targetRoot.get(), first->second,
                               folders.target.get(), shownTarget(parent, entry.name), overwrite, isNew[parent]);
                if (!linked) {
                    return linked.error();
                }
                // False means that links do not work here, and the flow goes on to copy the file
                // in full. An error has already returned above.
                if (*linked) {
                    continue;
                }
            }
            if (auto copied
                = copyLeaf(m_lane, folders.source.get(), entry, snapshot.nativePath(entry), folders.target.get(),
                           entry.name, shownTarget(parent, entry.name), overwrite, isNew[parent]);
                !copied) {
                return copied;
            }
            // Recorded only after copyLeaf() has put the file at its final name, since linkat()
            // will look it up there. emplace() leaves an existing record alone, so after a
            // fallback copy the later names still refer to the first one.
            linkedCopies.emplace(identity, join(made[parent], entry.name));
        }
        return {};
    }();

    // Metadata of the folders made here, deepest first, so that writing
    // inside a folder does not change the times just given to it. Merged
    // folders keep their own.
    for (size_t i = count; i-- > 0;) {
        if (!entries[i].isFolder() || !isNew[i]) {
            continue;
        }
        const PLMFileDescriptor from = openBelow(sourceRoot.get(), entries[i].relativePath);
        const PLMFileDescriptor to = openBelow(targetRoot.get(), made[i]);
        struct stat info;
        if (from.isValid() && to.isValid() && ::fstat(from.get(), &info) == 0) {
            (void)PLMCopyMetadata(from.get(), info, to.get());
        }
    }

    if (!filled) {
        // Nothing has been swapped in yet at this point, so the old items still stand at their
        // names and just the hidden folders go. What was copied into folders under their final
        // names stays.
        for (const SwapIn &swap : swaps) {
            // The hidden root lies beside the destination, in its parent folder, and so cannot be
            // reached through targetRoot like the others.
            const PLMFileDescriptor holder = swap.index == 0
                ? PLMFileDescriptor(::dup(targetParent.get()))
                : openBelow(targetRoot.get(), made[size_t(entries[swap.index].parent)]);
            if (holder.isValid()) {
                (void)PLMRemoveTreeAt(holder.get(), swap.hidden);
            }
        }
        return filled;
    }

    // Folders that replace a non-folder go in last, by an atomic swap; the
    // old item is removed only then.
    for (auto swap = swaps.rbegin(); swap != swaps.rend(); ++swap) {
        const PLMTransferSnapshotEntry &entry = entries[swap->index];
        const PLMFileDescriptor holder = swap->index == 0 ? PLMFileDescriptor(::dup(targetParent.get()))
                                                          : openBelow(targetRoot.get(), made[size_t(entry.parent)]);
        const QByteArray name = swap->index == 0 ? target.name : entry.name;
        if (!holder.isValid()) {
            return PLMErrorValue::fromFileErrno(errno, shown(destination), PLMFileAccess::Write);
        }
        if (auto committed
            = commit(holder.get(), swap->hidden, name,
                     swap->index == 0 ? destination : shownTarget(size_t(entry.parent), name), overwrite);
            !committed) {
            return committed;
        }
    }
    return {};
}

// Copies one non-folder item in two steps: it is completed under a hidden name, with its metadata,
// and then commit() renames it, so an unfinished item does not appear at the final name. A regular
// file may be linked to its name directly, in which case the second step falls away.
PLMResult<void> PLMLocalTransferWork::copyLeaf(Lane &lane, int sourceDirFd, const PLMTransferSnapshotEntry &entry,
                                               const QByteArray &sourcePath, int destinationDirFd,
                                               const QByteArray &name, const QByteArray &destinationPath,
                                               PLMTransferOverwrite overwrite, bool parentIsNew)
{
    if (auto stop = cancelled()) {
        return *stop;
    }
    // Fail before writing anything when the item is there and may not be
    // replaced; the commit checks again without a race.
    struct stat existing;
    if (!parentIsNew && overwrite == PLMTransferOverwrite::Off
        && ::fstatat(destinationDirFd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return itemExistsError();
    }
    QByteArray hidden;
    if (entry.kind == PLMTransferSnapshotEntryKindFile) {
        if (auto copied
            = copyRegularFile(lane, sourceDirFd, entry, sourcePath, destinationDirFd, name, destinationPath, hidden);
            !copied) {
            return copied;
        }
        if (hidden.isEmpty()) {
            return {}; // linked to its name already
        }
    } else {
        struct stat now;
        const QByteArray sourceName = split(sourcePath).name;
        if (::fstatat(sourceDirFd, sourceName.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
            return posixError(errno, "Open", sourcePath);
        }
        // The item is looked up again because time has passed since the snapshot. The type bits
        // are compared as well, since what is created next depends on the kind found now.
        if (!PLMTransferSnapshotSameIdentity(entry.info, now)
            || (now.st_mode & S_IFMT) != (entry.info.st_mode & S_IFMT)) {
            return sourceChangedError(sourcePath);
        }
        PLMResult<void> made = PLMErrorValue::fromErrno(EEXIST);
        for (int attempt = 0; attempt < 100 && !made && isPosix(made.error(), EEXIST); ++attempt) {
            hidden = PLMHiddenSiblingName(name);
            made = PLMCopySpecialItemAt(sourceDirFd, sourceName, now, destinationDirFd, hidden);
        }
        if (!made) {
            return withPath(made.error(), sourcePath);
        }
        (void)PLMTemporaryJournal::record(destinationDirFd, hidden);
        (void)PLMCopyMetadataAt(now, destinationDirFd, hidden);
        // After the mode, so that an access ACL is not trimmed by chmod's mask.
        (void)PLMCopyExtendedAttributesAt(sourceDirFd, sourceName, destinationDirFd, hidden);
        // Last point at which a cancel can still leave the destination untouched. The hidden item
        // is never a folder here, so a plain unlinkat() is enough.
        if (auto stop = cancelled()) {
            ::unlinkat(destinationDirFd, hidden.constData(), 0);
            return *stop;
        }
    }
    if (auto committed = commit(destinationDirFd, hidden, name, destinationPath, overwrite); !committed) {
        return committed;
    }
    // Regular files have reported their bytes chunk by chunk while being copied; adding the size
    // here as well would count them twice.
    if (entry.kind != PLMTransferSnapshotEntryKindFile) {
        m_engine.addCompletedBytes(entry.size, m_task, false);
    }
    return {};
}

// Gives a further name of an already copied file a hard link to that copy. True means linked and
// in place, false that the caller should copy instead, and an error ends the transfer.
PLMResult<bool> PLMLocalTransferWork::linkLeaf(int sourceDirFd, const PLMTransferSnapshotEntry &entry,
                                               const QByteArray &sourcePath, int targetRootFd,
                                               const QByteArray &firstCopy, int destinationDirFd,
                                               const QByteArray &destinationPath, PLMTransferOverwrite overwrite,
                                               bool parentIsNew)
{
    if (auto stop = cancelled()) {
        return *stop;
    }
    struct stat now;
    // No data is read from the source here, yet its identity is still checked: if the name now
    // belongs to another file, a link to the first copy would carry the wrong contents.
    if (::fstatat(sourceDirFd, entry.name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0
        || !PLMTransferSnapshotSameIdentity(entry.info, now)) {
        return sourceChangedError(sourcePath);
    }
    struct stat existing;
    if (!parentIsNew && overwrite == PLMTransferOverwrite::Off
        && ::fstatat(destinationDirFd, entry.name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return itemExistsError();
    }
    QByteArray hidden;
    int failure = EEXIST;
    for (int attempt = 0; attempt < 100 && failure == EEXIST; ++attempt) {
        hidden = PLMHiddenSiblingName(entry.name);
        // The link is made under a hidden name because linkat() does not replace an existing item.
        // commit() then applies the overwrite rule, as it does for copied leaves.
        failure
            = ::linkat(targetRootFd, firstCopy.constData(), destinationDirFd, hidden.constData(), 0) == 0 ? 0 : errno;
    }
    if (failure != 0) {
        if (isLinkRefusal(failure)) {
            return false; // no hard links here: the caller copies
        }
        return withPath(
            PLMErrorValue::fromErrno(failure, QStringLiteral("Copy failed: %1").arg(PLMSystemErrorText(failure))),
            destinationPath);
    }
    (void)PLMTemporaryJournal::record(destinationDirFd, hidden);
    if (auto committed = commit(destinationDirFd, hidden, entry.name, destinationPath, overwrite); !committed) {
        return committed.error();
    }
    // The name counts with its full size although no data was written for it, in the same way as a
    // copied leaf.
    m_engine.addCompletedBytes(entry.size, m_task, false);
    return true;
}

// Copies data and metadata of one file and reports through `hidden` how far it got: a name means
// that the caller still has to commit it, an empty one on success means that the file already
// stands at its final name. It first tries an unnamed file and falls back to a hidden one.
PLMResult<void> PLMLocalTransferWork::copyRegularFile(Lane &lane, int sourceDirFd,
                                                      const PLMTransferSnapshotEntry &entry,
                                                      const QByteArray &sourcePath, int destinationDirFd,
                                                      const QByteArray &name, const QByteArray &destinationPath,
                                                      QByteArray &hidden)
{
    const QByteArray sourceName = split(sourcePath).name;
    // O_NONBLOCK: should a FIFO have taken the file's place, opening it must
    // not wait for a writer; the identity check below then refuses it.
    const PLMFileDescriptor source(
        ::openat(sourceDirFd, sourceName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!source.isValid()) {
        // Saved before other calls can change errno. ENOENT means the name is gone, and ELOOP,
        // caused by O_NOFOLLOW, that a symbolic link has taken its place; both are reported as a
        // changed source.
        const int failure = errno;
        if (failure == ENOENT || failure == ELOOP) {
            return sourceChangedError(sourcePath);
        }
        PLMErrorValue error = posixError(failure, "Open", sourcePath);
        if (failure == EACCES || failure == EPERM) {
            // A retry may leave it out.
            error.setUserInfoValue(QLatin1String(PLMTransferUnreadablePathKey), sourcePath);
        }
        return error;
    }
    struct stat info;
    if (::fstat(source.get(), &info) != 0) {
        return posixError(errno, "Open", sourcePath);
    }
    // Checked on the open descriptor and not on the path, so the file that passed is the one whose
    // data is read, even if the name is given to another file meanwhile.
    if (!S_ISREG(info.st_mode) || !PLMTransferSnapshotSameIdentity(entry.info, info)) {
        return sourceChangedError(sourcePath);
    }
    // An unnamed file where the file system has them; not to a network
    // server, whose progress is read from the hidden file's size.
    PLMFileDescriptor destination;
    hidden.clear();
    if (!m_networkDestination && !lane.data.unnamedFileRefused) {
        PLMResult<PLMFileDescriptor> unnamed = PLMCreateUnnamedFile(destinationDirFd);
        if (unnamed) {
            destination = std::move(unnamed.value());
        } else if (PLMIsUnnamedFileRefusal(unnamed.error().code())) {
            // Remembered for the lane, so its next files go straight to a hidden name without a
            // failing attempt each.
            lane.data.unnamedFileRefused = true;
        } else {
            return withPath(unnamed.error(), destinationPath);
        }
    }
    // Decides the rest of the method: a named file must be unlinked on failure and is later
    // renamed, whereas an unnamed one disappears with its last descriptor and has to be linked to
    // a name.
    const bool named = !destination.isValid();
    if (named) {
        PLMResult<PLMFileDescriptor> created = PLMCreateHiddenSiblingFile(destinationDirFd, name, hidden);
        if (!created) {
            return withPath(created.error(), destinationPath);
        }
        destination = std::move(created.value());
        // Swept at the next start should this run be killed. (An unnamed
        // file leaves nothing behind.)
        (void)PLMTemporaryJournal::record(destinationDirFd, hidden);
    }
    // Common way out after a failure or cancel once the destination exists. The observed path is
    // cleared too, because it names a file that has just been deleted.
    const auto discard = [&] {
        destination.reset();
        if (named) {
            ::unlinkat(destinationDirFd, hidden.constData(), 0);
        }
        m_task.withFields([](PLMTransferTask::Fields &fields) {
            fields.progressObservedPath.clear();
            fields.progressFallbackBytes = 0;
            fields.progressUsesBufferedFallback = false;
        });
    };
    if (m_networkDestination) {
        // Progress follows what the server has stored, not what was sent.
        const QString observed = shown(split(destinationPath).parent + '/' + hidden);
        m_task.withFields([&observed](PLMTransferTask::Fields &fields) {
            fields.progressObservedPath = observed;
            // The bytes completed so far become the base, so that this file's observed size adds
            // to the earlier files and does not start from zero.
            fields.progressObservedBaseBytes = fields.face.completedBytes;
            fields.progressFallbackBytes = 0;
            fields.progressUsesBufferedFallback = false;
        });
        m_engine.updateObservedProgress(m_task, true);
    }
    // Counts just what this attempt added to the task's total, so that exactly this amount can be
    // taken back if the file has to be copied again.
    quint64 copiedBytes = 0;
    // Called during the copy; returning false asks for it to stop, which comes back below as
    // ECANCELED. A call with 0 bytes is only a question whether to go on and leaves the counters
    // alone.
    const PLMCopyProgress progress = [this, &lane, &copiedBytes](quint64 bytes) {
        // Another lane's failure stops this file too, within its chunk.
        if (m_task.isCancelled() || (lane.stop && lane.stop->load(std::memory_order_relaxed))) {
            return false;
        }
        if (bytes == 0) {
            return true;
        }
        if (m_networkDestination) {
            // For a network destination sent bytes are kept apart from completedBytes and handed
            // to updateObservedProgress(), so copiedBytes stays 0 on this path.
            m_task.withFields([bytes](PLMTransferTask::Fields &fields) { fields.progressFallbackBytes += bytes; });
            m_engine.updateObservedProgress(m_task, false);
        } else {
            m_engine.addCompletedBytes(bytes, m_task, false);
            copiedBytes += bytes;
        }
        return true;
    };
    PLMResult<void> copied = PLMCopyFileData(source.get(), info, destination.get(), lane.data, progress);
    if (!copied) {
        discard();
        if (isPosix(copied.error(), ECANCELED)) {
            return PLMTransferEngine::cancelledError();
        }
        return withPath(copied.error(), destinationPath);
    }
    // The first file made in a folder shows which owner and group new files get there. Later files
    // of the lane reuse the answer and save a call each, until another folder is opened.
    if (struct stat made; !lane.newFileOwner && ::fstat(destination.get(), &made) == 0) {
        lane.newFileOwner = PLMFileOwner{made.st_uid, made.st_gid};
    }
    (void)PLMCopyMetadata(source.get(), info, destination.get(), lane.newFileOwner);
    if (!named) {
        if (auto stop = cancelled()) {
            discard();
            return *stop;
        }
        const int failure = publishUnnamedFile(destination.get(), destinationDirFd, name, hidden);
        if (failure == 0) {
            // The file now has a name, so closing the descriptor no longer makes it vanish. From
            // here on a cancel has to unlink the hidden name explicitly.
            destination.reset();
            // Under a hidden name, the commit would replace what stands at
            // the name: a cancel that came meanwhile stops it.
            if (auto stop = cancelled(); stop && !hidden.isEmpty()) {
                ::unlinkat(destinationDirFd, hidden.constData(), 0);
                hidden.clear();
                return *stop;
            }
            return {};
        }
        discard();
        if (PLMIsUnnamedFileRefusal(failure)) {
            // No links from unnamed files here after all: once more under a
            // hidden name, with the progress of this attempt taken back.
            lane.data.unnamedFileRefused = true;
            // The subtraction is capped because the counter is unsigned: with 30 bytes to take
            // back and 10 completed, 10 are subtracted and the result is 0 and not a huge number.
            m_task.withFields([copiedBytes](PLMTransferTask::Fields &fields) {
                fields.face.completedBytes -= std::min(copiedBytes, fields.face.completedBytes);
            });
            // The flag set above sends this second attempt down the hidden-name path, which does
            // not return here, so the recursion ends after one step.
            return copyRegularFile(lane, sourceDirFd, entry, sourcePath, destinationDirFd, name, destinationPath,
                                   hidden);
        }
        return withPath(
            PLMErrorValue::fromErrno(failure, QStringLiteral("Copy failed: %1").arg(PLMSystemErrorText(failure))),
            destinationPath);
    }
    // The result of close() matters because some file systems, NFS among them, report a failed
    // write only then. release() gives up ownership first, so that discard() cannot close the same
    // number a second time.
    if (::close(destination.release()) != 0) {
        const int failure = errno;
        discard();
        return withPath(
            PLMErrorValue::fromErrno(failure, QStringLiteral("Copy failed: %1").arg(PLMSystemErrorText(failure))),
            destinationPath);
    }
    if (m_networkDestination) {
        // One last update while the hidden path can still be measured; the commit that follows
        // renames the file away from it.
        m_engine.updateObservedProgress(m_task, true);
        m_task.withFields([](PLMTransferTask::Fields &fields) {
            fields.progressObservedPath.clear();
            fields.progressObservedBaseBytes = 0;
            fields.progressFallbackBytes = 0;
            fields.progressUsesBufferedFallback = false;
        });
    }
    if (auto stop = cancelled()) {
        discard();
        return *stop;
    }
    return {};
}

// Tries the final name first, which spares the commit when nothing stands there. Returns 0 or an
// errno value. `hidden` must be empty on entry, because a non-empty value after success tells the
// caller that a commit is still due.
int PLMLocalTransferWork::publishUnnamedFile(int fd, int dirFd, const QByteArray &name, QByteArray &hidden)
{
    int failure = PLMLinkUnnamedFile(fd, dirFd, name);
    // Something stands at the name: commit() decides whether it may be
    // replaced, from a hidden name as for any other item.
    for (int attempt = 0; attempt < 100 && failure == EEXIST; ++attempt) {
        hidden = PLMHiddenSiblingName(name);
        failure = PLMLinkUnnamedFile(fd, dirFd, hidden);
    }
    // After a failure no link exists, so the last name tried is cleared and the caller does not
    // take it for a finished file.
    if (failure != 0) {
        hidden.clear();
    } else if (!hidden.isEmpty()) {
        (void)PLMTemporaryJournal::record(dirFd, hidden);
    }
    return failure;
}

// Moves a finished hidden item to its final name and gives up `hidden` in every case: it is
// renamed on success and its removal is attempted on failure, so callers do not clean up after it.
PLMResult<void> PLMLocalTransferWork::commit(int dirFd, const QByteArray &hidden, const QByteArray &name,
                                             const QByteArray &destinationPath, PLMTransferOverwrite overwrite)
{
    // Trying without replacement first makes the check and the rename a single step. An item that
    // appeared after the early check in copyLeaf() is therefore still noticed and not overwritten
    // by accident.
    PLMResult<void> renamed = PLMRenameAt(dirFd, hidden, dirFd, name, PLMRenameAtMode::NoReplace);
    if (renamed) {
        return {};
    }
    if (isPosix(renamed.error(), EEXIST)) {
        if (overwrite == PLMTransferOverwrite::Off) {
            (void)PLMRemoveTreeAt(dirFd, hidden);
            return itemExistsError();
        }
        struct stat existing, made;
        // A rename cannot put a folder over a non-folder or the other way round, so those pairs
        // take the longer path. If the old item has vanished meanwhile, this is false and the
        // plain replacement below is tried.
        const bool kindsDiffer = ::fstatat(dirFd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0
            && ::fstatat(dirFd, hidden.constData(), &made, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(existing.st_mode) != S_ISDIR(made.st_mode);
        if (kindsDiffer) {
            renamed = replaceAcrossKinds(dirFd, hidden, name, destinationPath);
            // replaceAcrossKinds() leaves the new item under its hidden name when it fails; here
            // that is a mere copy and can go. moveByRename() treats the same case differently,
            // because there it is the source itself.
            if (!renamed) {
                (void)PLMRemoveTreeAt(dirFd, hidden);
            }
            return renamed;
        }
        renamed = PLMRenameAt(dirFd, hidden, dirFd, name, PLMRenameAtMode::Replace);
        if (renamed) {
            return {};
        }
    }
    (void)PLMRemoveTreeAt(dirFd, hidden);
    return withPath(renamed.error(), destinationPath);
}

// Tries a rename when both ends are on one device, and otherwise copies the item and then removes
// the source. The source is removed last, after the whole copy has succeeded, so a failure or
// cancel before that leaves it in place.
PLMResult<void> PLMLocalTransferWork::moveSnapshot(const PLMTransferSnapshot &snapshot, const QUrl &destination,
                                                   PLMTransferOverwrite overwrite)
{
    if (auto stop = cancelled()) {
        return *stop;
    }
    const QByteArray target = PLMPreflightPath(destination);
    struct stat source, folder, existing;
    // lstat() is used so that a symbolic link at the destination that points to the source counts
    // as an item of its own. Another hard link of the source does share its identity and is caught
    // here.
    if (::lstat(target.constData(), &existing) == 0
        && PLMTransferSnapshotSameIdentity(snapshot.entries().front().info, existing)) {
        return sameItemError(snapshot.rootPath(), target); // a rename would succeed and do nothing
    }
    const bool sameVolume = ::lstat(snapshot.rootPath().constData(), &source) == 0
        && ::stat(split(target).parent.constData(), &folder) == 0 && source.st_dev == folder.st_dev;
    // A rename takes whatever stands at the path now, so the source is first compared with what
    // the snapshot captured.
    if (sameVolume && snapshot.capturedSourceIsUnchanged()) {
        setFlag(&PLMTransferTaskSnapshot::systemFileOperationAttempted);
        PLMResult<void> moved = moveByRename(snapshot, target, overwrite);
        if (moved) {
            std::lock_guard lock(m_task.m_mutex);
            PLMTransferTask::Fields &fields = m_task.m_fields;
            fields.face.usedSystemFileOperation = true;
            // A rename reports no bytes on the way, so the counters are set to their final values
            // by hand. They are published while the task's mutex is still held.
            fields.face.completedBytes = fields.face.totalBytes;
            fields.face.progress = 1.0;
            m_engine.publishTaskUpdate(m_task);
            return {};
        }
        // Not renamed (another volume behind a bind mount, an existing
        // destination): the copy below reports what stands in the way.
    }
    // Copying makes sense only when the source can go afterwards.
    QByteArray refusingIn;
    if (const int refusal = snapshot.removalRefusal(&refusingIn)) {
        return removalRefusedError(refusal, QStringLiteral("“%1” can’t be moved because %2."), snapshot.rootPath(),
                                   refusingIn);
    }
    m_task.withFields([](PLMTransferTask::Fields &fields) { fields.usedPelmarTransferFallback = true; });
    if (auto copied = copySnapshot(snapshot, target, overwrite); !copied) {
        return copied;
    }
    if (auto stop = cancelled()) {
        return *stop; // the complete copy stays; the source is intact
    }
    return snapshot.removeCapturedSource();
}

// Renames where a rename can do the whole job and otherwise returns the error, on which
// moveSnapshot() turns to copying. For that the source has to be back at its old name whenever
// this fails, as far as the rename back succeeds.
PLMResult<void> PLMLocalTransferWork::moveByRename(const PLMTransferSnapshot &snapshot, const QByteArray &destination,
                                                   PLMTransferOverwrite overwrite)
{
    const PathParts from = split(snapshot.rootPath());
    const PathParts to = split(destination);
    const PLMFileDescriptor fromFd = openFolder(from.parent);
    const PLMFileDescriptor toFd = openFolder(to.parent);
    if (!fromFd.isValid() || !toFd.isValid()) {
        return PLMErrorValue::fromErrno(errno);
    }
    PLMResult<void> moved = PLMRenameAt(fromFd.get(), from.name, toFd.get(), to.name, PLMRenameAtMode::NoReplace);
    // Only an occupied name with overwriting allowed needs more work. With overwriting off, EEXIST
    // goes back as it is.
    if (moved || !isPosix(moved.error(), EEXIST) || overwrite == PLMTransferOverwrite::Off) {
        return moved;
    }
    struct stat existing;
    if (::fstatat(toFd.get(), to.name.constData(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        return moved;
    }
    const bool sourceIsFolder = snapshot.entries().front().isFolder();
    if (sourceIsFolder && S_ISDIR(existing.st_mode)) {
        return moved; // folders merge by copying
    }
    if (!sourceIsFolder && !S_ISDIR(existing.st_mode)) {
        // Two non-folders: the rename takes the old item's place in one step, so the name is not
        // missing in between.
        return PLMRenameAt(fromFd.get(), from.name, toFd.get(), to.name, PLMRenameAtMode::Replace);
    }
    // A folder and a non-folder: bring the source beside the target under a
    // hidden name and put it in the old item's place.
    QByteArray refusedIn;
    // replaceAcrossKinds() asks the same question again, but by then the source has left its
    // place. Asking here first means that a refusal moves nothing.
    if (const int refusal = PLMTreeRemovalRefusal(toFd.get(), to.name, &refusedIn)) {
        return replacementRefused(refusal, destination, refusedIn);
    }
    QByteArray hidden;
    // The hidden name is not recorded in the temporary journal, unlike those of copies: it holds
    // the source itself, the only one there is, and a sweep at the next start would delete it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        hidden = PLMHiddenSiblingName(to.name);
        moved = PLMRenameAt(fromFd.get(), from.name, toFd.get(), hidden, PLMRenameAtMode::NoReplace);
        if (moved || !isPosix(moved.error(), EEXIST)) {
            break;
        }
    }
    if (!moved) {
        return moved;
    }
    // On failure the source is still under its hidden name and is moved back below. NoReplace
    // keeps that from overwriting an item that has since been created at the old path.
    moved = replaceAcrossKinds(toFd.get(), hidden, to.name, destination);
    if (!moved) {
        (void)PLMRenameAt(toFd.get(), hidden, fromFd.get(), from.name, PLMRenameAtMode::NoReplace);
    }
    return moved;
}

// Uses the trash if it is preferred and the item is local; otherwise the item is removed for good,
// on a network volume by removeNetworkItem() with its retries. Either way the task ends with its
// progress set to complete.
PLMResult<void> PLMLocalTransferWork::deleteURL(const QUrl &sourceURL)
{
    if (auto stop = cancelled()) {
        return *stop;
    }
    const QByteArray path = PLMPreflightPath(sourceURL);
    const bool network = m_engine.isOnNetworkVolume(shown(path));
    if (!m_engine.moveToTrashPreferred() || network) {
        const PathParts parts = split(path);
        const PLMFileDescriptor parent = openFolder(parts.parent);
        if (!parent.isValid()) {
            return PLMErrorValue::fromFileErrno(errno, shown(path), PLMFileAccess::Write);
        }
        PLMResult<void> removed = network
            ? removeNetworkItem(parent.get(), parts.name, path)
            : PLMRemoveTreeAt(
                parent.get(), parts.name, [this] { return !m_task.isCancelled(); },
                [this](quint64 bytes) { m_engine.addCompletedBytes(bytes, m_task, false); });
        if (!removed) {
            if (isPosix(removed.error(), ECANCELED)) {
                return PLMTransferEngine::cancelledError();
            }
            // Only plain POSIX errors get the path added. Errors of another domain are passed on
            // unchanged, with their own message and user info.
            return removed.error().domain() == QLatin1String(PLMPOSIXErrorDomain) ? withPath(removed.error(), path)
                                                                                  : removed.error();
        }
    } else {
        PLMResult<QUrl> trashed = m_engine.trashItem(sourceURL);
        if (!trashed) {
            return trashed.error();
        }
        m_task.withFields([&trashed](PLMTransferTask::Fields &fields) { fields.face.trashedURL = *trashed; });
    }
    m_task.withFields([](PLMTransferTask::Fields &fields) {
        fields.face.completedBytes
            = fields.face.totalBytes > 0 ? fields.face.totalBytes : fields.face.completedBytes + 1;
    });
    m_engine.updateProgress(m_task, true);
    return {};
}

// Removes depth first: a folder's children go before the folder, because only an empty folder can
// be unlinked. The cancel check runs at each item, and the first failure ends the walk with the
// items already removed staying gone.
PLMResult<void> PLMLocalTransferWork::removeNetworkItem(int dirFd, const QByteArray &name, const QByteArray &path)
{
    if (auto stop = cancelled()) {
        return *stop;
    }
    struct stat info;
    if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // An item that is already gone is what was wanted, so it counts as success and the walk
        // goes on.
        return errno == ENOENT ? PLMResult<void>() : PLMResult<void>(posixError(errno, "Removal", path));
    }
    if (!S_ISDIR(info.st_mode)) {
        if (auto removed = removeSingleWithRetries(dirFd, name, path, false); !removed) {
            return removed;
        }
        if (info.st_size > 0) {
            m_engine.addCompletedBytes(quint64(info.st_size), m_task, false);
        }
        return {};
    }
    const int folderFd = ::openat(dirFd, name.constData(), kDirectoryFlags);
    DIR *folder = folderFd >= 0 ? ::fdopendir(folderFd) : nullptr;
    if (!folder) {
        // Saved before close() can change it. If the open succeeded but fdopendir() did not, the
        // descriptor still belongs to this function; after success closedir() closes it along with
        // the stream.
        const int failure = errno;
        if (folderFd >= 0) {
            ::close(folderFd);
        }
        return withPath(PLMErrorValue::fromFileErrno(failure, shown(path), PLMFileAccess::Read), path);
    }
    // The names are read in full before the first removal, because changing a folder while reading
    // it can make entries be skipped. The stream stays open during the loop, since the children
    // are removed relative to its descriptor.
    const std::vector<QByteArray> children = PLMFolderEntryNames(folder);
    for (const QByteArray &child : children) {
        if (auto removed = removeNetworkItem(::dirfd(folder), child, path + '/' + child); !removed) {
            ::closedir(folder);
            return removed;
        }
    }
    ::closedir(folder);
    // Comes after closedir(), so this function no longer holds the folder open when it is
    // unlinked. Its own size is not added to the progress, unlike that of files.
    return removeSingleWithRetries(dirFd, name, path, true);
}

PLMResult<void> PLMLocalTransferWork::removeSingleWithRetries(int dirFd, const QByteArray &name, const QByteArray &path,
                                                              bool folder)
{
    int failure = 0;
    for (int attempt = 0; attempt < kRemovalAttempts; ++attempt) {
        // ENOENT also counts as success, for instance when an earlier attempt did remove the item
        // although the server reported an error. AT_REMOVEDIR is needed for folders, as unlinkat()
        // refuses them without it.
        if (::unlinkat(dirFd, name.constData(), folder ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT) {
            return {};
        }
        // Kept before the sleep, which may change errno; the error returned at the end is that of
        // the last attempt.
        failure = errno;
        std::this_thread::sleep_for(kRemovalRetryDelay); // network file systems settle
    }
    return withPath(PLMErrorValue::fromFileErrno(failure, shown(path), PLMFileAccess::Write), path);
}
