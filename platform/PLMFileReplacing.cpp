// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFileReplacing.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

PLMErrorValue writeError(const QString &path)
{
    return PLMErrorValue::fromFileErrno(errno, path, PLMFileAccess::Write);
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

} // namespace

PLMResult<void> PLMRenameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = nativePath(from);
    const QByteArray target = nativePath(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return writeError(to);
    }
    // The file system cannot rename without replacing. A hard link fails on an
    // existing target; folders cannot be linked, so they get a checked rename.
    struct stat info;
    if (::lstat(source.constData(), &info) != 0) {
        return PLMErrorValue::fromFileErrno(errno, from, PLMFileAccess::Read);
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::link(source.constData(), target.constData()) != 0) {
            return writeError(to);
        }
        ::unlink(source.constData());
        return {};
    }
    if (::lstat(target.constData(), &info) == 0) {
        errno = EEXIST;
        return writeError(to);
    }
    if (::rename(source.constData(), target.constData()) != 0) {
        return writeError(to);
    }
    return {};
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
    const QFileInfo target(m_targetPath);
    std::optional<mode_t> mode = m_permissions;
    struct stat existing;
    if (!mode && ::stat(nativePath(m_targetPath).constData(), &existing) == 0) {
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
        PLMResult<void> renamed = PLMRenameNoReplace(m_temporaryPath, m_targetPath);
        if (!renamed) {
            discard();
            return renamed;
        }
    } else if (::rename(nativePath(m_temporaryPath).constData(), nativePath(m_targetPath).constData()) != 0) {
        const PLMErrorValue error = writeError(m_targetPath);
        discard();
        return error;
    }
    m_temporaryPath.clear();
    syncFolderOf(m_targetPath);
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
