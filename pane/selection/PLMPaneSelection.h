// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

#include <cstdint>
#include <vector>

// The pane's selection: one set of row indexes into its `items`, the only
// truth for every view. Membership is O(1); ranges are set a word at a time;
// the set is sized to the listing and cleared with it. Rows are packed 64 to
// a word so that totals over a million rows (the statistics line) run a word
// at a time. Main thread.
class PLMPaneSelection
{
public:
    void reset(qsizetype rowCount);
    qsizetype rowCount() const { return m_rowCount; }
    qsizetype count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    bool contains(qsizetype row) const
    {
        return row >= 0 && row < m_rowCount && (m_words[size_t(row) / 64] >> (size_t(row) % 64)) & 1u;
    }

    void clear();
    // Rows outside the listing are ignored.
    void insert(qsizetype row);
    void insertRange(qsizetype first, qsizetype last);
    void remove(qsizetype row);
    void setRows(const QList<qsizetype> &rows);
    // Ascending.
    QList<qsizetype> rows() const;
    qsizetype firstRow() const;
    qsizetype lastRow() const;
    // Row r is bit r % 64 of word r / 64; bits past rowCount() are 0.
    const std::vector<std::uint64_t> &words() const { return m_words; }

    // The same rows, whatever the listing sizes.
    bool holdsSameRows(const PLMPaneSelection &other) const;

    bool operator==(const PLMPaneSelection &other) const
    {
        return m_rowCount == other.m_rowCount && m_words == other.m_words;
    }

private:
    std::vector<std::uint64_t> m_words;
    qsizetype m_rowCount = 0;
    qsizetype m_count = 0;
};
