// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/listing/PLMPaneSortOrder.h"

#include "pane/PLMPaneCellText.h"
#include "pane/location/PLMLocationIdentity.h"
#include "platform/PLMNameOrder.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

// Works out the display order of a listing as a permutation of record indexes. PLMSortRecords
// prepares each item's dates, flags, identity and name rank once. SortPlan then reduces a record
// to three unsigned integers (group, value, tie), and PLMSortOrder sorts those and reads the
// indexes back from the tie. Sorting by name skips the comparison and deals the ready name order
// into groups by counting. Ranks of other text columns are made on first use and kept in the
// records under a mutex. The direction never turns the groups around, only what lies inside them.
enum class ValueKind { Unsigned, Signed, Double, None };

// Stands for a missing date. As the smallest qint64 it sorts before real dates when ascending and
// after them when descending, and dateGroup() tests for it to pick the unknown group.
constexpr qint64 kDistantPast = std::numeric_limits<qint64>::min();

qint64 dateValue(const QDateTime &date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : kDistantPast;
}

// Ranks of distinct texts in name order: a key per distinct text.
class TextRanks
{
public:
    // Slots are numbered by first appearance, so "b", "a", "b" give 0, 1, 0. A slot says nothing
    // about order until ranks() has mapped it.
    int slotFor(const QString &text)
    {
        auto it = m_slots.constFind(text);
        if (it != m_slots.constEnd()) {
            return it.value();
        }
        const int slot = int(m_texts.size());
        m_slots.insert(text, slot);
        m_texts.append(text);
        return slot;
    }
    // Slot → rank, once every text is in.
    std::vector<qint32> ranks() const
    {
        std::vector<qint32> order(size_t(m_texts.size()));
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = qint32(i);
        }
        // One key per slot, in slot order, so that the comparison below can index the keys by the
        // slots it is sorting.
        std::vector<QByteArray> keys;
        keys.reserve(order.size());
        for (const QString &text : m_texts) {
            keys.push_back(PLMLocalizedStandardSortKey(text));
        }
        std::sort(order.begin(), order.end(),
                  [&keys](qint32 a, qint32 b) { return keys[size_t(a)] < keys[size_t(b)]; });
        // This inverts the sorted order: for the texts "b", "a" the order is 1, 0, so slot 1 gets
        // rank 0 and slot 0 gets rank 1.
        std::vector<qint32> rank(order.size());
        qint32 next = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            // Texts the name order finds identical share a rank.
            if (i > 0 && PLMLocalizedStandardCompare(m_texts.at(order[i - 1]), m_texts.at(order[i])) != 0) {
                ++next;
            }
            rank[size_t(order[i])] = next;
        }
        return rank;
    }

private:
    QHash<QString, int> m_slots;
    QStringList m_texts;
};

// Collation keys of many texts in one buffer (one allocation for a listing,
// not one per name), ranked by one sort: equal keys share a rank, and equal
// keys mean identical texts.
class KeyRanks
{
public:
    explicit KeyRanks(size_t count) { m_ends.reserve(count); }
    void append(QStringView text)
    {
        PLMAppendLocalizedStandardSortKey(text, m_buffer);
        // Only the end of a key is kept, because its start is the end of the key before. Keys of 2
        // and 3 bytes leave the ends 2 and 5.
        m_ends.push_back(m_buffer.size());
    }
    // Fills `rank` (by index) and `order` (indexes by rank, then index).
    void rank(std::vector<qint32> &rank, std::vector<qint32> &order) const
    {
        const size_t count = m_ends.size();
        order.resize(count);
        rank.resize(count);
        for (size_t i = 0; i < count; ++i) {
            order[i] = qint32(i);
        }
        // std::sort is not stable, so the index settles equal keys. That keeps equal names in
        // record order, which nameSortOrder() depends on for both directions.
        std::sort(order.begin(), order.end(), [this](qint32 a, qint32 b) {
            const int result = key(size_t(a)).compare(key(size_t(b)));
            return result != 0 ? result < 0 : a < b;
        });
        // Ranks have no gaps: sorted keys x, x, y get 0, 0, 1.
        qint32 next = 0;
        for (size_t i = 0; i < count; ++i) {
            if (i > 0 && key(size_t(order[i - 1])) != key(size_t(order[i]))) {
                ++next;
            }
            rank[size_t(order[i])] = next;
        }
    }

private:
    // The view points into m_buffer, which a later append() may reallocate, so views must not be
    // held across appends. rank() uses them only within its own run.
    std::string_view key(size_t index) const
    {
        const size_t start = index == 0 ? 0 : m_ends[index - 1];
        return std::string_view(m_buffer).substr(start, m_ends[index] - start);
    }
    std::string m_buffer;
    std::vector<size_t> m_ends;
};

