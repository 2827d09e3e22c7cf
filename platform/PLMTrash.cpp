// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTrash.h"

#include "platform/PLMFileDescriptor.h"
#include "platform/PLMFileReading.h"
#include "platform/PLMLocalPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Restore records are a few hundred bytes; anything much larger is not one.
constexpr qint64 kTrashInfoReadCap = 64 * 1024;

// The volume top a relative "Path=" is measured from: the folder holding
// ".Trash-<uid>", or the one holding ".Trash/<uid>".
QByteArray volumeTopForTrashFolder(const QByteArray &trashFolder)
{
    const QByteArray uid = QByteArray::number(::getuid());
    const QUrl folder = PLMFileURLFromBytes(trashFolder);
    const QByteArray name = PLMLocalFileNameBytes(folder);
    const QUrl parent = PLMFileURLFromBytes(PLMLocalParentPathBytes(folder));
    if (name == QByteArray(".Trash-" + uid)) {
        return PLMCleanLocalPathBytes(parent);
    }
    if (name == uid && PLMLocalFileNameBytes(parent) == ".Trash") {
        return PLMLocalParentPathBytes(parent);
    }
    return {};
}

// Names tried in "files/" before giving up: "a", "a.2", "a.3" …
constexpr int kTrashNameAttempts = 10000;

QByteArray uidBytes()
{
    return QByteArray::number(::getuid());
}

QByteArray realPath(const QByteArray &path)
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved) {
        return {};
    }
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

// A subfolder, never reached through a link; made (0700) when asked and
// missing.
PLMFileDescriptor openFolderAt(int parent, const QByteArray &name, bool create)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, name.constData(), flags);
    if (fd < 0 && errno == ENOENT && create) {
        if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST) {
            return {};
        }
        fd = ::openat(parent, name.constData(), flags);
    }
    return PLMFileDescriptor(fd);
}

// The user's own trash folder below `parent`: a real folder (not a link)
// owned by the user. One planted by someone else is not used.
PLMFileDescriptor openUsersTrashAt(int parent, const QByteArray &name, bool create)
{
    PLMFileDescriptor fd = openFolderAt(parent, name, create);
    struct stat info;
    if (!fd.isValid() || ::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return {};
    }
    return fd;
}

struct TrashFolder {
    PLMFileDescriptor fd;
    QByteArray path;
    QByteArray top; // the volume's top folder; empty for the home trash (records hold absolute paths)
};

