// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMPaneSortOrder.h"

#include "pane/PLMLocationIdentity.h"
#include "pane/PLMPaneCellText.h"
#include "platform/PLMNameOrder.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace {

// What one sort compares of a record; made per sort, compared by value.
struct SortRow {
    // Index into the records being sorted: the last tie-break, and the way back to the record
    // afterwards.
    qint32 record = 0;
    qint32 group = 0; // rank of the group key; 0 for the parent entry
    bool parent = false;
    bool directory = false;
    // A sort compares just one of the three value fields, the one its ValueKind names.
    quint64 unsignedValue = 0;
    qint64 signedValue = 0;
    double doubleValue = 0;
    // Breaks ties of the sort key, ascending in both directions.
    qint64 nameRank = 0;
};

// Tells compareRows which value field of SortRow to read. With None all values count as equal,
// which leaves the order to the name rank.
enum class ValueKind { Unsigned, Signed, Double, None };

// Marks a missing date. Being the smallest value, it puts undated items first in an ascending date
// sort, and dateGroup recognises it.
constexpr qint64 kDistantPast = std::numeric_limits<qint64>::min();

qint64 dateValue(const QDateTime &date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : kDistantPast;
}

// Ranks of distinct texts in name order: a key per distinct text.
class TextRanks
{
public:
    // Gives equal texts one slot, numbered by first appearance: "b", "a", "b" get 0, 1, 0. Slots
    // say nothing about order; ranks() turns them into that.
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
        // Holds slots, to be sorted by the key of their text. For "b", "a", "c" it goes from 0, 1,
        // 2 to 1, 0, 2.
        std::vector<qint32> order(size_t(m_texts.size()));
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = qint32(i);
        }
        std::vector<QByteArray> keys;
        keys.reserve(order.size());
        for (const QString &text : m_texts) {
            keys.push_back(PLMLocalizedStandardSortKey(text));
        }
        std::sort(order.begin(), order.end(),
                  [&keys](qint32 a, qint32 b) { return keys[size_t(a)] < keys[size_t(b)]; });
        std::vector<qint32> rank(order.size());
        qint32 next = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            // Texts the name order finds identical share a rank.
            if (i > 0 && PLMLocalizedStandardCompare(m_texts.at(order[i - 1]), m_texts.at(order[i])) != 0) {
                ++next;
            }
            // Stored under the slot, not the sorted position, so callers can look a rank up by
            // slot. In the example above "a" in slot 1 gets rank 0 and "b" in slot 0 gets rank 1.
            rank[size_t(order[i])] = next;
        }
        return rank;
    }

private:
    QHash<QString, int> m_slots;
    QStringList m_texts;
};

// Bounds of the date groups in milliseconds since the epoch.
struct DateGroupBounds {
    qint64 startOfYesterday;
    qint64 startOfToday;
    qint64 startOfTomorrow;
    qint64 weekLimit;

    // Works the bounds out once per sort, in local time, so that each row costs only integer
    // comparisons.
    explicit DateGroupBounds(const QDateTime &now)
    {
        const QDateTime local = now.toLocalTime();
        const QDate today = local.date();
        // The calendar finds each midnight, since a day with a clock change is not 24 hours long.
        startOfToday = today.startOfDay().toMSecsSinceEpoch();
        startOfYesterday = today.addDays(-1).startOfDay().toMSecsSinceEpoch();
        startOfTomorrow = today.addDays(1).startOfDay().toMSecsSinceEpoch();
        // Seven days back at the same time of day, not at midnight: at 15:00 on the 10th the limit
        // is 15:00 on the 3rd.
        weekLimit = local.addDays(-7).toMSecsSinceEpoch();
    }
};

// The group as text, whose leading digits give the order. `mode` must already be normalized,
// because it is compared exactly with the lower-case names. The parent entry and folders are
// settled before the mode is looked at, so they keep their own groups in each mode.
QString groupKey(const PLMItem &item, const QString &mode, const DateGroupBounds &bounds)
{
    if (item.kind == PLMItemKindParent) {
        return QStringLiteral("00-parent");
    }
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
        // Reached by dates that are neither today nor yesterday and not before the seven-day
        // limit.
        return QStringLiteral("22-this-week");
    }
    return QStringLiteral("20-files");
}

