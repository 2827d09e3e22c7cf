// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/selection/PLMPaneSelection.h"

#include <algorithm>
#include <bit>

// Stores row indexes as bits in 64-bit words, with the number of set bits kept beside them in
// m_count. Each change counts just the bits it really flips, so count() never needs a scan.
// reset() has to give the size first, since rows at or past m_rowCount are refused; 65 rows take
// two words. The readers find set bits by counting zeros within a word.
void PLMPaneSelection::reset(qsizetype rowCount)
{
    m_rowCount = std::max<qsizetype>(rowCount, 0);
    m_words.assign((size_t(m_rowCount) + 63) / 64, 0);
    m_count = 0;
}

void PLMPaneSelection::clear()
{
    std::fill(m_words.begin(), m_words.end(), 0);
    m_count = 0;
}

void PLMPaneSelection::insert(qsizetype row)
{
    // The contains() test keeps a row that is already set from being counted twice.
    if (row >= 0 && row < m_rowCount && !contains(row)) {
        m_words[size_t(row) / 64] |= std::uint64_t(1) << (size_t(row) % 64);
        ++m_count;
    }
}

void PLMPaneSelection::insertRange(qsizetype first, qsizetype last)
{
    first = std::max<qsizetype>(first, 0);
    last = std::min(last, m_rowCount - 1);
    qsizetype row = first;
    while (row <= last) {
        const size_t word = size_t(row) / 64;
        const unsigned from = unsigned(size_t(row) % 64);
        const unsigned to = unsigned(std::min<qsizetype>(last - row + from, 63));
        // Bits `from` to `to` of one word. A shift by 64 would be undefined, hence the case for
        // 63. Rows 60 to 70 take bits 60 to 63 of word 0, then 0 to 6 of word 1.
        const std::uint64_t mask
            = (to == 63 ? ~std::uint64_t(0) : ((std::uint64_t(1) << (to + 1)) - 1)) & ~((std::uint64_t(1) << from) - 1);
        // Must come before the OR: only bits still 0 add to the count.
        m_count += std::popcount(mask & ~m_words[word]);
        m_words[word] |= mask;
        row += qsizetype(to - from) + 1;
    }
}

void PLMPaneSelection::remove(qsizetype row)
{
    if (contains(row)) {
        m_words[size_t(row) / 64] &= ~(std::uint64_t(1) << (size_t(row) % 64));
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

bool PLMPaneSelection::holdsSameRows(const PLMPaneSelection &other) const
{
    if (m_count != other.m_count) {
        return false;
    }
    const size_t common = std::min(m_words.size(), other.m_words.size());
    return std::equal(m_words.begin(), m_words.begin() + std::ptrdiff_t(common), other.m_words.begin())
        && std::all_of(m_words.begin() + std::ptrdiff_t(common), m_words.end(), [](std::uint64_t w) { return w == 0; })
        && std::all_of(other.m_words.begin() + std::ptrdiff_t(common), other.m_words.end(),
                       [](std::uint64_t w) { return w == 0; });
}

QList<qsizetype> PLMPaneSelection::rows() const
{
    QList<qsizetype> result;
    result.reserve(m_count);
    for (size_t word = 0; word < m_words.size() && result.size() < m_count; ++word) {
        // `bits & (bits - 1)` drops the lowest set bit, which gives ascending order.
        for (std::uint64_t bits = m_words[word]; bits != 0; bits &= bits - 1) {
            result.append(qsizetype(word * 64 + size_t(std::countr_zero(bits))));
        }
    }
    return result;
}

qsizetype PLMPaneSelection::firstRow() const
{
    for (size_t word = 0; m_count > 0 && word < m_words.size(); ++word) {
        if (m_words[word] != 0) {
            return qsizetype(word * 64 + size_t(std::countr_zero(m_words[word])));
        }
    }
    return -1;
}

qsizetype PLMPaneSelection::lastRow() const
{
    for (size_t word = m_words.size(); m_count > 0 && word > 0; --word) {
        if (m_words[word - 1] != 0) {
            // With bit 4 the highest in word 1, countl_zero gives 59, so the row is 64 + 63 - 59 =
            // 68.
            return qsizetype((word - 1) * 64 + 63 - size_t(std::countl_zero(m_words[word - 1])));
        }
    }
    return -1;
}
