// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/listing/PLMPaneSortOrder.h"
#include "providers/PLMProvider.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Turns a provider's answer into what a pane shows: the sorted listing, the
// rows the filter keeps, and the way from a location identity to a row so
// that a selection is restored without scanning. Pure and thread-safe: the
// pane runs it on the global queue for large listings and inline for small
// ones.
//
// Preparing a new listing makes the sort records (a name key per item and the
// identity table, the costly part); re-sorting reuses them: a permutation of
// record indexes and lists of shared item references, integers only, which
// is why a re-sort of 100,000 rows fits on the GUI thread.

// Whether an item stays visible; empty keeps every item.
using PLMListingFilter = std::function<bool(const PLMItem &item)>;

// Where each record of a listing is shown: the row of `items` it is on, -1
// when the filter hides it. Made in O(n) integers with every listing, sort
// and filter pass; the identity table itself belongs to the records.
class PLMListingRows
{
public:
    PLMListingRows() = default;
    // `allOrder` holds the record of each row of `allItems`; `items` is the
    // part of `allItems` shown, in the same order.
    PLMListingRows(std::shared_ptr<const PLMSortRecords> records, std::shared_ptr<const std::vector<qint32>> allOrder,
                   const PLMItemList &allItems, const PLMItemList &items);
    // Every record shown (no filter).
    PLMListingRows(std::shared_ptr<const PLMSortRecords> records, std::shared_ptr<const std::vector<qint32>> allOrder);
    // The records `shown` shows (rows of the same records in another
    // order), in this order: fills `items` from `allItems`.
    PLMListingRows(std::shared_ptr<const PLMSortRecords> records, std::shared_ptr<const std::vector<qint32>> allOrder,
                   const PLMItemList &allItems, const PLMListingRows &shown, PLMItemList &items);

    // The first row of the identity, or -1. A flattened listing never
    // repeats a URL, and ".." must not shadow a real entry of the same folder.
    qsizetype rowForIdentity(const QString &identity) const;
    bool containsIdentity(const QString &identity) const { return rowForIdentity(identity) >= 0; }
    bool isShown(qint32 record) const { return m_rowOfRecord[size_t(record)] >= 0; }

    const std::shared_ptr<const PLMSortRecords> &records() const { return m_records; }
    const std::shared_ptr<const std::vector<qint32>> &allOrder() const { return m_allOrder; }

private:
    std::shared_ptr<const PLMSortRecords> m_records;
    std::shared_ptr<const std::vector<qint32>> m_allOrder;
    std::vector<qint32> m_rowOfRecord;
};

struct PLMPreparedListing {
    PLMItemList allItems; // sorted, unfiltered
    PLMItemList items;    // sorted and filtered: the rows shown
    PLMListingRows rows;  // of `items`
    // The records of `allItems`; kept for re-sorting.
    std::shared_ptr<const PLMSortRecords> sortRecords;
};

// Listings at least this long are prepared, and re-sorted, off the GUI
// thread.
inline constexpr qsizetype kPLMPrepareOffMainThreadThreshold = 2000;

// Drops `old`, lists a pane no longer shows (of `rows` rows): from the
// threshold on, on a background queue, since freeing 100,000 records is work
// the GUI thread need not do.
void PLMReleaseListsOffMainThread(std::shared_ptr<void> old, qsizetype rows);

// Name order, folders first.
PLMPreparedListing PLMPrepareListing(PLMItemList items, const PLMListingFilter &filter);
PLMPreparedListing PLMPrepareListing(PLMItemList items, const PLMSortSettings &sorting, const PLMListingFilter &filter);
// Sorts records made earlier by `sorting`. The rows shown are the records
// `shown` shows, when it describes these records; else every record.
PLMPreparedListing PLMResortListing(std::shared_ptr<const PLMSortRecords> records, const PLMSortSettings &sorting,
                                    const PLMListingRows *shown = nullptr);
