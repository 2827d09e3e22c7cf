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
#include <tuple>
#include <vector>

namespace {

// How often a walker asks `stillCurrent` inside one long folder.
constexpr int kCurrentCheckInterval = 256;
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

// The walk's list, written by every walker at once: each takes runs of
// slots in one large room and fills them, so that the records need no list
// per walker and no second, merged one (on this kind of machine the fresh
// memory of a list is what it costs most). The room is reserved, not
// touched: only what the walkers fill becomes memory. A walker whose run
// finds the room used up keeps the rest in a list of its own.
class SharedSlots
{
public:
    SharedSlots() : m_room(QTypedArrayData<PLMItemRef>::allocate(kCapacity)), m_capacity(kCapacity)
    {
        if (!m_room.data()) {
            // No room to reserve (a strict memory limit): the parent's slot
            // only, and every walker keeps its entries in a list of its own.
            m_room = QArrayDataPointer<PLMItemRef>(QTypedArrayData<PLMItemRef>::allocate(1));
            m_capacity = 1;
        }
        m_slots = m_room.data();
        Q_CHECK_PTR(m_slots);
        PLMAdviseHugePages(m_slots, size_t(m_capacity) * sizeof(PLMItemRef));
    }

    // Slot 0, kept for the parent entry.
    void placeFirst(PLMItemRef item) { new (m_slots) PLMItemRef(std::move(item)); }

    // The next run: [begin, end), empty when the room is used up.
    std::pair<PLMItemRef *, PLMItemRef *> takeRun()
    {
        const qsizetype start = m_next.fetch_add(kRun, std::memory_order_relaxed);
        if (start >= m_capacity) {
            return {nullptr, nullptr};
        }
        return {m_slots + start, m_slots + std::min(start + kRun, m_capacity)};
    }

    // The list of every slot filled: the runs' unused ends (`holes`, one per
    // walker at most) are filled from the end of the room, then what walkers
    // kept aside is appended. No walker may still be writing.
    PLMItemList finish(std::vector<std::pair<PLMItemRef *, PLMItemRef *>> holes, std::vector<PLMItemList *> spilled)
    {
        const qsizetype claimed = std::min(m_next.load(), m_capacity);
        std::erase_if(holes, [](const auto &hole) { return hole.first == hole.second; });
        std::sort(holes.begin(), holes.end());
        qsizetype holeSlots = 0;
        for (const auto &hole : holes) {
            holeSlots += hole.second - hole.first;
        }
        const qsizetype size = claimed - holeSlots;
        // Pairs each empty slot below `size` with a filled one at or above it,
        // lowest with highest; the moved-from slots stay outside the list.
        auto isHole = [&holes](PLMItemRef *slot) {
            return std::any_of(holes.begin(), holes.end(),
                               [slot](const auto &hole) { return slot >= hole.first && slot < hole.second; });
        };
        PLMItemRef *from = m_slots + claimed;
        for (const auto &hole : holes) {
            for (PLMItemRef *to = hole.first; to < hole.second && to < m_slots + size; ++to) {
                do {
                    --from;
                } while (isHole(from));
                new (to) PLMItemRef(std::move(*from));
            }
        }
        m_room.size = size;
        PLMItemList list(std::exchange(m_room, {}));
        for (PLMItemList *rest : spilled) {
            list.append(std::move(*rest));
        }
        return list;
    }

private:
    // Room for four million entries; beyond that, walkers keep lists of
    // their own.
    static constexpr qsizetype kCapacity = qsizetype(1) << 22;
    static constexpr qsizetype kRun = 1024;
    QArrayDataPointer<PLMItemRef> m_room; // its size stays 0 until the slots are a list
    qsizetype m_capacity;
    PLMItemRef *m_slots = nullptr;
    std::atomic<qsizetype> m_next{1};
};

// One walker thread's share: its records, in runs of the shared list.
class FlattenVisitor final : public PLMParallelTreeVisitor
{
public:
    FlattenVisitor(const PLMFlattenScanRequest &request, const QByteArray &rootPath, PLMRecordRoom &room,
                   SharedSlots &slots)
        : m_request(request), m_rootPath(rootPath), m_records(room), m_slots(slots)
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
        if (m_next == m_end && !m_roomUsedUp) {
            std::tie(m_next, m_end) = m_slots.takeRun();
            m_roomUsedUp = m_next == nullptr;
        }
        if (m_next != m_end) {
            new (m_next++) PLMItemRef(std::move(item));
        } else {
            spilled.append(std::move(item));
        }
        return true;
    }

    // The unused end of the walker's last run.
    std::pair<PLMItemRef *, PLMItemRef *> hole() const { return {m_next, m_end}; }
    PLMItemList spilled;

private:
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
    SharedSlots &m_slots;
    PLMItemRef *m_next = nullptr;
    PLMItemRef *m_end = nullptr;
    bool m_roomUsedUp = false;
    int m_sinceCheck = 0;
};

} // namespace

PLMResult<PLMItemList> PLMFlattenScan::run(const PLMFlattenScanRequest &request)
{
    QByteArray rootPath = request.folderPath;
    if (!rootPath.endsWith('/')) {
        rootPath += '/';
    }
    PLMRecordRoom room(std::numeric_limits<size_t>::max()); // outlives the arenas of the shares
    SharedSlots slots;
    std::deque<FlattenVisitor> shares; // never moved: each thread holds its own
    std::vector<PLMParallelTreeVisitor *> visitors;
    for (int index = 0; index <= std::max(0, request.extraThreads); ++index) {
        visitors.push_back(&shares.emplace_back(request, rootPath, room, slots));
    }
    const PLMParallelTreeWalkResult walk = PLMWalkTreeInParallel(
        rootPath, {.statxMask = kStatxFields, .skipHidden = request.hidden == PLMHiddenItems::Skip}, visitors);
    slots.placeFirst(PLMItem::itemWithName(QStringLiteral(".."), PLMFileURLFromBytes(rootPath), PLMItemKindParent, 0,
                                           {}, {}, QStringLiteral("folder")));
    std::vector<std::pair<PLMItemRef *, PLMItemRef *>> holes;
    std::vector<PLMItemList *> spilled;
    for (FlattenVisitor &share : shares) {
        holes.push_back(share.hole());
        spilled.push_back(&share.spilled);
    }
    // Whatever the walk's end, the slots filled become a list, which owns them.
    PLMItemList items = slots.finish(std::move(holes), std::move(spilled));
    if (walk.error) {
        return PLMErrorValue::fromFileErrno(*walk.error, QFile::decodeName(request.folderPath), PLMFileAccess::Read);
    }
    if (walk.outcome == PLMParallelTreeWalkOutcome::Stopped || request.token.isCancelled()) {
        return PLMCancellationError(QString::fromLatin1(kPLMFlattenCancelledMessage));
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
