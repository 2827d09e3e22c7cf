// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFileReading.h"

#include "platform/PLMFileDescriptor.h"
#include "platform/PLMHugePages.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// `message` needs a %1, which becomes the file name without its folder.
PLMErrorValue fileError(qint64 code, const QString &path, const QString &message)
{
    PLMErrorValue error(QLatin1String(PLMCocoaErrorDomain), code, message.arg(QFileInfo(path).fileName()));
    error.setUserInfoValue(QLatin1String(PLMFilePathErrorKey), path);
    return error;
}

} // namespace

PLMResult<QByteArray> PLMReadRegularFile(const QString &path, qint64 limit)
{
    return PLMReadRegularFile(QFile::encodeName(path), limit);
}

PLMResult<QByteArray> PLMReadRegularFile(const QByteArray &pathBytes, qint64 limit)
{
    // Decoded before the open, so that nothing but the descriptor's constructor comes between a
    // failed call and the reading of errno.
    const QString path = QFile::decodeName(pathBytes); // for messages only
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    PLMFileDescriptor fd(::open(pathBytes.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid()) {
        return PLMErrorValue::fromFileErrno(errno, path, PLMFileAccess::Read);
    }
    struct stat info;
    // Asks about the open descriptor, not the path, so the file checked is the very one read, even
    // if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) {
        return PLMErrorValue::fromFileErrno(errno, path, PLMFileAccess::Read);
    }
    if (!S_ISREG(info.st_mode)) {
        return fileError(PLMFileReadUnknownError, path, QStringLiteral("“%1” is not a regular file."));
    }
    QByteArray content;
    // The reported size only guides the reservation; append() grows the array if the file turns
    // out longer.
    content.reserve(qsizetype(std::min<qint64>(info.st_size, limit) + 1));
    // A large file's bytes land on huge pages where the system grants them.
    PLMAdviseHugePages(content.data(), std::size_t(content.capacity()));
    char buffer[65536];
    // Goes on at exactly `limit` bytes to see whether the file ends there. With a limit of 10, a
    // 10-byte file gets one more read, which returns 0, and succeeds; an 11-byte file leaves the
    // loop and is refused.
    while (content.size() <= limit) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                // A signal interrupted the read before any data came, so it is simply repeated.
                continue;
            }
            return PLMErrorValue::fromFileErrno(errno, path, PLMFileAccess::Read);
        }
        if (count == 0) {
            return content;
        }
        content.append(buffer, count);
    }
    return fileError(PLMFileReadTooLargeError, path, QStringLiteral("“%1” is too large to read."));
}
