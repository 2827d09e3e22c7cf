// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/listing/PLMListingRows.h"
#include "pane/listing/PLMPaneSortOrder.h"
#include "providers/PLMProvider.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class PLMListingStatistics;
struct PLMRecordFacts;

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

struct PLMPreparedListing {
    PLMItemList allItems; // sorted, unfiltered
    PLMItemList items;    // sorted and filtered: the rows shown
    PLMListingRows rows;  // of `items`
    // The records of `allItems`; kept for re-sorting.
    std::shared_ptr<const PLMSortRecords> sortRecords;
    // What the selection counts read of each record, when worked out with
    // the listing (off the GUI thread); null: worked out when first needed.
    std::shared_ptr<const PLMRecordFacts> recordFacts;
};

// Listings at least this long are prepared, and re-sorted, off the GUI
// thread.
inline constexpr qsizetype kPLMPrepareOffMainThreadThreshold = 2000;

// Drops `old`, lists a pane no longer shows (of `rows` rows): from the
// threshold on, on a background queue, since freeing 100,000 records is work
// the GUI thread need not do.
void PLMReleaseListsOffMainThread(std::shared_ptr<void> old, qsizetype rows);

// Runs `prepare` on the global queue, counts the statistics line's totals of
// its rows there too, and hands both to `done` on the main queue.
using PLMPreparedListingDone = std::function<void(PLMPreparedListing &, std::unique_ptr<PLMListingStatistics> &)>;
void PLMPrepareOffMainThread(std::function<PLMPreparedListing()> prepare, PLMPreparedListingDone done);

// Name order, folders first.
PLMPreparedListing PLMPrepareListing(PLMItemList items, const PLMListingFilter &filter);
PLMPreparedListing PLMPrepareListing(PLMItemList items, const PLMSortSettings &sorting, const PLMListingFilter &filter);
// Sorts records made earlier by `sorting`. The rows shown are the records
// `shown` shows, when it describes these records; else every record.
PLMPreparedListing PLMResortListing(std::shared_ptr<const PLMSortRecords> records, const PLMSortSettings &sorting,
                                    const PLMListingRows *shown = nullptr);
