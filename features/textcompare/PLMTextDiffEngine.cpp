// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/textcompare/PLMTextDiffEngine.h"

#include "platform/PLMHugePages.h"

#include <QChar>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include <sys/mman.h>

namespace {

using Id = std::uint32_t;

constexpr qsizetype kParallelSplitUnits = 4 * 1024 * 1024;
// Line loops ask whether to stop once per this many lines (plus one).
constexpr std::size_t kStopCheckLines = 0xFFFF;
using Kind = PLMTextDiffRowKind;

// Room for `count` elements, on huge pages where the system grants them: the
// arrays of a million lines are written once, and on some virtual machines
// the first touch of each small page costs more than the writing.
template<typename T>
void reserveLarge(std::vector<T> &array, std::size_t count)
{
    array.reserve(count);
    PLMAdviseHugePages(array.data(), array.capacity() * sizeof(T));
}

template<typename T>
std::vector<T> largeArray(std::size_t count, T value = T())
{
    std::vector<T> array;
    reserveLarge(array, count);
    array.resize(count, value);
    return array;
}

bool isDiffWhitespace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Stops the work once the token is cancelled: checked between steps that
// each take a few milliseconds at most, and then remembered.
class StopCheck
{
public:
    explicit StopCheck(const PLMCancellationToken *token) : m_token(token) { }
    bool operator()()
    {
        if (!m_stopped && m_token && m_token->isCancelled()) {
            m_stopped = true;
        }
        return m_stopped;
    }
    bool stopped() const { return m_stopped; }

private:
    const PLMCancellationToken *m_token;
    bool m_stopped = false;
};

std::uint64_t hashUnits(const char16_t *data, std::size_t length)
{
    // 64-bit multiply-mix over four UTF-16 units at a time.
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = 0x2545F4914F6CDD1Dull ^ (length * kMultiplier);
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        std::uint64_t chunk;
        std::memcpy(&chunk, data + i, sizeof chunk);
        hash = (hash ^ chunk) * kMultiplier;
        hash ^= hash >> 29;
    }
    std::uint64_t tail = 0;
    if (i < length) {
        std::memcpy(&tail, data + i, (length - i) * sizeof(char16_t));
    }
    hash = (hash ^ tail) * kMultiplier;
    return hash ^ (hash >> 32);
}

// One side's lines as the interner reads them: a text and its line spans
// (the original ones, or those of a normalised copy).
struct SideLines {
    const char16_t *text = nullptr;
    const PLMTextLineSpan *lines = nullptr;
    std::size_t count = 0;

    QStringView line(std::size_t i) const { return {text + lines[i].start, qsizetype(lines[i].length)}; }
};

bool sameLine(QStringView a, QStringView b)
{
    return a.size() == b.size() && std::memcmp(a.utf16(), b.utf16(), std::size_t(a.size()) * sizeof(char16_t)) == 0;
}

// Gives every distinct line an id, so that equal lines share one. Open
// addressing over the lines' own characters; an id's entry is the line that
// first had it (4 bytes: the side in the top bit), so a million lines cost a
// few megabytes beside the texts.
class LineInterner
{
public:
    enum Side : std::uint32_t { Left = 0, Right = 0x8000'0000u };

    explicit LineInterner(SideLines left) : m_sides{left, {}}
    {
        std::size_t slots = 16;
        while (slots < left.count * 2) {
            slots *= 2;
        }
        m_slots.reset(slots);
        m_mask = slots - 1;
        reserveLarge(m_entries, left.count);
    }

    // Before the first right line is looked up.
    void setRight(SideLines right) { m_sides[1] = right; }

    static std::uint64_t hashOf(QStringView line)
    {
        return hashUnits(reinterpret_cast<const char16_t *>(line.utf16()), static_cast<std::size_t>(line.size()));
    }

    // Lines are looked up in runs whose hashes are known ahead, so the slot
    // of a later line is fetched while an earlier one is compared.
    void prefetch(std::uint64_t hash) const { __builtin_prefetch(&m_slots[hash & m_mask]); }

    Id intern(Side side, std::size_t index, std::uint64_t hash)
    {
        const QStringView line = m_sides[side == Left ? 0 : 1].line(index);
        const auto shortHash = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
            const Slot at = m_slots[slot];
            if (at.id == kEmpty) {
                const auto id = static_cast<Id>(m_entries.size());
                m_entries.push_back(side | static_cast<std::uint32_t>(index));
                m_slots[slot] = {id, shortHash};
                if (m_entries.size() * 2 > m_slots.size()) {
                    grow();
                }
                return id;
            }
            if (at.hash == shortHash && sameLine(lineOf(at.id), line)) {
                return at.id;
            }
        }
    }

