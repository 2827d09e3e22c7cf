// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/listing/PLMFlattenScan.h"

#include "core/PLMErrors.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMFolderEntryURLs.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMKindBySuffix.h"
#include "providers/private/PLMRecordArena.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// How often a walker asks `stillCurrent` inside one long folder.
constexpr int kCurrentCheckInterval = 256;
constexpr unsigned kStatxFields = STATX_TYPE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;

QDateTime dateFrom(const struct statx_timestamp &stamp)
{
    return QDateTime::fromMSecsSinceEpoch(stamp.tv_sec * 1000 + stamp.tv_nsec / 1000000, Qt::UTC);
}

// Opens a folder below the scanned one by its relative path without following
// a link in any component; falls back to O_NOFOLLOW on the last component
// where openat2 is missing.
int openFolderBeneath(int rootFD, const std::string &relative)
{
    if (relative.empty()) {
        return ::fcntl(rootFD, F_DUPFD_CLOEXEC, 0);
    }
    static std::atomic<bool> noOpenat2{false};
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        struct open_how how {
        };
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, rootFD, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
            return int(fd);
        }
        noOpenat2.store(true, std::memory_order_relaxed);
    }
    return ::openat(rootFD, relative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

// Where one walker's records come from: the heap for the first few hundred,
// then an arena of huge pages, so that a large tree costs a few page faults
// and no heap growth per record, and a small one maps nothing.
class Records
{
public:
    std::shared_ptr<PLMItem> make()
    {
        if (++m_made == kHeapRecords) {
            m_arena = PLMRecordArena(std::numeric_limits<size_t>::max());
        }
        return m_arena.make<PLMItem>();
    }

private:
    static constexpr size_t kHeapRecords = 512;
    size_t m_made = 0;
    PLMRecordArena m_arena{0};
};

struct Walk {
    const PLMFlattenScanRequest &request;
    int rootFD = -1;
    QByteArray rootPath; // with a trailing "/"

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::string> pending; // relative folder paths, each ending in "/" (the root is "")
    int busy = 0;
    std::atomic<bool> stop{false};

    bool shouldStop()
    {
        if (stop.load(std::memory_order_relaxed)) {
            return true;
        }
        if (request.token.isCancelled() || (request.stillCurrent && !request.stillCurrent())) {
            stop.store(true);
            return true;
        }
        return false;
    }

    // Lists one folder: files into `items`, subfolders into `folders`.
    void scanFolder(const std::string &relative, PLMKindBySuffix &kinds, Records &records, PLMItemList &items,
                    std::vector<std::string> &folders)
    {
        PLMFileDescriptor folderFD(openFolderBeneath(rootFD, relative));
        if (!folderFD.isValid()) {
            return; // unreadable subfolders are skipped
        }
        DIR *dir = ::fdopendir(folderFD.get());
        if (!dir) {
            return;
        }
        folderFD.release();
        const int dirFD = ::dirfd(dir);
        // Entries keep their folder and name; a URL is made when one is asked for.
        const auto urls = std::make_shared<const PLMFolderEntryURLs>(
            rootPath + QByteArray(relative.c_str(), qsizetype(relative.size())));
        const bool skipHidden = request.hidden == PLMHiddenItems::Skip;
        int sinceCheck = 0;
        while (struct dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
                continue;
            }
            if (request.token.isCancelled() || stop.load(std::memory_order_relaxed)) {
                stop.store(true);
                break;
            }
            if (++sinceCheck == kCurrentCheckInterval) {
                sinceCheck = 0;
                if (shouldStop()) {
                    break;
                }
            }
            if (skipHidden && name[0] == '.') {
                continue; // a hidden folder takes its whole subtree with it
            }
            if (entry->d_type == DT_DIR) {
                folders.push_back(relative + name + '/');
                continue;
            }
            struct statx info;
            const bool haveInfo = ::statx(dirFD, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxFields, &info) == 0;
            if (haveInfo && S_ISDIR(info.stx_mode)) {
                folders.push_back(relative + name + '/');
                continue;
            }
            const bool isLink = haveInfo ? S_ISLNK(info.stx_mode) : entry->d_type == DT_LNK;
            auto item = records.make();
            QByteArray rawName(name);
            item->name = QFile::decodeName(rawName);
            item->url = PLMItemURL(urls, std::move(rawName));
            item->kind = isLink ? PLMItemKindLink : PLMItemKindFile;
            item->localizedKind = isLink ? QStringLiteral("Alias") : kinds.kindForName(item->name);
            item->hidden = name[0] == '.';
            if (haveInfo) {
                item->size = info.stx_size;
                item->modifiedDate = dateFrom(info.stx_mtime);
                item->accessDate = dateFrom(info.stx_atime);
                if (info.stx_mask & STATX_BTIME) {
                    item->createdDate = dateFrom(info.stx_btime);
                }
            }
            items.append(std::move(item));
        }
        ::closedir(dir);
    }

    void work(PLMItemList &items)
    {
        PLMKindBySuffix kinds(QStringLiteral("Document"));
        Records records;
        std::vector<std::string> folders;
        for (;;) {
            std::string relative;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return !pending.empty() || busy == 0 || stop.load(); });
                if (stop.load() || pending.empty()) {
                    wake.notify_all();
                    return;
                }
                relative = std::move(pending.back());
                pending.pop_back();
                ++busy;
            }
            if (!shouldStop()) {
                scanFolder(relative, kinds, records, items, folders);
            }
            {
                std::lock_guard lock(mutex);
                for (std::string &folder : folders) {
                    pending.push_back(std::move(folder));
                }
                folders.clear();
                --busy;
            }
            wake.notify_all();
        }
    }
};

} // namespace

