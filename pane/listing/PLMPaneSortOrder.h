// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <QHash>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The order of a pane's listing: the parent entry first, then the groups of
// the grouping mode, then folders before files, then the sort key; only the
// last step follows the direction.
//
// Sorting never compares names on the GUI thread. The listing's worker makes
// the listing's PLMSortRecords once: one record per item with the item's
// name rank (its place in name order, from one collation key per name), the
// records in name order, and the table from location identity to record.
// The records are then shared and never change; a sort is a permutation of
// record indexes that compares integers only (name rank, the rank of a kind,
// extension or tag text among the listing's distinct texts, sizes, dates).
// Distinct texts of a column are few, so ranking them costs a key per
// distinct text, not per row; only "fullPath" makes a key per row. Text
// ranks are made the first time a sort needs them and kept with the records.
//
// Thread-safe: records are read by any number of threads at once.

inline constexpr char PLMGroupingNone[] = "none";
inline constexpr char PLMGroupingKind[] = "kind";
inline constexpr char PLMGroupingModified[] = "modified";

struct PLMSortSettings {
    QString key = QStringLiteral("name");
    bool ascending = true;
    QString groupingMode = QLatin1String(PLMGroupingNone);
    bool processViewer = false;
    // The moment date groups are judged against (local calendar).
    QDateTime now = QDateTime::currentDateTime();
};

// One item with what sorting it needs.
struct PLMSortRecord {
    PLMItemRef item;
    QString identity;    // PLMHistoryIdentityForURL of the item's URL
    qint64 nameRank = 0; // position in name order among the listing's items
    // Dates in ms since the epoch, the distant past when missing: converting
    // a local QDateTime costs a time-zone look-up, done here once.
    qint64 modified = 0;
    qint64 created = 0;
    qint64 accessed = 0;
    bool parent = false;
    bool directory = false;
};

// A listing's records in the order its items came ("record order"); record
// indexes are positions in it. Made on the listing's worker, then only read.
class PLMSortRecords
{
public:
    // Texts whose ranks a sort may need.
    enum class TextColumn { KindGroup, Kind, Extension, Tags, FullPath, ProcessFullPath, Count };

    PLMSortRecords() = default;
    // One name key per item: work for the listing's worker.
    explicit PLMSortRecords(PLMItemList items);
    PLMSortRecords(const PLMSortRecords &) = delete;
    PLMSortRecords &operator=(const PLMSortRecords &) = delete;

    qsizetype size() const { return qsizetype(m_records.size()); }
    const PLMSortRecord &at(qint32 record) const { return m_records[size_t(record)]; }
    // The items in record order.
    const PLMItemList &items() const { return m_items; }
    // Record indexes by name rank, equal names by record index.
    const std::vector<qint32> &nameOrder() const { return m_nameOrder; }
    // The first record of a location identity, then the others with it; -1
    // after the last.
    qint32 firstRecordWithIdentity(const QString &identity) const;
    qint32 nextRecordWithSameIdentity(qint32 record) const { return m_sameIdentity[size_t(record)]; }

    // The rank of every record's text in the column, made now unless kept.
    std::shared_ptr<const std::vector<qint32>> textRanks(TextColumn column) const;

private:
    std::vector<PLMSortRecord> m_records;
    PLMItemList m_items;
    std::vector<qint32> m_nameOrder;
    QHash<QString, qint32> m_firstWithIdentity;
    std::vector<qint32> m_sameIdentity;
    // Kept once made; the lock is held only to read or store a pointer, so
    // that the GUI thread never waits for a worker ranking texts.
    mutable std::mutex m_textRanksMutex;
    mutable std::array<std::shared_ptr<const std::vector<qint32>>, size_t(TextColumn::Count)> m_textRanks;
};

// The group key of an item (the table of the grouping modes); `now` decides
// today, yesterday and the seven-day limit.
QString PLMGroupingKeyForItem(const PLMItem &item, const QString &groupingMode, const QDateTime &now);

// "none" for anything but "kind" or "modified" (any case).
QString PLMNormalizedGroupingMode(const QString &mode);

// "none", then "kind" when every item but ".." has a kind text, then
// "modified" when every one has a modification date; all three for a
// listing without items.
QStringList PLMAvailableGroupingModes(const PLMItemList &items);

// Tag names joined with ", ".
QString PLMJoinedTags(const std::optional<QStringList> &tags);

// The listing order of two items: <0, 0 or >0. Makes its keys on the spot;
// for tests and single comparisons, not for sorting lists.
int PLMCompareItems(const PLMItem &a, const PLMItem &b, const PLMSortSettings &sorting);

// Records for `items`. For the listing's worker.
std::shared_ptr<const PLMSortRecords> PLMMakeSortRecords(PLMItemList items);

// The record indexes of `records` in the order of `sorting`, row by row.
// Equal items keep name order. Integer work only, once the text ranks the
// sort needs are made.
std::vector<qint32> PLMSortOrder(const PLMSortRecords &records, const PLMSortSettings &sorting);