    // The left line that first had the id, if a left line did.
    std::optional<std::size_t> leftLineOf(Id id) const
    {
        const std::uint32_t entry = m_entries[id];
        return (entry & Right) != 0 ? std::nullopt : std::optional<std::size_t>(entry);
    }

    std::size_t count() const { return m_entries.size(); }

private:
    static constexpr Id kEmpty = UINT32_MAX;
    struct Slot {
        Id id;
        std::uint32_t hash;
    };

    QStringView lineOf(Id id) const
    {
        const std::uint32_t entry = m_entries[id];
        return m_sides[(entry & Right) != 0 ? 1 : 0].line(entry & ~Right);
    }

    void grow()
    {
        m_slots.reset(m_slots.size() * 2);
        m_mask = m_slots.size() - 1;
        for (Id id = 0; id < m_entries.size(); ++id) {
            const std::uint64_t hash = hashOf(lineOf(id));
            std::size_t slot = hash & m_mask;
            while (m_slots[slot].id != kEmpty) {
                slot = (slot + 1) & m_mask;
            }
            m_slots[slot] = {id, static_cast<std::uint32_t>(hash >> 32)};
        }
    }

    SideLines m_sides[2];
    // Read at random: on huge pages, where the system grants them, a lookup
    // seldom misses the TLB, which otherwise costs more than the compare.
    class SlotTable
    {
    public:
        void reset(std::size_t count)
        {
            constexpr std::size_t kHugePage = 2 * 1024 * 1024;
            std::size_t bytes = count * sizeof(Slot);
            const bool huge = bytes >= kHugePage;
            bytes = huge ? (bytes + kHugePage - 1) / kHugePage * kHugePage : bytes;
            m_data.reset(static_cast<Slot *>(std::aligned_alloc(huge ? kHugePage : alignof(Slot), bytes)));
            if (!m_data) {
                throw std::bad_alloc();
            }
            if (huge) {
                madvise(m_data.get(), bytes, MADV_HUGEPAGE);
            }
            // Every byte 0xFF: every id is kEmpty.
            std::memset(m_data.get(), 0xFF, count * sizeof(Slot));
            m_size = count;
        }
        std::size_t size() const { return m_size; }
        Slot &operator[](std::size_t index) { return m_data[index]; }
        const Slot &operator[](std::size_t index) const { return m_data[index]; }

    private:
        struct Free {
            void operator()(Slot *slots) const { std::free(slots); }
        };
        std::unique_ptr<Slot[], Free> m_data;
        std::size_t m_size = 0;
    };

    SlotTable m_slots;
    std::size_t m_mask = 0;
    std::vector<std::uint32_t> m_entries;
};

// The left side: every line looked up, hashes computed a run ahead.
std::vector<Id> leftLineIds(const SideLines &left, LineInterner &interner, StopCheck &stop)
{
    std::vector<Id> ids = largeArray<Id>(left.count);
    constexpr std::size_t kRun = 256;
    constexpr std::size_t kAhead = 8;
    std::uint64_t hashes[kRun];
    for (std::size_t begin = 0; begin < left.count; begin += kRun) {
        if ((begin & kStopCheckLines) == 0 && stop()) {
            return {};
        }
        const std::size_t end = std::min(left.count, begin + kRun);
        for (std::size_t i = begin; i < end; ++i) {
            hashes[i - begin] = LineInterner::hashOf(left.line(i));
        }
        for (std::size_t i = begin; i < end; ++i) {
            if (i + kAhead < end) {
                interner.prefetch(hashes[i + kAhead - begin]);
            }
            ids[i] = interner.intern(LineInterner::Left, i, hashes[i - begin]);
        }
    }
    return ids;
}

