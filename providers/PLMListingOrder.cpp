// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMListingOrder.h"

#include "platform/PLMNameOrder.h"
#include "providers/private/PLMParallelChunks.h"

#include <QDir>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kKeyChunk = 4096;

// A listing's sort keys live in one buffer per chunk of entries, each entry
// pointing into its chunk's: one allocation per chunk instead of one per name.
struct SortEntry {
    int group; // 0 parent entry, 1 directory, 2 everything else
    uint32_t length;
    const char *key;
    qsizetype index;
};

bool entryLess(const SortEntry &a, const SortEntry &b)
{
    if (a.group != b.group) {
        return a.group < b.group;
    }
    // Byte-wise, a prefix first: the order of QByteArray's operator<.
    const int bytes = std::memcmp(a.key, b.key, std::min(a.length, b.length));
    return bytes != 0 ? bytes < 0 : a.length < b.length;
}

void sortWithGroups(PLMItemList &items, bool parentFirst)
{
    const size_t count = size_t(items.size());
    const PLMItemList &shared = items; // read by several threads: never detached
    std::vector<SortEntry> entries(count);
    std::vector<std::string> buffers(count / kKeyChunk + 1);
    std::vector<std::vector<size_t>> offsets(buffers.size());
    PLMForEachChunk(
        buffers.size(),
        [&](size_t firstChunk, size_t endChunk) {
            for (size_t chunk = firstChunk; chunk < endChunk; ++chunk) {
                std::string &buffer = buffers[chunk];
                const size_t begin = chunk * kKeyChunk;
                const size_t end = std::min(count, begin + kKeyChunk);
                buffer.reserve((end - begin) * 64);
                std::vector<size_t> &starts = offsets[chunk];
                starts.reserve(end - begin + 1);
                for (size_t index = begin; index < end; ++index) {
                    starts.push_back(buffer.size());
                    PLMAppendLocalizedStandardSortKey(shared[qsizetype(index)]->name, buffer);
                }
                starts.push_back(buffer.size());
            }
        },
        1);
    for (size_t index = 0; index < count; ++index) {
        const PLMItem &item = *shared[qsizetype(index)];
        int group = item.isDirectory() ? 1 : 2;
        if (parentFirst && item.kind == PLMItemKindParent) {
            group = 0;
        }
        const size_t chunk = index / kKeyChunk;
        const std::vector<size_t> &starts = offsets[chunk];
        const size_t at = index % kKeyChunk;
        entries[index]
            = {group, uint32_t(starts[at + 1] - starts[at]), buffers[chunk].data() + starts[at], qsizetype(index)};
    }
    std::sort(entries.begin(), entries.end(), entryLess);
    PLMItemList sorted;
    sorted.reserve(items.size());
    for (const SortEntry &entry : entries) {
        sorted.append(std::move(items[entry.index]));
    }
    items = std::move(sorted);
}

} // namespace

void PLMSortListing(PLMItemList &items)
{
    sortWithGroups(items, true);
}

void PLMSortFoldersFirst(PLMItemList &items)
{
    sortWithGroups(items, false);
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
