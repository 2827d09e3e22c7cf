// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/private/PLMFolderReading.h"

#include "providers/PLMKindBySuffix.h"

#include "platform/PLMFileDescriptor.h"
#include "platform/PLMFileNameText.h"
#include "platform/PLMFileTags.h"
#include "platform/PLMFolderEntryURLs.h"
#include "platform/PLMHugePages.h"
#include "platform/PLMLocalPath.h"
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
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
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
    ItemBuilder(const ItemContext &context, PLMRecordArena records)
        : m_context(context), m_kinds(QStringLiteral("file")), m_path(context.nativeBase), m_records(std::move(records))
    {
        m_path.reserve(m_path.size() + NAME_MAX + 1);
    }

    PLMItemRef make(const char *rawName)
    {
        const EntryFacts facts = readFacts(m_context.dirFd, rawName);
        const qsizetype nameLength = qsizetype(std::strlen(rawName));
        const QString name = m_names.decode(rawName, nameLength);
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
            = PLMItemURL(m_context.urls, QByteArrayView(rawName, nameLength), name,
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
        item->setTagNames(PLMParseFileTags(readTags(rawName, facts)));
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
    PLMFileNameTextBatch m_names;
    std::string m_path;
    PLMRecordArena m_records;
};

// A folder's names are read in blocks, and a long folder's blocks made into
// items on a few threads while the rest is still being read: reading the
// directory is one thread's work, and it no longer waits for the end of the
// directory before the statx calls start.
constexpr size_t kNamesPerBlock = 1024;
// The bytes a name takes on average in most folders, its ending zero included.
constexpr size_t kNameBytesGuess = 24;
// Folders shorter than this stay on the calling thread, where a thread would
// cost more than it saves.
constexpr size_t kThreadedBlocks = 8;
constexpr unsigned kMaxThreads = 8;

struct NameBlock {
    size_t first = 0;  // the index of the block's first entry in the folder
    std::string bytes; // the names, each ending in a zero byte
    std::vector<uint32_t> starts;
    std::vector<PLMItemRef> items;
    PLMListingSortKeyRun keys;
};

class BlockWork
{
public:
    BlockWork(const ItemContext &context, bool withKeys) : m_context(context), m_withKeys(withKeys) { }
    BlockWork(const BlockWork &) = delete;
    BlockWork &operator=(const BlockWork &) = delete;
    ~BlockWork() { finish(0); }

    void add(std::unique_ptr<NameBlock> block)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_blocks.push_back(std::move(block));
        }
        if (m_threads.empty() && m_blocks.size() == kThreadedBlocks) {
            startThreads();
        }
        m_ready.notify_one();
    }

    // Makes the items of every block added, with the threads; `count` is the
    // number of names in them all. Returns the blocks in their order.
    const std::vector<std::unique_ptr<NameBlock>> &finish(size_t count)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_finished) {
                return m_blocks;
            }
            m_finished = true;
        }
        m_ready.notify_all();
        // Alone, one arena for all; beside threads, arenas grow as they go,
        // from one room.
        work(m_threads.empty() ? std::optional<size_t>(count) : std::nullopt);
        for (std::thread &thread : m_threads) {
            thread.join();
        }
        m_threads.clear();
        return m_blocks;
    }

