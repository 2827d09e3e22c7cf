// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/selection/PLMPaneSelection.h"
#include "providers/PLMProvider.h"

#include <QString>

#include <cstdint>
#include <vector>

// The numbers of a pane's statistics line. Built once per listing (O(n)):
// the listing's own totals, and the sizes and folder flags of its rows in
// packed arrays with per-64-row block totals, so that the totals of a
// selection cost one step per selection word plus one per selected row of a
// partly selected block; a selection of a million rows adds up in well under
// 5 ms. Pure; the pane builds and reads it on the main thread.

struct PLMSelectionTotals {
    quint64 bytes = 0; // every selected item, folders included
    qsizetype files = 0;
    qsizetype directories = 0;
    qsizetype count() const { return files + directories; }
};

class PLMListingStatistics
{
public:
    explicit PLMListingStatistics(const PLMItemList &items);

    // The listing without its parent entry: non-folders, their bytes, folders.
    qsizetype listedFiles() const { return m_listedFiles; }
    quint64 listedFileBytes() const { return m_listedFileBytes; }
    qsizetype listedDirectories() const { return m_listedDirectories; }
    qsizetype rowCount() const { return m_rowCount; }

    // The selected rows, the parent entry left out. `selection` is sized to
    // this listing.
    PLMSelectionTotals selectionTotals(const PLMPaneSelection &selection) const;

    // "<bytes> selected / <bytes> in N file(s), M dir(s)", followed, when
    // something is selected, by "  ·  K selected (F file, D dir)".
    QString statusText(const PLMSelectionTotals &selected) const;

private:
    qsizetype m_rowCount = 0;
    qsizetype m_listedFiles = 0;
    qsizetype m_listedDirectories = 0;
    quint64 m_listedFileBytes = 0;
    std::vector<quint64> m_sizes;                // per row
    std::vector<std::uint64_t> m_directoryWords; // row bits of folders
    std::vector<std::uint64_t> m_countedWords;   // row bits of every row but the parent entry
    std::vector<quint64> m_blockBytes;           // per word: bytes of its counted rows
    std::vector<std::uint32_t> m_blockDirectories;
};
