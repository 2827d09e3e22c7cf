// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/private/PLMFolderReading.h"

#include "providers/PLMKindBySuffix.h"

#include "platform/PLMFileDescriptor.h"
#include "providers/private/PLMParallelChunks.h"

#include <QHash>
#include <QMimeDatabase>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

QStringList tagsFrom(const QByteArray &value)
{
    if (value.isEmpty()) {
        return {};
    }
    QStringList tags = QString::fromUtf8(value).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString &tag : tags) {
        tag = tag.trimmed();
    }
    return tags;
}

// What the kernel says about one entry: read on a worker thread, which
// allocates nothing (a thread's own heap grows a page at a time, which costs
// more than the system calls saved), except for the rare tags. Only the fields
// an item shows are kept: a listing holds one of these per entry, and a whole
// statx record each would be most of the listing's fresh memory.
struct EntryFacts {
    bool haveInfo = false;
    bool haveBirth = false;
    quint32 mode = 0;
    quint64 size = 0;
    qint64 modified = 0; // msecs since the epoch
    qint64 accessed = 0;
    qint64 created = 0;
    QByteArray tags;
};

// What an item shows: type and permissions, size and three dates.
constexpr unsigned kStatxFields = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;

qint64 msecsFrom(const struct statx_timestamp &stamp)
{
    return stamp.tv_sec * 1000 + stamp.tv_nsec / 1000000;
}

QDateTime dateFrom(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

void readFacts(int dirFd, const char *name, std::string &path, size_t baseLength, EntryFacts &facts)
{
    struct statx info;
    facts.haveInfo = ::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxFields, &info) == 0;
    if (facts.haveInfo) {
        facts.haveBirth = (info.stx_mask & STATX_BTIME) != 0;
        facts.mode = info.stx_mode;
        facts.size = info.stx_size;
        facts.modified = msecsFrom(info.stx_mtime);
        facts.accessed = msecsFrom(info.stx_atime);
        facts.created = facts.haveBirth ? msecsFrom(info.stx_btime) : 0;
    }
    path.resize(baseLength);
    path.append(name);
    char buffer[4096];
    const ssize_t length = ::lgetxattr(path.c_str(), "user.xdg.tags", buffer, sizeof buffer);
    if (length > 0) {
        facts.tags = QByteArray(buffer, length);
    }
}

} // namespace

QUrl PLMFileURL(const QString &path, bool directory)
{
    QUrl url = QUrl::fromLocalFile(path);
    if (directory && !path.endsWith(QLatin1Char('/'))) {
        url.setPath(url.path() + QLatin1Char('/'));
    }
    return url;
}

QUrl PLMResolvedLinkedFolderURL(const QString &path)
{
    const QByteArray native = path.toLocal8Bit();
    struct stat target;
    if (::stat(native.constData(), &target) != 0 || !S_ISDIR(target.st_mode)) {
        return {};
    }
    char resolved[PATH_MAX];
    if (!::realpath(native.constData(), resolved)) {
        return {};
    }
    return PLMFileURL(QString::fromLocal8Bit(resolved), true);
}

PLMResult<PLMItemList> PLMReadFolderItems(const QString &folderPath, const QString &urlFolderPath,
                                          const PLMFolderReadOptions &options)
{
    const QByteArray nativeFolder = folderPath.toLocal8Bit();
    PLMFileDescriptor folderFD(::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFD.isValid()) {
        return PLMErrorValue::fromFileErrno(errno, folderPath, PLMFileAccess::Read);
    }
    DIR *dir = ::fdopendir(folderFD.get());
    if (!dir) {
        return PLMErrorValue::fromFileErrno(errno, folderPath, PLMFileAccess::Read);
    }
    folderFD.release(); // closedir closes it
    // The names first, packed in one buffer; then the system calls per
    // entry, which a long listing spreads over a few threads; then the items.
    std::string nameBytes;
    std::vector<size_t> nameStarts;
    errno = 0;
    while (struct dirent *entry = ::readdir(dir)) {
        const char *rawName = entry->d_name;
        if (rawName[0] == '.' && (rawName[1] == 0 || (rawName[1] == '.' && rawName[2] == 0))) {
            continue;
        }
        if (rawName[0] == '.' && options.hidden == PLMHiddenItems::Skip) {
            continue;
        }
        nameStarts.push_back(nameBytes.size());
        nameBytes.append(rawName, std::strlen(rawName) + 1);
        errno = 0;
    }
    const int readError = errno;
    if (readError != 0) {
        ::closedir(dir);
        return PLMErrorValue::fromFileErrno(readError, folderPath, PLMFileAccess::Read);
    }
    const int dirFd = ::dirfd(dir);
    const std::string nativeBase = (nativeFolder.endsWith('/') ? nativeFolder : nativeFolder + '/').toStdString();
    std::vector<EntryFacts> facts(nameStarts.size());
    PLMForEachChunk(nameStarts.size(), [&](size_t begin, size_t end) {
        std::string path = nativeBase;
        path.reserve(nativeBase.size() + NAME_MAX + 1);
        for (size_t index = begin; index < end; ++index) {
            readFacts(dirFd, nameBytes.data() + nameStarts[index], path, nativeBase.size(), facts[index]);
        }
    });
    ::closedir(dir);

    const QString urlBase = urlFolderPath.endsWith(QLatin1Char('/')) ? urlFolderPath : urlFolderPath + QLatin1Char('/');
    const QString pathBase = folderPath.endsWith(QLatin1Char('/')) ? folderPath : folderPath + QLatin1Char('/');
    PLMKindBySuffix kinds(QStringLiteral("file"));
    PLMItemList items;
    items.reserve(qsizetype(facts.size()) + 1); // room for the parent entry
    for (size_t index = 0; index < facts.size(); ++index) {
        const char *rawName = nameBytes.data() + nameStarts[index];
        const EntryFacts &entry = facts[index];
        const QString name = QString::fromLocal8Bit(rawName);
        const bool isDirectory = entry.haveInfo && S_ISDIR(entry.mode);
        const bool isLink = entry.haveInfo && S_ISLNK(entry.mode);
        QUrl linkedFolder;
        if (isLink && options.links == PLMLinkResolution::ResolveFolders) {
            linkedFolder = PLMResolvedLinkedFolderURL(pathBase + name);
        }
        const bool folderLike = isDirectory || !linkedFolder.isEmpty();
        QString kindText;
        if (!linkedFolder.isEmpty()) {
            kindText = QStringLiteral("folder alias");
        } else if (isDirectory) {
            kindText = QStringLiteral("folder");
        } else {
            kindText = kinds.kindForName(name);
        }
        const PLMItemKind kind = isLink ? PLMItemKindLink : (isDirectory ? PLMItemKindFolder : PLMItemKindFile);
        auto item = std::make_shared<PLMItem>();
        item->name = name;
        item->url = PLMFileURL(urlBase + name, folderLike);
        item->kind = kind;
        item->localizedKind = kindText;
        item->resolvedDirectoryURL = linkedFolder;
        item->hidden = rawName[0] == '.';
        if (entry.haveInfo) {
            item->size = isDirectory ? 0 : entry.size;
            item->modifiedDate = dateFrom(entry.modified);
            item->accessDate = dateFrom(entry.accessed);
            if (entry.haveBirth) {
                item->createdDate = dateFrom(entry.created);
            }
            item->posixPermissions = entry.mode & 07777;
        }
        item->tagNames = tagsFrom(entry.tags);
        items.append(std::move(item));
    }
    return items;
}
