// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTemporaryRoot.h"

#include "platform/PLMSafeName.h"
#include "platform/PLMStandardLocations.h"
#include "platform/PLMTreeRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Which { Temporary, Staging, Recovery };

constexpr char kRootName[] = "PelmarFileManager";
// A UUID repeats only when something else picks our names; give up then.
constexpr int kMaxNameAttempts = 16;

// A checked folder beneath (or at) the root, held open so that later calls
// work relative to it and a path swapped afterwards cannot redirect them.
struct OpenFolder {
    QString path;
    PLMFileDescriptor fd;
};

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

PLMErrorValue writeError(int errorNumber, const QString &path)
{
    return PLMErrorValue::fromFileErrno(errorNumber, path, PLMFileAccess::Write);
}

PLMErrorValue unsafeError(const QString &path, const QString &message)
{
    PLMErrorValue error(QLatin1String(PLMCocoaErrorDomain), PLMFileWriteNoPermissionError, message.arg(path));
    error.setUserInfoValue(QLatin1String(PLMFilePathErrorKey), path);
    return error;
}

PLMErrorValue unsafeRootError(const QString &root)
{
    return unsafeError(root, QStringLiteral("The private temporary folder “%1” is not safe to use."));
}

PLMErrorValue notAFolderError(const QString &path)
{
    return unsafeError(path, QStringLiteral("“%1” in the private temporary folder is not a folder."));
}

PLMErrorValue invalidNameError(const QString &name)
{
    PLMErrorValue error(QLatin1String(PLMCocoaErrorDomain), PLMFileWriteInvalidFileNameError,
                        QStringLiteral("The name “%1” can’t be used in the private temporary folder.").arg(name));
    error.setUserInfoValue(QLatin1String(PLMFilePathErrorKey), name);
    return error;
}

