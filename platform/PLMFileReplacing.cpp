// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFileReplacing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Hops a symbolic-link chain may take, as the kernel allows.
constexpr int kMaxLinkHops = 40;

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

PLMErrorValue writeError(const QString &path)
{
    return PLMErrorValue::fromFileErrno(errno, path, PLMFileAccess::Write);
}

PLMErrorValue writeError(int errorNumber, const QString &path)
{
    return PLMErrorValue::fromFileErrno(errorNumber, path, PLMFileAccess::Write);
}

// Makes a completed rename survive a crash.
void syncFolderOf(const QString &path)
{
    PLMFileDescriptor folder(
        ::open(nativePath(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.isValid()) {
        ::fsync(folder.get());
    }
}

int createPlaceholderFileAt(int dirFd, const char *name)
{
    const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    ::close(fd);
    return 0;
}

int openUnnamedFileAt(int dirFd)
{
    return ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

const PLMFileSystemCalls kSystemCalls{
    .renameat2 = ::renameat2,
    .renameat = ::renameat,
    .linkat = ::linkat,
    .unlinkat = ::unlinkat,
    .mkdirat = ::mkdirat,
    .createFileAt = createPlaceholderFileAt,
    .openUnnamedFileAt = openUnnamedFileAt,
};
std::atomic<const PLMFileSystemCalls *> g_calls{&kSystemCalls};

const PLMFileSystemCalls &calls()
{
    return *g_calls.load(std::memory_order_acquire);
}

bool isRefusedByFileSystem(int errorNumber)
{
    return errorNumber == EINVAL || errorNumber == ENOSYS || errorNumber == EOPNOTSUPP;
}

// A file system without hard links (FAT, many FUSE and network mounts).
bool isLinkRefused(int errorNumber)
{
    return errorNumber == EPERM || errorNumber == EOPNOTSUPP || errorNumber == ENOSYS;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct NamedItem {
    int dirFd;
    const QByteArray &name;
};

// What a fallback gives: 0, or the errno value and whether it concerns the
// source.
struct RenameOutcome {
    int error = 0;
    bool atSource = false;
};

// link + unlink: exact (link fails on any existing target), but two steps.
// nullopt when the file system has no hard links.
std::optional<RenameOutcome> renameByLink(NamedItem from, NamedItem to, const struct stat &source)
{
    if (calls().linkat(from.dirFd, from.name.constData(), to.dirFd, to.name.constData(), 0) != 0) {
        if (isLinkRefused(errno)) {
            return std::nullopt;
        }
        return RenameOutcome{errno, false};
    }
    if (calls().unlinkat(from.dirFd, from.name.constData(), 0) == 0) {
        return RenameOutcome{};
    }
    const int unlinkError = errno;
    // Both names lead to the file now: take back the one we made, when it is
    // still ours (someone could have replaced it in between).
    struct stat target;
    if (::fstatat(to.dirFd, to.name.constData(), &target, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(target, source)) {
        calls().unlinkat(to.dirFd, to.name.constData(), 0);
    }
    return RenameOutcome{unlinkError, true};
}

// Where neither a no-replace rename nor a hard link is possible: claim the
// target name exclusively with an empty placeholder of the same kind (mkdir or
// O_EXCL), then rename over our own placeholder. What remains is a race with
// someone who, in the moment between the two steps, removes our placeholder
// and puts an empty folder (for a folder) or any file (for a file) of their
// own there: that one is replaced. Content put into our placeholder folder
// makes the rename fail instead. Renaming without the placeholder would lose
// an empty folder or a file made by anyone between a check and the rename.
RenameOutcome renameOverPlaceholder(NamedItem from, NamedItem to, bool isFolder)
{
    const int claimed = isFolder ? calls().mkdirat(to.dirFd, to.name.constData(), 0700)
                                 : calls().createFileAt(to.dirFd, to.name.constData());
    if (claimed != 0) {
        return {errno, false};
    }
    struct stat placeholder;
    const bool known = ::fstatat(to.dirFd, to.name.constData(), &placeholder, AT_SYMLINK_NOFOLLOW) == 0;
    if (calls().renameat(from.dirFd, from.name.constData(), to.dirFd, to.name.constData()) == 0) {
        return {};
    }
    const int renameError = errno;
    // Our placeholder goes again; anything else found there stays.
    struct stat now;
    if (known && ::fstatat(to.dirFd, to.name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
        && sameFile(now, placeholder)) {
        if (isFolder) {
            calls().unlinkat(to.dirFd, to.name.constData(), AT_REMOVEDIR); // fails when someone filled it
        } else if (now.st_size == 0) {
            calls().unlinkat(to.dirFd, to.name.constData(), 0);
        }
    }
    return {renameError, false};
}

// The final target of the symbolic-link chain at `path` (`path` itself when
// it is no link). A chain that ends in nothing gives the path it names, so a
// dangling link is written through. Links owned by another user (not root)
// are not followed: their target is not ours to choose.
PLMResult<QString> finalTarget(const QString &path)
{
    QString current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        const QByteArray native = nativePath(current);
        struct stat info;
        if (::lstat(native.constData(), &info) != 0 || !S_ISLNK(info.st_mode)
            || (info.st_uid != ::geteuid() && info.st_uid != 0)) {
            return current;
        }
        QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size()) {
            return writeError(length < 0 ? errno : ENAMETOOLONG, path);
        }
        target.truncate(length);
        const QString next = QFile::decodeName(target);
        current = next.startsWith(QLatin1Char('/'))
            ? QDir::cleanPath(next)
            : QDir::cleanPath(QFileInfo(current).path() + QLatin1Char('/') + next);
    }
    return writeError(ELOOP, path);
}

} // namespace

void PLMSetFileSystemCallsForTesting(const PLMFileSystemCalls *replacement)
{
    g_calls.store(replacement ? replacement : &kSystemCalls, std::memory_order_release);
}

const PLMFileSystemCalls &PLMSystemFileSystemCalls()
{
    return kSystemCalls;
}

const PLMFileSystemCalls &PLMFileSystemCallsInUse()
{
    return calls();
}

int PLMRenameNoReplaceAt(int fromDirFd, const QByteArray &fromName, int toDirFd, const QByteArray &toName,
                         bool *failedAtSource)
{
    const auto done = [failedAtSource](RenameOutcome outcome) {
        if (failedAtSource) {
            *failedAtSource = outcome.error != 0 && outcome.atSource;
        }
        return outcome.error;
    };
    if (calls().renameat2(fromDirFd, fromName.constData(), toDirFd, toName.constData(), RENAME_NOREPLACE) == 0) {
        return done({});
    }
    if (!isRefusedByFileSystem(errno)) {
        return done({errno, false});
    }
    // The file system cannot rename without replacing.
    struct stat info;
    if (::fstatat(fromDirFd, fromName.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return done({errno, true});
    }
    const NamedItem from{fromDirFd, fromName};
    const NamedItem to{toDirFd, toName};
    const bool isFolder = S_ISDIR(info.st_mode);
    if (!isFolder) {
        if (std::optional<RenameOutcome> linked = renameByLink(from, to, info)) {
            return done(*linked);
        }
    }
    return done(renameOverPlaceholder(from, to, isFolder));
}

PLMResult<void> PLMRenameNoReplace(const QString &from, const QString &to)
{
    return PLMRenameNoReplace(nativePath(from), nativePath(to));
}

PLMResult<void> PLMRenameNoReplace(const QByteArray &from, const QByteArray &to)
{
    bool atSource = false;
    const int failure = PLMRenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to, &atSource);
    if (failure == 0) {
        return {};
    }
    return PLMErrorValue::fromFileErrno(failure, QFile::decodeName(atSource ? from : to), PLMFileAccess::Write);
}

PLMAtomicFileWriter::PLMAtomicFileWriter(QString targetPath, std::optional<mode_t> permissions)
    : m_targetPath(std::move(targetPath)), m_permissions(permissions)
{
}

PLMAtomicFileWriter::~PLMAtomicFileWriter()
{
    discard();
}

PLMResult<void> PLMAtomicFileWriter::open()
{
    discard();
    // Written beside the link chain's final target and renamed there, so that
    // a file kept as a link (into a dotfiles folder, say) stays one.
    PLMResult<QString> resolved = finalTarget(m_targetPath);
    if (!resolved) {
        return resolved.error();
    }
    m_writtenPath = std::move(resolved).value();
    const QFileInfo target(m_writtenPath);
    std::optional<mode_t> mode = m_permissions;
    struct stat existing;
    if (!mode && ::lstat(nativePath(m_writtenPath).constData(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Part of the name only: the hidden name must stay within 255 bytes.
        const QString candidate = target.path() + QStringLiteral("/.plm-") + target.fileName().left(48)
            + QLatin1Char('-') + QString::number(QRandomGenerator::global()->generate(), 16);
        const int fd = ::open(nativePath(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              mode ? *mode : 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return writeError(m_targetPath);
        }
        m_fd.reset(fd);
        m_temporaryPath = candidate;
        // open() applied the umask; an explicit or inherited mode is meant as given.
        if (mode && ::fchmod(fd, *mode) != 0) {
            const PLMErrorValue error = writeError(m_targetPath);
            discard();
            return error;
        }
        return {};
    }
    errno = EEXIST;
    return writeError(m_targetPath);
}

PLMResult<void> PLMAtomicFileWriter::write(QByteArrayView data)
{
    if (!m_fd.isValid()) {
        errno = EBADF;
        return writeError(m_targetPath);
    }
    const char *cursor = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd.get(), cursor, size_t(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return writeError(m_targetPath);
        }
        cursor += written;
        left -= written;
    }
    return {};
}

PLMResult<void> PLMAtomicFileWriter::commit(PLMReplaceMode mode)
{
    if (!m_fd.isValid()) {
        errno = EBADF;
        return writeError(m_targetPath);
    }
    if (::fsync(m_fd.get()) != 0) {
        const PLMErrorValue error = writeError(m_targetPath);
        discard();
        return error;
    }
    m_fd.reset();
    if (mode == PLMReplaceMode::NoReplace) {
        // A link at the target path is something there, even when it leads nowhere.
        struct stat link;
        if (m_writtenPath != m_targetPath && ::lstat(nativePath(m_targetPath).constData(), &link) == 0) {
            discard();
            return writeError(EEXIST, m_targetPath);
        }
        PLMResult<void> renamed = PLMRenameNoReplace(m_temporaryPath, m_writtenPath);
        if (!renamed) {
            discard();
            return renamed;
        }
    } else if (::rename(nativePath(m_temporaryPath).constData(), nativePath(m_writtenPath).constData()) != 0) {
        const PLMErrorValue error = writeError(m_targetPath);
        discard();
        return error;
    }
    m_temporaryPath.clear();
    syncFolderOf(m_writtenPath);
    return {};
}

void PLMAtomicFileWriter::discard()
{
    m_fd.reset();
    if (!m_temporaryPath.isEmpty()) {
        ::unlink(nativePath(m_temporaryPath).constData());
        m_temporaryPath.clear();
    }
}

PLMResult<void> PLMWriteFileAtomically(const QString &path, QByteArrayView data, PLMReplaceMode mode,
                                       std::optional<mode_t> permissions)
{
    PLMAtomicFileWriter writer(path, permissions);
    if (auto opened = writer.open(); !opened) {
        return opened;
    }
    if (auto written = writer.write(data); !written) {
        return written;
    }
    return writer.commit(mode);
}
