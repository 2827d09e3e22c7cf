// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

#include <vector>

// The pane's selection: one set of row indexes into its `items`, the only
// truth for every view. Membership is O(1); ranges are set in one pass; the
// set is sized to the listing and cleared with it. Main thread.
class PLMPaneSelection
{
public:
    void reset(qsizetype rowCount);
    qsizetype rowCount() const { return qsizetype(m_bits.size()); }
    qsizetype count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    bool contains(qsizetype row) const { return row >= 0 && row < rowCount() && m_bits[size_t(row)]; }

    void clear();
    // Rows outside the listing are ignored.
    void insert(qsizetype row);
    void insertRange(qsizetype first, qsizetype last);
    void remove(qsizetype row);
    void setRows(const QList<qsizetype> &rows);
    // Ascending.
    QList<qsizetype> rows() const;
    qsizetype firstRow() const;

    bool operator==(const PLMPaneSelection &other) const { return m_bits == other.m_bits; }

private:
    std::vector<bool> m_bits;
    qsizetype m_count = 0;
};
