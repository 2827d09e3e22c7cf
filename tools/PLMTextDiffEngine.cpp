// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/PLMTextDiffEngine.h"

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

// Counted over both texts together in UTF-16 units: 4,194,304 units are 8 MiB of characters. From
// that total on, compare() gives the right side a thread of its own; below it, both sides are
// prepared one after the other.
constexpr qsizetype kParallelSplitUnits = 4 * 1024 * 1024;
using Kind = PLMTextDiffRowKind;

// A tab or a character of Unicode category Zs, which includes the no-break space. Control
// characters other than the tab do not count, so they stay significant when whitespace is ignored.
bool isDiffWhitespace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The length goes into the seed because the tail is padded with zeros: otherwise a line and the
// same line with a trailing U+0000 would hash alike. Six units, for example, are one chunk of four
// and a tail of two. Callers take the slot from the low bits and a 32-bit check value from the
// high ones. A collision costs a comparison, not a wrong result, since sameLine() decides.
std::uint64_t hashUnits(const char16_t *data, std::size_t length)
{
    // 64-bit multiply-mix over four UTF-16 units at a time.
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = 0x2545F4914F6CDD1Dull ^ (length * kMultiplier);
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        std::uint64_t chunk;
        // Copied rather than read through a cast pointer: a line may start at any unit, so its
        // data need not be aligned for a 64-bit read.
        std::memcpy(&chunk, data + i, sizeof chunk);
        hash = (hash ^ chunk) * kMultiplier;
        // Multiplication carries bits upwards only; the shift brings high bits back down so that
        // they reach the low bits which choose the slot.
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
    // Borrowed pointers: the text and the span vector must outlive this struct and must not be
    // reallocated while it is in use.
    const char16_t *text = nullptr;
    const PLMTextLineSpan *lines = nullptr;
    std::size_t count = 0;

    QStringView line(std::size_t i) const { return {text + lines[i].start, qsizetype(lines[i].length)}; }
};

