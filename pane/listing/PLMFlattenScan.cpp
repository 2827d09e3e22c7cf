// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/listing/PLMFlattenScan.h"

#include "core/PLMErrors.h"
#include "platform/PLMFileNameText.h"
#include "platform/PLMFolderEntryURLs.h"
#include "platform/PLMHugePages.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParallelTreeWalk.h"
#include "providers/PLMKindBySuffix.h"
#include "providers/private/PLMRecordArena.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace {

// How often a walker asks `stillCurrent` inside one long folder.
constexpr int kCurrentCheckInterval = 256;
// From this size on the merged list is given room in huge pages.
constexpr size_t kHugeMergeBytes = kPLMHugePageBytes;
constexpr unsigned kStatxFields = STATX_TYPE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;

QDateTime dateFrom(const struct statx_timestamp &stamp)
{
    return QDateTime::fromMSecsSinceEpoch(stamp.tv_sec * 1000 + stamp.tv_nsec / 1000000, Qt::UTC);
}

// Where one walker's records come from: the heap for the first few hundred,
// then an arena of huge pages taken from the walk's room, so that a large
// tree costs a few page faults and no heap growth per record, and a small one
// maps nothing.
class Records
{
public:
    explicit Records(PLMRecordRoom &room) : m_room(room) { }

    std::shared_ptr<PLMItem> make()
    {
        if (++m_made == kHeapRecords) {
            m_arena = PLMRecordArena(m_room);
        }
        return m_arena.make<PLMItem>();
    }

private:
    static constexpr size_t kHeapRecords = 512;
    PLMRecordRoom &m_room;
    size_t m_made = 0;
    PLMRecordArena m_arena{0};
};

// One walker thread's share: its records, in a list of its own.
class FlattenVisitor final : public PLMParallelTreeVisitor
{
public:
    FlattenVisitor(const PLMFlattenScanRequest &request, const QByteArray &rootPath, PLMRecordRoom &room)
        : m_request(request), m_rootPath(rootPath), m_records(room)
    {
    }

    bool enterFolder(std::string_view relative) override
    {
        if (!stillWanted()) {
            return false;
        }
        // Entries keep their folder and name; a URL is made when one is asked for.
        m_urls = std::make_shared<const PLMFolderEntryURLs>(m_rootPath
                                                            + QByteArray(relative.data(), qsizetype(relative.size())));
        return true;
    }
    bool folder(const char *) override { return goOn(); }
    bool item(const char *name, unsigned char direntType, const struct statx *info) override
    {
        if (!goOn()) {
            return false;
        }
        const bool isLink = info ? S_ISLNK(info->stx_mode) : direntType == DT_LNK;
        auto item = m_records.make();
        const qsizetype nameLength = qsizetype(std::strlen(name));
        item->name = m_names.decode(name, nameLength);
        item->url = PLMItemURL(m_urls, QByteArrayView(name, nameLength), item->name);
        item->kind = isLink ? PLMItemKindLink : PLMItemKindFile;
        item->localizedKind = isLink ? QStringLiteral("Alias") : m_kinds.kindForName(item->name);
        item->hidden = name[0] == '.';
        if (info) {
            item->size = info->stx_size;
            item->modifiedDate = dateFrom(info->stx_mtime);
            item->accessDate = dateFrom(info->stx_atime);
            if (info->stx_mask & STATX_BTIME) {
                item->createdDate = dateFrom(info->stx_btime);
            }
        }
        if (items.size() == kHeapListItems) {
            // A long share: room for many more, in huge pages (what is never
            // reached is never touched), instead of growing page by page.
            items.reserve(kHugeListItems);
            PLMAdviseHugePages(items.data(), size_t(kHugeListItems) * sizeof(PLMItemRef));
        }
        items.append(std::move(item));
        return true;
    }

    PLMItemList items;

private:
    static constexpr qsizetype kHeapListItems = 4096;
    static constexpr qsizetype kHugeListItems = qsizetype(2 * kPLMHugePageBytes / sizeof(PLMItemRef));

    bool stillWanted() const
    {
        return !m_request.token.isCancelled() && (!m_request.stillCurrent || m_request.stillCurrent());
    }
    // The token at every entry, the pane's generation every few hundred.
    bool goOn()
    {
        if (m_request.token.isCancelled()) {
            return false;
        }
        if (++m_sinceCheck == kCurrentCheckInterval) {
            m_sinceCheck = 0;
            return stillWanted();
        }
        return true;
    }

    const PLMFlattenScanRequest &m_request;
    const QByteArray &m_rootPath;
    std::shared_ptr<const PLMFolderEntryURLs> m_urls;
    PLMKindBySuffix m_kinds{QStringLiteral("Document")};
    PLMFileNameTextBatch m_names;
    Records m_records;
    int m_sinceCheck = 0;
};

// The walkers' records in one list, the parent entry first. It is the one
// large block of a scan made on a single thread, after the walk, and here the
// first touch of each small page of fresh memory costs far more than the
// copy into it: the room is asked for in huge pages, with enough to spare
// that most of the list lies in whole ones.
PLMItemList mergeShares(std::deque<FlattenVisitor> &shares, PLMItemRef parent)
{
    qsizetype total = 1;
    for (const FlattenVisitor &share : shares) {
        total += share.items.size();
    }
    PLMItemList items;
    const size_t bytes = size_t(total) * sizeof(PLMItemRef);
    if (bytes >= kHugeMergeBytes) {
        items.reserve(total + qsizetype(kPLMHugePageBytes / sizeof(PLMItemRef)));
        PLMAdviseHugePages(items.data(), bytes + kPLMHugePageBytes);
    } else {
        items.reserve(total);
    }
    items.append(std::move(parent));
    for (FlattenVisitor &share : shares) {
        items.append(std::move(share.items));
    }
    return items;
}

} // namespace

PLMResult<PLMItemList> PLMFlattenScan::run(const PLMFlattenScanRequest &request)
{
    QByteArray rootPath = request.folderPath;
    if (!rootPath.endsWith('/')) {
        rootPath += '/';
    }
    PLMRecordRoom room(std::numeric_limits<size_t>::max()); // outlives the arenas of the shares
    std::deque<FlattenVisitor> shares;                      // never moved: each thread holds its own
    std::vector<PLMParallelTreeVisitor *> visitors;
    for (int index = 0; index <= std::max(0, request.extraThreads); ++index) {
        visitors.push_back(&shares.emplace_back(request, rootPath, room));
    }
    const PLMParallelTreeWalkResult walk = PLMWalkTreeInParallel(
        rootPath, {.statxMask = kStatxFields, .skipHidden = request.hidden == PLMHiddenItems::Skip}, visitors);
    if (walk.error) {
        return PLMErrorValue::fromFileErrno(*walk.error, QFile::decodeName(request.folderPath), PLMFileAccess::Read);
    }
    if (walk.outcome == PLMParallelTreeWalkOutcome::Stopped || request.token.isCancelled()) {
        return PLMCancellationError(QString::fromLatin1(kPLMFlattenCancelledMessage));
    }
    return mergeShares(shares,
                       PLMItem::itemWithName(QStringLiteral(".."), PLMFileURLFromBytes(rootPath), PLMItemKindParent, 0,
                                             {}, {}, QStringLiteral("folder")));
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