// A process with a known executable path is ordered by that path; other items use their local
// path, or the whole URL when they are not local.
QString fullPathText(const PLMItem &item, bool processViewer)
{
    if (processViewer && item.processExecutablePath && !item.processExecutablePath->isEmpty()) {
        return *item.processExecutablePath;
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

// "added" and "created" both sort by the creation date.
SortKey sortKeyFor(const QString &key)
{
    // Built once and only read afterwards, so sorts on several threads can share it.
    static const QHash<QString, SortKey> keys{
        {QStringLiteral("size"), SortKey::Size},
        {QStringLiteral("modified"), SortKey::Modified},
        {QStringLiteral("created"), SortKey::Created},
        {QStringLiteral("added"), SortKey::Created},
        {QStringLiteral("opened"), SortKey::Opened},
        {QStringLiteral("extension"), SortKey::Extension},
        {QStringLiteral("permissions"), SortKey::Permissions},
        {QStringLiteral("fullPath"), SortKey::FullPath},
        {QStringLiteral("description"), SortKey::Description},
        {QStringLiteral("cpu"), SortKey::Cpu},
        {QStringLiteral("diskRead"), SortKey::DiskRead},
        {QStringLiteral("diskWritten"), SortKey::DiskWritten},
        {QStringLiteral("tags"), SortKey::Tags},
        {QStringLiteral("kind"), SortKey::Kind},
    };
    return keys.value(key, SortKey::Name); // "name" and unknown keys
}

// Has to agree with the field makeRows fills for the same key. If the two differ, compareRows sees
// only zeros and the sort falls back to name order.
ValueKind valueKindFor(SortKey key, bool processViewer)
{
    switch (key) {
    case SortKey::Size:
        // In the process viewer this key carries a number parsed from text, which goes into the
        // signed field.
        return processViewer ? ValueKind::Signed : ValueKind::Unsigned;
    case SortKey::Permissions:
    case SortKey::DiskRead:
    case SortKey::DiskWritten:
        return ValueKind::Unsigned;
    case SortKey::Cpu:
        return ValueKind::Double;
    case SortKey::Description:
        // Descriptions are not compared: within each group the rows stay in ascending name order,
        // whatever the direction.
        return ValueKind::None;
    default:
        // Dates, the name rank and the ranks of extension, kind, tag and path texts all use the
        // signed field.
        return ValueKind::Signed;
    }
}

enum class Grouping { None, Kind, Modified };

// Settles the mode once per sort, so the loop over the rows compares no mode texts.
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

// The numeric twin of the date part of groupKey: 2 today, 3 yesterday, 4 this week, 5 earlier, 6
// unknown. A group added or moved in one has to change in the other.
qint32 dateGroup(qint64 date, const DateGroupBounds &bounds)
{
    // Must be tested first: the marker lies below the week limit and would otherwise count as
    // earlier.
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

// Makes one row per record, at the same index, and leaves the records alone. The first loop copies
// numbers and collects texts; the steps after it turn those texts into ranks, which is possible
// only once every text has been seen.
std::vector<SortRow> makeRows(const PLMSortRecords &records, const PLMSortSettings &sorting)
{
    const Grouping grouping = groupingFor(sorting.groupingMode);
    const DateGroupBounds bounds(sorting.now);
    const SortKey key = sortKeyFor(sorting.key);

    std::vector<SortRow> rows(records.size());
    TextRanks kindGroups;
    TextRanks valueTexts;
    // The side arrays run parallel to the records and are sized only when the grouping or key
    // needs them, so their indexes are valid only in those cases.
    std::vector<int> kindSlots(grouping == Grouping::Kind ? records.size() : 0);
    // Rows often repeat these texts, so each distinct one is ranked once and the rows share the
    // result.
    const bool textByDistinctValue = key == SortKey::Extension || key == SortKey::Kind || key == SortKey::Tags;
    std::vector<int> valueSlots(textByDistinctValue ? records.size() : 0);
    std::vector<QByteArray> pathKeys(key == SortKey::FullPath ? records.size() : 0);

    for (size_t i = 0; i < records.size(); ++i) {
        // Every record must hold an item; there is no null test.
        const PLMItem &item = *records[i].item;
        SortRow &row = rows[i];
        row.record = qint32(i);
        row.parent = item.kind == PLMItemKindParent;
        row.directory = item.isDirectory();
        // Set for each key, because the final sort falls back on it.
        row.nameRank = records[i].nameRank;
        if (row.parent) {
            row.group = GroupParent;
        } else if (row.directory) {
            row.group = GroupFolders;
        } else if (grouping == Grouping::Modified) {
            row.group = dateGroup(records[i].modified, bounds);
        } else {
            // Provisional under kind grouping: the rank of the kind is added after the loop.
            row.group = GroupFiles;
            if (grouping == Grouping::Kind) {
                // Lower case puts "PDF" and "pdf" in one group. Items without a kind form the
                // group "other", which takes its place among the kinds by name.
                kindSlots[i] = kindGroups.slotFor(item.localizedKind.isEmpty() ? QStringLiteral("other")
                                                                               : item.localizedKind.toLower());
            }
        }
        switch (key) {
        case SortKey::Name:
            row.signedValue = records[i].nameRank;
            break;
        case SortKey::Size:
            if (sorting.processViewer) {
                bool ok = false;
                // Text that is absent or not a number counts as 0.
                const qint64 pid = item.storageClass ? item.storageClass->toLongLong(&ok) : 0;
                row.signedValue = ok ? pid : 0;
            } else {
                row.unsignedValue = item.size;
            }
            break;
        case SortKey::Modified:
            row.signedValue = records[i].modified;
            break;
        case SortKey::Created:
            row.signedValue = records[i].created;
            break;
        case SortKey::Opened:
            row.signedValue = records[i].accessed;
            break;
        case SortKey::Permissions:
            // Keeps the low 16 bits as an unsigned number, so no sign spreads into the 64-bit
            // field. Missing permissions count as 0.
            row.unsignedValue = quint16(item.posixPermissions.value_or(0));
            break;
        case SortKey::Cpu:
            row.doubleValue = item.processCPUPercent;
            break;
        case SortKey::DiskRead:
            row.unsignedValue = item.processDiskReadBytes;
            break;
        case SortKey::DiskWritten:
            row.unsignedValue = item.processDiskWrittenBytes;
            break;
        case SortKey::Extension:
            valueSlots[i] = valueTexts.slotFor(PLMPathExtension(item.url));
            break;
        case SortKey::Kind:
            valueSlots[i] = valueTexts.slotFor(item.localizedKind);
            break;
        case SortKey::Tags:
            valueSlots[i] = valueTexts.slotFor(PLMJoinedTags(item.tagNames));
            break;
        case SortKey::FullPath:
            // Paths rarely repeat, so each row gets its own key.
            pathKeys[i] = PLMLocalizedStandardSortKey(fullPathText(item, sorting.processViewer));
            break;
        case SortKey::Description:
            break;
        }
    }
    if (grouping == Grouping::Kind) {
        const std::vector<qint32> ranks = kindGroups.ranks();
        for (size_t i = 0; i < rows.size(); ++i) {
            // Parent and folder rows never took a kind slot; their entry is just the initial 0. In
            // a listing of folders alone `ranks` is empty, and this test also keeps it from being
            // indexed.
            if (rows[i].group == GroupFiles) {
                // Kinds "image" and "document" seen in that order have slots 0 and 1 and ranks 1
                // and 0, which gives them groups 3 and 2.
                rows[i].group = GroupFiles + ranks[size_t(kindSlots[i])];
            }
        }
    }
    if (textByDistinctValue) {
        const std::vector<qint32> ranks = valueTexts.ranks();
        for (size_t i = 0; i < rows.size(); ++i) {
            // From here on a text column sorts like a number column. Parent and folder rows have
            // slots here too, so folders are ordered by the same text among themselves.
            rows[i].signedValue = ranks[size_t(valueSlots[i])];
        }
    }
    // Empty for any other key, and for an empty listing.
    if (!pathKeys.empty()) {
        // Paths are unique texts: rank them by one sort of their keys.
        std::vector<qint32> order(rows.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = qint32(i);
        }
        std::sort(order.begin(), order.end(),
                  [&pathKeys](qint32 a, qint32 b) { return pathKeys[size_t(a)] < pathKeys[size_t(b)]; });
        qint64 rank = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            // Rows with equal keys share a rank and are left to the tie-breaks of the final sort.
            if (i > 0 && pathKeys[size_t(order[i - 1])] != pathKeys[size_t(order[i])]) {
                ++rank;
            }
            rows[size_t(order[i])].signedValue = rank;
        }
    }
    return rows;
}

// Compares instead of subtracting, because a difference can wrap: as unsigned numbers, 3 - 5 is a
// huge positive value.
template<typename T>
int threeWay(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The steps for parent, group and folders return before the direction is applied, so a descending
// sort keeps them in place. Only the value is reversed: sizes 10 and 20 give -1 ascending and 1
// descending.
int compareRows(const SortRow &a, const SortRow &b, ValueKind kind, bool ascending)
{
    if (a.parent != b.parent) {
        return a.parent ? -1 : 1;
    }
    // Without grouping the groups are only the parent, folders and files.
    if (a.group != b.group) {
        return a.group < b.group ? -1 : 1;
    }
    if (a.directory != b.directory) {
        return a.directory ? -1 : 1;
    }
    int result = 0;
    switch (kind) {
    case ValueKind::Unsigned:
        result = threeWay(a.unsignedValue, b.unsignedValue);
        break;
    case ValueKind::Signed:
        result = threeWay(a.signedValue, b.signedValue);
        break;
    case ValueKind::Double:
        result = threeWay(a.doubleValue, b.doubleValue);
        break;
    case ValueKind::None:
        // The result stays 0, which hands the decision to the caller's tie-breaks.
        break;
    }
    return ascending ? result : -result;
}

} // namespace

QString PLMNormalizedGroupingMode(const QString &mode)
{
    // "Kind" and "KIND" both come out as "kind", so callers can compare the result exactly.
    const QString lower = mode.toLower();
    if (lower == QLatin1String(PLMGroupingKind) || lower == QLatin1String(PLMGroupingModified)) {
        return lower;
    }
    return QLatin1String(PLMGroupingNone);
}

// Works out the date bounds on each call. Sorting a listing uses dateGroup with shared bounds
// instead.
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
            // The parent entry belongs to no kind or date group, so its missing texts must not
            // rule a mode out.
            continue;
        }
        allKinds = allKinds && !item->localizedKind.isEmpty();
        allDates = allDates && item->modifiedDate.isValid();
        // Both modes are ruled out, and no later item can bring one back.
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
    // Missing tags and an empty tag list give the same empty text and so sort alike.
    return tags ? tags->join(QStringLiteral(", ")) : QString();
}