// The right side follows the left: a line equal to the left line after the
// last match takes its id without a lookup, which is most lines of two
// versions of one text. Any other line is looked up, and a left line found
// that way is where following resumes.
std::vector<Id> rightLineIds(const SideLines &right, const SideLines &left, const std::vector<Id> &leftIds,
                             LineInterner &interner, StopCheck &stop)
{
    std::vector<Id> ids = largeArray<Id>(right.count);
    std::size_t follow = 0;
    for (std::size_t j = 0; j < right.count; ++j) {
        if ((j & kStopCheckLines) == 0 && stop()) {
            return {};
        }
        const QStringView line = right.line(j);
        if (follow < left.count && sameLine(left.line(follow), line)) {
            ids[j] = leftIds[follow++];
            continue;
        }
        const Id id = interner.intern(LineInterner::Right, j, LineInterner::hashOf(line));
        if (const std::optional<std::size_t> at = interner.leftLineOf(id)) {
            follow = *at + 1;
        }
        ids[j] = id;
    }
    return ids;
}

// The normalised form of every line, one after another in one text.
struct NormalizedLines {
    QString text;
    std::vector<PLMTextLineSpan> lines;

    SideLines side() const { return {reinterpret_cast<const char16_t *>(text.utf16()), lines.data(), lines.size()}; }
};

NormalizedLines normalizedLines(const QString &text, const std::vector<PLMTextLineSpan> &lines,
                                PLMTextDiffOptions options, StopCheck &stop)
{
    NormalizedLines result;
    result.lines.reserve(lines.size());
    result.text.reserve(text.size());
    for (const PLMTextLineSpan &span : lines) {
        if ((result.lines.size() & kStopCheckLines) == 0 && stop()) {
            return {};
        }
        const QString line = PLMTextDiffNormalizedLine(QStringView(text).mid(span.start, span.length), options);
        result.lines.push_back({static_cast<std::uint32_t>(result.text.size()), static_cast<std::uint32_t>(line.size()),
                                PLMLineEnding::None});
        result.text += line;
    }
    return result;
}

class Differ
{
public:
    Differ(const std::vector<Id> &left, const std::vector<Id> &right, std::size_t idCount,
           PLMTextDiffEngine::Limits limits, StopCheck &stop)
        : m_a(left)
        , m_b(right)
        , m_limits(limits)
        , m_stop(stop)
        , m_leftCount(largeArray<std::uint8_t>(idCount))
        , m_rightCount(largeArray<std::uint8_t>(idCount))
        , m_rightIndex(largeArray<std::uint32_t>(idCount))
    {
    }

    std::vector<PLMTextDiffRow> &rows() { return m_rows; }

    void region(std::size_t ls, std::size_t le, std::size_t rs, std::size_t re, int depth)
    {
        if (m_stop()) {
            return;
        }
        while (ls < le && rs < re && m_a[ls] == m_b[rs]) {
            put(Kind::Same, ls++, rs++);
        }
        const std::size_t suffixEnd = le;
        while (ls < le && rs < re && m_a[le - 1] == m_b[re - 1]) {
            --le;
            --re;
        }
        if (ls == le || rs == re) {
            oneSided(ls, le, rs, re);
        } else {
            const std::uint64_t l = le - ls;
            const std::uint64_t r = re - rs;
            if (l <= m_limits.tableCells / r) {
                table(ls, le, rs, re);
            } else if (depth > m_limits.maximumDepth || !anchors(ls, le, rs, re, depth)) {
                myers(ls, le, rs, re);
            }
        }
        for (; le < suffixEnd; ++le, ++re) {
            put(Kind::Same, le, re);
        }
    }

private:
    static constexpr std::size_t kNone = SIZE_MAX;
    static constexpr std::uint32_t kNoAnchor = UINT32_MAX;
    static constexpr std::uint32_t kUnmatched = UINT32_MAX;

    void put(Kind kind, std::size_t left, std::size_t right)
    {
        m_rows.push_back({left == kNone ? 0 : static_cast<std::uint32_t>(left + 1),
                          right == kNone ? 0 : static_cast<std::uint32_t>(right + 1), kind});
    }

    void oneSided(std::size_t ls, std::size_t le, std::size_t rs, std::size_t re)
    {
        for (; ls < le; ++ls) {
            put(Kind::Removed, ls, kNone);
        }
        for (; rs < re; ++rs) {
            put(Kind::Added, kNone, rs);
        }
    }