// Bounds of the date groups in milliseconds since the epoch.
struct DateGroupBounds {
    qint64 startOfYesterday;
    qint64 startOfToday;
    qint64 startOfTomorrow;
    qint64 weekLimit;

    explicit DateGroupBounds(const QDateTime &now)
    {
        const QDateTime local = now.toLocalTime();
        const QDate today = local.date();
        // Day bounds come from the calendar rather than from subtracting 24 hours, because a day
        // on which the clocks change is shorter or longer than that.
        startOfToday = today.startOfDay().toMSecsSinceEpoch();
        startOfYesterday = today.addDays(-1).startOfDay().toMSecsSinceEpoch();
        startOfTomorrow = today.addDays(1).startOfDay().toMSecsSinceEpoch();
        // Unlike the day bounds this one keeps the time of day: at 15:00 on a Wednesday the limit
        // is 15:00 on the Wednesday before, not midnight.
        weekLimit = local.addDays(-7).toMSecsSinceEpoch();
    }
};

// The mode is compared exactly, so it must already have gone through PLMNormalizedGroupingMode().
// The two-digit prefixes make plain string order the group order. SortPlan::group() makes the same
// choices as numbers, so a change to a group here needs the matching change in dateGroup() or the
// KindGroup column.
QString groupKey(const PLMItem &item, const QString &mode, const DateGroupBounds &bounds)
{
    if (item.kind == PLMItemKindParent) {
        return QStringLiteral("00-parent");
    }
    // Folders are settled before the mode is looked at, so they stay in one group whatever their
    // kind or date.
    if (item.isDirectory()) {
        return QStringLiteral("10-folders");
    }
    if (mode == QLatin1String(PLMGroupingKind)) {
        return item.localizedKind.isEmpty() ? QStringLiteral("20-other") : u"20-" + item.localizedKind.toLower();
    }
    if (mode == QLatin1String(PLMGroupingModified)) {
        if (!item.modifiedDate.isValid()) {
            return QStringLiteral("50-unknown");
        }
        const qint64 date = item.modifiedDate.toMSecsSinceEpoch();
        if (date >= bounds.startOfToday && date < bounds.startOfTomorrow) {
            return QStringLiteral("20-today");
        }
        if (date >= bounds.startOfYesterday && date < bounds.startOfToday) {
            return QStringLiteral("21-yesterday");
        }
        if (date < bounds.weekLimit) {
            return QStringLiteral("30-earlier");
        }
        // What is left lies between the week limit and yesterday, or from tomorrow on.
        return QStringLiteral("22-this-week");
    }
    return QStringLiteral("20-files");
}

// In the process viewer the executable's path is preferred, and a process without one falls back
// to its URL. Local URLs give a plain file path, others the whole URL text.
QString fullPathText(const PLMItem &item, bool processViewer)
{
    if (processViewer && item.processExecutablePath() && !item.processExecutablePath()->isEmpty()) {
        return *item.processExecutablePath();
    }
    return item.url.isLocalFile() ? item.url.toLocalFile() : item.url.toString();
}

enum class SortKey {
    Name,
    Size,
    Modified,
    Created,
    Opened,
    Extension,
    Permissions,
    FullPath,
    Description,
    Cpu,
    DiskRead,
    DiskWritten,
    Tags,
    Kind
};

