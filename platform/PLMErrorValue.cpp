// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMErrorValue.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

QString fileErrorMessage(qint64 code, const QString &path)
{
    const QFileInfo info(path);
    // A path ending in a slash, such as “/tmp/”, has no file name part, so the whole path is
    // shown.
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    switch (code) {
    case PLMFileNoSuchFileError:
        return QStringLiteral("The file “%1” doesn’t exist.").arg(name);
    case PLMFileReadNoSuchFileError:
        return QStringLiteral("The file “%1” couldn’t be opened because there is no such file.").arg(name);
    case PLMFileReadNoPermissionError:
        return QStringLiteral("The file “%1” couldn’t be opened because you don’t have permission to view it.")
            .arg(name);
    case PLMFileWriteNoPermissionError:
        // Both texts go into one arg() call: chained calls would let a “%2” inside the file name
        // be replaced by the folder. For “/home/docs/a.txt” the folder shown is “docs”.
        return QStringLiteral("You don’t have permission to save the file “%1” in the folder “%2”.")
            .arg(name, QFileInfo(info.path()).fileName());
    case PLMFileWriteFileExistsError:
        return QStringLiteral("The file “%1” couldn’t be saved because a file with the same name already exists.")
            .arg(name);
    case PLMFileWriteOutOfSpaceError:
        return QStringLiteral("The file “%1” couldn’t be saved because there isn’t enough space.").arg(name);
    case PLMFileWriteVolumeReadOnlyError:
        return QStringLiteral("The file “%1” couldn’t be saved because the volume is read only.").arg(name);
    // Of the codes fromFileErrno() passes in, just the two for invalid names end up here.
    default:
        return QStringLiteral("The file name “%1” is invalid.").arg(name);
    }
}

} // namespace

// The message is inserted last, so it wins over a description already present in `userInfo`.
PLMErrorValue::PLMErrorValue(QString domain, qint64 code, std::optional<QString> message, QVariantMap userInfo)
    : m_domain(std::move(domain)), m_code(code), m_userInfo(std::move(userInfo))
{
    if (message) {
        m_userInfo.insert(QLatin1String(PLMLocalizedDescriptionKey), *message);
    }
}

PLMErrorValue PLMErrorValue::fromErrno(int errorNumber, std::optional<QString> message)
{
    return PLMErrorValue(QLatin1String(PLMPOSIXErrorDomain), errorNumber,
                         message ? *message : PLMSystemErrorText(errorNumber));
}

// Translates in two steps: the switch picks a file-domain code, then that error is wrapped around
// the POSIX one. EACCES gives 257 for reading and 513 for writing; ENOENT gives 260 and 4.
PLMErrorValue PLMErrorValue::fromFileErrno(int errorNumber, const QString &path, PLMFileAccess access)
{
    const bool reading = access == PLMFileAccess::Read;
    qint64 code = 0;
    switch (errorNumber) {
    case ENOENT:
    // A path that runs through something other than a folder names no file, so it is reported as a
    // missing one.
    case ENOTDIR:
        code = reading ? PLMFileReadNoSuchFileError : PLMFileNoSuchFileError;
        break;
    case EEXIST:
        code = PLMFileWriteFileExistsError;
        break;
    case EACCES:
    case EPERM:
        code = reading ? PLMFileReadNoPermissionError : PLMFileWriteNoPermissionError;
        break;
    case ENOSPC:
    case EDQUOT:
        code = PLMFileWriteOutOfSpaceError;
        break;
    case EROFS:
        code = PLMFileWriteVolumeReadOnlyError;
        break;
    case ENAMETOOLONG:
    case EILSEQ:
        code = reading ? PLMFileReadInvalidFileNameError : PLMFileWriteInvalidFileNameError;
        break;
    default:
        break;
    }
    PLMErrorValue posix = fromErrno(errorNumber);
    posix.setUserInfoValue(QLatin1String(PLMFilePathErrorKey), path);
    // Zero is no file-domain code here; it marks an errno without a counterpart, such as EIO,
    // which goes back as the POSIX error with the path attached.
    if (code == 0) {
        return posix;
    }
    PLMErrorValue error(QLatin1String(PLMCocoaErrorDomain), code, fileErrorMessage(code, path));
    error.setUserInfoValue(QLatin1String(PLMFilePathErrorKey), path);
    error.setUnderlyingError(std::move(posix));
    return error;
}

// Tries the stored description, then the system's text for a POSIX code, then the generic
// sentence, which for code -1001 of the URL domain ends in “(NSURLErrorDomain error -1001.)”.
QString PLMErrorValue::localizedDescription() const
{
    // Looks for the key rather than for a non-empty value, because an empty description was set on
    // purpose and must not fall through to the generic text.
    const auto it = m_userInfo.constFind(QLatin1String(PLMLocalizedDescriptionKey));
    if (it != m_userInfo.cend()) {
        return it->toString();
    }
    if (m_domain == QLatin1String(PLMPOSIXErrorDomain)) {
        return PLMSystemErrorText(int(m_code));
    }
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(m_domain).arg(m_code);
}

void PLMErrorValue::setUnderlyingError(PLMErrorValue underlying)
{
    // A class cannot hold itself by value, so the wrapped error lives on the heap; it is const
    // because copies of this error share it.
    m_underlying = std::make_shared<const PLMErrorValue>(std::move(underlying));
}

QString PLMSystemErrorText(int errorNumber)
{
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char *text = strerror_r(errorNumber, buffer, sizeof buffer);
    // `text` may point into the local buffer, so it has to be copied into the QString before
    // returning.
    return QString::fromLocal8Bit(text);
}
