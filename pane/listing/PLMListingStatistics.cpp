// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/listing/PLMListingStatistics.h"

#include "agents/PLMCodexProvider.h"
#include "core/PLMHumanSize.h"

#include <bit>

// Counts a listing once and then answers selection totals from bit words. Row r is bit r % 64 of
// word r / 64, so row 130 is bit 2 of word 2, and the words of a selection line up with the arrays
// made here. A block whose counted rows are all selected is added from its block total, any other
// row by row. The status text sets these totals beside the listing's own.
PLMListingStatistics::PLMListingStatistics(const PLMItemList &items) : m_rowCount(items.size())
{
    // Rounds up: 0 rows need no word, 64 need one and 65 need two.
    const size_t wordCount = (size_t(m_rowCount) + 63) / 64;
    m_sizes.resize(size_t(m_rowCount));
    m_directoryWords.assign(wordCount, 0);
    m_countedWords.assign(wordCount, 0);
    m_blockBytes.assign(wordCount, 0);
    m_blockDirectories.assign(wordCount, 0);
    for (qsizetype row = 0; row < m_rowCount; ++row) {
        const PLMItem &item = *items.at(row);
        const size_t word = size_t(row) / 64;
        const std::uint64_t bit = std::uint64_t(1) << (size_t(row) % 64);
        // An agent project's size is its chat count, not bytes.
        const quint64 bytes = item.isDirectory() && PLMCodexProvider::isCodexURL(item.url) ? 0 : item.size;
        m_sizes[size_t(row)] = bytes;
        // The parent entry keeps its slot in m_sizes so that row numbers stay aligned, but gets no
        // counted bit, so selecting it adds nothing.
        if (item.kind == PLMItemKindParent) {
            continue;
        }
        m_countedWords[word] |= bit;
        m_blockBytes[word] += bytes;
        if (item.isDirectory()) {
            m_directoryWords[word] |= bit;
            ++m_blockDirectories[word];
            ++m_listedDirectories;
        } else {
            ++m_listedFiles;
            m_listedFileBytes += item.size;
        }
    }
}

PLMSelectionTotals PLMListingStatistics::selectionTotals(const PLMPaneSelection &selection) const
{
    PLMSelectionTotals totals;
    const std::vector<std::uint64_t> &words = selection.words();
    const size_t wordCount = std::min(words.size(), m_countedWords.size());
    for (size_t word = 0; word < wordCount; ++word) {
        const std::uint64_t bits = words[word] & m_countedWords[word];
        if (bits == 0) {
            continue;
        }
        const qsizetype count = std::popcount(bits);
        const qsizetype directories = std::popcount(bits & m_directoryWords[word]);
        totals.directories += directories;
        totals.files += count - directories;
        // The comparison is with the counted rows, not with 64 set bits, so a short last block and
        // the block holding the parent entry can take this path too.
        if (bits == m_countedWords[word]) {
            totals.bytes += m_blockBytes[word];
            continue;
        }
        // `rest & (rest - 1)` clears the lowest set bit: with binary 1010 in word 2 the loop adds
        // rows 129 and 131.
        for (std::uint64_t rest = bits; rest != 0; rest &= rest - 1) {
            totals.bytes += m_sizes[word * 64 + size_t(std::countr_zero(rest))];
        }
    }
    return totals;
}

QString PLMListingStatistics::statusText(const PLMSelectionTotals &selected) const
{
    QString text = QStringLiteral("%1 selected / %2 in %3 file(s), %4 dir(s)")
                       .arg(PLMHumanSize(selected.bytes), PLMHumanSize(m_listedFileBytes))
                       .arg(m_listedFiles)
                       .arg(m_listedDirectories);
    if (selected.count() > 0) {
        text += QStringLiteral("  \u00B7  %1 selected (%2 file, %3 dir)")
                    .arg(selected.count())
                    .arg(selected.files)
                    .arg(selected.directories);
    }
    return text;
}
