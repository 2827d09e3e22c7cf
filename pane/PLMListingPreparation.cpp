// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMListingPreparation.h"

#include "pane/PLMLocationIdentity.h"
#include "providers/PLMListingOrder.h"

PLMPreparedListing PLMPrepareListing(PLMItemList items, const PLMListingFilter &filter)
{
    PLMPreparedListing prepared;
    PLMSortListing(items);
    prepared.allItems = std::move(items);
    if (filter) {
        prepared.items.reserve(prepared.allItems.size());
        for (const PLMItemRef &item : std::as_const(prepared.allItems)) {
            if (filter(*item)) {
                prepared.items.append(item);
            }
        }
    } else {
        prepared.items = prepared.allItems;
    }
    prepared.rowByIdentity.reserve(prepared.items.size());
    for (qsizetype row = 0; row < prepared.items.size(); ++row) {
        // First row wins: a flattened listing never repeats a URL, and ".."
        // must not shadow a real entry of the same folder.
        QString identity = PLMHistoryIdentityForURL(prepared.items.at(row)->url);
        if (!prepared.rowByIdentity.contains(identity)) {
            prepared.rowByIdentity.insert(std::move(identity), row);
        }
    }
    return prepared;
}