    // Exact LCS over suffixes; on a tie the added line comes first. The
    // cells are kept from one table to the next; only the last row and
    // column need zeros, the fill writes every other cell.
    void table(std::size_t ls, std::size_t le, std::size_t rs, std::size_t re)
    {
        const std::size_t l = le - ls;
        const std::size_t r = re - rs;
        const std::size_t width = r + 1;
        if (m_cells.size() < (l + 1) * width) {
            m_cells.resize((l + 1) * width);
        }
        std::uint32_t *cells = m_cells.data();
        std::fill_n(cells + l * width, width, 0u);
        for (std::size_t i = l; i-- > 0;) {
            if ((i & 255) == 0 && m_stop()) {
                return;
            }
            std::uint32_t *row = cells + i * width;
            const std::uint32_t *below = row + width;
            const Id a = m_a[ls + i];
            row[r] = 0;
            for (std::size_t j = r; j-- > 0;) {
                row[j] = a == m_b[rs + j] ? below[j + 1] + 1 : std::max(below[j], row[j + 1]);
            }
        }
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < l || j < r) {
            if (i < l && j < r && m_a[ls + i] == m_b[rs + j]) {
                put(Kind::Same, ls + i++, rs + j++);
            } else if (j == r) {
                put(Kind::Removed, ls + i++, kNone);
            } else if (i == l || cells[i * width + j + 1] >= cells[(i + 1) * width + j]) {
                put(Kind::Added, kNone, rs + j++);
            } else {
                put(Kind::Removed, ls + i++, kNone);
            }
        }
    }

    // Splits at the longest rising chain of lines unique on both sides;
    // false when there is none.
    bool anchors(std::size_t ls, std::size_t le, std::size_t rs, std::size_t re, int depth)
    {
        for (std::size_t i = ls; i < le; ++i) {
            std::uint8_t &count = m_leftCount[m_a[i]];
            count = std::min<std::uint8_t>(count + 1, 2);
        }
        for (std::size_t j = rs; j < re; ++j) {
            std::uint8_t &count = m_rightCount[m_b[j]];
            count = std::min<std::uint8_t>(count + 1, 2);
            m_rightIndex[m_b[j]] = static_cast<std::uint32_t>(j);
        }
        struct Anchor {
            std::uint32_t left;
            std::uint32_t right;
            std::uint32_t previous;
        };
        std::vector<Anchor> found;
        reserveLarge(found, std::min(le - ls, re - rs));
        std::vector<std::uint32_t> pileTops; // indexes into `found`
        for (std::size_t i = ls; i < le; ++i) {
            const Id id = m_a[i];
            if (m_leftCount[id] != 1 || m_rightCount[id] != 1) {
                continue;
            }
            const std::uint32_t right = m_rightIndex[id];
            // Two versions of a text mostly keep their order: the chain
            // grows at its end, found without a search.
            const auto pile = !pileTops.empty() && found[pileTops.back()].right < right
                ? pileTops.end()
                : std::lower_bound(pileTops.begin(), pileTops.end(), right,
                                   [&](std::uint32_t top, std::uint32_t value) { return found[top].right < value; });
            const std::uint32_t previous = pile == pileTops.begin() ? kNoAnchor : *(pile - 1);
            found.push_back({static_cast<std::uint32_t>(i), right, previous});
            const auto top = static_cast<std::uint32_t>(found.size() - 1);
            if (pile == pileTops.end()) {
                pileTops.push_back(top);
            } else {
                *pile = top;
            }
        }
        for (std::size_t i = ls; i < le; ++i) {
            m_leftCount[m_a[i]] = 0;
        }
        for (std::size_t j = rs; j < re; ++j) {
            m_rightCount[m_b[j]] = 0;
        }
        if (pileTops.empty()) {
            return false;
        }
        // The chain runs backwards through `previous`; turned around in
        // place, it is walked forwards without a copy.
        std::uint32_t first = kNoAnchor;
        for (std::uint32_t at = pileTops.back(); at != kNoAnchor;) {
            const std::uint32_t previous = found[at].previous;
            found[at].previous = first;
            first = at;
            at = previous;
        }
        pileTops = {};
        std::size_t start = ls;
        std::size_t rightStart = rs;
        for (std::uint32_t at = first; at != kNoAnchor; at = found[at].previous) {
            const std::size_t a = found[at].left;
            const std::size_t b = found[at].right;
            region(start, a, rightStart, b, depth + 1);
            put(Kind::Same, a, b);
            start = a + 1;
            rightStart = b + 1;
        }
        region(start, le, rightStart, re, depth + 1);
        return true;
    }

    // Myers' O(ND) difference in linear space. A line that does not occur
    // in the other range can be in no common subsequence: such lines are
    // left out first (so two unlike texts cost one pass), the rest is solved
    // on the lines that remain, and the lines left out fill the gaps between
    // the matches. Exact unless a split hits the cost limit.
    void myers(std::size_t ls, std::size_t le, std::size_t rs, std::size_t re)
    {
        m_fa.clear();
        m_fai.clear();
        m_fb.clear();
        m_fbj.clear();
        for (std::size_t j = rs; j < re; ++j) {
            m_rightCount[m_b[j]] = 1;
        }
        for (std::size_t i = ls; i < le; ++i) {
            if (m_rightCount[m_a[i]] != 0) {
                m_fa.push_back(m_a[i]);
                m_fai.push_back(static_cast<std::uint32_t>(i));
            }
            m_leftCount[m_a[i]] = 1;
        }
        for (std::size_t j = rs; j < re; ++j) {
            if (m_leftCount[m_b[j]] != 0) {
                m_fb.push_back(m_b[j]);
                m_fbj.push_back(static_cast<std::uint32_t>(j));
            }
        }
        for (std::size_t i = ls; i < le; ++i) {
            m_leftCount[m_a[i]] = 0;
        }
        for (std::size_t j = rs; j < re; ++j) {
            m_rightCount[m_b[j]] = 0;
        }

        const auto n = static_cast<std::ptrdiff_t>(m_fa.size());
        const auto m = static_cast<std::ptrdiff_t>(m_fb.size());
        m_matchOf.assign(m_fa.size(), kUnmatched);
        if (n > 0 && m > 0) {
            // Diagonals k = x - y run from -m to n, with a guard cell on
            // either side; only cells inside the ranges reached are read.
            const auto cells = static_cast<std::size_t>(n + m + 3);
            if (m_forward.size() < cells) {
                m_forward.reset(cells);
                m_backward.reset(cells);
            }
            m_diagonalOffset = m + 1;
            const std::ptrdiff_t limit = m_limits.costLimit > 0 ? m_limits.costLimit : defaultCostLimit(n + m);
            compareSequences(0, n, 0, m, limit);
        }
        if (m_stop()) {
            return;
        }
        std::size_t i = ls;
        std::size_t j = rs;
        for (std::size_t k = 0; k < m_fa.size(); ++k) {
            if (m_matchOf[k] == kUnmatched) {
                continue;
            }
            const std::size_t a = m_fai[k];
            const std::size_t b = m_fbj[m_matchOf[k]];
            oneSided(i, a, j, b);
            put(Kind::Same, a, b);
            i = a + 1;
            j = b + 1;
        }
        oneSided(i, le, j, re);
    }

    // At least 4096 steps, more as the square root of the region grows.
    static std::ptrdiff_t defaultCostLimit(std::ptrdiff_t size)
    {
        std::ptrdiff_t root = 1;
        while (root * root < size) {
            root *= 2;
        }
        return std::max<std::ptrdiff_t>(4096, root);
    }

    // Marks the matches of filtered lines [x0, x1) and [y0, y1). The larger
    // half of a split is taken by the loop, the smaller by recursion, so the
    // stack stays logarithmic even where the cost limit splits off thin
    // slices.
    void compareSequences(std::ptrdiff_t x0, std::ptrdiff_t x1, std::ptrdiff_t y0, std::ptrdiff_t y1,
                          std::ptrdiff_t limit)
    {
        for (;;) {
            while (x0 < x1 && y0 < y1 && m_fa[std::size_t(x0)] == m_fb[std::size_t(y0)]) {
                m_matchOf[std::size_t(x0++)] = static_cast<std::uint32_t>(y0++);
            }
            while (x0 < x1 && y0 < y1 && m_fa[std::size_t(x1 - 1)] == m_fb[std::size_t(y1 - 1)]) {
                m_matchOf[std::size_t(--x1)] = static_cast<std::uint32_t>(--y1);
            }
            if (x0 == x1 || y0 == y1 || m_stop()) {
                return;
            }
            const auto [x, y] = middle(x0, x1, y0, y1, limit);
            if ((x - x0) + (y - y0) < (x1 - x) + (y1 - y)) {
                compareSequences(x0, x, y0, y, limit);
                x0 = x;
                y0 = y;
            } else {
                compareSequences(x, x1, y, y1, limit);
                x1 = x;
                y1 = y;
            }
        }
    }

    std::ptrdiff_t &forward(std::ptrdiff_t k) { return m_forward[std::size_t(k + m_diagonalOffset)]; }
    std::ptrdiff_t &backward(std::ptrdiff_t k) { return m_backward[std::size_t(k + m_diagonalOffset)]; }

    // A point on a shortest edit path through [x0, x1) x [y0, y1), found
    // where the furthest paths from both corners meet; the region starts and
    // ends with unlike lines. Past `limit` steps, the furthest point either
    // search reached (along the anti-diagonal) is taken instead: a valid
    // split, though the script may then be longer than the shortest.
    std::pair<std::ptrdiff_t, std::ptrdiff_t> middle(std::ptrdiff_t x0, std::ptrdiff_t x1, std::ptrdiff_t y0,
                                                     std::ptrdiff_t y1, std::ptrdiff_t limit)
    {
        const Id *a = m_fa.data();
        const Id *b = m_fb.data();
        const std::ptrdiff_t lowest = x0 - y1;
        const std::ptrdiff_t highest = x1 - y0;
        const std::ptrdiff_t forwardMid = x0 - y0;
        const std::ptrdiff_t backwardMid = x1 - y1;
        const bool odd = ((forwardMid - backwardMid) & 1) != 0;
        constexpr std::ptrdiff_t kBeforeAll = -1;
        constexpr std::ptrdiff_t kAfterAll = PTRDIFF_MAX;
        std::ptrdiff_t fmin = forwardMid;
        std::ptrdiff_t fmax = forwardMid;
        std::ptrdiff_t bmin = backwardMid;
        std::ptrdiff_t bmax = backwardMid;
        forward(forwardMid) = x0;
        backward(backwardMid) = x1;
        // Each step reaches one diagonal further on either side, or turns
        // back at the region's edge; the cells just outside are guards.
        auto widen = [&](std::ptrdiff_t &low, std::ptrdiff_t &high, Cells &cells, std::ptrdiff_t guard) {
            if (low > lowest) {
                cells[std::size_t(--low - 1 + m_diagonalOffset)] = guard;
            } else {
                ++low;
            }
            if (high < highest) {
                cells[std::size_t(++high + 1 + m_diagonalOffset)] = guard;
            } else {
                --high;
            }
        };
        auto inside = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
            return std::pair(std::clamp(x, x0, x1), std::clamp(y, y0, y1));
        };
        for (std::ptrdiff_t cost = 1;; ++cost) {
            if (m_stop()) {
                return {x0, y0};
            }
            widen(fmin, fmax, m_forward, kBeforeAll);
            for (std::ptrdiff_t k = fmax; k >= fmin; k -= 2) {
                const std::ptrdiff_t fromLeft = forward(k - 1);
                const std::ptrdiff_t fromAbove = forward(k + 1);
                std::ptrdiff_t x = fromLeft >= fromAbove ? fromLeft + 1 : fromAbove;
                std::ptrdiff_t y = x - k;
                while (x < x1 && y < y1 && a[x] == b[y]) {
                    ++x;
                    ++y;
                }
                forward(k) = x;
                if (odd && bmin <= k && k <= bmax && backward(k) <= x) {
                    return inside(x, y);
                }
            }
            widen(bmin, bmax, m_backward, kAfterAll);
            for (std::ptrdiff_t k = bmax; k >= bmin; k -= 2) {
                const std::ptrdiff_t fromLeft = backward(k - 1);
                const std::ptrdiff_t fromAbove = backward(k + 1);
                std::ptrdiff_t x = fromLeft < fromAbove ? fromLeft : fromAbove - 1;
                std::ptrdiff_t y = x - k;
                while (x > x0 && y > y0 && a[x - 1] == b[y - 1]) {
                    --x;
                    --y;
                }
                backward(k) = x;
                if (!odd && fmin <= k && k <= fmax && x <= forward(k)) {
                    return inside(x, y);
                }
            }
            if (cost < limit) {
                continue;
            }
            // Too expensive: the point that got furthest from its corner.
            std::ptrdiff_t forwardSum = -1;
            std::ptrdiff_t forwardX = x0;
            for (std::ptrdiff_t k = fmax; k >= fmin; k -= 2) {
                std::ptrdiff_t x = std::min(forward(k), x1);
                std::ptrdiff_t y = x - k;
                if (y > y1) {
                    x = y1 + k;
                    y = y1;
                }
                if (x + y > forwardSum) {
                    forwardSum = x + y;
                    forwardX = x;
                }
            }
            std::ptrdiff_t backwardSum = PTRDIFF_MAX;
            std::ptrdiff_t backwardX = x1;
            for (std::ptrdiff_t k = bmax; k >= bmin; k -= 2) {
                std::ptrdiff_t x = std::max(backward(k), x0);
                std::ptrdiff_t y = x - k;
                if (y < y0) {
                    x = y0 + k;
                    y = y0;
                }
                if (x + y < backwardSum) {
                    backwardSum = x + y;
                    backwardX = x;
                }
            }
            const bool forwardFurther = forwardSum - (x0 + y0) > (x1 + y1) - backwardSum;
            const auto [x, y]
                = forwardFurther ? inside(forwardX, forwardSum - forwardX) : inside(backwardX, backwardSum - backwardX);
            // A corner would split off nothing.
            if ((x == x0 && y == y0) || (x == x1 && y == y1)) {
                return {x0 + (x1 - x0) / 2, y0 + (y1 - y0 + 1) / 2};
            }
            return {x, y};
        }
    }

    // Cells of the two searches, made once for the largest region: a step
    // initialises only the cells it reaches.
    class Cells
    {
    public:
        void reset(std::size_t count)
        {
            m_data.reset(new std::ptrdiff_t[count]);
            m_size = count;
        }
        std::size_t size() const { return m_size; }
        std::ptrdiff_t &operator[](std::size_t index) { return m_data[index]; }

    private:
        std::unique_ptr<std::ptrdiff_t[]> m_data;
        std::size_t m_size = 0;
    };

    const std::vector<Id> &m_a;
    const std::vector<Id> &m_b;
    PLMTextDiffEngine::Limits m_limits;
    StopCheck &m_stop;
    // Occurrences in the region, counted to two: only "once" matters.
    std::vector<std::uint8_t> m_leftCount;
    std::vector<std::uint8_t> m_rightCount;
    std::vector<std::uint32_t> m_rightIndex;
    std::vector<std::uint32_t> m_cells;
    // Myers: the lines with a counterpart, their places in the texts and
    // the right line each left line matched.
    std::vector<Id> m_fa;
    std::vector<std::uint32_t> m_fai;
    std::vector<Id> m_fb;
    std::vector<std::uint32_t> m_fbj;
    std::vector<std::uint32_t> m_matchOf;
    Cells m_forward;
    Cells m_backward;
    std::ptrdiff_t m_diagonalOffset = 0;
    std::vector<PLMTextDiffRow> m_rows;
};

