// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMTrashProvider.h"

#include "core/PLMErrors.h"
#include "core/PLMMountDetection.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTrash.h"
#include "providers/PLMListingOrder.h"
#include "providers/PLMMountSeams.h"
#include "providers/PLMSandboxAccessManager.h"
#include "providers/private/PLMFolderReading.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

// Presents several on-disk trash folders as one listing and moves items from them back to where
// their records say they came from. Locating a trash works from the spelling of a path first and
// turns to a scan of the mounts, cached for all instances under one mutex, when that gives no
// answer. Listing and restoring run on the provider's serial queue and hand their results back
// through PLMDispatch::async. A restore goes through fixed stages: plan all targets, move, undo on
// failure, then drop the records.
constexpr auto kTrashFolderCacheLifetime = std::chrono::seconds(2);

// Guards the hook below, which is set on the caller's thread and read on a provider's queue.
std::mutex g_beforeRestoreMovesLock;
std::function<void()> g_beforeRestoreMoves;

QString uidText()
{
    return QString::number(::getuid());
}

QString homeTrashFilesPath()
{
    return QDir::cleanPath(PLMHomeTrashFilesPath());
}

bool isFolder(const QByteArray &path)
{
    struct stat info;
    // stat follows links, so a link to a folder counts as a folder. A failure of any kind reads as
    // "not a folder".
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFolder(const QString &path)
{
    return isFolder(QFile::encodeName(path));
}

bool existsNoFollow(const QByteArray &path)
{
    struct stat info;
    // lstat looks at the name itself, so a dangling link still counts as taken. With stat its
    // place would look free and the later no-replace move would fail.
    return ::lstat(path.constData(), &info) == 0;
}

// Mounts of these types hold no user files; every other local mount may hold
// a trash, whether the volume list offers it or not (tmpfs, /boot, bind
// mounts).
bool mayHoldTrash(const PLMMountSnapshotEntry &mount)
{
    // These types are let through even where PLMFileSystemTypeIsPseudo() counts them as pseudo.
    // The mount must be local in either case.
    static const QStringList userFileSystems
        = {QStringLiteral("tmpfs"), QStringLiteral("ramfs"), QStringLiteral("overlay")};
    return mount.isLocal && (!PLMFileSystemTypeIsPseudo(mount.type) || userFileSystems.contains(mount.type));
}

// The mutex covers the other three fields. While valid is false, madeAt has no meaning and the
// folders are built on first use.
struct TrashFolderCache {
    std::mutex mutex;
    std::chrono::steady_clock::time_point madeAt;
    bool valid = false;
    QList<QUrl> folders;
};

TrashFolderCache &folderCache()
{
    static TrashFolderCache cache;
    return cache;
}

QList<QUrl> buildTrashFolders()
{
    QList<QUrl> folders;
    QStringList seen;
    auto add = [&](const QString &path) {
        const QString clean = QDir::cleanPath(path);
        // The same trash can be reached through more than one mount entry, so the cleaned path
        // decides whether it is new. Folders that do not exist are left out.
        if (!seen.contains(clean) && isFolder(clean)) {
            seen.append(clean);
            folders.append(PLMFileURL(clean, PLMFileURLKind::Folder));
        }
    };
    const QString home = homeTrashFilesPath();
    // Home goes into seen by hand because it skips the folder test in add(). Without this, a mount
    // that yields the same path would list it twice.
    seen.append(home);
    folders.append(PLMFileURL(home, PLMFileURLKind::Folder)); // first even while it does not exist yet
    const PLMMountSeams seams = PLMCurrentMountSeams();
    QList<PLMMountSnapshotEntry> mounts = PLMMountSnapshot();
    std::reverse(mounts.begin(), mounts.end()); // "/" first
    for (const PLMMountSnapshotEntry &mount : mounts) {
        if (!mayHoldTrash(mount) || seams.isOnNetworkMount(mount.path)) {
            continue;
        }
        for (const QString &files : PLMVolumeTrashFilesFolders(mount.path)) {
            add(files);
        }
    }
    return folders;
}

// Works from the path the item had in the trash, so it can run after the item has moved away. An
// empty record path means there is nothing to remove, and a failed unlink is ignored.
void removeRecord(const QByteArray &trashedPath)
{
    const QByteArray infoPath = PLMTrashInfoPathForTrashedPath(trashedPath);
    if (!infoPath.isEmpty()) {
        ::unlink(infoPath.constData());
    }
}

// One move from the trash to its chosen place. Paths are kept as raw bytes so that a name that
// does not decode as text still reaches the system calls unchanged.
struct PlannedRestore {
    QByteArray from;
    QByteArray to;
};

} // namespace

