// SPDX-License-Identifier: GPL-3.0-or-later
// Saving over a user's file: PLMReplaceFileContents() and the writer that
// feeds it (declared in PLMFileReplacing.h).
#include "platform/PLMFileReplacing.h"

#include "platform/PLMCopyFile.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMSafeName.h"
#include "platform/PLMTemporaryJournal.h"
#include "platform/PLMTemporaryRoot.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Hops a symbolic-link chain may take, as the kernel allows.
constexpr int kMaxLinkHops = 40;
constexpr off_t kCopyBlock = 1 << 20;

QString shown(const QByteArray &path)
{
    return QFile::decodeName(path);
}

PLMErrorValue writeError(int errorNumber, const QByteArray &path)
{
    return PLMErrorValue::fromFileErrno(errorNumber, shown(path), PLMFileAccess::Write);
}

PLMErrorValue savingError(qint64 code, const QString &message, const QByteArray &path, int errorNumber)
{
    PLMErrorValue error(QLatin1String(PLMCocoaErrorDomain), code, message);
    error.setUserInfoValue(QLatin1String(PLMFilePathErrorKey), shown(path));
    if (errorNumber != 0) {
        error.setUnderlyingError(PLMErrorValue::fromErrno(errorNumber));
    }
    return error;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QString shownName(const QByteArray &path)
{
    return shown(path.mid(path.lastIndexOf('/') + 1));
}

void syncFolderOf(const QByteArray &path)
{
    const PLMFileDescriptor folder(::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.isValid()) {
        ::fsync(folder.get());
    }
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The kernel's rule for links in shared folders (fs.protected_symlinks): in
// a sticky folder that anyone may write, a link is followed only by its
// owner, or when the folder's owner owns it too.
bool kernelFollows(const struct stat &link, const QByteArray &linkPath)
{
    if (link.st_uid == ::geteuid()) {
        return true;
    }
    struct stat folder;
    if (::stat(folderOf(linkPath).constData(), &folder) != 0
        || (folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) {
        return true;
    }
    return folder.st_uid == link.st_uid;
}

// Why the regular file at `path` may not be written by this user, if it may
// not. A file without any write bit is meant to stay as it is, for root too.
std::optional<PLMErrorValue> writeRefusal(const struct stat &existing, const QByteArray &path,
                                          const QByteArray &shownPath)
{
    if (!S_ISREG(existing.st_mode)) {
        return savingError(PLMFileWriteUnknownError,
                           QStringLiteral("The file “%1” couldn’t be saved because “%2” is not a regular file.")
                               .arg(shownName(shownPath), shown(path)),
                           shownPath, EINVAL);
    }
    int refusal = 0;
    if ((existing.st_mode & 0222) == 0) {
        refusal = EACCES;
    } else if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0) {
        refusal = errno;
    }
    if (refusal == EACCES || refusal == EPERM) {
        return savingError(PLMFileWriteNoPermissionError,
                           QStringLiteral("The file “%1” couldn’t be saved because you don’t have permission to "
                                          "change it.")
                               .arg(shownName(shownPath)),
                           shownPath, refusal);
    }
    if (refusal != 0) {
        return writeError(refusal, shownPath);
    }
    return std::nullopt;
}

// What a list or get call of the extended-attribute family gives, grown
// until it fits; nullopt when it fails.
template<typename Call>
std::optional<QByteArray> attributeBytes(Call call)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) {
            return std::nullopt;
        }
        QByteArray bytes(size, '\0');
        const ssize_t got = size == 0 ? 0 : call(bytes.data(), size_t(size));
        if (got >= 0) {
            bytes.truncate(got);
            return bytes;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<QList<QByteArray>> attributeNames(std::optional<QByteArray> list)
{
    if (!list) {
        // A file system without extended attributes has none to keep.
        return errno == ENOTSUP ? std::optional<QList<QByteArray>>(QList<QByteArray>()) : std::nullopt;
    }
    QList<QByteArray> names = list->split('\0');
    names.removeAll(QByteArray());
    return names;
}

// Gives the open file `fd` exactly the extended attributes of `from` (ACLs
// included); false when one cannot be read, set or removed.
bool takeExtendedAttributes(const QByteArray &from, int fd)
{
    const auto wanted = attributeNames(
        attributeBytes([&](char *buffer, size_t size) { return ::llistxattr(from.constData(), buffer, size); }));
    const auto present
        = attributeNames(attributeBytes([fd](char *buffer, size_t size) { return ::flistxattr(fd, buffer, size); }));
    if (!wanted || !present) {
        return false;
    }
    for (const QByteArray &name : *wanted) {
        const std::optional<QByteArray> value = attributeBytes(
            [&](char *buffer, size_t size) { return ::lgetxattr(from.constData(), name.constData(), buffer, size); });
        if (!value) {
            return false;
        }
        const std::optional<QByteArray> current = attributeBytes(
            [&](char *buffer, size_t size) { return ::fgetxattr(fd, name.constData(), buffer, size); });
        if (current != value && ::fsetxattr(fd, name.constData(), value->constData(), size_t(value->size()), 0) != 0) {
            return false;
        }
    }
    for (const QByteArray &name : *present) {
        if (!wanted->contains(name) && ::fremovexattr(fd, name.constData()) != 0) {
            return false;
        }
    }
    return true;
}

// Gives the new file `fd` the owner, group, extended attributes and `mode`
// of the file `existing` at `path`; false when any of them did not take.
bool takeAttributes(int fd, const QByteArray &path, const struct stat &existing, mode_t mode)
{
    struct stat made;
    if (::fstat(fd, &made) != 0) {
        return false;
    }
    // The owner first: a change of owner clears set-user-ID bits and file
    // capabilities, which come after.
    if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid)
        && ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        return false;
    }
    // The mode last: an access ACL sets the group bits, which the mode then
    // gives as the old file had them.
    if (!takeExtendedAttributes(path, fd) || ::fchmod(fd, mode) != 0 || ::fstat(fd, &made) != 0) {
        return false;
    }
    return made.st_uid == existing.st_uid && made.st_gid == existing.st_gid && (made.st_mode & 07777) == mode;
}

