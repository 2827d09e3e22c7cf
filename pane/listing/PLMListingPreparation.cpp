// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/listing/PLMListingPreparation.h"
#include "pane/listing/PLMListingStatistics.h"

#include "platform/PLMDispatch.h"

namespace {

// Entry k of the result is the item of record `order[k]`: the order {2, 0, 1} yields the items of
// records 2, 0 and 1. The list therefore runs parallel to `order`, which the PLMListingRows
// constructors depend on.
PLMItemList itemsInOrder(const PLMSortRecords &records, const std::vector<qint32> &order)
{
    PLMItemList items;
    items.reserve(qsizetype(order.size()));
    for (qint32 record : order) {
        items.append(records.at(record).item);
    }
    return items;
}

} // namespace

PLMPreparedListing PLMPrepareListing(PLMItemList items, const PLMListingFilter &filter)
{
    return PLMPrepareListing(std::move(items), PLMSortSettings{}, filter);
}

PLMPreparedListing PLMPrepareListing(PLMItemList items, const PLMSortSettings &sorting, const PLMListingFilter &filter)
{
    std::shared_ptr<const PLMSortRecords> records = PLMMakeSortRecords(std::move(items));
    auto order = std::make_shared<const std::vector<qint32>>(PLMSortOrder(*records, sorting));
    PLMPreparedListing prepared;
    prepared.allItems = itemsInOrder(*records, *order);
    if (filter) {
        prepared.items.reserve(prepared.allItems.size());
        for (const PLMItemRef &item : std::as_const(prepared.allItems)) {
            if (filter(*item)) {
                prepared.items.append(item);
            }
        }
        prepared.rows = PLMListingRows(records, order, prepared.allItems, prepared.items);
    } else {
        prepared.items = prepared.allItems;
        prepared.rows = PLMListingRows(records, order);
    }
    // `records` is copied into the rows above and moved only here, because the rows and
    // `sortRecords` must point to the same object: PLMResortListing() compares the two pointers.
    prepared.sortRecords = std::move(records);
    return prepared;
}

PLMPreparedListing PLMResortListing(std::shared_ptr<const PLMSortRecords> records, const PLMSortSettings &sorting,
                                    const PLMListingRows *shown)
{
    auto order = std::make_shared<const std::vector<qint32>>(PLMSortOrder(*records, sorting));
    PLMPreparedListing prepared;
    prepared.allItems = itemsInOrder(*records, *order);
    // Visibility in `shown` is kept by record index, so it means something only for the very same
    // records object. For any other the filter's outcome is unknown here, and every record is
    // shown.
    if (shown != nullptr && shown->records() == records) {
        prepared.rows = PLMListingRows(records, order, prepared.allItems, *shown, prepared.items);
    } else {
        prepared.items = prepared.allItems;
        prepared.rows = PLMListingRows(records, order);
    }
    prepared.sortRecords = std::move(records);
    return prepared;
}

void PLMReleaseListsOffMainThread(std::shared_ptr<void> old, qsizetype rows)
{
    // `old` is a by-value parameter, so below the threshold this reference is simply dropped on
    // the calling thread when the call ends.
    if (rows < kPLMPrepareOffMainThreadThreshold) {
        return;
    }
    PLMDispatch::globalQueue(PLMQualityOfService::Background)->async([old = std::move(old)]() mutable { old.reset(); });
}

void PLMPrepareOffMainThread(std::function<PLMPreparedListing()> prepare, PLMPreparedListingDone done)
{
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([prepare = std::move(prepare), done = std::move(done)]() mutable {
            auto prepared = std::make_shared<PLMPreparedListing>(prepare());
            // The shared pointer around the unique one makes this capture copyable, while `done`
            // can still move the statistics out through its reference.
            auto statistics = std::make_shared<std::unique_ptr<PLMListingStatistics>>(
                std::make_unique<PLMListingStatistics>(prepared->items));
            PLMDispatch::async(
                [prepared, statistics, done = std::move(done)]() mutable { done(*prepared, *statistics); });
        });
}
