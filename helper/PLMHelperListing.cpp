// SPDX-License-Identifier: GPL-3.0-or-later
#include "helper/PLMHelperListing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Lists one folder into a JSON answer file. The folder is opened once and read entry by entry;
// each entry becomes an object built from its metadata, its tags, its kind and, for a link, the
// folder it leads to. Success and failure leave by the same atomic write, as an object with either
// "items" or "error". Failures travel as errno values, so errno has to be read before another call
// can change it. Names stay raw bytes for system calls and become text only for the JSON.
constexpr char kUnreadableMessage[] = "The mounted folder could not be read.";
constexpr char kTagsAttribute[] = "user.xdg.tags";

// closedir() also closes the descriptor given to fdopendir(), so that one must not be closed
// again.
struct DirectoryCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

QJsonValue secondsSince1970(const struct statx &info, unsigned int field, const statx_timestamp &time)
{
    // A file system may not supply every field; the mask tells which are real. A missing time
    // becomes null, not 1970.
    if ((info.stx_mask & field) == 0) {
        return QJsonValue::Null;
    }
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

// Tags are comma-separated in the extended attribute, as other file managers
// on this desktop keep them.
QJsonArray tagsAt(const QByteArray &path)
{
    QByteArray value(256, Qt::Uninitialized);
    // Most values fit in the first 256 bytes, which saves a second call. ERANGE means a longer
    // one, whose size is then asked for. If the attribute grows again before the last read, that
    // read fails and the entry has no tags.
    ssize_t size = lgetxattr(path.constData(), kTagsAttribute, value.data(), size_t(value.size()));
    if (size < 0 && errno == ERANGE) {
        size = lgetxattr(path.constData(), kTagsAttribute, nullptr, 0);
        if (size > 0) {
            value.resize(size);
            size = lgetxattr(path.constData(), kTagsAttribute, value.data(), size_t(value.size()));
        }
    }
    QJsonArray tags;
    if (size <= 0) {
        return tags;
    }
    // Cuts off the unfilled rest of the buffer. A value of "red, ,blue" gives "red" and "blue".
    value.truncate(size);
    for (const QByteArray &part : value.split(',')) {
        const QString tag = QString::fromUtf8(part).trimmed();
        if (!tag.isEmpty()) {
            tags.append(tag);
        }
    }
    return tags;
}

// The folder a symbolic link leads to, as bytes, or empty.
QByteArray resolvedFolder(const QByteArray &path)
{
    char resolved[PATH_MAX];
    // Follows the whole chain of links; a broken or looping one fails here and counts as no
    // folder.
    if (!realpath(path.constData(), resolved)) {
        return {};
    }
    struct stat info;
    if (stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) {
        return {};
    }
    return QByteArray(resolved);
}

// Text for JSON; with the bytes percent-encoded beside it, under
// `encodedKey`, when they are not UTF-8 (the text has lost some).
void insertBytes(QJsonObject &entry, const QString &key, const QString &encodedKey, const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    entry.insert(key, text);
    // Invalid bytes turn into replacement characters, so the round trip differs. The bytes 61 FF
    // are sent as "a%FF" beside the damaged text; slashes stay unescaped.
    if (text.toUtf8() != bytes) {
        entry.insert(encodedKey, QString::fromLatin1(bytes.toPercentEncoding("/")));
    }
}

// The type's description from the name alone: reading content on a slow
// share would break the time limit.
QString kindOf(const QString &name, bool isDirectory)
{
    static const QMimeDatabase database;
    const QMimeType type = isDirectory ? database.mimeTypeForName(QStringLiteral("inode/directory"))
                                       : database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // The default type only says that the name matched nothing, so a plain word replaces its
    // description.
    if (!type.isValid() || type.isDefault() || type.comment().isEmpty()) {
        return isDirectory ? QStringLiteral("folder") : QStringLiteral("file");
    }
    return type.comment();
}

QJsonObject entryObject(int folderFd, const QByteArray &folderPath, const char *rawName)
{
    const QString name = QString::fromUtf8(rawName);
    QByteArray path = folderPath;
    if (!path.endsWith('/')) {
        path += '/';
    }
    path += rawName;

    struct statx info;
    // If statx() fails, the mask stays zero: the entry is still listed, with null times and
    // permissions and size 0.
    std::memset(&info, 0, sizeof info);
    // Describes a link itself, not its target, and does not set off an automount.
    const bool known
        = statx(folderFd, rawName, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &info) == 0;
    const bool hasType = known && (info.stx_mask & STATX_TYPE);
    const bool isDirectory = hasType && S_ISDIR(info.stx_mode);
    const bool isLink = hasType && S_ISLNK(info.stx_mode);
    const QByteArray folder = isLink ? resolvedFolder(path) : QByteArray();

    QJsonObject entry;
    // A name or path that is not UTF-8 comes with its bytes: the item is
    // named by those.
    insertBytes(entry, QStringLiteral("name"), QStringLiteral("nameEncoded"), QByteArray(rawName));
    entry.insert(QStringLiteral("directory"), isDirectory);
    entry.insert(QStringLiteral("symbolicLink"), isLink);
    // JSON numbers are doubles, exact for sizes up to 2^53 bytes.
    entry.insert(QStringLiteral("size"),
                 known && !isDirectory && (info.stx_mask & STATX_SIZE) ? double(info.stx_size) : 0.0);
    entry.insert(QStringLiteral("modified"), secondsSince1970(info, STATX_MTIME, info.stx_mtime));
    entry.insert(QStringLiteral("created"), secondsSince1970(info, STATX_BTIME, info.stx_btime));
    entry.insert(QStringLiteral("accessed"), secondsSince1970(info, STATX_ATIME, info.stx_atime));
    // A link to a file gets its kind from the link's own name.
    entry.insert(QStringLiteral("localizedKind"),
                 !folder.isEmpty() ? QStringLiteral("folder alias") : kindOf(name, isDirectory));
    entry.insert(QStringLiteral("hidden"), name.startsWith(QLatin1Char('.')));
    entry.insert(QStringLiteral("tags"), tagsAt(path));
    // Drops the file type bits but keeps setuid, setgid and sticky: mode 0100644 is sent as 0644,
    // which is 420 in the JSON.
    entry.insert(QStringLiteral("permissions"),
                 known && (info.stx_mask & STATX_MODE) ? QJsonValue(int(info.stx_mode & 07777))
                                                       : QJsonValue(QJsonValue::Null));
    if (folder.isEmpty()) {
        entry.insert(QStringLiteral("resolvedFolderPath"), QJsonValue::Null);
    } else {
        insertBytes(entry, QStringLiteral("resolvedFolderPath"), QStringLiteral("resolvedFolderPathEncoded"), folder);
    }
    return entry;
}

QJsonObject errorObject(int errorNumber, const QString &folderName)
{
    QString domain = QStringLiteral("NSCocoaErrorDomain");
    int code = 256;
    QString description = QLatin1String(kUnreadableMessage);
    switch (errorNumber) {
    case ENOENT:
        code = 260;
        description = QStringLiteral("The folder “%1” doesn’t exist.").arg(folderName);
        break;
    case EACCES:
    case EPERM:
        code = 257;
        description = QStringLiteral("The folder “%1” couldn’t be opened because you don’t have permission to see "
                                     "its contents.")
                          .arg(folderName);
        break;
    // Without an error number the general message stands; the default branch would report code 0.
    case 0:
        break;
    default:
        domain = QStringLiteral("NSPOSIXErrorDomain");
        code = errorNumber;
        description = QString::fromLocal8Bit(strerror(errorNumber));
        break;
    }
    QJsonObject error;
    error.insert(QStringLiteral("domain"), domain);
    error.insert(QStringLiteral("code"), code);
    error.insert(QStringLiteral("description"), description);
    return QJsonObject{{QStringLiteral("error"), error}};
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        // write() may take only part: if 4 of 10 bytes go out, the next round starts at the fifth
        // with 6 left.
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= size_t(written);
    }
    return true;
}

