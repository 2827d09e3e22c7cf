// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTemporaryRoot.h"

#include "platform/PLMSafeName.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

QString rootPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')) && isOwnFolder(runtime)) {
        return QDir::cleanPath(runtime + QLatin1Char('/') + QLatin1String(kRootName));
    }
    QString temporary = QDir::tempPath();
    if (!temporary.startsWith(QLatin1Char('/'))) {
        temporary = QStringLiteral("/tmp");
    }
    return QDir::cleanPath(temporary + QLatin1Char('/') + QLatin1String(kRootName) + QLatin1Char('-')
                           + QString::number(::geteuid()));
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

PLMResult<OpenFolder> openRoot()
{
    const QString root = rootPath();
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

PLMResult<OpenFolder> openBeneathRoot(const QString &relativeFolder)
{
    PLMResult<OpenFolder> root = openRoot();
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

} // namespace

PLMResult<QString> PLMTemporaryRoot::path()
{
    PLMResult<OpenFolder> root = openRoot();
    if (!root) {
        return root.error();
    }
    return root->path;
}

PLMResult<QString> PLMTemporaryRoot::makeFolder(const QString &relativePath)
{
    PLMResult<OpenFolder> folder = openBeneathRoot(relativePath);
    if (!folder) {
        return folder.error();
    }
    return folder->path;
}

PLMResult<PLMTemporaryFile> PLMTemporaryRoot::makeUniqueFile(const QString &prefix, const QString &suffix,
                                                             const QString &relativeFolder)
{
    if (!PLMIsSafeFileName(uniqueName(prefix, suffix))) {
        return invalidNameError(prefix + suffix);
    }
    PLMResult<OpenFolder> folder = openBeneathRoot(relativeFolder);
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

PLMResult<QString> PLMTemporaryRoot::makeUniqueFolder(const QString &prefix, const QString &relativeFolder)
{
    if (!PLMIsSafeFileName(uniqueName(prefix, {}))) {
        return invalidNameError(prefix);
    }
    PLMResult<OpenFolder> folder = openBeneathRoot(relativeFolder);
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

PLMResult<PLMTemporaryFile> PLMTemporaryRoot::createFile(const QString &relativePath)
{
    PLMResult<OpenFolder> root = openRoot();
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