// Each run of removed and added rows becomes changed pairs, then the
// leftovers in order. In place: a run never yields more rows than it had.
void pairRuns(std::vector<PLMTextDiffRow> &rows)
{
    std::vector<PLMTextDiffRow> removed;
    std::vector<PLMTextDiffRow> added;
    std::size_t out = 0;
    auto flush = [&] {
        const std::size_t paired = std::min(removed.size(), added.size());
        for (std::size_t k = 0; k < paired; ++k) {
            rows[out++] = {removed[k].leftLineNumber, added[k].rightLineNumber, Kind::Changed};
        }
        for (std::size_t k = paired; k < removed.size(); ++k) {
            rows[out++] = removed[k];
        }
        for (std::size_t k = paired; k < added.size(); ++k) {
            rows[out++] = added[k];
        }
        removed.clear();
        added.clear();
    };
    for (std::size_t in = 0; in < rows.size(); ++in) {
        const PLMTextDiffRow row = rows[in];
        if (row.kind == Kind::Removed) {
            removed.push_back(row);
        } else if (row.kind == Kind::Added) {
            added.push_back(row);
        } else {
            flush();
            rows[out++] = row;
        }
    }
    flush();
    rows.resize(out);
}

QStringView lineText(const QString &text, const std::vector<PLMTextLineSpan> &lines, std::uint64_t number)
{
    if (number == 0 || number > lines.size()) {
        return {};
    }
    const PLMTextLineSpan &span = lines[number - 1];
    return QStringView(text).mid(span.start, span.length);
}

} // namespace