// Written aside and renamed over the path, so the reader never sees half an
// answer.
bool writeAnswer(const QJsonObject &object, const QByteArray &answerPath)
{
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const qsizetype slash = answerPath.lastIndexOf('/');
    // The temporary file lies in the answer's own folder because rename() cannot cross file
    // systems. mkostemp() writes the final name into this buffer.
    QByteArray aside = (slash >= 0 ? answerPath.left(slash + 1) : QByteArray()) + ".plm-answer-XXXXXX";
    const int fd = mkostemp(aside.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, bytes);
    // Some file systems, network ones above all, report a failed write only on close.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(aside.constData(), answerPath.constData()) != 0) {
        ::unlink(aside.constData());
        return false;
    }
    return true;
}

} // namespace

int PLMHelperListFolder(const QByteArray &folderPath, bool showHidden, const QByteArray &answerPath)
{
    const qsizetype slash = folderPath.lastIndexOf('/', folderPath.endsWith('/') ? -2 : -1);
    const QString folderName = QString::fromUtf8(folderPath.mid(slash + 1));

    const int fd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Directory dir(fd >= 0 ? fdopendir(fd) : nullptr);
    if (!dir) {
        // Saved before close() can overwrite it. When fdopendir() fails, the descriptor is still
        // ours to close.
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        writeAnswer(errorObject(error, folderName), answerPath);
        return 1;
    }
    QJsonArray items;
    for (;;) {
        // readdir() returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared each round because building an entry may set it.
        errno = 0;
        const dirent *entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0) {
                // Entries read so far are dropped: the answer is never a partial list.
                writeAnswer(errorObject(errno, folderName), answerPath);
                return 1;
            }
            break;
        }
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        if (name[0] == '.' && !showHidden) {
            continue;
        }
        items.append(entryObject(dirfd(dir.get()), folderPath, name));
    }
    return writeAnswer(QJsonObject{{QStringLiteral("items"), items}}, answerPath) ? 0 : 2;
}
