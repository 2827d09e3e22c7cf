// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"
#include "viewers/PLMTextLines.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

// Compares two texts line by line for a side-by-side display.
//
// Each line is normalised under the options once and becomes an integer id,
// so every later comparison is an integer compare. A region is solved by:
// common prefix and suffix; an exact longest-common-subsequence table while
// L <= 2,000,000 / R; otherwise a split at patience anchors (lines that occur
// once on each side), recursively; a region without anchors, or at depth 128
// and deeper, goes to a linear-space Myers diff, so equal lines always come out
// as "same". Myers first leaves out the lines that have no counterpart in the
// other range (two unlike texts cost one pass), and past a cost limit a split
// takes the furthest point reached, which bounds the work at the price of a
// longer script. A final pass pairs each run of removed and added lines into
// changed rows. Lines follow PLMSplitTextLines().
//
// Stateless and thread-safe; runs on any thread. A cancelled comparison stops
// within milliseconds and gives nothing. A result keeps (shared) copies of both
// texts, so row texts stay valid as long as the result.

struct PLMTextDiffOptions {
    bool ignoresWhitespace = false; // runs of Zs and tab collapse, ends trimmed
    bool ignoresCase = false;
};

enum class PLMTextDiffRowKind : std::uint8_t { Same = 0, Changed = 1, Removed = 2, Added = 3 };

// Line numbers are 1-based; 0 means the row has no line on that side. A row
// is 12 bytes: a million-line comparison holds a million of them.
struct PLMTextDiffRow {
    std::uint32_t leftLineNumber = 0;
    std::uint32_t rightLineNumber = 0;
    PLMTextDiffRowKind kind = PLMTextDiffRowKind::Same;
};

class PLMTextDiffResult
{
public:
    std::vector<PLMTextDiffRow> rows;
    std::uint64_t addedCount = 0;
    std::uint64_t removedCount = 0;
    std::uint64_t changedCount = 0;

    bool isIdentical() const { return addedCount == 0 && removedCount == 0 && changedCount == 0; }

    // The row's lines as written (no ending); empty when the side has none.
    QStringView leftText(const PLMTextDiffRow &row) const;
    QStringView rightText(const PLMTextDiffRow &row) const;

    std::size_t leftLineCount() const { return m_leftLines.size(); }
    std::size_t rightLineCount() const { return m_rightLines.size(); }

private:
    friend class PLMTextDiffEngine;
    QString m_left;
    QString m_right;
    std::vector<PLMTextLineSpan> m_leftLines;
    std::vector<PLMTextLineSpan> m_rightLines;
};

class PLMTextDiffEngine
{
public:
    // The region sizes that choose a strategy. Tests lower them to reach the
    // anchor and Myers paths with small texts.
    struct Limits {
        std::uint64_t tableCells = 2'000'000; // L <= tableCells / R uses the table
        int maximumDepth = 127;               // deeper regions skip the anchors
        // Edit steps a Myers split may take before it settles for the
        // furthest point; 0: 4096, or the square root of larger regions.
        std::ptrdiff_t costLimit = 0;
    };

    static PLMTextDiffResult compare(const QString &left, const QString &right, PLMTextDiffOptions options = {});
    static PLMTextDiffResult compare(const QString &left, const QString &right, PLMTextDiffOptions options,
                                     Limits limits);
    // Nothing once `cancellation` is cancelled.
    static std::optional<PLMTextDiffResult> compare(const QString &left, const QString &right,
                                                    PLMTextDiffOptions options, Limits limits,
                                                    const PLMCancellationToken &cancellation);

private:
    static std::optional<PLMTextDiffResult> compare(const QString &left, const QString &right,
                                                    PLMTextDiffOptions options, Limits limits,
                                                    const PLMCancellationToken *cancellation);
};

// The comparison form of one line.
QString PLMTextDiffNormalizedLine(QStringView line, PLMTextDiffOptions options);