// The exists callback is asked about full candidate paths, which lets the caller count places that
// are merely reserved. For a taken "/a/report.txt" the order is "/a/report restored.txt",
// "/a/report restored 2.txt" and so on.
QByteArray PLMTrashRestoreTargetPath(const QByteArray &originalPath,
                                     const std::function<bool(const QByteArray &)> &exists)
{
    if (!exists(originalPath)) {
        return originalPath;
    }
    const QUrl original = PLMFileURLFromBytes(originalPath);
    const QByteArray folder = PLMLocalParentPathBytes(original);
    const QByteArray name = PLMLocalFileNameBytes(original);
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = name.lastIndexOf('.');
    // The dot must be neither first nor last. ".bashrc" becomes ".bashrc restored", "notes."
    // becomes "notes. restored", and "a.tar.gz" splits at the last dot into "a.tar restored.gz".
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QByteArray stem = hasExtension ? name.left(dot) : name;
    const QByteArray extension = hasExtension ? name.mid(dot + 1) : QByteArray();
    // The root folder already ends in a slash, so adding another would give "//name".
    const QByteArray prefix = folder == "/" ? folder : folder + '/';
    auto candidate = [&](const QByteArray &base) -> QByteArray {
        if (hasExtension) {
            return prefix + base + '.' + extension;
        }
        return prefix + base;
    };
    QByteArray path = candidate(QByteArray(stem + " restored"));
    if (!exists(path)) {
        return path;
    }
    for (int n = 2; n <= 9999; ++n) {
        path = candidate(QByteArray(stem + " restored " + QByteArray::number(n)));
        if (!exists(path)) {
            return path;
        }
    }
    // Reached after the plain name and the numbers 2 to 9999 are all taken. The random part stands
    // in for a further search.
    return prefix + stem + " restored " + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

// The queue is serial, so listings and restores of one provider run one after another in the order
// they were asked for.
PLMTrashProvider::PLMTrashProvider()
    : m_queue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.trash-provider")))
{
}

QUrl PLMTrashProvider::trashURL()
{
    return QUrl(QStringLiteral("plmtrash://root/"));
}

bool PLMTrashProvider::isTrashURL(const QUrl &url)
{
    return url.scheme() == QLatin1String(PLMTrashProviderScheme);
}

QUrl PLMTrashProvider::homeTrashURL()
{
    return PLMFileURL(homeTrashFilesPath(), PLMFileURLKind::Folder);
}

// Tests the home trash first, then searches the path's components from the left for a volume trash
// of this user. The disk is not read for the path, so a result does not prove that the folder
// exists.
QUrl PLMTrashProvider::trashRootSuggestedByPath(const QUrl &url)
{
    if (isTrashURL(url)) {
        return trashURL();
    }
    const QString path = PLMCleanLocalPath(url);
    if (path.isEmpty()) {
        return {};
    }
    const QString home = homeTrashFilesPath();
    if (PLMTrashPathIsInsidePath(path, home)) {
        return PLMFileURL(home, PLMFileURLKind::Folder);
    }
    // With uid 1000, "/mnt/.Trash-1000/files/a" splits into "", "mnt", ".Trash-1000", "files",
    // "a". The match at index 2 gives filesIndex 3, and joining the first four parts yields
    // "/mnt/.Trash-1000/files". The empty first part is what restores the leading slash.
    const QStringList parts = path.split(QLatin1Char('/'));
    const QString uid = uidText();
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        qsizetype filesIndex = -1;
        // This form needs two more components after ".Trash", while the loop condition guarantees
        // just one. The extra bound keeps parts[filesIndex] in range.
        if (parts[i] == QLatin1String(".Trash") && i + 2 < parts.size() && parts[i + 1] == uid) {
            filesIndex = i + 2;
        } else if (parts[i] == QLatin1String(".Trash-") + uid) {
            filesIndex = i + 1;
        }
        if (filesIndex >= 0 && parts[filesIndex] == QLatin1String("files")) {
            return PLMFileURL(parts.mid(0, filesIndex + 1).join(QLatin1Char('/')), PLMFileURLKind::Folder);
        }
    }
    return {};
}

bool PLMTrashProvider::URLLooksInsideTrash(const QUrl &url)
{
    return !trashRootSuggestedByPath(url).isEmpty();
}

bool PLMTrashProvider::isTrashRootURL(const QUrl &url)
{
    if (isTrashURL(url)) {
        return true;
    }
    const QUrl root = trashRootSuggestedByPath(url);
    // Compares cleaned local paths instead of URLs, since the suggested root is built as a folder
    // URL and the given one may be spelled differently.
    return !root.isEmpty() && PLMCleanLocalPath(root) == PLMCleanLocalPath(url);
}

