// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMPaneSelection.h"

// Keeps the selection as one bit per row plus a running count. reset() sizes the bits to the
// listing and has to come before any insert, because rows outside them are dropped. Each change of
// a bit updates the count with it, and the scans in rows() and firstRow() rely on that.
void PLMPaneSelection::reset(qsizetype rowCount)
{
    m_bits.assign(size_t(std::max<qsizetype>(rowCount, 0)), false);
    m_count = 0;
}

void PLMPaneSelection::clear()
{
    std::fill(m_bits.begin(), m_bits.end(), false);
    m_count = 0;
}

void PLMPaneSelection::insert(qsizetype row)
{
    // A row that is already set is skipped, else a duplicate would be counted twice.
    if (row >= 0 && row < rowCount() && !m_bits[size_t(row)]) {
        m_bits[size_t(row)] = true;
        ++m_count;
    }
}

void PLMPaneSelection::insertRange(qsizetype first, qsizetype last)
{
    // With five rows, -2 to 9 becomes 0 to 4; a reversed range selects nothing.
    first = std::max<qsizetype>(first, 0);
    last = std::min(last, rowCount() - 1);
    for (qsizetype row = first; row <= last; ++row) {
        insert(row);
    }
}

void PLMPaneSelection::remove(qsizetype row)
{
    if (contains(row)) {
        m_bits[size_t(row)] = false;
        --m_count;
    }
}

void PLMPaneSelection::setRows(const QList<qsizetype> &rows)
{
    clear();
    for (qsizetype row : rows) {
        insert(row);
    }
}

QList<qsizetype> PLMPaneSelection::rows() const
{
    QList<qsizetype> result;
    result.reserve(m_count);
    // Ends at the last selected row instead of the last row.
    for (qsizetype row = 0; row < rowCount() && result.size() < m_count; ++row) {
        if (m_bits[size_t(row)]) {
            result.append(row);
        }
    }
    return result;
}

qsizetype PLMPaneSelection::firstRow() const
{
    for (qsizetype row = 0; m_count > 0 && row < rowCount(); ++row) {
        if (m_bits[size_t(row)]) {
            return row;
        }
    }
    return -1;
}