// The records come back in the order of `items`; the name order is expressed only in nameRank. The
// name keys live just for this call.
PLMSortRecords PLMMakeSortRecords(const PLMItemList &items)
{
    PLMSortRecords records(size_t(items.size()));
    std::vector<QByteArray> keys(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const PLMItemRef &item = items.at(qsizetype(i));
        records[i].item = item;
        records[i].identity = PLMHistoryIdentityForURL(item->url);
        // Missing dates become the smallest value here, so later steps need not test for validity.
        records[i].modified = dateValue(item->modifiedDate);
        records[i].created = dateValue(item->createdDate);
        records[i].accessed = dateValue(item->accessDate);
        keys[i] = PLMLocalizedStandardSortKey(item->name);
    }
    std::vector<qint32> order(records.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = qint32(i);
    }
    // Sorts indexes instead of records, which keeps records[i] matched to items[i].
    std::sort(order.begin(), order.end(), [&keys](qint32 a, qint32 b) { return keys[size_t(a)] < keys[size_t(b)]; });
    // Keys are equal only for identical names: equal names share a rank.
    qint64 rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[size_t(order[i - 1])] != keys[size_t(order[i])]) {
            ++rank;
        }
        // Names "b", "a", "b" sort to the indexes 1, 0, 2 or 1, 2, 0 and either way get the ranks
        // 1, 0, 1.
        records[size_t(order[i])].nameRank = rank;
    }
    return records;
}