QString PLMTextDiffNormalizedLine(QStringView line, PLMTextDiffOptions options)
{
    QString result;
    if (options.ignoresWhitespace) {
        result.reserve(line.size());
        bool pendingSpace = false;
        for (const QChar c : line) {
            if (isDiffWhitespace(c)) {
                pendingSpace = !result.isEmpty();
                continue;
            }
            if (pendingSpace) {
                result.append(u' ');
                pendingSpace = false;
            }
            result.append(c);
        }
    } else {
        result = line.toString();
    }
    if (options.ignoresCase) {
        result = std::move(result).toLower();
    }
    return result;
}

QStringView PLMTextDiffResult::leftText(const PLMTextDiffRow &row) const
{
    return lineText(m_left, m_leftLines, row.leftLineNumber);
}

QStringView PLMTextDiffResult::rightText(const PLMTextDiffRow &row) const
{
    return lineText(m_right, m_rightLines, row.rightLineNumber);
}

PLMTextDiffResult PLMTextDiffEngine::compare(const QString &left, const QString &right, PLMTextDiffOptions options)
{
    return compare(left, right, options, Limits{});
}

PLMTextDiffResult PLMTextDiffEngine::compare(const QString &left, const QString &right, PLMTextDiffOptions options,
                                             Limits limits)
{
    return *compare(left, right, options, limits, nullptr);
}