SortKey sortKeyFor(const QString &key)
{
    // A constant table, not a static QHash: sorts run on workers, which may still be
    // sorting while the program's statics are destroyed at exit.
    struct Entry {
        QLatin1StringView name;
        SortKey key;
    };
    static constexpr Entry kKeys[] = {
        {QLatin1StringView("size"), SortKey::Size},
        {QLatin1StringView("modified"), SortKey::Modified},
        {QLatin1StringView("created"), SortKey::Created},
        {QLatin1StringView("added"), SortKey::Created},
        {QLatin1StringView("opened"), SortKey::Opened},
        {QLatin1StringView("extension"), SortKey::Extension},
        {QLatin1StringView("permissions"), SortKey::Permissions},
        {QLatin1StringView("fullPath"), SortKey::FullPath},
        {QLatin1StringView("description"), SortKey::Description},
        {QLatin1StringView("cpu"), SortKey::Cpu},
        {QLatin1StringView("diskRead"), SortKey::DiskRead},
        {QLatin1StringView("diskWritten"), SortKey::DiskWritten},
        {QLatin1StringView("tags"), SortKey::Tags},
        {QLatin1StringView("kind"), SortKey::Kind},
    };
    // The match is case-sensitive, so "Size" is not found here and sorts by name.
    for (const Entry &entry : kKeys) {
        if (key == entry.name)
            return entry.key;
    }
    return SortKey::Name; // "name" and unknown keys
}

ValueKind valueKindFor(SortKey key, bool processViewer)
{
    switch (key) {
    case SortKey::Size:
        return processViewer ? ValueKind::Signed : ValueKind::Unsigned;
    case SortKey::Permissions:
    case SortKey::DiskRead:
    case SortKey::DiskWritten:
        return ValueKind::Unsigned;
    case SortKey::Cpu:
        return ValueKind::Double;
    case SortKey::Description:
        // No value is read for this key: key() gives every record the same value word, so within a
        // group the order falls to name rank in both directions.
        return ValueKind::None;
    default:
        return ValueKind::Signed;
    }
}

enum class Grouping { None, Kind, Modified };

Grouping groupingFor(const QString &mode)
{
    const QString normalized = PLMNormalizedGroupingMode(mode);
    if (normalized == QLatin1String(PLMGroupingKind)) {
        return Grouping::Kind;
    }
    return normalized == QLatin1String(PLMGroupingModified) ? Grouping::Modified : Grouping::None;
}

// Group ranks without making the group keys; they order as the keys do:
// "00-parent" < "10-folders" < "20-…" (today, files, or a kind) <
// "21-yesterday" < "22-this-week" < "30-earlier" < "50-unknown". Kind
// groups rank from 2 on by their texts.
enum FixedGroup : qint32 { GroupParent = 0, GroupFolders = 1, GroupFiles = 2 };

// The numeric twin of the date branches in groupKey(), with the bounds tested in the same order.
// With today starting at midnight, a file changed one millisecond earlier gets 3 (yesterday), and
// one changed at midnight exactly gets 2.
qint32 dateGroup(qint64 date, const DateGroupBounds &bounds)
{
    // This has to come first, since the sentinel is also below the week limit and would otherwise
    // count as "earlier".
    if (date == kDistantPast) {
        return 6;
    }
    if (date >= bounds.startOfToday && date < bounds.startOfTomorrow) {
        return 2;
    }
    if (date >= bounds.startOfYesterday && date < bounds.startOfToday) {
        return 3;
    }
    return date < bounds.weekLimit ? 5 : 4;
}

using TextColumn = PLMSortRecords::TextColumn;

// The text column a sort key or a grouping ranks by, if any.
std::optional<TextColumn> textColumnFor(SortKey key, bool processViewer)
{
    switch (key) {
    case SortKey::Extension:
        return TextColumn::Extension;
    case SortKey::Kind:
        return TextColumn::Kind;
    case SortKey::Tags:
        return TextColumn::Tags;
    case SortKey::FullPath:
        return processViewer ? TextColumn::ProcessFullPath : TextColumn::FullPath;
    default:
        return std::nullopt;
    }
}

