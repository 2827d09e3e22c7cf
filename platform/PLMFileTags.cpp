// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFileTags.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {
// Turns a list of tag names into the comma-joined bytes of one extended attribute and back, and
// reads, replaces or removes that attribute on a path. The QString overloads only encode the path
// and hand it to the byte overloads, which make the system calls and decode the path again for
// error values. Reading measures the value, fetches it, then parses it; writing formats first, and
// an empty result removes the attribute.
bool isSymbolicLink(const QByteArray &path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode);
}
} // namespace

QStringList PLMParseFileTags(const QByteArray &value)
{
    QStringList tags;
    if (value.isEmpty()) {
        return tags; // most files: no list made
    }
    for (const QByteArray &part : value.split(',')) {
        // Trimmed before the comparison, so " a,b,,a" gives "a" and "b": the first place of a
        // repeated name is kept. Case counts.
        const QString name = QString::fromUtf8(part).trimmed();
        if (!name.isEmpty() && !tags.contains(name)) {
            tags.append(name);
        }
    }
    return tags;
}

QByteArray PLMFormatFileTags(const QStringList &tags)
{
    QByteArrayList parts;
    for (const QString &tag : tags) {
        const QString name = tag.trimmed();
        // A name such as "a,b" would be read back as two tags.
        if (!name.isEmpty() && !name.contains(QLatin1Char(','))) {
            parts.append(name.toUtf8());
        }
    }
    return parts.join(',');
}

PLMResult<QStringList> PLMReadFileTags(const QString &path)
{
    return PLMReadFileTags(QFile::encodeName(path));
}

PLMResult<QStringList> PLMReadFileTags(const QByteArray &native)
{
    const QString path = QFile::decodeName(native);
    // The size may change between the two calls: retry while it grows.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // A size of 0 only asks how long the value is.
        const ssize_t size = ::lgetxattr(native.constData(), PLMFileTagsAttributeName, nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA || errno == ENOTSUP) {
                return QStringList();
            }
            return PLMErrorValue::fromFileErrno(errno, path, PLMFileAccess::Read);
        }
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t read = ::lgetxattr(native.constData(), PLMFileTagsAttributeName, value.data(), value.size());
        if (read >= 0) {
            // The value may have shrunk since it was measured; the bytes past `read` were never
            // set.
            value.truncate(read);
            return PLMParseFileTags(value);
        }
        // ERANGE means the value outgrew the buffer: measure again, four times at most.
        if (errno != ERANGE) {
            return PLMErrorValue::fromFileErrno(errno, path, PLMFileAccess::Read);
        }
    }
    return PLMErrorValue::fromFileErrno(ERANGE, path, PLMFileAccess::Read);
}

PLMResult<void> PLMWriteFileTags(const QString &path, const QStringList &tags)
{
    return PLMWriteFileTags(QFile::encodeName(path), tags);
}

PLMResult<void> PLMWriteFileTags(const QByteArray &native, const QStringList &tags)
{
    const QString path = QFile::decodeName(native);
    const QByteArray value = PLMFormatFileTags(tags);
    // Tests the formatted bytes, not the list: a list of blank names also removes the attribute.
    if (value.isEmpty()) {
        if (::lremovexattr(native.constData(), PLMFileTagsAttributeName) != 0 && errno != ENODATA && errno != ENOTSUP
            && !(errno == EPERM && isSymbolicLink(native))) {
            // A link or a file system without user attributes has no tags
            // to clear.
            return PLMErrorValue::fromFileErrno(errno, path, PLMFileAccess::Write);
        }
        return {};
    }
    if (::lsetxattr(native.constData(), PLMFileTagsAttributeName, value.constData(), value.size(), 0) != 0) {
        return PLMErrorValue::fromFileErrno(errno, path, PLMFileAccess::Write);
    }
    return {};
}
