// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"

#include <QByteArray>
#include <QUrl>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class PLMListingRows;
class PLMPaneSelection;

// What the window's command state asks of a selection (how many items, how
// many local files, whether one is a part of a split file, whether all are
// images, whether all lie in the shown folder), answered from counts kept as
// the selection changes instead of a walk over the selected rows, which at
// 100,000 rows costs the GUI thread tens of milliseconds per menu.
//
// Each row's answers are bits, worked out once per listing (by the listing's
// worker for large ones) for its records and laid out in row order for the
// rows shown; the counts of a selection are the sums of its rows' bits.

enum class PLMRowFact : unsigned {
    Counted,   // not the ".." entry
    Local,     // a local item
    LocalFile, // a local item that is not a folder (as listed)
    PartName,  // a local file whose name looks like a part of a split file
    NotImage,  // a folder or no image
    InFolder,  // a flattened listing's item directly in the shown folder
};
inline constexpr unsigned kPLMRowFactCount = 6;

// What of the listing's location the bits depend on: whether its items
// count as local without asking them, and the folder a flattened listing's
// items are compared with.
struct PLMSelectionFactsContext {
    bool localFolder = false;
    bool flattened = false;
    QByteArray flattenedFolder; // cleaned path bytes; empty unless flattened

    static PLMSelectionFactsContext of(const QUrl &location, bool flattened);
    bool operator==(const PLMSelectionFactsContext &other) const = default;
};

// The fact bits (1 << PLMRowFact) of one listed item.
std::uint8_t PLMSelectionFactsOfItem(const PLMItem &item, const PLMSelectionFactsContext &context);

// A listing's items' bits in record order: made once per listing, kept
// through sorts and filter passes, which only move or hide rows.
struct PLMRecordFacts {
    PLMRecordFacts(const PLMItemList &records, PLMSelectionFactsContext context);
    PLMSelectionFactsContext context;
    std::vector<std::uint8_t> bits;
};

// The bits of the rows shown, 64 rows to a word, like the selection's set.
class PLMSelectionRowFacts
{
public:
    // From the items themselves (the bits are worked out here).
    PLMSelectionRowFacts(const PLMItemList &items, PLMSelectionFactsContext context);
    // From a listing's record bits and where its rows show its records.
    PLMSelectionRowFacts(const PLMRecordFacts &records, const PLMListingRows &rows, qsizetype rowCount);

    qsizetype rowCount() const { return m_rowCount; }
    const PLMSelectionFactsContext &context() const { return m_context; }
    const std::vector<std::uint64_t> &words(PLMRowFact fact) const { return m_words[unsigned(fact)]; }
    bool has(qsizetype row, PLMRowFact fact) const
    {
        return row >= 0 && row < m_rowCount && (words(fact)[size_t(row) / 64] >> (size_t(row) % 64)) & 1u;
    }
    // The first selected row with `fact`, -1 for none.
    qsizetype firstSelectedRow(const PLMPaneSelection &selection, PLMRowFact fact) const;

private:
    void set(qsizetype row, std::uint8_t bits);

    qsizetype m_rowCount = 0;
    PLMSelectionFactsContext m_context;
    std::array<std::vector<std::uint64_t>, kPLMRowFactCount> m_words;
};

// How many selected rows have each fact.
class PLMSelectionCounts
{
public:
    qsizetype of(PLMRowFact fact) const { return m_counts[unsigned(fact)]; }
    // Every row of `selection` counted afresh, a word at a time.
    void count(const PLMSelectionRowFacts &facts, const std::vector<std::uint64_t> &selection);
    // Rows added and removed between `before` and `after` (same size).
    void update(const PLMSelectionRowFacts &facts, const std::vector<std::uint64_t> &before,
                const std::vector<std::uint64_t> &after);

    bool operator==(const PLMSelectionCounts &other) const = default;

private:
    std::array<qsizetype, kPLMRowFactCount> m_counts{};
};