struct Copied {
    off_t reached = 0; // bytes of the destination written, from its start
    int error = 0;
};

// Copies the first `length` bytes of `fromFd` over the first bytes of `toFd`.
Copied copyFromStart(int fromFd, int toFd, off_t length)
{
    const std::unique_ptr<char[]> buffer(new char[size_t(kCopyBlock)]);
    Copied copied;
    while (copied.reached < length) {
        const ssize_t got
            = ::pread(fromFd, buffer.get(), size_t(std::min(kCopyBlock, length - copied.reached)), copied.reached);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            copied.error = got < 0 ? errno : EIO; // shorter than it was
            return copied;
        }
        for (ssize_t put = 0; put < got;) {
            const ssize_t n
                = PLMFileSystemCallsInUse().pwrite(toFd, buffer.get() + put, size_t(got - put), copied.reached);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                copied.error = errno;
                return copied;
            }
            put += n;
            copied.reached += n;
        }
    }
    return copied;
}

// The name of the copy of a file's old contents: its own name where that can
// be a file name there, so that the user recognises it.
QString oldContentsPrefix(const QByteArray &shownPath)
{
    const QString name = shownName(shownPath);
    const QString prefix = name + QStringLiteral(" before saving ");
    return name.size() < 160 && PLMIsSafeFileName(prefix) ? prefix : QStringLiteral("before saving ");
}

