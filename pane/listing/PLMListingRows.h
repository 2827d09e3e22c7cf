// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "pane/listing/PLMListingFilter.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class PLMSortRecords;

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
    // The row showing each record, -1 for a hidden one.
    const std::vector<qint32> &rowOfRecord() const { return m_rowOfRecord; }

    const std::shared_ptr<const PLMSortRecords> &records() const { return m_records; }
    const std::shared_ptr<const std::vector<qint32>> &allOrder() const { return m_allOrder; }

private:
    std::shared_ptr<const PLMSortRecords> m_records;
    std::shared_ptr<const std::vector<qint32>> m_allOrder;
    std::vector<qint32> m_rowOfRecord;
};
