// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The order of a pane's listing: the parent entry first, then the groups of
// the grouping mode, then folders before files, then the sort key; only the
// last step follows the direction.
//
// Sorting never compares names on the GUI thread. The listing's worker makes
// one PLMSortRecord per item with the item's name-order key, and ranks the
// records by it once; every later sort compares integers (name rank, the
// rank of a kind, extension or tag text among the listing's distinct texts,
// sizes, dates). Distinct texts of a column are few, so ranking them costs a
// key per distinct text, not per row; only "fullPath" makes a key per row.
//
// Pure and thread-safe: the functions touch only their arguments.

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

// One item with what sorting it needs, made once per listing.
struct PLMSortRecord {
    PLMItemRef item;
    QString identity;    // PLMHistoryIdentityForURL of the item's URL
    qint64 nameRank = 0; // position in name order among the listing's items
    // Dates in ms since the epoch, the distant past when missing: converting
    // a local QDateTime costs a time-zone look-up, done here once.
    qint64 modified = 0;
    qint64 created = 0;
    qint64 accessed = 0;
};
using PLMSortRecords = std::vector<PLMSortRecord>;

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

// Records for `items` with identities and name ranks (one name key per
// item). For the listing's worker.
PLMSortRecords PLMMakeSortRecords(const PLMItemList &items);

// Sorts the records by `sorting`. Equal items keep name order.
void PLMSortRecordsBySettings(PLMSortRecords &records, const PLMSortSettings &sorting);
