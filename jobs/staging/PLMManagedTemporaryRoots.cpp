// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/staging/PLMManagedTemporaryRoots.h"

#include "core/PLMHumanSize.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMStandardLocations.h"
#include "platform/PLMTemporaryRoot.h"
#include "platform/PLMTreeRemoval.h"
#include "platform/PLMTreeWalk.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Maps a file URL to the folder below the staging root that holds it, and makes, removes or tidies
// such folders. The lookup compares cleaned path text and yields one or two folder names; cleanup
// then walks those names with open descriptors, so the deletion is relative to a folder already
// held open. Clearing execute bits uses the same lookup as its filter. No state is kept between
// calls; the lookup works on text, while the other steps block on the file system or queue that
// work.
QString areaName(PLMStagingArea area)
{
    switch (area) {
    case PLMStagingArea::RemoteFiles:
        return QStringLiteral("RemoteFiles");
    case PLMStagingArea::DeviceTemp:
        return QStringLiteral("DeviceTemp");
    case PLMStagingArea::Share:
        return QStringLiteral("Share");
    case PLMStagingArea::RemoteDrag:
        return QStringLiteral("RemoteDrag");
    case PLMStagingArea::ProviderFiles:
        return QStringLiteral("ProviderFiles");
    }
    return {};
}

// Must accept the same names as areaName: a folder made under a name missing here would not count
// as managed and would be left behind by cleanup.
bool isAreaName(const QString &name)
{
    return name == QLatin1String("RemoteFiles") || name == QLatin1String("DeviceTemp") || name == QLatin1String("Share")
        || name == QLatin1String("RemoteDrag") || name == QLatin1String("ProviderFiles");
}

bool isArchiveFolderName(const QString &name)
{
    // "plm-archive-open-<UUID>" and the whole-archive "plm-archive-<UUID>".
    for (const QLatin1String prefix : {QLatin1String("plm-archive-open-"), QLatin1String("plm-archive-")}) {
        // The longer prefix is tried first and settles the answer. A bare "plm-archive-open-" is
        // therefore refused, while the shorter prefix would accept it with "open-" as the rest.
        if (name.startsWith(prefix)) {
            return name.size() > prefix.size();
        }
    }
    return false;
}

// The managed folder's components below the staging root, or none.
std::optional<QStringList> managedComponents(const QUrl &url, const QString &stagingRoot)
{
    if (!url.isLocalFile()) {
        return std::nullopt;
    }
    QString root = QDir::cleanPath(stagingRoot.isEmpty() ? PLMStagingDirectory() : stagingRoot);
    // The slash makes the prefix end at a component border: with root "/t/stage", the path
    // "/t/stage2/Share/a" does not match.
    if (!root.endsWith(QLatin1Char('/'))) {
        root += QLatin1Char('/');
    }
    // Cleaning resolves ".." before the comparison, so "/t/stage/Share/../../x" becomes "/t/x" and
    // fails the prefix test.
    const QString path = QDir::cleanPath(QFile::decodeName(PLMCleanLocalPathBytes(url)));
    if (!path.startsWith(root)) {
        return std::nullopt;
    }
    const QStringList parts = path.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // An area needs a second component, because the area folder itself is shared by many steps.
    // "Share/ab/x.txt" gives Share and ab; "Share" alone gives none.
    if (parts.size() >= 2 && isAreaName(parts.at(0))) {
        return parts.mid(0, 2);
    }
    if (!parts.isEmpty() && isArchiveFolderName(parts.at(0))) {
        return parts.mid(0, 1);
    }
    return std::nullopt;
}