private:
    // Records enough for any folder, in pieces as they are needed.
    static constexpr size_t kOpenBudget = size_t(1) << 32;

    void startThreads()
    {
        const unsigned available = std::min(std::max(1u, std::thread::hardware_concurrency()), kMaxThreads);
        for (unsigned thread = 1; thread < available; ++thread) {
            try {
                m_threads.emplace_back([this] {
                    PLMReserveThreadHeap(kPLMWorkerHeapReserve);
                    work(std::nullopt);
                });
            } catch (const std::system_error &) {
                break; // the threads there are (or the reading one) do it
            }
        }
    }

    // Takes blocks until none is left and the reading is over; the records
    // of `alone` come from an arena of that many, else from the room.
    void work(std::optional<size_t> alone)
    {
        std::optional<ItemBuilder> builder;
        for (;;) {
            NameBlock *block = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return m_next < m_blocks.size() || m_finished; });
                if (m_next == m_blocks.size()) {
                    return;
                }
                block = m_blocks[m_next++].get();
            }
            if (!builder) {
                builder.emplace(m_context,
                                alone ? PLMRecordArena(*alone * PLMRecordArena::recordBytes<PLMItem>())
                                      : PLMRecordArena(m_room));
            }
            make(*builder, *block);
        }
    }

    void make(ItemBuilder &builder, NameBlock &block)
    {
        const size_t count = block.starts.size();
        block.items.resize(count);
        if (m_withKeys) {
            block.keys.first = block.first;
            block.keys.bytes.reserve(count * 48);
            block.keys.ends.reserve(count);
        }
        for (size_t index = 0; index < count; ++index) {
            block.items[index] = builder.make(block.bytes.data() + block.starts[index]);
            if (m_withKeys) {
                block.keys.append(block.items[index]->name);
            }
        }
    }

    const ItemContext &m_context;
    const bool m_withKeys;
    PLMRecordRoom m_room{kOpenBudget * PLMRecordArena::recordBytes<PLMItem>()};
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<std::unique_ptr<NameBlock>> m_blocks; // in the folder's order
    size_t m_next = 0;
    bool m_finished = false;
    std::vector<std::thread> m_threads;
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
    ItemContext context;
    context.dirFd = ::dirfd(dir);
    context.nativeBase = (nativeFolder.endsWith('/') ? nativeFolder : nativeFolder + '/').toStdString();
    context.urls = std::make_shared<const PLMFolderEntryURLs>(urlFolderPath);
    context.links = options.links;
    context.tagsKept = folderKeepsTags(context.dirFd);

    BlockWork work(context, sortKeys != nullptr);
    // A block's room is asked for once: grown name by name, every block
    // would be copied through all the sizes below its own, each copy fresh
    // memory.
    auto newBlock = [](size_t first) {
        auto block = std::make_unique<NameBlock>();
        block->first = first;
        block->bytes.reserve(kNamesPerBlock * kNameBytesGuess);
        block->starts.reserve(kNamesPerBlock);
        return block;
    };
    auto block = newBlock(0);
    size_t count = 0;
    errno = 0;
    while (struct dirent *entry = ::readdir(dir)) {
        const char *rawName = entry->d_name;
        if (rawName[0] == '.' && (rawName[1] == 0 || (rawName[1] == '.' && rawName[2] == 0))) {
            continue;
        }
        if (rawName[0] == '.' && options.hidden == PLMHiddenItems::Skip) {
            continue;
        }
        block->starts.push_back(uint32_t(block->bytes.size()));
        block->bytes.append(rawName, std::strlen(rawName) + 1);
        if (block->starts.size() == kNamesPerBlock) {
            count += kNamesPerBlock;
            work.add(std::move(block));
            block = newBlock(count);
        }
        errno = 0;
    }
    const int readError = errno;
    count += block->starts.size();
    if (!block->starts.empty()) {
        work.add(std::move(block));
    }
    // The items of a failed read are never a listing: the threads finish
    // what they hold, and the error goes back.
    const std::vector<std::unique_ptr<NameBlock>> &done = work.finish(count);
    ::closedir(dir);
    if (readError != 0) {
        return PLMErrorValue::fromFileErrno(readError, folderPath, PLMFileAccess::Read);
    }
    PLMItemList items;
    items.reserve(qsizetype(count) + 1); // room for the parent entry
    items.resize(qsizetype(count));
    PLMItemRef *out = items.data();
    for (const std::unique_ptr<NameBlock> &made : done) {
        std::move(made->items.begin(), made->items.end(), out);
        out += made->items.size();
        if (sortKeys) {
            sortKeys->push_back(std::move(made->keys));
        }
    }
    return items;
}