// The lock is held during a rebuild, so callers that arrive meanwhile wait and then share its
// result instead of scanning the mounts again.
QList<QUrl> PLMTrashProvider::trashDirectoryURLs()
{
    TrashFolderCache &cache = folderCache();
    std::lock_guard lock(cache.mutex);
    // The time is taken before the scan, so a slow scan counts towards the age of its own result.
    const auto now = std::chrono::steady_clock::now();
    if (!cache.valid || now - cache.madeAt >= kTrashFolderCacheLifetime) {
        cache.folders = buildTrashFolders();
        cache.madeAt = now;
        cache.valid = true;
    }
    return cache.folders;
}

// Tries the path pattern first because it costs no disk access. The scanned folders are the
// fallback for a trash whose path does not fit the pattern.
QUrl PLMTrashProvider::trashRootContainingURL(const QUrl &url)
{
    const QUrl suggested = trashRootSuggestedByPath(url);
    if (!suggested.isEmpty()) {
        return suggested;
    }
    const QString path = PLMCleanLocalPath(url);
    if (path.isEmpty()) {
        return {};
    }
    for (const QUrl &folder : trashDirectoryURLs()) {
        if (PLMTrashPathIsInsidePath(path, PLMCleanLocalPath(folder))) {
            return folder;
        }
    }
    return {};
}

QUrl PLMTrashProvider::originalURLForTrashedURL(const QUrl &url)
{
    const QByteArray path = PLMCleanLocalPathBytes(url);
    struct stat info;
    // The item itself must still exist, so a record left behind without its item gives an empty
    // URL. Its own type, links not followed, then decides between a folder URL and a file URL.
    if (path.isEmpty() || ::lstat(path.constData(), &info) != 0) {
        return {};
    }
    const std::optional<PLMTrashInfo> record = PLMReadTrashInfo(path);
    if (!record) {
        return {};
    }
    return PLMFileURL(record->originalPathBytes, PLMFileURLKindFor(S_ISDIR(info.st_mode)));
}

bool PLMTrashProvider::canRestoreURL(const QUrl &url)
{
    const QUrl original = originalURLForTrashedURL(url);
    // Only the original folder has to exist. A taken original name does not matter, because
    // restoreURLs() then picks another.
    return !original.isEmpty() && isFolder(PLMLocalParentPathBytes(original));
}

void PLMTrashProvider::forgetTrashedURLs(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        removeRecord(PLMCleanLocalPathBytes(url));
    }
}

void PLMTrashProvider::listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion)
{
    if (!isTrashURL(url)) {
        // This completion runs at once on the caller's thread, unlike the normal path, which goes
        // through PLMDispatch::async.
        completion({}, PLMError(PLMFileReadUnsupportedSchemeError, QStringLiteral("Trash can only list its root.")));
        return;
    }
    m_queue->async([hidden, completion = std::move(completion)] {
        PLMItemList items;
        PLMOptionalError lastError;
        bool anyRead = false;
        for (const QUrl &folder : trashDirectoryURLs()) {
            const QByteArray path = PLMCleanLocalPathBytes(folder);
            // The token lives until the end of this pass of the loop, which keeps access open
            // while the folder is read.
            PLMSandboxAccessTokenRef access = PLMSandboxAccessManager::sharedManager().startAccessingURL(folder);
            PLMResult<PLMItemList> read = PLMReadFolderItems(path, path, {hidden, PLMLinkResolution::Keep});
            if (read) {
                items.append(read.value());
                // One readable folder is enough for success. If two of three folders can be read,
                // their items are shown and the third's error is dropped.
                anyRead = true;
            } else if (!read.error().is(PLMCocoaErrorDomain, PLMFileReadNoSuchFileError)
                       && !read.error().is(PLMCocoaErrorDomain, PLMFileNoSuchFileError)) {
                // A missing folder is not an error, so a home trash that was never created gives
                // an empty list. If several folders fail otherwise, the last error is the one
                // kept.
                lastError = read.error();
            }
        }
        // Sorting happens after the merge, so items of different trash folders are mixed into one
        // order.
        PLMSortFoldersFirst(items);
        PLMDispatch::async([items = std::move(items), error = anyRead ? PLMOptionalError() : lastError, completion] {
            completion(items, error);
        });
    });
}

void PLMTrashProvider::createDirectoryNamed(const QString &, const QUrl &, PLMErrorCompletion completion)
{
    completion(PLMError(PLMFeatureUnsupportedError, QStringLiteral("New folders cannot be created in Trash.")));
}

void PLMTrashProvider::deleteURLs(const QList<QUrl> &, PLMErrorCompletion completion)
{
    completion(PLMError(PLMFeatureUnsupportedError, QStringLiteral("Use Delete Forever to remove Trash items.")));
}

void PLMTrashProvider::renameURL(const QUrl &, const QString &, PLMErrorCompletion completion)
{
    completion(PLMError(PLMFeatureUnsupportedError, QStringLiteral("Trash items cannot be renamed.")));
}