// Sorts small rows of numbers first, then moves the records into that order once. Each row's index
// is the only link between the two.
void PLMSortRecordsBySettings(PLMSortRecords &records, const PLMSortSettings &sorting)
{
    std::vector<SortRow> rows = makeRows(records, sorting);
    const ValueKind kind = valueKindFor(sortKeyFor(sorting.key), sorting.processViewer);
    const bool ascending = sorting.ascending;
    std::sort(rows.begin(), rows.end(), [kind, ascending](const SortRow &a, const SortRow &b) {
        const int result = compareRows(a, b, kind, ascending);
        if (result != 0) {
            return result < 0;
        }
        // Not affected by the direction: files of equal size run from A to Z in a descending sort
        // too.
        if (a.nameRank != b.nameRank) {
            return a.nameRank < b.nameRank;
        }
        // Indexes are unique, so no two rows compare equal. That makes the result of the unstable
        // std::sort definite and keeps full ties in their previous order.
        return a.record < b.record;
    });
    PLMSortRecords sorted;
    sorted.reserve(records.size());
    for (const SortRow &row : rows) {
        // Every index occurs in exactly one row, so no record is read again after it was moved
        // from.
        sorted.push_back(std::move(records[size_t(row.record)]));
    }
    records = std::move(sorted);
}

// Leaves out the tie-breaks of PLMSortRecordsBySettings: two files of 10 bytes compared by size
// give 0 even when their names differ.
int PLMCompareItems(const PLMItem &a, const PLMItem &b, const PLMSortSettings &sorting)
{
    const PLMItemList items{std::make_shared<const PLMItem>(a), std::make_shared<const PLMItem>(b)};
    // The ranks cover just these two items, so they are 0 or 1 and mean nothing outside this call.
    const std::vector<SortRow> rows = makeRows(PLMMakeSortRecords(items), sorting);
    return compareRows(rows[0], rows[1], valueKindFor(sortKeyFor(sorting.key), sorting.processViewer),
                       sorting.ascending);
}
