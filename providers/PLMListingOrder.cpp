// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMListingOrder.h"

#include "platform/PLMHugePages.h"
#include "platform/PLMNameOrder.h"
#include "platform/PLMParallelChunks.h"
#include "platform/PLMPrintableNameKeys.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr size_t kKeyChunk = 4096;

// A listing's sort keys live in one buffer per chunk of entries, each entry
// pointing into its chunk's: one allocation per chunk instead of one per name.
// An entry is 16 bytes: the arrays of a long listing are fresh memory, whose
// first touch costs more here than the sort itself.
struct SortEntry {
    const char *key;
    uint32_t groupAndLength; // the group above kGroupShift, the key's length below
    uint32_t index;          // a listing's entries fit: each is a record of its own
};
constexpr unsigned kGroupShift = 30;

SortEntry sortEntry(int group, const char *key, size_t length, size_t index)
{
    return {key, uint32_t(group) << kGroupShift | uint32_t(length), uint32_t(index)};
}

bool entryLess(const SortEntry &a, const SortEntry &b)
{
    const uint32_t aGroup = a.groupAndLength >> kGroupShift;
    const uint32_t bGroup = b.groupAndLength >> kGroupShift;
    if (aGroup != bGroup) {
        return aGroup < bGroup;
    }
    const uint32_t aLength = a.groupAndLength & ((1u << kGroupShift) - 1);
    const uint32_t bLength = b.groupAndLength & ((1u << kGroupShift) - 1);
    // Byte-wise, a prefix first: the order of QByteArray's operator<.
    const int bytes = std::memcmp(a.key, b.key, std::min(aLength, bLength));
    return bytes != 0 ? bytes < 0 : aLength < bLength;
}

// Sorts a long list in runs on a few threads, then merges the runs pairwise,
// the pairs of each round on threads of their own: the sort is the one step
// of a listing after the reading that would otherwise run on one processor.
void sortInRuns(SortEntry *entries, size_t count)
{
    std::vector<std::pair<size_t, size_t>> runs;
    std::mutex runsMutex;
    PLMForEachChunk(count, [&](size_t begin, size_t end) {
        std::sort(entries + begin, entries + end, entryLess);
        const std::lock_guard lock(runsMutex);
        runs.emplace_back(begin, end);
    });
    if (runs.size() <= 1) {
        return;
    }
    std::sort(runs.begin(), runs.end());
    // Left unset until the merges write it, and in huge pages where it
    // spans one: megabytes of fresh pages otherwise cost a fault each.
    const std::unique_ptr<SortEntry[]> other(new SortEntry[count]);
    PLMAdviseHugePages(other.get(), count * sizeof(SortEntry));
    SortEntry *from = entries;
    SortEntry *to = other.get();
    while (runs.size() > 1) {
        std::vector<std::pair<size_t, size_t>> merged((runs.size() + 1) / 2);
        PLMForEachChunk(
            merged.size(),
            [&](size_t first, size_t end) {
                for (size_t pair = first; pair < end; ++pair) {
                    const auto [begin, middle] = runs[2 * pair];
                    const size_t last = 2 * pair + 1 < runs.size() ? runs[2 * pair + 1].second : middle;
                    std::merge(from + begin, from + middle, from + middle, from + last, to + begin, entryLess);
                    merged[pair] = {begin, last};
                }
            },
            1);
        runs = std::move(merged);
        std::swap(from, to);
    }
    if (from != entries) {
        std::copy(from, from + count, entries);
    }
}

// Puts each item where the sorted entries say, in place (following each
// cycle of the permutation), instead of into a second list as long.
void applyOrder(PLMItemList &items, SortEntry *entries, size_t count)
{
    PLMItemRef *slots = items.data();
    for (size_t start = 0; start < count; ++start) {
        if (entries[start].index == start) {
            continue;
        }
        PLMItemRef held = std::move(slots[start]);
        size_t at = start;
        for (;;) {
            const size_t from = entries[at].index;
            entries[at].index = uint32_t(at);
            if (from == start) {
                slots[at] = std::move(held);
                break;
            }
            slots[at] = std::move(slots[from]);
            at = from;
        }
    }
}

// Keys of the items at `indices` (all of them: a listing's names are
// keyed alike), in runs of kKeyChunk made on a few threads. Printable keys
// fail as a whole at the first name they cannot key.
std::optional<std::vector<PLMListingSortKeyRun>> makeKeys(const PLMItemList &items, const std::vector<size_t> &indices,
                                                          bool printable)
{
    std::vector<PLMListingSortKeyRun> runs(indices.size() / kKeyChunk + 1);
    std::atomic<bool> failed{false};
    PLMForEachChunk(
        runs.size(),
        [&](size_t firstChunk, size_t endChunk) {
            for (size_t chunk = firstChunk; chunk < endChunk && !failed.load(std::memory_order_relaxed); ++chunk) {
                PLMListingSortKeyRun &run = runs[chunk];
                const size_t begin = chunk * kKeyChunk;
                const size_t end = std::min(indices.size(), begin + kKeyChunk);
                run.bytes.reserve((end - begin) * (printable ? 40 : 64));
                run.ends.reserve(end - begin);
                for (size_t at = begin; at < end; ++at) {
                    const QString &name = items[qsizetype(indices[at])]->name;
                    if (printable) {
                        run.append(name);
                    } else {
                        PLMAppendLocalizedStandardSortKey(name, run.bytes);
                        run.ends.push_back(uint32_t(run.bytes.size()));
                    }
                }
                if (!run.printable) {
                    failed.store(true, std::memory_order_relaxed);
                }
            }
        },
        1);
    if (failed.load()) {
        return std::nullopt;
    }
    return runs;
}