PLMResult<PLMItemList> PLMFlattenScan::run(const PLMFlattenScanRequest &request)
{
    QByteArray rootPath = request.folderPath;
    if (!rootPath.endsWith('/')) {
        rootPath += '/';
    }
    PLMFileDescriptor rootFD(::open(rootPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFD.isValid()) {
        const int failure = errno;
        return PLMErrorValue::fromFileErrno(failure, QFile::decodeName(request.folderPath), PLMFileAccess::Read);
    }
    Walk walk{request};
    walk.rootFD = rootFD.get();
    walk.rootPath = rootPath;
    walk.pending.emplace_back();

    const int helpers = std::max(0, request.extraThreads);
    std::vector<PLMItemList> parts(size_t(helpers) + 1);
    {
        std::vector<std::jthread> threads;
        threads.reserve(size_t(helpers));
        for (int index = 0; index < helpers; ++index) {
            threads.emplace_back([&walk, &part = parts[size_t(index) + 1]] { walk.work(part); });
        }
        walk.work(parts[0]);
    }
    if (walk.stop.load() || request.token.isCancelled()) {
        return PLMCancellationError(QString::fromLatin1(kPLMFlattenCancelledMessage));
    }
    qsizetype total = 1;
    for (const PLMItemList &part : parts) {
        total += part.size();
    }
    PLMItemList items;
    items.reserve(total);
    items.append(PLMItem::itemWithName(QStringLiteral(".."), PLMFileURLFromBytes(rootPath), PLMItemKindParent, 0, {},
                                       {}, QStringLiteral("folder")));
    for (PLMItemList &part : parts) {
        items.append(std::move(part));
    }
    return items;
}

struct PLMFlattenScanWatch::Shared {
    std::mutex mutex;
    const std::atomic<quint64> *generation = nullptr;
    const std::atomic<bool> *cancelled = nullptr;
};

PLMFlattenScanWatch::PLMFlattenScanWatch(const std::atomic<quint64> &generation, const std::atomic<bool> &cancelled)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->generation = &generation;
    m_shared->cancelled = &cancelled;
}

PLMFlattenScanWatch::~PLMFlattenScanWatch()
{
    m_token.cancel();
    std::lock_guard lock(m_shared->mutex);
    m_shared->generation = nullptr;
    m_shared->cancelled = nullptr;
}

PLMCancellationToken PLMFlattenScanWatch::beginScan()
{
    m_token.cancel();
    m_token = PLMCancellationToken();
    return m_token;
}

std::function<bool()> PLMFlattenScanWatch::stillCurrentPredicate(quint64 generation) const
{
    return [shared = m_shared, generation] {
        std::lock_guard lock(shared->mutex);
        return shared->generation != nullptr && shared->generation->load() == generation && !shared->cancelled->load();
    };
}