// Writes the contents of `replacementFd` into the file at `path` itself, so
// that it keeps its inode with every name and attribute. Its old contents are
// copied first and come back when the write fails. The copy lives in the
// recovery folder, which nothing sweeps: after a crash part way, it is where
// the old contents are.
PLMResult<void> writeInPlace(int replacementFd, const QByteArray &path, const struct stat &expected,
                             const QByteArray &shownPath, std::optional<mode_t> permissions)
{
    const PLMFileDescriptor file(::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat old;
    struct stat fresh;
    if (!file.isValid() || ::fstat(file.get(), &old) != 0 || ::fstat(replacementFd, &fresh) != 0) {
        return writeError(errno, shownPath);
    }
    if (!S_ISREG(old.st_mode) || !sameFile(old, expected)) {
        return savingError(PLMFileWriteUnknownError,
                           QStringLiteral("The file “%1” couldn’t be saved because it was replaced meanwhile.")
                               .arg(shownName(shownPath)),
                           shownPath, EBUSY);
    }
    PLMResult<PLMTemporaryFile> backup = PLMRecoveryRoot::makeUniqueFile(oldContentsPrefix(shownPath));
    if (!backup) {
        // No data folder of our own (another user's environment): the
        // private temporary root still serves while the program runs.
        backup = PLMTemporaryRoot::makeUniqueFile(QStringLiteral("plm-saving-old-"));
    }
    if (!backup) {
        return backup.error();
    }
    const QByteArray backupPath = QFile::encodeName(backup->path);
    if (const Copied kept = copyFromStart(file.get(), backup->fd.get(), old.st_size); kept.error != 0) {
        ::unlink(backupPath.constData());
        return writeError(kept.error, shownPath);
    }
    // Room first, where the file system can promise it: running out of
    // space then changes nothing.
    if (fresh.st_size > old.st_size && ::fallocate(file.get(), 0, 0, fresh.st_size) != 0 && errno != EOPNOTSUPP
        && errno != ENOSYS) {
        const int failure = errno;
        (void)::ftruncate(file.get(), old.st_size);
        ::unlink(backupPath.constData());
        return writeError(failure, shownPath);
    }
    const Copied written = copyFromStart(replacementFd, file.get(), fresh.st_size);
    int failure = written.error;
    if (failure == 0 && ::ftruncate(file.get(), fresh.st_size) != 0) {
        failure = errno;
    }
    if (failure == 0 && ::fsync(file.get()) != 0) {
        failure = errno;
    }
    if (failure == 0) {
        ::unlink(backupPath.constData());
        if (permissions && (old.st_mode & 07777) != *permissions) {
            (void)::fchmod(file.get(), *permissions);
        }
        return {};
    }
    // Only what was written over needs to come back.
    const Copied restored = copyFromStart(backup->fd.get(), file.get(), std::min(written.reached, old.st_size));
    if (restored.error == 0 && ::ftruncate(file.get(), old.st_size) == 0 && ::fsync(file.get()) == 0) {
        ::unlink(backupPath.constData());
        return writeError(failure, shownPath);
    }
    return savingError(PLMFileWriteUnknownError,
                       QStringLiteral("The file “%1” couldn’t be saved (%2), and its old contents couldn’t be put "
                                      "back. They are kept in “%3”.")
                           .arg(shownName(shownPath), PLMSystemErrorText(failure), backup->path),
                       shownPath, failure);
}

// Removes the file at `path` on destruction, unless it was let go.
class UsedUp
{
public:
    explicit UsedUp(QByteArray path) : m_path(std::move(path)) { }
    ~UsedUp()
    {
        if (!m_path.isEmpty()) {
            ::unlink(m_path.constData());
        }
    }
    UsedUp(const UsedUp &) = delete;
    UsedUp &operator=(const UsedUp &) = delete;
    void letGo() { m_path.clear(); }

private:
    QByteArray m_path;
};

bool mayWriteInPlaceInstead(int renameError)
{
    return renameError == EXDEV || renameError == EPERM || renameError == EACCES || renameError == EBUSY;
}

} // namespace