std::vector<qint32> makeTextRanks(const std::vector<PLMSortRecord> &records, TextColumn column)
{
    std::vector<qint32> ranks(records.size());
    if (column == TextColumn::FullPath || column == TextColumn::ProcessFullPath) {
        // Paths are unique texts: rank them by one sort of their keys.
        KeyRanks keys(records.size());
        for (const PLMSortRecord &record : records) {
            keys.append(fullPathText(*record.item, column == TextColumn::ProcessFullPath));
        }
        // The index order is a by-product that only the name column needs, so it is dropped here.
        std::vector<qint32> order;
        keys.rank(ranks, order);
        return ranks;
    }
    TextRanks texts;
    for (size_t i = 0; i < records.size(); ++i) {
        const PLMItem &item = *records[i].item;
        switch (column) {
        case TextColumn::KindGroup:
            ranks[i]
                = texts.slotFor(item.localizedKind.isEmpty() ? QStringLiteral("other") : item.localizedKind.toLower());
            break;
        case TextColumn::Kind:
            // The sort column keeps the text's case and leaves an empty kind empty, unlike the
            // group column above.
            ranks[i] = texts.slotFor(item.localizedKind);
            break;
        case TextColumn::Extension:
            ranks[i] = texts.slotFor(PLMPathExtension(item.url));
            break;
        case TextColumn::Tags:
            ranks[i] = texts.slotFor(PLMJoinedTags(item.tagNames()));
            break;
        default:
            break;
        }
    }
    // Up to here the vector holds slots, and the loop below replaces them in place by ranks. For
    // the texts "b", "a", "b" the slots 0, 1, 0 become the ranks 1, 0, 1.
    const std::vector<qint32> rankOfSlot = texts.ranks();
    for (qint32 &rank : ranks) {
        rank = rankOfSlot[size_t(rank)];
    }
    return ranks;
}

// A record's place under a sort, compared as three unsigned words: the
// group (parent, folders, then the files' groups), the value with the
// direction applied, then name rank and record index.
struct SortKeyValue {
    quint64 group = 0;
    quint64 value = 0;
    quint64 tie = 0;

    bool operator<(const SortKeyValue &other) const
    {
        if (group != other.group) {
            return group < other.group;
        }
        if (value != other.value) {
            return value < other.value;
        }
        return tie < other.tie;
    }
};

// Flipping the sign bit maps the signed range onto the unsigned one in the same order: the
// smallest value becomes 0, -1 becomes 0x7fffffffffffffff and 0 becomes 0x8000000000000000. A
// missing date therefore ends up as 0.
quint64 orderedSigned(qint64 value)
{
    return quint64(value) ^ (quint64(1) << 63);
}

quint64 orderedDouble(double value)
{
    if (value == 0) {
        value = 0; // -0 and 0 compare equal
    }
    // The bits of positive doubles already grow with the value, while those of negative ones grow
    // as the value falls. Negatives are therefore inverted whole and positives only get the top
    // bit set: -2.0 gives 0x3fffffffffffffff, -1.0 gives 0x400fffffffffffff and 0 gives
    // 0x8000000000000000.
    const quint64 bits = std::bit_cast<quint64>(value);
    return (bits >> 63) != 0 ? ~bits : bits | (quint64(1) << 63);
}

// What every record's key is made of for one sort.
class SortPlan
{
public:
    SortPlan(const PLMSortRecords &records, const PLMSortSettings &sorting)
        : m_records(records)
        , m_sorting(sorting)
        , m_key(sortKeyFor(sorting.key))
        , m_kind(valueKindFor(m_key, sorting.processViewer))
        , m_grouping(groupingFor(sorting.groupingMode))
        , m_bounds(sorting.now)
    {
        // The rank vectors are fetched once here, because textRanks() takes a lock and may have to
        // rank the whole column. group() and value() then only index into them, and the shared
        // pointers keep them alive.
        if (m_grouping == Grouping::Kind) {
            m_kindGroups = records.textRanks(TextColumn::KindGroup);
        }
        if (const auto column = textColumnFor(m_key, sorting.processViewer)) {
            m_texts = records.textRanks(*column);
        }
    }