void removeManagedFolder(const QString &root, const QStringList &components)
{
    PLMFileDescriptor folder(
        ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Opens each parent relative to the one before and stops short of the last component, which is
    // the one to remove. Share and ab take one step; a single archive folder takes none. A failed
    // open ends the loop and nothing is removed.
    for (qsizetype index = 0; folder.isValid() && index + 1 < components.size(); ++index) {
        folder.reset(::openat(folder.get(), QFile::encodeName(components.at(index)).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (folder.isValid()) {
        (void)PLMRemoveTreeAt(folder.get(), QFile::encodeName(components.last()));
    }
}

// Clears the execute bits (and set-ID bits) of `name` in `folderFd` when it
// is an executable regular file with `mode`.
void clearExecuteBits(int folderFd, const char *name, mode_t mode)
{
    // Read and write bits stay as they are: 0755 becomes 0644, and 04711 becomes 0600.
    if (S_ISREG(mode) && (mode & 0111) != 0) {
        ::fchmodat(folderFd, name, mode & 07666 & ~(S_ISUID | S_ISGID), 0);
    }
}

} // namespace

PLMResult<QString> PLMMakeStagingFolder(PLMStagingArea area)
{
    return PLMStagingRoot::makeUniqueFolder({}, areaName(area));
}

std::optional<QUrl> PLMManagedTemporaryRootForURL(const QUrl &url, const QString &stagingRoot)
{
    const std::optional<QStringList> components = managedComponents(url, stagingRoot);
    if (!components) {
        return std::nullopt;
    }
    const QString root = QDir::cleanPath(stagingRoot.isEmpty() ? PLMStagingDirectory() : stagingRoot);
    return QUrl::fromLocalFile(root + QLatin1Char('/') + components->join(QLatin1Char('/')));
}

void PLMCleanupManagedTemporaryURLsNow(const QList<QUrl> &urls, const QString &stagingRoot)
{
    const QString root = QDir::cleanPath(stagingRoot.isEmpty() ? PLMStagingDirectory() : stagingRoot);
    QSet<QString> done;
    for (const QUrl &url : urls) {
        const std::optional<QStringList> components = managedComponents(url, root);
        // Several URLs may lie in one folder; the joined components are the key, so that folder is
        // removed once.
        if (components && !done.contains(components->join(QLatin1Char('/')))) {
            done.insert(components->join(QLatin1Char('/')));
            removeManagedFolder(root, *components);
        }
    }
}

void PLMCleanupManagedTemporaryURLs(const QList<QUrl> &urls)
{
    // The roots are worked out here, so later changes of the list do not count.
    QList<QUrl> managed;
    for (const QUrl &url : urls) {
        if (PLMManagedTemporaryRootForURL(url)) {
            managed.append(url);
        }
    }
    if (managed.isEmpty()) {
        return;
    }
    const QString root = PLMStagingDirectory();
    PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([managed, root] {
        PLMCleanupManagedTemporaryURLsNow(managed, root);
    });
}

void PLMRemoveExecuteBitsFromStagedURLs(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && PLMManagedTemporaryRootForURL(url)) {
            const QByteArray path = PLMCleanLocalPathBytes(url);
            struct stat info {
            };
            // lstat describes a link itself, not its target, so a staged link is no regular file
            // here and is left alone. A path without a status is skipped and the rest go on.
            if (::lstat(path.constData(), &info) != 0) {
                continue;
            }
            if (!S_ISDIR(info.st_mode)) {
                clearExecuteBits(AT_FDCWD, path.constData(), info.st_mode);
                continue;
            }
            PLMWalkTree(path, {PLMTreeStatus::NonFolders, false}, [](const PLMTreeEntry &entry) {
                // Without a status the mode is unknown, so such an entry stays as it is.
                if (entry.hasStatus) {
                    clearExecuteBits(entry.folderFd, entry.name.constData(), entry.mode);
                }
                return PLMTreeStep::Enter;
            });
        }
    }
}

PLMResult<void> PLMCheckStagingSpace(const QString &name, quint64 bytes)
{
    const PLMResult<QString> root = PLMStagingRoot::path();
    if (!root) {
        return root.error();
    }
    struct statvfs info;
    if (::statvfs(QFile::encodeName(*root).constData(), &info) != 0) {
        return PLMErrorValue::fromFileErrno(errno, *root, PLMFileAccess::Write);
    }
    // f_bavail counts the blocks open to unprivileged users in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000. An item of exactly that size still fits.
    const quint64 available = quint64(info.f_bavail) * quint64(info.f_frsize);
    if (bytes > available) {
        return PLMErrorValue::fromErrno(ENOSPC,
                                        QStringLiteral("“%1” needs %2, but only %3 are free for temporary copies.")
                                            .arg(name, PLMHumanSize(bytes), PLMHumanSize(available)));
    }
    return PLMResult<void>::success();
}