PLMResult<QByteArray> PLMFinalLinkTarget(const QByteArray &path)
{
    QByteArray current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info;
        if (::lstat(current.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        if (!kernelFollows(info, current)) {
            return writeError(EACCES, path);
        }
        QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(current.constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size()) {
            return writeError(length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG, path);
        }
        target.truncate(length);
        // Joined, not cleaned: ".." after a linked folder is the kernel's to
        // resolve, as it does for the link itself.
        current = target.startsWith('/') ? target : folderOf(current) + '/' + target;
    }
    return writeError(ELOOP, path);
}

PLMResult<void> PLMReplaceFileContents(const QByteArray &replacementPath, const QByteArray &targetPath,
                                       std::optional<mode_t> permissions)
{
    UsedUp replacement(replacementPath);
    PLMResult<QByteArray> resolved = PLMFinalLinkTarget(targetPath);
    if (!resolved) {
        return resolved.error();
    }
    const QByteArray &path = *resolved;
    struct stat existing;
    if (::lstat(path.constData(), &existing) != 0) {
        if (errno != ENOENT) {
            return writeError(errno, targetPath);
        }
        if (permissions && ::chmod(replacementPath.constData(), *permissions) != 0) {
            return writeError(errno, targetPath);
        }
        // A name taken since the check is never replaced unseen.
        if (PLMResult<void> placed = PLMRenameNoReplace(replacementPath, path); !placed) {
            return placed.error();
        }
        replacement.letGo();
        syncFolderOf(path);
        return {};
    }
    if (std::optional<PLMErrorValue> refused = writeRefusal(existing, path, targetPath)) {
        return *refused;
    }
    const PLMFileDescriptor fresh(::open(replacementPath.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat made;
    if (!fresh.isValid() || ::fstat(fresh.get(), &made) != 0) {
        return writeError(errno, targetPath);
    }
    // A file with other names is written in place, or they would keep the
    // old contents; so is one whose owner, group, mode or attributes the new
    // file cannot take.
    const mode_t mode = permissions.value_or(existing.st_mode & 07777);
    if (existing.st_nlink == 1 && made.st_dev == existing.st_dev && takeAttributes(fresh.get(), path, existing, mode)) {
        if (::rename(replacementPath.constData(), path.constData()) == 0) {
            replacement.letGo();
            syncFolderOf(path);
            return {};
        }
        if (!mayWriteInPlaceInstead(errno)) {
            return writeError(errno, targetPath);
        }
    }
    return writeInPlace(fresh.get(), path, existing, targetPath, permissions);
}

PLMAtomicFileWriter::PLMAtomicFileWriter(QByteArray targetPath, std::optional<mode_t> permissions)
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
    // Written beside the link chain's final target and put there, so that a
    // file kept as a link (into a dotfiles folder, say) stays one.
    PLMResult<QByteArray> resolved = PLMFinalLinkTarget(m_targetPath);
    if (!resolved) {
        return resolved.error();
    }
    m_writtenPath = std::move(resolved).value();
    struct stat existing;
    const bool exists = ::lstat(m_writtenPath.constData(), &existing) == 0;
    if (exists) {
        if (std::optional<PLMErrorValue> refused = writeRefusal(existing, m_writtenPath, m_targetPath)) {
            return *refused;
        }
    }
    const QByteArray folder = folderOf(m_writtenPath);
    const PLMFileDescriptor folderFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.isValid()) {
        return writeError(errno, m_targetPath);
    }
    // A new file is made as any other (0666 less the umask); one that takes
    // an old file's place stays private until it has that file's mode.
    QByteArray hidden;
    PLMResult<PLMFileDescriptor> created = PLMCreateHiddenSiblingFile(
        folderFd.get(), m_writtenPath.mid(m_writtenPath.lastIndexOf('/') + 1), hidden, exists ? 0600 : 0666);
    if (created) {
        m_fd = std::move(created.value());
        m_temporaryPath = (folder == "/" ? QByteArray() : folder) + '/' + hidden;
        m_journalEntry = PLMTemporaryJournal::record(folderFd.get(), hidden);
        return {};
    }
    const int failure = PLMPOSIXCodeOfError(created.error());
    if (!exists || (failure != EACCES && failure != EPERM)) {
        return writeError(failure, m_targetPath);
    }
    // A folder the user may not change holding a file they may: the contents
    // wait in the private temporary root and go in place on commit().
    PLMResult<PLMTemporaryFile> aside = PLMTemporaryRoot::makeUniqueFile(QStringLiteral("plm-saving-"));
    if (!aside) {
        return aside.error();
    }
    m_fd = std::move(aside->fd);
    m_temporaryPath = QFile::encodeName(aside->path);
    return {};
}

PLMResult<void> PLMAtomicFileWriter::write(QByteArrayView data)
{
    if (!m_fd.isValid()) {
        return writeError(EBADF, m_targetPath);
    }
    const char *cursor = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd.get(), cursor, size_t(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return writeError(errno, m_targetPath);
        }
        cursor += written;
        left -= written;
    }
    return {};
}

PLMResult<void> PLMAtomicFileWriter::commit(PLMReplaceMode mode)
{
    if (!m_fd.isValid()) {
        return writeError(EBADF, m_targetPath);
    }
    if (::fsync(m_fd.get()) != 0) {
        const PLMErrorValue error = writeError(errno, m_targetPath);
        discard();
        return error;
    }
    m_fd.reset();
    PLMResult<void> placed;
    if (mode == PLMReplaceMode::NoReplace) {
        // A link at the target path is something there, even when it leads nowhere.
        struct stat there;
        if (::lstat(m_targetPath.constData(), &there) == 0 || ::lstat(m_writtenPath.constData(), &there) == 0) {
            discard();
            return writeError(EEXIST, m_targetPath);
        }
        if (m_permissions && ::chmod(m_temporaryPath.constData(), *m_permissions) != 0) {
            placed = writeError(errno, m_targetPath);
        } else {
            placed = PLMRenameNoReplace(m_temporaryPath, m_writtenPath);
        }
        if (placed) {
            m_temporaryPath.clear();
            syncFolderOf(m_writtenPath);
        }
    } else {
        placed = PLMReplaceFileContents(m_temporaryPath, m_writtenPath, m_permissions);
        m_temporaryPath.clear(); // used up either way
    }
    discard();
    return placed;
}

void PLMAtomicFileWriter::discard()
{
    m_fd.reset();
    if (!m_temporaryPath.isEmpty()) {
        ::unlink(m_temporaryPath.constData());
        m_temporaryPath.clear();
    }
    PLMTemporaryJournal::done(std::exchange(m_journalEntry, 0));
}

PLMResult<void> PLMWriteFileAtomically(const QByteArray &path, QByteArrayView data, PLMReplaceMode mode,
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