    bool sortsByName() const { return m_key == SortKey::Name; }

    // Smaller groups come first. The result also indexes the counting table in nameSortOrder(), so
    // group numbers must stay small and close together.
    quint64 group(qint32 index) const
    {
        const PLMSortRecord &record = m_records.at(index);
        // The parent test precedes the directory test, so an entry that is both stays above the
        // folders.
        if (record.parent) {
            return GroupParent;
        }
        if (record.directory) {
            return GroupFolders;
        }
        switch (m_grouping) {
        case Grouping::Modified:
            return quint64(dateGroup(record.modified, m_bounds));
        case Grouping::Kind:
            // Kind ranks start at 0, so the first kind gets group 2, right after the folders, and
            // the fourth gets 5.
            return GroupFiles + quint64((*m_kindGroups)[size_t(index)]);
        case Grouping::None:
            break;
        }
        return GroupFiles;
    }

    // The value in ascending order of the key.
    quint64 value(qint32 index) const
    {
        const PLMSortRecord &record = m_records.at(index);
        // A text column is answered by its rank alone, so extension, kind, tags and full path
        // never reach the switch.
        if (m_texts) {
            return quint64((*m_texts)[size_t(index)]);
        }
        const PLMItem &item = *record.item;
        switch (m_key) {
        // PLMSortOrder() handles name sorts without asking for a value, so this case serves
        // PLMCompareItems().
        case SortKey::Name:
            return quint64(record.nameRank);
        case SortKey::Size:
            if (m_sorting.processViewer) {
                // The process viewer sorts this column by the process number held as text in the
                // storage class. Missing or unparsable text counts as 0.
                bool ok = false;
                const qint64 pid = item.storageClass() ? item.storageClass()->toLongLong(&ok) : 0;
                return orderedSigned(ok ? pid : 0);
            }
            return item.size;
        case SortKey::Modified:
            return orderedSigned(record.modified);
        case SortKey::Created:
            return orderedSigned(record.created);
        case SortKey::Opened:
            return orderedSigned(record.accessed);
        case SortKey::Permissions:
            // Only the low 16 bits take part, and missing permissions sort as 0.
            return quint16(item.posixPermissions.value_or(0));
        case SortKey::Cpu:
            return orderedDouble(item.processCPUPercent());
        case SortKey::DiskRead:
            return item.processDiskReadBytes();
        case SortKey::DiskWritten:
            return item.processDiskWrittenBytes();
        default:
            return 0;
        }
    }

    SortKeyValue key(qint32 index) const
    {
        // Inverting the bits reverses unsigned order without overflow: 0 becomes the largest value
        // and the largest becomes 0. Group and tie are left alone, so groups keep their places and
        // equal values stay in ascending name order in a descending sort too.
        const quint64 ascending = m_kind == ValueKind::None ? 0 : value(index);
        // The tie holds the name rank in its upper half and the record index in its lower half:
        // rank 3 at index 5 gives 0x0000000300000005. The index makes each key of a listing
        // unique, so the unstable std::sort has only one possible result.
        return SortKeyValue{group(index), m_sorting.ascending ? ascending : ~ascending,
                            (quint64(m_records.at(index).nameRank) << 32) | quint32(index)};
    }

private:
    // Both are references, so the records and the settings must outlive the plan.
    const PLMSortRecords &m_records;
    const PLMSortSettings &m_sorting;
    // Members are initialized in the order they are declared, and m_kind is computed from m_key,
    // so m_key has to stay above it.
    SortKey m_key;
    ValueKind m_kind;
    Grouping m_grouping;
    DateGroupBounds m_bounds;
    std::shared_ptr<const std::vector<qint32>> m_kindGroups;
    std::shared_ptr<const std::vector<qint32>> m_texts;
};

