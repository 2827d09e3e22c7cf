// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/PLMTextDiffEngine.h"

#include <QChar>
#include <QHash>

#include <algorithm>
#include <optional>

namespace {

using Id = std::uint32_t;
using Kind = PLMTextDiffRowKind;

bool isDiffWhitespace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Interns every normalised line as an id; equal lines share one id.
std::vector<Id> lineIds(const QString &text, const std::vector<PLMTextLineSpan> &lines, PLMTextDiffOptions options,
                        QHash<QString, Id> &interned)
{
    std::vector<Id> ids;
    ids.reserve(lines.size());
    const bool plain = !options.ignoresWhitespace && !options.ignoresCase;
    for (const PLMTextLineSpan &span : lines) {
        const QStringView line = QStringView(text).mid(span.start, span.length);
        // Without options the line is its own form: a view into the shared
        // text avoids a copy per line.
        const QString key
            = plain ? QString::fromRawData(line.data(), line.size()) : PLMTextDiffNormalizedLine(line, options);
        auto found = interned.constFind(key);
        if (found == interned.constEnd()) {
            // The caller keeps the texts alive while the table lives.
            found = interned.insert(key, static_cast<Id>(interned.size()));
        }
        ids.push_back(found.value());
    }
    return ids;
}

class Differ
{
public:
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

    void put(Kind kind, std::size_t left, std::size_t right)
    {
        m_rows.push_back({left == kNone ? 0 : left + 1, right == kNone ? 0 : right + 1, kind});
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
            ++m_leftCount[m_a[i]];
        }
        for (std::size_t j = rs; j < re; ++j) {
            ++m_rightCount[m_b[j]];
            m_rightIndex[m_b[j]] = j;
        }
        struct Anchor {
            std::size_t left;
            std::size_t right;
            std::size_t previous;
        };
        std::vector<Anchor> found;
        std::vector<std::size_t> pileTops; // indexes into `found`
        for (std::size_t i = ls; i < le; ++i) {
            const Id id = m_a[i];
            if (m_leftCount[id] != 1 || m_rightCount[id] != 1) {
                continue;
            }
            const std::size_t right = m_rightIndex[id];
            const auto pile
                = std::lower_bound(pileTops.begin(), pileTops.end(), right,
                                   [&](std::size_t top, std::size_t value) { return found[top].right < value; });
            const std::size_t previous = pile == pileTops.begin() ? kNone : *(pile - 1);
            found.push_back({i, right, previous});
            if (pile == pileTops.end()) {
                pileTops.push_back(found.size() - 1);
            } else {
                *pile = found.size() - 1;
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
        std::vector<std::pair<std::size_t, std::size_t>> chain;
        for (std::size_t at = pileTops.back(); at != kNone; at = found[at].previous) {
            chain.emplace_back(found[at].left, found[at].right);
        }
        std::reverse(chain.begin(), chain.end());
        found = {};
        pileTops = {};
        std::size_t start = ls;
        std::size_t rightStart = rs;
        for (const auto &[a, b] : chain) {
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
            const auto [x, y] = split(ls, le, rs, re);
            myers(ls, ls + x, rs, rs + y);
            myers(ls + x, le, rs + y, re);
        }
        for (; suffix > 0; --suffix, ++le, ++re) {
            put(Kind::Same, le, re);
        }
    }

    std::pair<std::ptrdiff_t, std::ptrdiff_t> split(std::size_t ls, std::size_t le, std::size_t rs, std::size_t re)
    {
        const auto n = static_cast<std::ptrdiff_t>(le - ls);
        const auto m = static_cast<std::ptrdiff_t>(re - rs);
        const Id *a = m_a.data() + ls;
        const Id *b = m_b.data() + rs;
        const std::ptrdiff_t maxD = (n + m + 1) / 2;
        const std::ptrdiff_t budget = std::max<std::ptrdiff_t>(1024, 500'000'000 / (n + m));
        const std::ptrdiff_t offset = maxD;
        const std::ptrdiff_t length = 2 * maxD + 2;
        std::vector<std::ptrdiff_t> v1(length, -1);
        std::vector<std::ptrdiff_t> v2(length, -1);
        v1[offset + 1] = 0;
        v2[offset + 1] = 0;
        const std::ptrdiff_t delta = n - m;
        const bool front = (delta % 2) != 0;
        std::ptrdiff_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        for (std::ptrdiff_t d = 0; d < maxD; ++d) {
            if (d > budget) {
                return furthest(v1, offset, d, n, m);
            }
            for (std::ptrdiff_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const std::ptrdiff_t k1o = offset + k1;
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
            best = {(n + 1) / 2, m / 2};
        }
        return best;
    }

    const std::vector<Id> &m_a;
    const std::vector<Id> &m_b;
    PLMTextDiffEngine::Limits m_limits;
    std::vector<std::uint32_t> m_leftCount;
    std::vector<std::uint32_t> m_rightCount;
    std::vector<std::size_t> m_rightIndex;
    std::vector<PLMTextDiffRow> m_rows;
};

// Each run of removed and added rows becomes changed pairs, then the
// leftovers in order.
std::vector<PLMTextDiffRow> pairRuns(const std::vector<PLMTextDiffRow> &raw)
{
    std::vector<PLMTextDiffRow> rows;
    rows.reserve(raw.size());
    std::vector<const PLMTextDiffRow *> removed;
    std::vector<const PLMTextDiffRow *> added;
    auto flush = [&] {
        const std::size_t paired = std::min(removed.size(), added.size());
        for (std::size_t k = 0; k < paired; ++k) {
            rows.push_back({removed[k]->leftLineNumber, added[k]->rightLineNumber, Kind::Changed});
        }
        for (std::size_t k = paired; k < removed.size(); ++k) {
            rows.push_back(*removed[k]);
        }
        for (std::size_t k = paired; k < added.size(); ++k) {
            rows.push_back(*added[k]);
        }
        removed.clear();
        added.clear();
    };
    for (const PLMTextDiffRow &row : raw) {
        if (row.kind == Kind::Removed) {
            removed.push_back(&row);
        } else if (row.kind == Kind::Added) {
            added.push_back(&row);
        } else {
            flush();
            rows.push_back(row);
        }
    }
    flush();
    return rows;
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
    PLMTextDiffResult result;
    result.m_left = left;
    result.m_right = right;
    result.m_leftLines = PLMSplitTextLines(left);
    result.m_rightLines = PLMSplitTextLines(right);
    std::vector<PLMTextDiffRow> raw;
    {
        QHash<QString, Id> interned;
        interned.reserve(static_cast<qsizetype>(result.m_leftLines.size()));
        const std::vector<Id> a = lineIds(left, result.m_leftLines, options, interned);
        const std::vector<Id> b = lineIds(right, result.m_rightLines, options, interned);
        const std::size_t idCount = static_cast<std::size_t>(interned.size());
        interned = {};
        Differ differ(a, b, idCount, limits);
        differ.rows().reserve(std::max(a.size(), b.size()));
        differ.region(0, a.size(), 0, b.size(), 0);
        raw = std::move(differ.rows());
    }
    result.rows = pairRuns(raw);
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
