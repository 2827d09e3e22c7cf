// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/private/PLMFolderReading.h"

#include "providers/PLMKindBySuffix.h"

#include "platform/PLMFileDescriptor.h"
#include "platform/PLMFileNameText.h"
#include "platform/PLMFileTags.h"
#include "platform/PLMFolderEntryURLs.h"
#include "platform/PLMLocalPath.h"
#include "providers/private/PLMParallelChunks.h"
#include "providers/private/PLMRecordArena.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What the kernel says about one entry: only the fields an item shows.
struct EntryFacts {
    bool haveInfo = false;
    bool haveBirth = false;
    bool mountRoot = false;
    quint32 mode = 0;
    quint64 size = 0;
    qint64 modified = 0; // msecs since the epoch
    qint64 accessed = 0;
    qint64 created = 0;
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

EntryFacts readFacts(int dirFd, const char *name)
{
    EntryFacts facts;
    struct statx info;
    facts.haveInfo = ::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxFields, &info) == 0;
    if (facts.haveInfo) {
        facts.haveBirth = (info.stx_mask & STATX_BTIME) != 0;
        facts.mountRoot = (info.stx_attributes_mask & info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        facts.mode = info.stx_mode;
        facts.size = info.stx_size;
        facts.modified = msecsFrom(info.stx_mtime);
        facts.accessed = msecsFrom(info.stx_atime);
        facts.created = facts.haveBirth ? msecsFrom(info.stx_btime) : 0;
    }
    return facts;
}

constexpr const char *kTagsAttribute = PLMFileTagsAttributeName;

// Whether a folder's file system keeps user extended attributes: on one
// that does not (vfat, some network and FUSE file systems) no entry can
// have tags, and asking for each would be one wasted system call per entry.
bool folderKeepsTags(int dirFd)
{
    return ::fgetxattr(dirFd, kTagsAttribute, nullptr, 0) >= 0 || (errno != EOPNOTSUPP && errno != ENOTSUP);
}

// Tags are read by name relative to the open folder where the kernel can
// (getxattrat, Linux 6.13), which saves walking the whole path per entry;
// elsewhere by the full path.
#if defined(SYS_getxattrat)
constexpr long kGetxattratCall = SYS_getxattrat;
#elif defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || defined(__riscv)
constexpr long kGetxattratCall = 464;
#else
constexpr long kGetxattratCall = -1;
#endif

struct XattrArguments {
    quint64 value;
    quint32 size;
    quint32 flags;
};

std::atomic<bool> getxattratMissing{kGetxattratCall < 0};

ssize_t readTagsByName(int dirFd, const char *name, char *buffer, size_t size)
{
    XattrArguments arguments{quint64(reinterpret_cast<uintptr_t>(buffer)), quint32(size), 0};
    const long length
        = ::syscall(kGetxattratCall, dirFd, name, AT_SYMLINK_NOFOLLOW, kTagsAttribute, &arguments, sizeof arguments);
    if (length < 0 && (errno == ENOSYS || errno == EPERM)) {
        // An older kernel, or a sandbox that refuses calls it does not know.
        getxattratMissing.store(true, std::memory_order_relaxed);
    }
    return length;
}

// Everything an item builder shares with the others of one listing.
struct ItemContext {
    int dirFd = -1;
    std::string nativeBase; // with a trailing "/"
    std::shared_ptr<const PLMFolderEntryURLs> urls;
    PLMLinkResolution links = PLMLinkResolution::ResolveFolders;
    bool tagsKept = true;
};

// Builds the items of one run of entries on one thread.
class ItemBuilder
{
public:
    ItemBuilder(const ItemContext &context, size_t count)
        : m_context(context)
        , m_kinds(QStringLiteral("file"))
        , m_path(context.nativeBase)
        , m_records(count * PLMRecordArena::recordBytes<PLMItem>())
    {
        m_path.reserve(m_path.size() + NAME_MAX + 1);
    }