bool isOwnFolder(const QString &path)
{
    struct stat info;
    return ::stat(nativePath(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// The root the environment names; `inTemporaryFolder` tells whether it lies
// in the shared temporary folder, where anyone may have taken the name first.
QString preferredRootPath(Which which, bool *inTemporaryFolder)
{
    if (which == Which::Staging) {
        // The user's own cache folder: disk-backed, and nobody else can take
        // the name first.
        *inTemporaryFolder = false;
        return PLMStagingDirectory();
    }
    if (which == Which::Recovery) {
        *inTemporaryFolder = false;
        return PLMRecoveryDirectory();
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')) && isOwnFolder(runtime)) {
        *inTemporaryFolder = false;
        return QDir::cleanPath(runtime + QLatin1Char('/') + QLatin1String(kRootName));
    }
    *inTemporaryFolder = true;
    QString temporary = QDir::tempPath();
    if (!temporary.startsWith(QLatin1Char('/'))) {
        temporary = QStringLiteral("/tmp");
    }
    return QDir::cleanPath(temporary + QLatin1Char('/') + QLatin1String(kRootName) + QLatin1Char('-')
                           + QString::number(::geteuid()));
}

// ---- State kept for the run (guarded by g_mutex), one per root

std::mutex g_mutex;
// The fresh folder used in place of a preferred root that someone else holds;
// kept while the environment names the same preferred root.
struct Replacement {
    QString preferredPath;
    QString path;
};
// A shared flock on the root, held for the run: a later start that removes
// stale items (which takes it exclusively) knows that this process still uses
// what lies there.
struct RootLock {
    QString path;
    PLMFileDescriptor fd;
};
struct RootState {
    std::optional<Replacement> replacement;
    RootLock rootLock;
};
RootState g_states[3];
RootState &stateOf(Which which)
{
    return g_states[int(which)];
}
constexpr auto kLockWait = std::chrono::milliseconds(2000);

// flock() polled, so that a process that never lets go cannot hold us for ever.
bool lockWithin(int fd, int operation, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// g_mutex held.
void holdSharedLock(RootLock &rootLock, int rootFd, const QString &root)
{
    if (rootLock.path == root && rootLock.fd.isValid()) {
        return;
    }
    PLMFileDescriptor fd(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (fd.isValid() && lockWithin(fd.get(), LOCK_SH, kLockWait)) {
        rootLock = RootLock{root, std::move(fd)};
    }
}

int openFolderNoFollow(int parent, const QByteArray &name)
{
    return ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A root of ours that we cannot read (its owner bits taken away) gets them
// back; anything else that cannot be opened is left alone.
bool restoreOwnAccess(const QByteArray &root)
{
    struct stat info;
    return ::lstat(root.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && ::fchmodat(AT_FDCWD, root.constData(), 0700, AT_SYMLINK_NOFOLLOW) == 0;
}

// Opens and checks `root`, made when missing.
PLMResult<OpenFolder> openCheckedRoot(const QString &root)
{
    const QByteArray native = nativePath(root);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return writeError(errno, root);
    }
    PLMFileDescriptor fd(openFolderNoFollow(AT_FDCWD, native));
    if (!fd.isValid() && errno == EACCES && restoreOwnAccess(native)) {
        fd.reset(openFolderNoFollow(AT_FDCWD, native));
    }
    if (!fd.isValid()) {
        // A symbolic link or a file where the root should be.
        if (errno == ENOTDIR || errno == ELOOP) {
            return unsafeRootError(root);
        }
        return writeError(errno, root);
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
        return writeError(errno, root);
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return unsafeRootError(root);
    }
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        return writeError(errno, root);
    }
    return OpenFolder{root, std::move(fd)};
}

// A fresh private folder beside `preferred`, made by mkdtemp (0700, a name
// nobody could take first).
PLMResult<QString> makeReplacementRoot(const QString &preferred)
{
    QByteArray pattern = nativePath(preferred) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        return writeError(errno, preferred);
    }
    return QFile::decodeName(pattern);
}

// g_mutex held.
PLMResult<OpenFolder> openRootLocked(Which which)
{
    std::optional<Replacement> &kept = stateOf(which).replacement;
    bool inTemporaryFolder = false;
    const QString preferred = preferredRootPath(which, &inTemporaryFolder);
    if (which != Which::Temporary) {
        // Its parents are ordinary folders of the user's cache or data.
        const PLMResult<void> parent = PLMMakePrivateFolder(QFileInfo(preferred).path());
        if (!parent) {
            return parent.error();
        }
    }
    if (kept && kept->preferredPath == preferred) {
        PLMResult<OpenFolder> replacement = openCheckedRoot(kept->path);
        if (replacement || !inTemporaryFolder) {
            return replacement;
        }
        // Removed under us (a cleaner of the temporary folder): a new one.
    } else {
        kept.reset();
        PLMResult<OpenFolder> root = openCheckedRoot(preferred);
        // In the shared temporary folder another user may hold the name, as a
        // folder, a file or a link of theirs: we then use a folder of our own
        // for the rest of the run. Our own runtime folder is trusted.
        if (root || !inTemporaryFolder || !root.error().is(PLMCocoaErrorDomain, PLMFileWriteNoPermissionError)) {
            return root;
        }
    }
    PLMResult<QString> made = makeReplacementRoot(preferred);
    if (!made) {
        return made.error();
    }
    kept = Replacement{preferred, *made};
    return openCheckedRoot(*made);
}

PLMResult<OpenFolder> openRoot(Which which)
{
    std::lock_guard lock(g_mutex);
    PLMResult<OpenFolder> root = openRootLocked(which);
    if (root) {
        holdSharedLock(stateOf(which).rootLock, root->fd.get(), root->path);
    }
    return root;
}

// The components of `relativePath` beneath `root`; none for "" (the root).
std::optional<QStringList> componentsBeneath(const QString &root, const QString &relativePath)
{
    if (relativePath.isEmpty()) {
        return QStringList();
    }
    const std::optional<QString> joined = PLMSafeJoinRelativePath(root, relativePath);
    if (!joined) {
        return std::nullopt;
    }
    return joined->mid(root.size() + 1).split(QLatin1Char('/'));
}

// Walks down from `folder`, making each missing component (0700) and opening
// each without following links, so that no link can lead the walk elsewhere.
PLMResult<OpenFolder> descend(OpenFolder folder, const QStringList &components)
{
    for (const QString &component : components) {
        const QString path = folder.path + QLatin1Char('/') + component;
        const QByteArray name = nativePath(component);
        if (::mkdirat(folder.fd.get(), name.constData(), 0700) != 0 && errno != EEXIST) {
            return writeError(errno, path);
        }
        PLMFileDescriptor fd(openFolderNoFollow(folder.fd.get(), name));
        if (!fd.isValid()) {
            if (errno == ENOTDIR || errno == ELOOP) {
                return notAFolderError(path);
            }
            return writeError(errno, path);
        }
        folder = OpenFolder{path, std::move(fd)};
    }
    return folder;
}

PLMResult<OpenFolder> openBeneathRoot(Which which, const QString &relativeFolder)
{
    PLMResult<OpenFolder> root = openRoot(which);
    if (!root) {
        return root;
    }
    const std::optional<QStringList> components = componentsBeneath(root->path, relativeFolder);
    if (!components) {
        return invalidNameError(relativeFolder);
    }
    return descend(std::move(root).value(), *components);
}

QString uniqueName(const QString &prefix, const QString &suffix)
{
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + suffix;
}

int createExclusive(int folder, const QString &name)
{
    return ::openat(folder, nativePath(name).constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_RDWR, 0600);
}

// ---- Stale items

constexpr char kStalePrefix[] = ".plm-stale-";

// When this process started, in seconds since 1970, rounded down (so that
// nothing made by this process counts as older); nullopt when unknown.
std::optional<qint64> processStartTime()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile system(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly) || !system.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The command name may hold spaces and parentheses: fields count from the last ')'.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int kStartTimeField = 22 - 3;
    if (fields.size() <= kStartTimeField) {
        return std::nullopt;
    }
    bool ticksOk = false;
    const qint64 ticks = fields[kStartTimeField].toLongLong(&ticksOk);
    std::optional<qint64> bootTime;
    for (const QByteArray &systemLine : system.readAll().split('\n')) {
        if (systemLine.startsWith("btime ")) {
            bool ok = false;
            const qint64 seconds = systemLine.mid(6).trimmed().toLongLong(&ok);
            if (ok) {
                bootTime = seconds;
            }
        }
    }
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!ticksOk || !bootTime || ticksPerSecond <= 0) {
        return std::nullopt;
    }
    return *bootTime + ticks / ticksPerSecond;
}

std::vector<QByteArray> namesIn(int folderFd)
{
    std::vector<QByteArray> names;
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return names;
    }
    DIR *folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return names;
    }
    while (const dirent *entry = ::readdir(folder)) {
        if (::strcmp(entry->d_name, ".") != 0 && ::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(folder);
    return names;
}

// Moves what earlier runs left (ours, older than this process) into a fresh
// ".plm-stale-" folder, so that the exclusive lock is held only for renames.
// g_mutex held, with the root locked exclusively.
void setStaleItemsAside(const OpenFolder &root, qint64 startTime)
{
    const QString aside = QString::fromLatin1(kStalePrefix) + uniqueName({}, {});
    const QByteArray asideName = nativePath(aside);
    if (::mkdirat(root.fd.get(), asideName.constData(), 0700) != 0) {
        return;
    }
    const PLMFileDescriptor asideFd(openFolderNoFollow(root.fd.get(), asideName));
    if (!asideFd.isValid()) {
        return;
    }
    for (const QByteArray &name : namesIn(root.fd.get())) {
        struct stat info;
        if (name.startsWith(kStalePrefix) || ::fstatat(root.fd.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0
            || info.st_uid != ::geteuid() || info.st_mtim.tv_sec >= startTime) {
            continue;
        }
        ::renameat(root.fd.get(), name.constData(), asideFd.get(), name.constData());
    }
}

int removeStaleItemsOf(Which which)
{
    const std::optional<qint64> startTime = processStartTime();
    PLMResult<OpenFolder> root = openRoot(which);
    if (!startTime || !root) {
        return 0;
    }
    {
        std::lock_guard lock(g_mutex);
        if (stateOf(which).rootLock.path != root->path || !stateOf(which).rootLock.fd.isValid()) {
            return 0;
        }
        // Our shared lock turns exclusive only when no other process holds
        // one: then nothing in the root is in use elsewhere. A failed
        // conversion may have dropped ours, so it is taken again.
        if (::flock(stateOf(which).rootLock.fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (!lockWithin(stateOf(which).rootLock.fd.get(), LOCK_SH, kLockWait)) {
                stateOf(which).rootLock = RootLock();
            }
            return 0;
        }
        setStaleItemsAside(*root, *startTime);
        if (!lockWithin(stateOf(which).rootLock.fd.get(), LOCK_SH, kLockWait)) {
            stateOf(which).rootLock = RootLock();
        }
    }
    // Also what an earlier run set aside and could not finish removing.
    int removed = 0;
    for (const QByteArray &name : namesIn(root->fd.get())) {
        if (!name.startsWith(kStalePrefix)) {
            continue;
        }
        const PLMFileDescriptor aside(openFolderNoFollow(root->fd.get(), name));
        if (aside.isValid()) {
            removed += int(namesIn(aside.get()).size());
        }
        (void)PLMRemoveTreeAt(root->fd.get(), name);
    }
    return removed;
}

PLMResult<QString> pathOf(Which which)
{
    PLMResult<OpenFolder> root = openRoot(which);
    if (!root) {
        return root.error();
    }
    return root->path;
}

PLMResult<QString> makeFolderIn(Which which, const QString &relativePath)
{
    PLMResult<OpenFolder> folder = openBeneathRoot(which, relativePath);
    if (!folder) {
        return folder.error();
    }
    return folder->path;
}

PLMResult<PLMTemporaryFile> makeUniqueFileIn(Which which, const QString &prefix, const QString &suffix,
                                             const QString &relativeFolder)
{
    if (!PLMIsSafeFileName(uniqueName(prefix, suffix))) {
        return invalidNameError(prefix + suffix);
    }
    PLMResult<OpenFolder> folder = openBeneathRoot(which, relativeFolder);
    if (!folder) {
        return folder.error();
    }
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        const QString name = uniqueName(prefix, suffix);
        const QString path = folder->path + QLatin1Char('/') + name;
        PLMFileDescriptor fd(createExclusive(folder->fd.get(), name));
        if (fd.isValid()) {
            return PLMTemporaryFile{path, std::move(fd)};
        }
        if (errno != EEXIST) {
            return writeError(errno, path);
        }
    }
    return writeError(EEXIST, folder->path + QLatin1Char('/') + prefix + suffix);
}

PLMResult<QString> makeUniqueFolderIn(Which which, const QString &prefix, const QString &relativeFolder)
{
    if (!PLMIsSafeFileName(uniqueName(prefix, {}))) {
        return invalidNameError(prefix);
    }
    PLMResult<OpenFolder> folder = openBeneathRoot(which, relativeFolder);
    if (!folder) {
        return folder.error();
    }
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        const QString name = uniqueName(prefix, {});
        const QString path = folder->path + QLatin1Char('/') + name;
        if (::mkdirat(folder->fd.get(), nativePath(name).constData(), 0700) == 0) {
            return path;
        }
        if (errno != EEXIST) {
            return writeError(errno, path);
        }
    }
    return writeError(EEXIST, folder->path + QLatin1Char('/') + prefix);
}

PLMResult<PLMTemporaryFile> createFileIn(Which which, const QString &relativePath)
{
    PLMResult<OpenFolder> root = openRoot(which);
    if (!root) {
        return root.error();
    }
    std::optional<QStringList> components = componentsBeneath(root->path, relativePath);
    if (!components || components->isEmpty()) {
        return invalidNameError(relativePath);
    }
    const QString name = components->takeLast();
    PLMResult<OpenFolder> folder = descend(std::move(root).value(), *components);
    if (!folder) {
        return folder.error();
    }
    const QString path = folder->path + QLatin1Char('/') + name;
    PLMFileDescriptor fd(createExclusive(folder->fd.get(), name));
    if (!fd.isValid()) {
        return writeError(errno, path);
    }
    return PLMTemporaryFile{path, std::move(fd)};
}

} // namespace

// The temporary root.

int PLMTemporaryRoot::removeStaleItems()
{
    return removeStaleItemsOf(Which::Temporary);
}

PLMResult<QString> PLMTemporaryRoot::path()
{
    return pathOf(Which::Temporary);
}

PLMResult<QString> PLMTemporaryRoot::makeFolder(const QString &relativePath)
{
    return makeFolderIn(Which::Temporary, relativePath);
}

PLMResult<PLMTemporaryFile> PLMTemporaryRoot::makeUniqueFile(const QString &prefix, const QString &suffix,
                                                             const QString &relativeFolder)
{
    return makeUniqueFileIn(Which::Temporary, prefix, suffix, relativeFolder);
}

PLMResult<QString> PLMTemporaryRoot::makeUniqueFolder(const QString &prefix, const QString &relativeFolder)
{
    return makeUniqueFolderIn(Which::Temporary, prefix, relativeFolder);
}

PLMResult<PLMTemporaryFile> PLMTemporaryRoot::createFile(const QString &relativePath)
{
    return createFileIn(Which::Temporary, relativePath);
}

// The recovery root: never swept.

PLMResult<PLMTemporaryFile> PLMRecoveryRoot::makeUniqueFile(const QString &prefix, const QString &suffix)
{
    return makeUniqueFileIn(Which::Recovery, prefix, suffix, {});
}

// The staging root.

int PLMStagingRoot::removeStaleItems()
{
    return removeStaleItemsOf(Which::Staging);
}

PLMResult<QString> PLMStagingRoot::path()
{
    return pathOf(Which::Staging);
}

PLMResult<QString> PLMStagingRoot::makeFolder(const QString &relativePath)
{
    return makeFolderIn(Which::Staging, relativePath);
}

PLMResult<QString> PLMStagingRoot::makeUniqueFolder(const QString &prefix, const QString &relativeFolder)
{
    return makeUniqueFolderIn(Which::Staging, prefix, relativeFolder);
}