// The user's trash folders of the volume whose top folder is `top`, the
// shared "$top/.Trash/$uid" first. "$top/.Trash" counts only when it is a
// real sticky folder, so that another user cannot plant one.
std::vector<TrashFolder> volumeTrashFolders(const QByteArray &top, bool create)
{
    std::vector<TrashFolder> folders;
    PLMFileDescriptor topFd(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFd.isValid()) {
        return folders;
    }
    const QByteArray prefix = top == "/" ? QByteArray() : top;
    PLMFileDescriptor shared = openFolderAt(topFd.get(), ".Trash", false);
    struct stat info;
    if (shared.isValid() && ::fstat(shared.get(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
        if (PLMFileDescriptor mine = openUsersTrashAt(shared.get(), uidBytes(), create); mine.isValid()) {
            folders.push_back({std::move(mine), prefix + "/.Trash/" + uidBytes(), top});
            if (create) {
                return folders;
            }
        }
    }
    if (PLMFileDescriptor mine = openUsersTrashAt(topFd.get(), ".Trash-" + uidBytes(), create); mine.isValid()) {
        folders.push_back({std::move(mine), prefix + "/.Trash-" + uidBytes(), top});
    }
    return folders;
}

// Which mount a folder is on: the mount id where the kernel gives one (bind
// mounts of one file system differ), else the device.
std::optional<std::pair<quint64, quint64>> mountOf(const QByteArray &folder)
{
    struct statx info;
    if (::statx(AT_FDCWD, folder.constData(), 0, STATX_MNT_ID, &info) != 0) {
        return std::nullopt;
    }
    const quint64 device = (quint64(info.stx_dev_major) << 32) | info.stx_dev_minor;
    return std::pair<quint64, quint64>(device, (info.stx_mask & STATX_MNT_ID) ? info.stx_mnt_id : 0);
}

// The top folder of the mount a real (link-free) folder path is on.
QByteArray volumeTopOf(const QByteArray &realFolder)
{
    const auto mount = mountOf(realFolder);
    if (!mount) {
        return {};
    }
    QByteArray top = realFolder;
    while (top != "/") {
        const qsizetype slash = top.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArray("/") : top.left(slash);
        if (mountOf(parent) != mount) {
            break;
        }
        top = parent;
    }
    return top;
}

QByteArray homeTrashPath()
{
    return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) + "/Trash";
}

// The trash an item in `realFolder` goes to: the home trash for the home
// trash's own mount, else the volume's.
std::optional<TrashFolder> trashFolderFor(const QByteArray &realFolder)
{
    const QByteArray dataHome
        = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (!dataHome.isEmpty() && QDir().mkpath(QFile::decodeName(dataHome))) {
        const QByteArray realDataHome = realPath(dataHome);
        if (!realDataHome.isEmpty() && mountOf(realDataHome) == mountOf(realFolder)) {
            PLMFileDescriptor data(::open(dataHome.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            PLMFileDescriptor trash
                = data.isValid() ? openUsersTrashAt(data.get(), "Trash", true) : PLMFileDescriptor();
            if (!trash.isValid()) {
                return std::nullopt;
            }
            return TrashFolder{std::move(trash), dataHome + "/Trash", {}};
        }
    }
    const QByteArray top = volumeTopOf(realFolder);
    if (top.isEmpty()) {
        return std::nullopt;
    }
    std::vector<TrashFolder> folders = volumeTrashFolders(top, true);
    if (folders.empty()) {
        return std::nullopt;
    }
    return std::move(folders.front());
}

QByteArray relativeToTop(const QByteArray &realItem, const QByteArray &top)
{
    return top == "/" ? realItem.mid(1) : realItem.mid(top.size() + 1);
}

// 0, or the errno of the failed write or close.
int writeAll(PLMFileDescriptor &fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : EIO;
        }
        done += written;
    }
    if (::close(fd.release()) != 0 && errno != EINTR) {
        return errno;
    }
    return 0;
}

// 0, or the errno. File systems without RENAME_NOREPLACE get a plain rename:
// the exclusive record already claims the name among trashing programs.
int renameNoReplace(const QByteArray &from, int toFolder, const QByteArray &toName)
{
    if (::renameat2(AT_FDCWD, from.constData(), toFolder, toName.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    struct stat taken;
    if (::fstatat(toFolder, toName.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(AT_FDCWD, from.constData(), toFolder, toName.constData()) == 0 ? 0 : errno;
}

PLMErrorValue trashError(int errorNumber, const QString &path, const QString &reason)
{
    PLMErrorValue error = PLMErrorValue::fromFileErrno(errorNumber, path, PLMFileAccess::Write);
    error.setUserInfoValue(
        QLatin1String(PLMLocalizedDescriptionKey),
        QStringLiteral("“%1” was not moved to the Trash because %2 (%3).")
            .arg(QFileInfo(path).fileName(), reason, QString::fromLocal8Bit(std::strerror(errorNumber))));
    return error;
}

// A file URL from path bytes (a name that is not UTF-8 stays as it was);
// a folder's URL ends in "/", as the providers' listings make them.
QUrl trashedURL(const QByteArray &path, bool folder)
{
    return PLMFileURLFromBytes(path, folder ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
}

} // namespace

bool PLMTrashPathIsInsidePath(const QString &path, const QString &root)
{
    if (path.isEmpty() || root.isEmpty()) {
        return false;
    }
    if (path == root) {
        return true;
    }
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

QString PLMResourceIdentity(const QString &path)
{
    struct stat info;
    if (::lstat(path.toLocal8Bit().constData(), &info) != 0) {
        return {};
    }
    return QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
}

PLMResult<QUrl> PLMTrashItemAtURL(const QUrl &url)
{
    const QByteArray path = PLMCleanLocalPathBytes(url);
    if (path.isEmpty()) {
        return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileReadUnsupportedSchemeError,
                             QStringLiteral("Only local items can be moved to the Trash."));
    }
    const QString displayPath = QFile::decodeName(path);
    struct stat info;
    if (::lstat(path.constData(), &info) != 0) {
        return PLMErrorValue::fromFileErrno(errno, displayPath, PLMFileAccess::Write);
    }
    // Trashing renames the item out of its folder: without write access there
    // the system's permission error is what callers offer administrator
    // rights for.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
    const QByteArray name = path.mid(slash + 1);
    if (::access(folder.constData(), W_OK | X_OK) != 0) {
        return PLMErrorValue::fromFileErrno(errno, displayPath, PLMFileAccess::Write);
    }
    const QByteArray realFolder = realPath(folder);
    if (realFolder.isEmpty() || name.isEmpty()) {
        return PLMErrorValue::fromFileErrno(errno ? errno : EINVAL, displayPath, PLMFileAccess::Write);
    }
    const QByteArray realItem = (realFolder == "/" ? QByteArray() : realFolder) + '/' + name;
    std::optional<TrashFolder> trash = trashFolderFor(realFolder);
    if (!trash) {
        return trashError(ENOTSUP, displayPath, QStringLiteral("its volume has no Trash you can use"));
    }
    PLMFileDescriptor files = openFolderAt(trash->fd.get(), "files", true);
    PLMFileDescriptor infos = openFolderAt(trash->fd.get(), "info", true);
    if (!files.isValid() || !infos.isValid()) {
        return trashError(errno, displayPath, QStringLiteral("its Trash folder could not be opened"));
    }
    const QByteArray recorded = trash->top.isEmpty() ? path : relativeToTop(realItem, trash->top);
    const QByteArray record = "[Trash Info]\nPath=" + recorded.toPercentEncoding("/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + '\n';
    // The record is made first, exclusively, so that it names the item's
    // place in "files/" for us alone; the item only moves once the record is
    // safely written, and a failed move takes the record away again.
    for (int attempt = 1; attempt <= kTrashNameAttempts; ++attempt) {
        const QByteArray trashedName = attempt == 1 ? name : name + '.' + QByteArray::number(attempt);
        const QByteArray infoName = trashedName + ".trashinfo";
        PLMFileDescriptor recordFile(
            ::openat(infos.get(), infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!recordFile.isValid()) {
            if (errno == EEXIST) {
                continue;
            }
            return trashError(errno, displayPath, QStringLiteral("its restore record could not be made"));
        }
        struct stat taken;
        if (::fstatat(files.get(), trashedName.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
            recordFile.reset();
            ::unlinkat(infos.get(), infoName.constData(), 0);
            continue;
        }
        if (const int failure = writeAll(recordFile, record); failure != 0) {
            ::unlinkat(infos.get(), infoName.constData(), 0);
            return trashError(failure, displayPath, QStringLiteral("its restore record could not be written"));
        }
        const int moved = renameNoReplace(path, files.get(), trashedName);
        if (moved == EEXIST) {
            ::unlinkat(infos.get(), infoName.constData(), 0);
            continue;
        }
        if (moved != 0) {
            ::unlinkat(infos.get(), infoName.constData(), 0);
            if (moved == EACCES || moved == EPERM) {
                return PLMErrorValue::fromFileErrno(moved, displayPath, PLMFileAccess::Write);
            }
            return trashError(moved, displayPath, QStringLiteral("it could not be moved into the Trash folder"));
        }
        return trashedURL(trash->path + "/files/" + trashedName, S_ISDIR(info.st_mode));
    }
    return trashError(EEXIST, displayPath, QStringLiteral("the Trash holds too many items of that name"));
}

QString PLMHomeTrashFilesPath()
{
    return QFile::decodeName(homeTrashPath() + "/files");
}

QStringList PLMVolumeTrashFilesFolders(const QString &top)
{
    QStringList folders;
    for (const TrashFolder &folder : volumeTrashFolders(QFile::encodeName(top), false)) {
        struct stat info;
        if (::fstatat(folder.fd.get(), "files", &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
            folders.append(QFile::decodeName(folder.path + "/files"));
        }
    }
    return folders;
}

QString PLMTrashInfoPathForTrashedPath(const QString &trashedPath)
{
    return QFile::decodeName(PLMTrashInfoPathForTrashedPath(QFile::encodeName(trashedPath)));
}

QByteArray PLMTrashInfoPathForTrashedPath(const QByteArray &trashedPath)
{
    const QUrl item = PLMFileURLFromBytes(trashedPath);
    const QByteArray name = PLMLocalFileNameBytes(item);
    const QByteArray filesFolder = PLMLocalParentPathBytes(item);
    if (name.isEmpty() || PLMLocalFileNameBytes(PLMFileURLFromBytes(filesFolder)) != "files") {
        return {};
    }
    return PLMLocalParentPathBytes(PLMFileURLFromBytes(filesFolder)) + "/info/" + name + ".trashinfo";
}

std::optional<PLMTrashInfo> PLMReadTrashInfo(const QString &trashedPath)
{
    return PLMReadTrashInfo(QFile::encodeName(trashedPath));
}

std::optional<PLMTrashInfo> PLMReadTrashInfo(const QByteArray &trashedPath)
{
    const QByteArray infoPath = PLMTrashInfoPathForTrashedPath(trashedPath);
    if (infoPath.isEmpty()) {
        return std::nullopt;
    }
    PLMResult<QByteArray> content = PLMReadRegularFile(infoPath, kTrashInfoReadCap);
    if (!content) {
        return std::nullopt;
    }
    bool inGroup = false;
    PLMTrashInfo record;
    QByteArray original;
    for (const QByteArray &rawLine : content->split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inGroup = line == "[Trash Info]";
        } else if (inGroup && line.startsWith("Path=")) {
            original = QByteArray::fromPercentEncoding(line.mid(5));
        } else if (inGroup && line.startsWith("DeletionDate=")) {
            record.deletionDate = QDateTime::fromString(QString::fromLatin1(line.mid(13)), Qt::ISODate);
        }
    }
    if (original.isEmpty()) {
        return std::nullopt;
    }
    if (!original.startsWith('/')) {
        const QUrl infoFolder = PLMFileURLFromBytes(PLMLocalParentPathBytes(PLMFileURLFromBytes(infoPath)));
        const QByteArray top = volumeTopForTrashFolder(PLMLocalParentPathBytes(infoFolder));
        if (top.isEmpty()) {
            return std::nullopt;
        }
        original = top + '/' + original;
    }
    record.originalPathBytes = PLMCleanLocalPathBytes(PLMFileURLFromBytes(original));
    record.originalPath = QFile::decodeName(record.originalPathBytes);
    return record;
}