void PLMTrashProvider::setBeforeRestoreMovesForTesting(std::function<void()> hook)
{
    const std::lock_guard guard(g_beforeRestoreMovesLock);
    g_beforeRestoreMoves = std::move(hook);
}

void PLMTrashProvider::restoreURLs(const QList<QUrl> &urls, RestoreCompletion completion)
{
    m_queue->async([urls, completion = std::move(completion)] {
        PLMOptionalError error;
        std::vector<PlannedRestore> plan;
        // Tokens for the trashed item and for its destination folder. They must outlive the moves
        // and the undoing of them, so they are collected here and not held per item.
        std::vector<PLMSandboxAccessTokenRef> accesses;
        for (const QUrl &url : urls) {
            const QUrl original = originalURLForTrashedURL(url);
            if (original.isEmpty()) {
                error = PLMError(PLMFileNoSuchFileError,
                                 QStringLiteral("The original location is unavailable. Pelmar can restore items "
                                                "it moved to Trash."));
                // Leaving the loop at the first unusable item costs nothing, since no item has
                // moved yet.
                break;
            }
            const QByteArray originalPath = PLMCleanLocalPathBytes(original);
            const QByteArray parent = PLMLocalParentPathBytes(original);
            if (!isFolder(parent)) {
                error = PLMError(PLMFileNoSuchFileError,
                                 QStringLiteral("The original folder for “%1” no longer exists.")
                                     .arg(QFile::decodeName(PLMLocalFileNameBytes(url))));
                break;
            }
            // Items of one request that came from one place each get a
            // place of their own.
            const auto taken = [&plan](const QByteArray &path) {
                // Two items that both came from "/a/x.txt" show the need for the plan: the disk
                // still says the place is free for the second, but the first step holds it, so the
                // second gets "/a/x restored.txt".
                return existsNoFollow(path) || std::any_of(plan.begin(), plan.end(), [&](const PlannedRestore &step) {
                           return step.to == path;
                       });
            };
            plan.push_back({PLMCleanLocalPathBytes(url), PLMTrashRestoreTargetPath(originalPath, taken)});
            accesses.push_back(PLMSandboxAccessManager::sharedManager().startAccessingURL(url));
            accesses.push_back(PLMSandboxAccessManager::sharedManager().startAccessingURL(
                PLMFileURLFromBytes(parent, PLMLocalURLKind::Folder)));
        }
        std::vector<PlannedRestore> moved;
        if (!error) {
            // The hook is copied under the lock and called after the lock is released, so it may
            // itself set another hook without a deadlock.
            if (const std::function<void()> hook = [] {
                    const std::lock_guard guard(g_beforeRestoreMovesLock);
                    return g_beforeRestoreMoves;
                }()) {
                hook();
            }
            // No-replace: a place taken since it was chosen fails the
            // restore, and what moved already goes back.
            for (const PlannedRestore &step : plan) {
                PLMResult<void> renamed = PLMRenameNoReplace(step.from, step.to);
                if (!renamed) {
                    error = renamed.error();
                    break;
                }
                // Only completed moves are recorded, because these are the ones that have to be
                // undone.
                moved.push_back(step);
            }
        }
        if (error) {
            // Undone in reverse, so each step meets the folders as its own move left them. The
            // error reported stays that of the move that failed.
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                (void)PLMRenameNoReplace(it->to, it->from);
            }
            moved.clear();
        }
        while (!accesses.empty()) {
            accesses.pop_back();
        }
        QList<QUrl> restored;
        if (!error) {
            // Records go only after every move has succeeded. Removed any earlier, an item put
            // back into the trash would have lost its original location.
            forgetTrashedURLs(urls);
            for (const PlannedRestore &step : plan) {
                struct stat info;
                const bool folder = ::lstat(step.to.constData(), &info) == 0 && S_ISDIR(info.st_mode);
                restored.append(PLMFileURL(step.to, PLMFileURLKindFor(folder)));
            }
        }
        PLMDispatch::async([restored, error, completion] { completion(restored, error); });
    });
}

void PLMTrashProvider::getURL(const QUrl &url, const QUrl &localFolder, PLMGetCompletion completion)
{
    // A URL that is not a local file, such as the trash root, is left to the base class. For a
    // local file the target folder is ignored and nothing is copied.
    if (!url.isLocalFile()) {
        PLMProvider::getURL(url, localFolder, std::move(completion));
        return;
    }
    completion(url, std::nullopt);
}

void PLMTrashProvider::putFileURL(const QUrl &, const QUrl &, PLMPutExisting, PLMErrorCompletion completion)
{
    completion(PLMError(1842, QStringLiteral("Use Delete to move items to Trash.")));
}
