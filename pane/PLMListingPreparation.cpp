// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMListingPreparation.h"

PLMPreparedListing PLMPrepareListing(PLMItemList items, const PLMListingFilter &filter)
{
    return PLMPrepareListing(std::move(items), PLMSortSpec{}, filter);
}

PLMPreparedListing PLMPrepareListing(PLMItemList items, const PLMSortSpec &spec, const PLMListingFilter &filter)
{
    PLMSortRecords records = PLMMakeSortRecords(items);
    items.clear();
    return PLMResortListing(std::move(records), spec, filter);
}

PLMPreparedListing PLMResortListing(PLMSortRecords records, const PLMSortSpec &spec, const PLMListingFilter &filter)
{
    PLMSortRecordsBySpec(records, spec);
    PLMPreparedListing prepared;
    prepared.allItems.reserve(qsizetype(records.size()));
    prepared.items.reserve(qsizetype(records.size()));
    prepared.rowByIdentity.reserve(qsizetype(records.size()));
    for (const PLMSortRecord &record : records) {
        prepared.allItems.append(record.item);
        if (filter && !filter(*record.item)) {
            continue;
        }
        // First row wins: a flattened listing never repeats a URL, and ".."
        // must not shadow a real entry of the same folder.
        if (!prepared.rowByIdentity.contains(record.identity)) {
            prepared.rowByIdentity.insert(record.identity, prepared.items.size());
        }
        prepared.items.append(record.item);
    }
    prepared.sortRecords = std::make_shared<const PLMSortRecords>(std::move(records));
    return prepared;
}
