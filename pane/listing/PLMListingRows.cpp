// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/listing/PLMListingRows.h"

#include "pane/listing/PLMPaneSortOrder.h"

// Builds and reads the map from record index to shown row. Each constructor starts with -1 for
// every record and then numbers the visible ones, going by a filtered list, the whole order, or
// the visibility in earlier rows. Lookup by identity goes through the records' identity table to
// record indexes, and from there through this map. The constructors need non-null `records`, whose
// size fixes the length of the map.
PLMListingRows::PLMListingRows(std::shared_ptr<const PLMSortRecords> records,
                               std::shared_ptr<const std::vector<qint32>> allOrder, const PLMItemList &allItems,
                               const PLMItemList &items)
    : m_records(std::move(records)), m_allOrder(std::move(allOrder)), m_rowOfRecord(size_t(m_records->size()), -1)
{
    // `items` is a part of `allItems` in the same order: one walk pairs them.
    qsizetype row = 0;
    for (qsizetype position = 0; position < allItems.size() && row < items.size(); ++position) {
        // Items are matched by pointer, not by value. With A, B, C in all and A, C shown, A gets
        // row 0, B is passed over and stays -1, and C gets row 1.
        if (allItems.at(position).get() == items.at(row).get()) {
            m_rowOfRecord[size_t((*m_allOrder)[size_t(position)])] = qint32(row++);
        }
    }
}

PLMListingRows::PLMListingRows(std::shared_ptr<const PLMSortRecords> records,
                               std::shared_ptr<const std::vector<qint32>> allOrder)
    : m_records(std::move(records)), m_allOrder(std::move(allOrder)), m_rowOfRecord(size_t(m_records->size()), -1)
{
    for (size_t row = 0; row < m_allOrder->size(); ++row) {
        m_rowOfRecord[size_t((*m_allOrder)[row])] = qint32(row);
    }
}

PLMListingRows::PLMListingRows(std::shared_ptr<const PLMSortRecords> records,
                               std::shared_ptr<const std::vector<qint32>> allOrder, const PLMItemList &allItems,
                               const PLMListingRows &shown, PLMItemList &items)
    : m_records(std::move(records)), m_allOrder(std::move(allOrder)), m_rowOfRecord(size_t(m_records->size()), -1)
{
    items.clear();
    items.reserve(allItems.size());
    for (size_t position = 0; position < m_allOrder->size(); ++position) {
        const qint32 record = (*m_allOrder)[position];
        if (shown.isShown(record)) {
            // The size is read before the append, so it is the row the item is about to take.
            m_rowOfRecord[size_t(record)] = qint32(items.size());
            items.append(allItems.at(qsizetype(position)));
        }
    }
}

qsizetype PLMListingRows::rowForIdentity(const QString &identity) const
{
    if (!m_records) {
        return -1;
    }
    qsizetype first = -1;
    // Several records can share an identity, so the whole chain is walked and the smallest visible
    // row wins: rows 7, -1 and 3 give 3.
    for (qint32 record = m_records->firstRecordWithIdentity(identity); record >= 0;
         record = m_records->nextRecordWithSameIdentity(record)) {
        const qsizetype row = m_rowOfRecord[size_t(record)];
        if (row >= 0 && (first < 0 || row < first)) {
            first = row;
        }
    }
    return first;
}