    PLMItemRef make(const char *rawName)
    {
        const EntryFacts facts = readFacts(m_context.dirFd, rawName);
        const qsizetype nameLength = qsizetype(std::strlen(rawName));
        const QString name = PLMDecodeFileName(rawName, nameLength);
        const bool isDirectory = facts.haveInfo && S_ISDIR(facts.mode);
        const bool isLink = facts.haveInfo && S_ISLNK(facts.mode);
        QUrl linkedFolder;
        if (isLink && m_context.links == PLMLinkResolution::ResolveFolders) {
            m_path.resize(m_context.nativeBase.size());
            m_path.append(rawName);
            linkedFolder = PLMResolvedLinkedFolderURL(QByteArray(m_path.data(), qsizetype(m_path.size())));
        }
        auto item = m_records.make<PLMItem>();
        item->name = name;
        // The URL carries the name's bytes (the display name may have lost
        // them); it is made when something asks for it.
        item->url
            = PLMItemURL(m_context.urls, QByteArray(rawName, nameLength),
                         isDirectory || !linkedFolder.isEmpty() ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
        item->kind = isLink ? PLMItemKindLink : (isDirectory ? PLMItemKindFolder : PLMItemKindFile);
        if (!linkedFolder.isEmpty()) {
            item->localizedKind = QStringLiteral("folder alias");
        } else if (isDirectory) {
            item->localizedKind = QStringLiteral("folder");
        } else {
            item->localizedKind = m_kinds.kindForName(name);
        }
        item->resolvedDirectoryURL = linkedFolder;
        item->hidden = rawName[0] == '.';
        if (facts.haveInfo) {
            item->size = isDirectory ? 0 : facts.size;
            item->modifiedDate = dateFrom(facts.modified);
            item->accessDate = dateFrom(facts.accessed);
            if (facts.haveBirth) {
                item->createdDate = dateFrom(facts.created);
            }
            item->posixPermissions = facts.mode & 07777;
        }
        item->tagNames = PLMParseFileTags(readTags(rawName, facts));
        return item;
    }

private:
    QByteArray readTags(const char *rawName, const EntryFacts &facts)
    {
        // User attributes exist only on files and folders: the kernel
        // answers "none" for anything else without asking the file system.
        if (facts.haveInfo && !S_ISREG(facts.mode) && !S_ISDIR(facts.mode)) {
            return {};
        }
        // A mount point inside the folder belongs to another file system.
        if (!m_context.tagsKept && !facts.mountRoot) {
            return {};
        }
        char buffer[4096];
        ssize_t length = -1;
        if (!getxattratMissing.load(std::memory_order_relaxed)) {
            length = readTagsByName(m_context.dirFd, rawName, buffer, sizeof buffer);
        }
        if (getxattratMissing.load(std::memory_order_relaxed)) {
            m_path.resize(m_context.nativeBase.size());
            m_path.append(rawName);
            length = ::lgetxattr(m_path.c_str(), kTagsAttribute, buffer, sizeof buffer);
        }
        return length > 0 ? QByteArray(buffer, length) : QByteArray();
    }

    const ItemContext &m_context;
    PLMKindBySuffix m_kinds;
    std::string m_path;
    PLMRecordArena m_records;
};

} // namespace

QUrl PLMFileURL(const QString &path, PLMFileURLKind kind)
{
    QUrl url = QUrl::fromLocalFile(path);
    if (kind == PLMFileURLKind::Folder && !path.endsWith(QLatin1Char('/'))) {
        url.setPath(url.path() + QLatin1Char('/'));
    }
    return url;
}

QUrl PLMFileURL(const QByteArray &path, PLMFileURLKind kind)
{
    return PLMFileURLFromBytes(path, kind == PLMFileURLKind::Folder ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
}

QUrl PLMResolvedLinkedFolderURL(const QByteArray &path)
{
    struct stat target;
    if (::stat(path.constData(), &target) != 0 || !S_ISDIR(target.st_mode)) {
        return {};
    }
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved)) {
        return {};
    }
    return PLMFileURL(QByteArray(resolved), PLMFileURLKind::Folder);
}

PLMResult<PLMItemList> PLMReadFolderItems(const QByteArray &nativeFolder, const QByteArray &urlFolderPath,
                                          const PLMFolderReadOptions &options, PLMListingSortKeys *sortKeys)
{
    const QString folderPath = QFile::decodeName(nativeFolder);
    PLMFileDescriptor folderFD(::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFD.isValid()) {
        return PLMErrorValue::fromFileErrno(errno, folderPath, PLMFileAccess::Read);
    }
    DIR *dir = ::fdopendir(folderFD.get());
    if (!dir) {
        return PLMErrorValue::fromFileErrno(errno, folderPath, PLMFileAccess::Read);
    }
    folderFD.release(); // closedir closes it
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
    ItemContext context;
    context.dirFd = ::dirfd(dir);
    context.nativeBase = (nativeFolder.endsWith('/') ? nativeFolder : nativeFolder + '/').toStdString();
    context.urls = std::make_shared<const PLMFolderEntryURLs>(urlFolderPath);
    context.links = options.links;
    context.tagsKept = folderKeepsTags(context.dirFd);

    const size_t count = nameStarts.size();
    PLMItemList items;
    items.reserve(qsizetype(count) + 1); // room for the parent entry
    items.resize(qsizetype(count));
    PLMItemRef *out = items.data();
    std::mutex keysMutex;
    PLMForEachChunk(count, [&](size_t begin, size_t end) {
        ItemBuilder builder(context, end - begin);
        PLMListingSortKeyRun keys;
        if (sortKeys) {
            keys.first = begin;
            keys.bytes.reserve((end - begin) * 48);
            keys.ends.reserve(end - begin);
        }
        for (size_t index = begin; index < end; ++index) {
            out[index] = builder.make(nameBytes.data() + nameStarts[index]);
            if (sortKeys) {
                keys.append(out[index]->name);
            }
        }
        if (sortKeys) {
            const std::lock_guard lock(keysMutex);
            sortKeys->push_back(std::move(keys));
        }
    });
    ::closedir(dir);
    return items;
}