void sortWithGroups(PLMItemList &items, bool parentFirst, const PLMListingSortKeys &made)
{
    const size_t count = size_t(items.size());
    if (count > std::numeric_limits<uint32_t>::max()) {
        return; // never a listing: each entry is a record of its own
    }
    const PLMItemList &shared = items; // read by several threads: never detached
    // Keys made ahead are used only if every run kept its printable keys;
    // those of items no run covers are made here, of the same kind if they
    // can be, else every item gets a key of ICU's.
    const bool madeUsable
        = std::all_of(made.begin(), made.end(), [](const PLMListingSortKeyRun &run) { return run.printable; });
    // Every entry is written below before the sort reads it.
    const std::unique_ptr<SortEntry[]> entries(new SortEntry[count]);
    std::vector<size_t> missing;
    if (madeUsable) {
        std::vector<std::pair<size_t, size_t>> covered;
        for (const PLMListingSortKeyRun &run : made) {
            const size_t end = std::min(count, run.first + run.ends.size());
            for (size_t index = run.first; index < end; ++index) {
                const size_t within = index - run.first;
                const uint32_t start = within == 0 ? 0 : run.ends[within - 1];
                entries[index] = sortEntry(0, run.bytes.data() + start, run.ends[within] - start, index);
            }
            if (run.first < end) {
                covered.emplace_back(run.first, end);
            }
        }
        std::sort(covered.begin(), covered.end());
        size_t next = 0;
        for (const auto &[first, end] : covered) {
            for (; next < first; ++next) {
                missing.push_back(next);
            }
            next = std::max(next, end);
        }
        for (; next < count; ++next) {
            missing.push_back(next);
        }
    }
    std::optional<std::vector<PLMListingSortKeyRun>> keyed;
    if (madeUsable) {
        keyed = makeKeys(shared, missing, true);
    }
    if (!keyed) {
        missing.resize(count);
        std::iota(missing.begin(), missing.end(), size_t(0));
        keyed = makeKeys(shared, missing, false);
    }
    const std::vector<PLMListingSortKeyRun> &runs = *keyed;
    for (size_t at = 0; at < missing.size(); ++at) {
        const PLMListingSortKeyRun &run = runs[at / kKeyChunk];
        const size_t within = at % kKeyChunk;
        const uint32_t start = within == 0 ? 0 : run.ends[within - 1];
        entries[missing[at]] = sortEntry(0, run.bytes.data() + start, run.ends[within] - start, missing[at]);
    }
    for (size_t index = 0; index < count; ++index) {
        const PLMItem &item = *shared[qsizetype(index)];
        int group = item.isDirectory() ? 1 : 2;
        if (parentFirst && item.kind == PLMItemKindParent) {
            group = 0;
        }
        entries[index].groupAndLength |= uint32_t(group) << kGroupShift;
    }
    sortInRuns(entries.get(), count);
    applyOrder(items, entries.get(), count);
}

} // namespace

void PLMListingSortKeyRun::append(QStringView name)
{
    if (!printable) {
        return;
    }
    if (!PLMSystemPrintableNameKeys().append(name, bytes)) {
        printable = false;
        bytes = std::string();
        ends = std::vector<uint32_t>();
        return;
    }
    ends.push_back(uint32_t(bytes.size()));
}

void PLMSortListing(PLMItemList &items)
{
    sortWithGroups(items, true, {});
}

void PLMSortListing(PLMItemList &items, const PLMListingSortKeys &keys)
{
    sortWithGroups(items, true, keys);
}

void PLMSortFoldersFirst(PLMItemList &items)
{
    sortWithGroups(items, false, {});
}

PLMItemRef PLMMakeParentEntry(const QUrl &parentURL)
{
    QUrl url = parentURL;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) {
        url.setPath(path + QLatin1Char('/'));
    }
    return PLMItem::itemWithName(QStringLiteral(".."), url, PLMItemKindParent, 0, {}, {}, QStringLiteral("folder"));
}

QUrl PLMParentFolderURL(const QUrl &url)
{
    // The encoded path: a name that is not UTF-8 keeps its bytes.
    const QString path = QDir::cleanPath(url.path(QUrl::FullyEncoded));
    if (path.isEmpty() || path == QLatin1String("/")) {
        return {};
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return {};
    }
    QUrl parent = url;
    parent.setQuery(QString());
    parent.setFragment(QString());
    parent.setPath(slash == 0 ? QStringLiteral("/") : path.left(slash), QUrl::TolerantMode);
    return parent;
}
