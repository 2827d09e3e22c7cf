// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTrash.h"

#include "platform/PLMFileReading.h"
#include "platform/PLMLocalPath.h"
#include "providers/private/PLMFolderReading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Restore records are a few hundred bytes; anything much larger is not one.
constexpr qint64 kTrashInfoReadCap = 64 * 1024;

// The volume top a relative "Path=" is measured from: the folder holding
// ".Trash-<uid>", or the one holding ".Trash/<uid>".
QString volumeTopForTrashFolder(const QString &trashFolder)
{
    const QString uid = QString::number(::getuid());
    const QFileInfo info(trashFolder);
    if (info.fileName() == QLatin1String(".Trash-") + uid) {
        return info.path();
    }
    if (info.fileName() == uid && QFileInfo(info.path()).fileName() == QLatin1String(".Trash")) {
        return QFileInfo(info.path()).path();
    }
    return {};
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
    const QString path = PLMCleanLocalPath(url);
    if (path.isEmpty()) {
        return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileReadUnsupportedSchemeError,
                             QStringLiteral("Only local items can be moved to the Trash."));
    }
    // QFile names the item by text: a name that is not UTF-8 would come back
    // as other bytes, another item or none.
    if (QFile::encodeName(path) != PLMCleanLocalPathBytes(url)) {
        return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileWriteInvalidFileNameError,
                             QStringLiteral("“%1” could not be moved to the Trash because its name is not valid text.")
                                 .arg(QFileInfo(path).fileName()),
                             {{QLatin1String(PLMFilePathErrorKey), path}});
    }
    struct stat info;
    if (::lstat(path.toLocal8Bit().constData(), &info) != 0) {
        return PLMErrorValue::fromFileErrno(errno, path, PLMFileAccess::Write);
    }
    // Trashing renames the item out of its folder: without write access there
    // the system's permission error is what callers offer administrator
    // rights for.
    const QString folder = QFileInfo(path).path();
    if (::access(folder.toLocal8Bit().constData(), W_OK | X_OK) != 0) {
        return PLMErrorValue::fromFileErrno(errno, path, PLMFileAccess::Write);
    }
    QFile file(path);
    if (!file.moveToTrash()) {
        return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileWriteUnknownError,
                             QStringLiteral("“%1” could not be moved to the Trash: %2")
                                 .arg(QFileInfo(path).fileName(), file.errorString()),
                             {{QLatin1String(PLMFilePathErrorKey), path}});
    }
    // A folder's URL ends in "/", as the providers' listings make them.
    QUrl trashed = QUrl::fromLocalFile(file.fileName());
    if (S_ISDIR(info.st_mode) && !trashed.path().endsWith(QLatin1Char('/'))) {
        trashed.setPath(trashed.path() + QLatin1Char('/'));
    }
    return trashed;
}

QString PLMTrashInfoPathForTrashedPath(const QString &trashedPath)
{
    const QFileInfo item(QDir::cleanPath(trashedPath));
    const QFileInfo filesFolder(item.path());
    if (filesFolder.fileName() != QLatin1String("files") || item.fileName().isEmpty()) {
        return {};
    }
    return filesFolder.path() + QStringLiteral("/info/") + item.fileName() + QStringLiteral(".trashinfo");
}

std::optional<PLMTrashInfo> PLMReadTrashInfo(const QString &trashedPath)
{
    const QString infoPath = PLMTrashInfoPathForTrashedPath(trashedPath);
    if (infoPath.isEmpty()) {
        return std::nullopt;
    }
    PLMResult<QByteArray> content = PLMReadRegularFile(infoPath, kTrashInfoReadCap);
    if (!content) {
        return std::nullopt;
    }
    bool inGroup = false;
    PLMTrashInfo record;
    for (const QByteArray &rawLine : content->split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inGroup = line == "[Trash Info]";
        } else if (inGroup && line.startsWith("Path=")) {
            record.originalPath = QString::fromLocal8Bit(QByteArray::fromPercentEncoding(line.mid(5)));
        } else if (inGroup && line.startsWith("DeletionDate=")) {
            record.deletionDate = QDateTime::fromString(QString::fromLatin1(line.mid(13)), Qt::ISODate);
        }
    }
    if (record.originalPath.isEmpty()) {
        return std::nullopt;
    }
    if (!record.originalPath.startsWith(QLatin1Char('/'))) {
        const QString top = volumeTopForTrashFolder(QFileInfo(QFileInfo(infoPath).path()).path());
        if (top.isEmpty()) {
            return std::nullopt;
        }
        record.originalPath = top + QLatin1Char('/') + record.originalPath;
    }
    record.originalPath = QDir::cleanPath(record.originalPath);
    return record;
}