// Name order needs no comparison: the records in name order, descending by
// whole runs of equal names, dealt into their groups (a counting sort).
std::vector<qint32> nameSortOrder(const PLMSortRecords &records, const SortPlan &plan, bool ascending)
{
    const std::vector<qint32> &byName = records.nameOrder();
    const size_t count = byName.size();
    std::vector<quint32> groups(count);
    quint64 groupCount = 0;
    for (size_t i = 0; i < count; ++i) {
        const quint64 group = plan.group(qint32(i));
        groups[i] = quint32(group);
        // The table reaches up to the highest group seen. Groups without records just count 0, and
        // an empty listing leaves the table empty.
        groupCount = std::max(groupCount, group + 1);
    }
    std::vector<size_t> next(groupCount, 0);
    for (quint32 group : groups) {
        ++next[group];
    }
    // Turns the counts into start positions: counts 1, 2, 3 become 0, 1, 3. The exchange stores
    // the running offset and hands back the count to add to it.
    size_t offset = 0;
    for (size_t &start : next) {
        offset += std::exchange(start, offset);
    }
    std::vector<qint32> order(count);
    // Each group fills from its start position upwards, so records keep within their group the
    // order in which they are placed.
    auto place = [&](qint32 record) { order[next[groups[size_t(record)]]++] = record; };
    if (ascending) {
        for (qint32 record : byName) {
            place(record);
        }
        return order;
    }
    // Walks the runs of equal names from the last to the first, but each run forwards. Records a,
    // b, c, d with ranks 0, 1, 1, 2 come out as d, b, c, a, which is the order the tie in
    // SortPlan::key() would give.
    for (size_t end = count; end > 0;) {
        size_t start = end - 1;
        const qint64 rank = records.at(byName[start]).nameRank;
        while (start > 0 && records.at(byName[start - 1]).nameRank == rank) {
            --start;
        }
        for (size_t i = start; i < end; ++i) {
            place(byName[i]);
        }
        end = start;
    }
    return order;
}

} // namespace

// m_records takes its size from the list before m_items moves the list away. That holds only while
// m_records is declared before m_items in the class.
PLMSortRecords::PLMSortRecords(PLMItemList items) : m_records(size_t(items.size())), m_items(std::move(items))
{
    const size_t count = m_records.size();
    KeyRanks names(count);
    m_sameIdentity.assign(count, -1);
    m_firstWithIdentity.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i) {
        // Each item is dereferenced below, so the list must not hold null references.
        const PLMItemRef &item = m_items.at(qsizetype(i));
        PLMSortRecord &record = m_records[i];
        record.item = item;
        record.identity = PLMHistoryIdentityForItemURL(item->url);
        record.modified = dateValue(item->modifiedDate);
        record.created = dateValue(item->createdDate);
        record.accessed = dateValue(item->accessDate);
        record.parent = item->kind == PLMItemKindParent;
        record.directory = item->isDirectory();
        names.append(item->name);
    }
    // Identities chain from the last record to the first: the table ends up
    // holding the first.
    for (size_t i = count; i-- > 0;) {
        auto it = m_firstWithIdentity.find(m_records[i].identity);
        if (it == m_firstWithIdentity.end()) {
            m_firstWithIdentity.insert(m_records[i].identity, qint32(i));
        } else {
            // The earlier record becomes the head and the old head its successor. If records 1 and
            // 4 share an identity, the table ends with 1, record 1 points to 4, and record 4 keeps
            // -1.
            m_sameIdentity[i] = std::exchange(it.value(), qint32(i));
        }
    }
    std::vector<qint32> ranks;
    names.rank(ranks, m_nameOrder);
    for (size_t i = 0; i < count; ++i) {
        m_records[i].nameRank = ranks[i];
    }
}

qint32 PLMSortRecords::firstRecordWithIdentity(const QString &identity) const
{
    // An identity that no record has gives -1 as well, so a caller's loop over the chain simply
    // does not start.
    return m_firstWithIdentity.value(identity, -1);
}

