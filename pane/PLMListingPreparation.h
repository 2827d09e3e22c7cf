// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMPaneSortOrder.h"
#include "providers/PLMProvider.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

// Turns a provider's answer into what a pane shows: the sorted listing, the
// rows the filter keeps, and a map from location identity to row so that a
// selection is restored without scanning. Pure and thread-safe: the pane
// runs it on the global queue for large listings and inline for small ones.
//
// Preparing a new listing makes the sort records (a name key per item, the
// costly part); re-sorting reuses them and compares integers only, which is
// why a re-sort of 100,000 rows fits on the GUI thread.

// Whether an item stays visible; empty keeps every item.
using PLMListingFilter = std::function<bool(const PLMItem &item)>;

struct PLMPreparedListing {
    PLMItemList allItems;                    // sorted, unfiltered
    PLMItemList items;                       // sorted and filtered: the rows shown
    QHash<QString, qsizetype> rowByIdentity; // into `items`
    // The records of `allItems`, in its order; kept for re-sorting.
    std::shared_ptr<const PLMSortRecords> sortRecords;
};

// Listings at least this long are prepared off the GUI thread.
inline constexpr qsizetype kPLMPrepareOffMainThreadThreshold = 2000;
// Re-sorts and re-filters of listings longer than this run off the GUI
// thread (flattened listings); shorter ones run inline.
inline constexpr qsizetype kPLMResortOffMainThreadThreshold = 200'000;

// Name order, folders first.
PLMPreparedListing PLMPrepareListing(PLMItemList items, const PLMListingFilter &filter);
PLMPreparedListing PLMPrepareListing(PLMItemList items, const PLMSortSettings &sorting, const PLMListingFilter &filter);
// Sorts records made earlier by `sorting` and filters them again.
PLMPreparedListing PLMResortListing(PLMSortRecords records, const PLMSortSettings &sorting,
                                    const PLMListingFilter &filter);
