// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <QHash>
#include <QString>

#include <functional>

// Turns a provider's answer into what a pane shows: the sorted listing, the
// rows the filter keeps, and a map from location identity to row so that a
// selection is restored without scanning. Pure and thread-safe: the pane
// runs it on the global queue for large listings and inline for small ones.

// Whether an item stays visible; empty keeps every item.
using PLMListingFilter = std::function<bool(const PLMItem &item)>;

struct PLMPreparedListing {
    PLMItemList allItems;                    // sorted, unfiltered
    PLMItemList items;                       // sorted and filtered: the rows shown
    QHash<QString, qsizetype> rowByIdentity; // into `items`
};

// Listings at least this long are prepared off the GUI thread.
inline constexpr qsizetype kPLMPrepareOffMainThreadThreshold = 2000;

PLMPreparedListing PLMPrepareListing(PLMItemList items, const PLMListingFilter &filter);
