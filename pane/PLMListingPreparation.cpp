// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMListingPreparation.h"

PLMPreparedListing PLMPrepareListing(PLMItemList items, const PLMListingFilter &filter)
{
    return PLMPrepareListing(std::move(items), PLMSortSettings{}, filter);
}

PLMPreparedListing PLMPrepareListing(PLMItemList items, const PLMSortSettings &sorting, const PLMListingFilter &filter)
{
    PLMSortRecords records = PLMMakeSortRecords(items);
    items.clear();
    return PLMResortListing(std::move(records), sorting, filter);
}

PLMPreparedListing PLMResortListing(PLMSortRecords records, const PLMSortSettings &sorting,
                                    const PLMListingFilter &filter)
{
    PLMSortRecordsBySettings(records, sorting);
    PLMPreparedListing prepared;
    prepared.allItems.reserve(qsizetype(records.size()));
    prepared.items.reserve(qsizetype(records.size()));
    prepared.rowByIdentity.reserve(qsizetype(records.size()));
    std::vector<const QString *> identities;
    identities.reserve(records.size());
    for (const PLMSortRecord &record : records) {
        prepared.allItems.append(record.item);
        if (filter && !filter(*record.item)) {
            continue;
        }
        prepared.items.append(record.item);
        identities.push_back(&record.identity);
    }
    // Inserted last row first, so that the first row of an identity wins:
    // a flattened listing never repeats a URL, and ".." must not shadow a
    // real entry of the same folder.
    for (qsizetype row = qsizetype(identities.size()) - 1; row >= 0; --row) {
        prepared.rowByIdentity.insert(*identities[size_t(row)], row);
    }
    prepared.sortRecords = std::make_shared<const PLMSortRecords>(std::move(records));
    return prepared;
}