// Compares exact code units. The sizes are checked first, so memcmp never reads past the shorter
// line.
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
    // The value is the tag bit itself, so or-ing it with a line index gives the stored entry. Line
    // indexes therefore have to stay below 2^31.
    enum Side : std::uint32_t { Left = 0, Right = 0x8000'0000u };

    // The slot count is a power of two, so that a mask can replace the modulo, and at least twice
    // the left line count: 100 lines get 256 slots. The left side alone thus never makes the table
    // grow.
    explicit LineInterner(SideLines left) : m_sides{left, {}}
    {
        std::size_t slots = 16;
        while (slots < left.count * 2) {
            slots *= 2;
        }
        m_slots.reset(slots);
        m_mask = slots - 1;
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

    // Linear probing from the hashed slot until the line or an empty slot is found. The search
    // ends because at most half the slots stay filled. New ids are handed out as 0, 1, 2 and so
    // on, which lets Differ use them as array indexes.
    Id intern(Side side, std::size_t index, std::uint64_t hash)
    {
        const QStringView line = m_sides[side == Left ? 0 : 1].line(index);
        const auto shortHash = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
            const Slot at = m_slots[slot];
            if (at.id == kEmpty) {
                const auto id = static_cast<Id>(m_entries.size());
                // The entry has to be stored before grow() runs, because grow() rebuilds the slots
                // from m_entries.
                m_entries.push_back(side | static_cast<std::uint32_t>(index));
                m_slots[slot] = {id, shortHash};
                if (m_entries.size() * 2 > m_slots.size()) {
                    grow();
                }
                return id;
            }
            // The 32 hash bits kept in the slot rule out most unequal lines without touching their
            // text, which is likely to be out of the cache.
            if (at.hash == shortHash && sameLine(lineOf(at.id), line)) {
                return at.id;
            }
        }
    }

    // The left line that first had the id, if a left line did.
    std::optional<std::size_t> leftLineOf(Id id) const
    {
        // The left side is interned completely before the right one, so an entry tagged as right
        // means that no left line has this text.
        const std::uint32_t entry = m_entries[id];
        return (entry & Right) != 0 ? std::nullopt : std::optional<std::size_t>(entry);
    }

    std::size_t count() const { return m_entries.size(); }

private:
    // All bits set, so filling the table with 0xFF bytes marks it empty. It can therefore not be
    // used as a real id.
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

    // Doubles the table and reinserts the entries under their old ids, so ids already handed out
    // stay valid. The hash is computed afresh because a slot keeps only its upper half, while the
    // position comes from the lower. No lines are compared, as the entries are known to differ.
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
        // Throws away the old contents; the caller has to refill the table. Slots take 8 bytes, so
        // the huge-page path begins at 262,144 slots, which are exactly 2 MiB.
        void reset(std::size_t count)
        {
            constexpr std::size_t kHugePage = 2 * 1024 * 1024;
            std::size_t bytes = count * sizeof(Slot);
            const bool huge = bytes >= kHugePage;
            // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding
            // up to whole 2 MiB pages.
            bytes = huge ? (bytes + kHugePage - 1) / kHugePage * kHugePage : bytes;
            m_data.reset(static_cast<Slot *>(std::aligned_alloc(huge ? kHugePage : alignof(Slot), bytes)));
            if (!m_data) {
                throw std::bad_alloc();
            }
            if (huge) {
                // Only a hint, so its result is ignored and a refusal leaves ordinary pages. It
                // comes before the memset because that is the first write to the memory, and the
                // first write is what makes the kernel choose the page size.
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
        // The memory comes from aligned_alloc, so it has to go back through free(), not delete[].
        struct Free {
            void operator()(Slot *slots) const { std::free(slots); }
        };
        std::unique_ptr<Slot[], Free> m_data;
        std::size_t m_size = 0;
    };

    SlotTable m_slots;
    std::size_t m_mask = 0;
    // Indexed by id: the line index of the first line with that text, with the side in the top
    // bit.
    std::vector<std::uint32_t> m_entries;
};

// The left side: every line looked up, hashes computed a run ahead.
std::vector<Id> leftLineIds(const SideLines &left, LineInterner &interner)
{
    std::vector<Id> ids(left.count);
    // A run of 256 hashes fits on the stack. While line i is looked up, the slot of line i + 8 is
    // fetched; the last eight lines of a run ask for nothing, as the hashes after them are not
    // computed yet.
    constexpr std::size_t kRun = 256;
    constexpr std::size_t kAhead = 8;
    std::uint64_t hashes[kRun];
    for (std::size_t begin = 0; begin < left.count; begin += kRun) {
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
                             LineInterner &interner)
{
    std::vector<Id> ids(right.count);
    std::size_t follow = 0;
    for (std::size_t j = 0; j < right.count; ++j) {
        const QStringView line = right.line(j);
        if (follow < left.count && sameLine(left.line(follow), line)) {
            ids[j] = leftIds[follow++];
            continue;
        }
        const Id id = interner.intern(LineInterner::Right, j, LineInterner::hashOf(line));
        // This is the first left line with the text, so for repeated lines following may resume
        // too early. That costs lookups but cannot give a wrong id, because an id is taken over
        // only after a full comparison.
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

// Yields exactly one span per original line, in the same order, so a line index found on the
// normalised text also holds for the original. The spans are offsets into the joined text and are
// stored in 32 bits.
NormalizedLines normalizedLines(const QString &text, const std::vector<PLMTextLineSpan> &lines,
                                PLMTextDiffOptions options)
{
    NormalizedLines result;
    result.lines.reserve(lines.size());
    result.text.reserve(text.size());
    for (const PLMTextLineSpan &span : lines) {
        const QString line = PLMTextDiffNormalizedLine(QStringView(text).mid(span.start, span.length), options);
        result.lines.push_back({static_cast<std::uint32_t>(result.text.size()), static_cast<std::uint32_t>(line.size()),
                                PLMLineEnding::None});
        result.text += line;
    }
    return result;
}

// Turns two id sequences into rows of same, removed and added lines. region() trims the equal ends
// and hands the middle to one of three methods: an exact table when it is small, a split at unique
// lines when it is large, and Myers when neither applies. Rows are appended in their final order,
// so a method must finish one part before it starts the next. The id vectors are held by reference
// and must outlive the object.
class Differ
{
public:
    // idCount has to be greater than any id in either vector, as the three arrays below are
    // indexed by id.
    Differ(const std::vector<Id> &left, const std::vector<Id> &right, std::size_t idCount,
           PLMTextDiffEngine::Limits limits)
        : m_a(left)
        , m_b(right)
        , m_limits(limits)
        , m_leftCount(idCount, 0)
        , m_rightCount(idCount, 0)
        , m_rightIndex(idCount, 0)
    {
    }

    std::vector<PLMTextDiffRow> &rows() { return m_rows; }

    // Ranges are half-open and zero-based. The call writes rows for the whole of both ranges. The
    // equal suffix is cut off first but written last, after the middle. The depth counts how many
    // anchor splits enclose this region.
    void region(std::size_t ls, std::size_t le, std::size_t rs, std::size_t re, int depth)
    {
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
            // The same test as l * r <= tableCells, without a product that could overflow; r is
            // not zero here. With a limit of 1000 cells and r = 30 the quotient is 33, so 33 left
            // lines (990 cells) still use the table and 34 do not.
            if (l <= m_limits.tableCells / r) {
                table(ls, le, rs, re);
            } else if (depth > m_limits.maximumDepth || !anchors(ls, le, rs, re, depth)) {
                // Reached when the depth limit is passed or no line is unique on both sides. In
                // the second case anchors() has written no rows, so the region is still whole.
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

    // Rows hold line numbers that start at 1; 0 stands for no line on that side.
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

    // Exact LCS over suffixes; on a tie the added line comes first.
    void table(std::size_t ls, std::size_t le, std::size_t rs, std::size_t re)
    {
        const std::size_t l = le - ls;
        const std::size_t r = re - rs;
        const std::size_t width = r + 1;
        // Cell (i, j) is the length of the longest common subsequence of the left lines from i on
        // and the right lines from j on. The extra last row and column stay zero and stand for an
        // exhausted side. Filling runs backwards so that the walk below can go forwards and write
        // rows in order.
        std::vector<std::uint32_t> cells((l + 1) * width, 0);
        for (std::size_t i = l; i-- > 0;) {
            std::uint32_t *row = &cells[i * width];
            const std::uint32_t *below = row + width;
            const Id a = m_a[ls + i];
            for (std::size_t j = r; j-- > 0;) {
                row[j] = a == m_b[rs + j] ? below[j + 1] + 1 : std::max(below[j], row[j + 1]);
            }
        }
        std::size_t i = 0;
        std::size_t j = 0;
        // With left A B and right B A, the cells after skipping either first line are both 1. The
        // tie adds B, then A is the same, then the left B is removed.
        while (i < l || j < r) {
            if (i < l && j < r && m_a[ls + i] == m_b[rs + j]) {
                put(Kind::Same, ls + i++, rs + j++);
            } else if (j == r) {
                put(Kind::Removed, ls + i++, kNone);
            } else if (i == l || cells[i * width + j + 1] >= cells[(i + 1) * width + j]) {
                // The test for i == l comes first: with the left side used up, the comparison
                // would read a row past the table.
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
        // Both count arrays are zero between calls. Counts stop at 2, so they cannot wrap round in
        // 8 bits however often a line repeats.
        for (std::size_t i = ls; i < le; ++i) {
            std::uint8_t &count = m_leftCount[m_a[i]];
            count = std::min<std::uint8_t>(count + 1, 2);
        }
        for (std::size_t j = rs; j < re; ++j) {
            std::uint8_t &count = m_rightCount[m_b[j]];
            count = std::min<std::uint8_t>(count + 1, 2);
            // Holds the last right line with the id, which is the only one when the count is 1;
            // the value is not used otherwise.
            m_rightIndex[m_b[j]] = static_cast<std::uint32_t>(j);
        }
        struct Anchor {
            std::uint32_t left;
            std::uint32_t right;
            std::uint32_t previous;
        };
        std::vector<Anchor> found;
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
        // Cleared before the recursion below, which uses the same arrays. Walking the region's own
        // lines keeps the cost to its size rather than to the number of ids.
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
        // The top of the last pile ends a longest chain. After this loop `previous` points to the
        // next anchor instead.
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
            // The gap before the anchor is solved first and the anchor written after it, which
            // keeps the rows in order. The gap may be empty on one side or both.
            region(start, a, rightStart, b, depth + 1);
            put(Kind::Same, a, b);
            start = a + 1;
            rightStart = b + 1;
        }
        region(start, le, rightStart, re, depth + 1);
        return true;
    }

    // Linear-space Myers: the middle snake splits the region in two halves
    // of the edit distance, each solved the same way. Past a work budget the
    // furthest forward point is taken instead, which stays a valid (if not
    // minimal) split, so a huge unlike region cannot run for hours.
    void myers(std::size_t ls, std::size_t le, std::size_t rs, std::size_t re)
    {
        while (ls < le && rs < re && m_a[ls] == m_b[rs]) {
            put(Kind::Same, ls++, rs++);
        }
        std::size_t suffix = 0;
        while (ls < le && rs < re && m_a[le - 1] == m_b[re - 1]) {
            --le;
            --re;
            ++suffix;
        }
        if (ls == le || rs == re) {
            oneSided(ls, le, rs, re);
        } else {
            // The point is relative to the region's start. It must be neither (0, 0) nor the far
            // corner, or one of the two calls would get the same region again and the recursion
            // would not end.
            const auto [x, y] = split(ls, le, rs, re);
            myers(ls, ls + x, rs, rs + y);
            myers(ls + x, le, rs + y, re);
        }
        for (; suffix > 0; --suffix, ++le, ++re) {
            put(Kind::Same, le, re);
        }
    }

    // Searches from both ends at once. v1 holds, for each diagonal k = x - y, the furthest x
    // reached from the front; v2 does the same from the back, counting x from the end. An entry of
    // -1 has not been reached. Both sides must be non-empty.
    std::pair<std::ptrdiff_t, std::ptrdiff_t> split(std::size_t ls, std::size_t le, std::size_t rs, std::size_t re)
    {
        const auto n = static_cast<std::ptrdiff_t>(le - ls);
        const auto m = static_cast<std::ptrdiff_t>(re - rs);
        const Id *a = m_a.data() + ls;
        const Id *b = m_b.data() + rs;
        const std::ptrdiff_t maxD = (n + m + 1) / 2;
        // The rounds allowed shrink as the region grows, but not below 1024: 100,000 lines in
        // total get 5000 rounds, while 1,000,000 would get 500 and are raised to 1024.
        const std::ptrdiff_t budget = std::max<std::ptrdiff_t>(1024, 500'000'000 / (n + m));
        const std::ptrdiff_t offset = maxD;
        const std::ptrdiff_t length = 2 * maxD + 2;
        std::vector<std::ptrdiff_t> v1(length, -1);
        std::vector<std::ptrdiff_t> v2(length, -1);
        // Makes round 0 start at x = 0: on diagonal 0 it takes its value from the diagonal above.
        v1[offset + 1] = 0;
        v2[offset + 1] = 0;
        const std::ptrdiff_t delta = n - m;
        // The number of edits has the same parity as n - m. When that is odd, the two searches
        // first meet during a forward step, otherwise during a backward one, so the overlap is
        // tested in just one of the loops.
        const bool front = (delta % 2) != 0;
        std::ptrdiff_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        for (std::ptrdiff_t d = 0; d < maxD; ++d) {
            if (d > budget) {
                return furthest(v1, offset, d, n, m);
            }
            // After d edits only diagonals of the same parity as d can be reached, hence the step
            // of 2. k1start and k1end leave out diagonals that have run off the region.
            for (std::ptrdiff_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const std::ptrdiff_t k1o = offset + k1;
                // Either an added line, coming from diagonal k + 1 with x unchanged, or a removed
                // one, coming from k - 1 with x one higher, whichever gets further. The outermost
                // diagonals have a single neighbour to come from.
                std::ptrdiff_t x1
                    = (k1 == -d || (k1 != d && v1[k1o - 1] < v1[k1o + 1])) ? v1[k1o + 1] : v1[k1o - 1] + 1;
                std::ptrdiff_t y1 = x1 - k1;
                while (x1 < n && y1 < m && a[x1] == b[y1]) {
                    ++x1;
                    ++y1;
                }
                v1[k1o] = x1;
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    // The same diagonal seen from the back is delta - k1: with n = 7 and m = 4,
                    // forward diagonal 1 is backward diagonal 2. The range test below is needed
                    // because a lopsided region can map it outside the array.
                    const std::ptrdiff_t k2o = offset + delta - k1;
                    if (k2o >= 0 && k2o < length && v2[k2o] != -1 && x1 >= n - v2[k2o]) {
                        return {x1, y1};
                    }
                }
            }
            for (std::ptrdiff_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const std::ptrdiff_t k2o = offset + k2;
                std::ptrdiff_t x2
                    = (k2 == -d || (k2 != d && v2[k2o - 1] < v2[k2o + 1])) ? v2[k2o + 1] : v2[k2o - 1] + 1;
                std::ptrdiff_t y2 = x2 - k2;
                while (x2 < n && y2 < m && a[n - x2 - 1] == b[m - y2 - 1]) {
                    ++x2;
                    ++y2;
                }
                v2[k2o] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const std::ptrdiff_t k1o = offset + delta - k2;
                    if (k1o >= 0 && k1o < length && v1[k1o] != -1) {
                        const std::ptrdiff_t x1 = v1[k1o];
                        // Recovers y from the array index, as k1 is k1o - offset. The forward
                        // point is returned here too, so callers always get coordinates counted
                        // from the front.
                        const std::ptrdiff_t y1 = offset + x1 - k1o;
                        if (x1 >= n - x2) {
                            return {x1, y1};
                        }
                    }
                }
            }
        }
        // No common line at all: everything before (n, 0) is removed.
        return {n, 0};
    }

    // Chooses the point with the most lines consumed on both sides together. Points outside the
    // region, unreached entries and the far corner are passed over.
    static std::pair<std::ptrdiff_t, std::ptrdiff_t> furthest(const std::vector<std::ptrdiff_t> &v1,
                                                              std::ptrdiff_t offset, std::ptrdiff_t d, std::ptrdiff_t n,
                                                              std::ptrdiff_t m)
    {
        std::pair<std::ptrdiff_t, std::ptrdiff_t> best{0, 0};
        for (std::ptrdiff_t k = -d; k <= d; ++k) {
            const std::ptrdiff_t x = v1[offset + k];
            const std::ptrdiff_t y = x - k;
            if (x >= 0 && x <= n && y >= 0 && y <= m && x + y > best.first + best.second && !(x == n && y == m)) {
                best = {x, y};
            }
        }
        if (best.first + best.second == 0) {
            // No progress at all: cut near the middle instead. For n = 5 and m = 3 this is (3, 1).
            // The first part is at least 1 and the second is below m, so it is neither corner.
            best = {(n + 1) / 2, m / 2};
        }
        return best;
    }

    const std::vector<Id> &m_a;
    const std::vector<Id> &m_b;
    PLMTextDiffEngine::Limits m_limits;
    // Occurrences in the region, counted to two: only "once" matters.
    std::vector<std::uint8_t> m_leftCount;
    std::vector<std::uint8_t> m_rightCount;
    std::vector<std::uint32_t> m_rightIndex;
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
        // A copy, since flush() may overwrite this position. Writing never overtakes reading,
        // because the rows held back have been read already.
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
    // A run at the very end has no unchanged row after it to trigger the flush.
    flush();
    rows.resize(out);
}

// Takes a row's line number, which starts at 1. Zero, meaning no line on this side, and numbers
// past the end give an empty view.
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
                // Stays false until a character has been written, which drops leading whitespace.
                // The space is written only when another character follows, which drops trailing
                // whitespace too: a tab, "a", two spaces, "b" and a space become "a b".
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

// A view of the original line, not of its normalised form, and empty for an added row. It points
// into this result's text, so it must not outlive the result.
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

// Splits both texts into lines, replaces equal lines by equal ids, compares the ids and finally
// pairs removals with additions. The options affect just the text from which ids are made, so
// lines that differ only in ignored ways come out as the same.
PLMTextDiffResult PLMTextDiffEngine::compare(const QString &left, const QString &right, PLMTextDiffOptions options,
                                             Limits limits)
{
    PLMTextDiffResult result;
    // Kept in the result so that leftText() and rightText() can find a row's line later.
    result.m_left = left;
    result.m_right = right;
    const bool normalizes = options.ignoresWhitespace || options.ignoresCase;
    auto sideOf = [](const QString &text, const std::vector<PLMTextLineSpan> &lines) {
        return SideLines{reinterpret_cast<const char16_t *>(text.utf16()), lines.data(), lines.size()};
    };
    // Declared outside the blocks below because the interner and the SideLines point into them.
    std::optional<NormalizedLines> leftNormalized;
    std::optional<NormalizedLines> rightNormalized;
    // May run on the second thread. It writes m_rightLines and rightNormalized, which the calling
    // thread must leave alone until the join.
    auto prepareRight = [&] {
        result.m_rightLines = PLMSplitTextLines(right);
        if (normalizes) {
            rightNormalized = normalizedLines(right, result.m_rightLines, options);
        }
    };
    {
        // The inner blocks end early to release memory: the interner goes before Differ allocates
        // its arrays, and the ids go before the rows are paired.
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
                leftNormalized = normalizedLines(left, result.m_leftLines, options);
            }
            const SideLines leftSide = leftNormalized ? leftNormalized->side() : sideOf(left, result.m_leftLines);
            // The texts outlive the interner, which points into them.
            LineInterner interner(leftSide);
            a = leftLineIds(leftSide, interner);
            if (rightThread) {
                // The right side's lines may be read from here on, not before.
                rightThread->join();
            }
            const SideLines rightSide = rightNormalized ? rightNormalized->side() : sideOf(right, result.m_rightLines);
            interner.setRight(rightSide);
            // Needs the finished left ids: it copies them while following and relies on left lines
            // having been interned first.
            b = rightLineIds(rightSide, leftSide, a, interner);
            idCount = interner.count();
        }
        Differ differ(a, b, idCount, limits);
        // An estimate for similar texts: 1000 and 1600 lines reserve 1662 rows. Very different
        // texts can need up to the sum of both, and the vector then grows.
        differ.rows().reserve(std::max(a.size(), b.size()) + std::min(a.size(), b.size()) / 16);
        differ.region(0, a.size(), 0, b.size(), 0);
        result.rows = std::move(differ.rows());
    }
    // Has to come before the counting, as Differ writes no changed rows itself. A pair then counts
    // once as changed, and not as a removal and an addition as well.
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