std::optional<PLMTextDiffResult> PLMTextDiffEngine::compare(const QString &left, const QString &right,
                                                            PLMTextDiffOptions options, Limits limits,
                                                            const PLMCancellationToken &cancellation)
{
    return compare(left, right, options, limits, &cancellation);
}

std::optional<PLMTextDiffResult> PLMTextDiffEngine::compare(const QString &left, const QString &right,
                                                            PLMTextDiffOptions options, Limits limits,
                                                            const PLMCancellationToken *cancellation)
{
    PLMTextDiffResult result;
    result.m_left = left;
    result.m_right = right;
    StopCheck stop(cancellation);
    StopCheck rightStop(cancellation); // the right side's thread asks its own
    const bool normalizes = options.ignoresWhitespace || options.ignoresCase;
    auto sideOf = [](const QString &text, const std::vector<PLMTextLineSpan> &lines) {
        return SideLines{reinterpret_cast<const char16_t *>(text.utf16()), lines.data(), lines.size()};
    };
    std::optional<NormalizedLines> leftNormalized;
    std::optional<NormalizedLines> rightNormalized;
    auto prepareRight = [&] {
        result.m_rightLines = PLMSplitTextLines(right);
        if (normalizes) {
            rightNormalized = normalizedLines(right, result.m_rightLines, options, rightStop);
        }
    };
    {
        std::size_t idCount = 0;
        std::vector<Id> a;
        std::vector<Id> b;
        {
            // Large texts: the right side is split (and normalised) on a
            // thread of its own while the left one is split and given its ids;
            // both read every character, and share nothing.
            std::optional<std::thread> rightThread;
            if (left.size() + right.size() >= kParallelSplitUnits) {
                rightThread.emplace(prepareRight);
            } else {
                prepareRight();
            }
            result.m_leftLines = PLMSplitTextLines(left);
            if (normalizes) {
                leftNormalized = normalizedLines(left, result.m_leftLines, options, stop);
            }
            const SideLines leftSide = leftNormalized ? leftNormalized->side() : sideOf(left, result.m_leftLines);
            // The texts outlive the interner, which points into them.
            LineInterner interner(leftSide);
            if (!stop()) {
                a = leftLineIds(leftSide, interner, stop);
            }
            if (rightThread) {
                rightThread->join();
            }
            if (stop() || rightStop()) {
                return std::nullopt;
            }
            const SideLines rightSide = rightNormalized ? rightNormalized->side() : sideOf(right, result.m_rightLines);
            interner.setRight(rightSide);
            b = rightLineIds(rightSide, leftSide, a, interner, stop);
            idCount = interner.count();
        }
        if (stop()) {
            return std::nullopt;
        }
        Differ differ(a, b, idCount, limits, stop);
        reserveLarge(differ.rows(), std::max(a.size(), b.size()) + std::min(a.size(), b.size()) / 16);
        differ.region(0, a.size(), 0, b.size(), 0);
        if (stop()) {
            return std::nullopt;
        }
        result.rows = std::move(differ.rows());
    }
    pairRuns(result.rows);
    for (const PLMTextDiffRow &row : result.rows) {
        switch (row.kind) {
        case Kind::Changed:
            ++result.changedCount;
            break;
        case Kind::Removed:
            ++result.removedCount;
            break;
        case Kind::Added:
            ++result.addedCount;
            break;
        case Kind::Same:
            break;
        }
    }
    return result;
}