std::shared_ptr<const std::vector<qint32>> PLMSortRecords::textRanks(TextColumn column) const
{
    {
        const std::lock_guard lock(m_textRanksMutex);
        if (m_textRanks[size_t(column)]) {
            return m_textRanks[size_t(column)];
        }
    }
    // The ranking runs without the lock, so two threads may rank the same column at the same time.
    // Both get equal results, since the records do not change.
    auto ranks = std::make_shared<const std::vector<qint32>>(makeTextRanks(m_records, column));
    const std::lock_guard lock(m_textRanksMutex);
    // Another thread may have stored its ranks meanwhile. The first stored vector stays and this
    // one is dropped, so that callers share a single copy.
    if (!m_textRanks[size_t(column)]) {
        m_textRanks[size_t(column)] = std::move(ranks);
    }
    return m_textRanks[size_t(column)];
}

std::shared_ptr<const PLMSortRecords> PLMMakeSortRecords(PLMItemList items)
{
    return std::make_shared<const PLMSortRecords>(std::move(items));
}

std::vector<qint32> PLMSortOrder(const PLMSortRecords &records, const PLMSortSettings &sorting)
{
    const SortPlan plan(records, sorting);
    if (plan.sortsByName()) {
        return nameSortOrder(records, plan, sorting.ascending);
    }
    std::vector<SortKeyValue> keys(size_t(records.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i] = plan.key(qint32(i));
    }
    std::sort(keys.begin(), keys.end());
    std::vector<qint32> order(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        // The lower half of the tie is the record index that key() put there.
        order[i] = qint32(keys[i].tie & 0xffffffffu);
    }
    return order;
}
QString PLMNormalizedGroupingMode(const QString &mode)
{
    const QString lower = mode.toLower();
    if (lower == QLatin1String(PLMGroupingKind) || lower == QLatin1String(PLMGroupingModified)) {
        return lower;
    }
    return QLatin1String(PLMGroupingNone);
}

QString PLMGroupingKeyForItem(const PLMItem &item, const QString &groupingMode, const QDateTime &now)
{
    return groupKey(item, PLMNormalizedGroupingMode(groupingMode), DateGroupBounds(now));
}

QStringList PLMAvailableGroupingModes(const PLMItemList &items)
{
    bool allKinds = true;
    bool allDates = true;
    for (const PLMItemRef &item : items) {
        if (item->kind == PLMItemKindParent) {
            continue;
        }
        allKinds = allKinds && !item->localizedKind.isEmpty();
        allDates = allDates && item->modifiedDate.isValid();
        // Both modes must be ruled out before stopping, because an item without a kind says
        // nothing about the dates of the items after it.
        if (!allKinds && !allDates) {
            break;
        }
    }
    QStringList modes{QLatin1String(PLMGroupingNone)};
    if (allKinds) {
        modes.append(QLatin1String(PLMGroupingKind));
    }
    if (allDates) {
        modes.append(QLatin1String(PLMGroupingModified));
    }
    return modes;
}

QString PLMJoinedTags(const std::optional<QStringList> &tags)
{
    // Missing tags and an empty tag list both give an empty text, so such items share a rank when
    // sorting by tags.
    return tags ? tags->join(QStringLiteral(", ")) : QString();
}

int PLMCompareItems(const PLMItem &a, const PLMItem &b, const PLMSortSettings &sorting)
{
    // The two items are copied into a listing of their own. Ranks made from just these two are
    // enough, since they only have to order one against the other.
    const PLMSortRecords records(PLMItemList{std::make_shared<const PLMItem>(a), std::make_shared<const PLMItem>(b)});
    const SortPlan plan(records, sorting);
    SortKeyValue first = plan.key(0);
    SortKeyValue second = plan.key(1);
    // Only group and value decide; the name and record tie-break do not.
    first.tie = second.tie = 0;
    return first < second ? -1 : (second < first ? 1 : 0);
}
