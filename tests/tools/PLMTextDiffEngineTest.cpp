// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/textcompare/PLMTextDiffEngine.h"
#include "tests/support/PLMTestTree.h"

#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using Kind = PLMTextDiffRowKind;

// A row as "kind left right" with the texts: "1 x|p 1 1".
std::string describe(const PLMTextDiffResult &result)
{
    std::string out;
    for (const PLMTextDiffRow &row : result.rows) {
        if (!out.empty()) {
            out += ", ";
        }
        out += std::to_string(static_cast<int>(row.kind)) + " " + result.leftText(row).toString().toStdString() + "|"
            + result.rightText(row).toString().toStdString() + " " + std::to_string(row.leftLineNumber) + " "
            + std::to_string(row.rightLineNumber);
    }
    return out;
}

struct Case {
    const char *name;
    QString left;
    QString right;
    PLMTextDiffOptions options;
    std::string rows;
};

TEST(PLMTextDiffEngineTest, RowsOfSmallTexts)
{
    const Case cases[] = {
        {"two empty texts", u""_qs, u""_qs, {}, "0 | 1 1"},
        {"empty against one line", u""_qs, u"x"_qs, {}, "1 |x 1 1"},
        {"final line feed on the left", u"a\nb\n"_qs, u"a\nb"_qs, {}, "0 a|a 1 1, 0 b|b 2 2, 2 | 3 0"},
        {"CR LF equals LF", u"a\r\nb\r\n"_qs, u"a\nb\n"_qs, {}, "0 a|a 1 1, 0 b|b 2 2, 0 | 3 3"},
        {"a lone CR ends a line", u"a\rb"_qs, u"a\nb"_qs, {}, "0 a|a 1 1, 0 b|b 2 2"},
        {"two CRs are two line ends", u"a\r\r\n"_qs, u"a\n\n"_qs, {}, "0 a|a 1 1, 0 | 2 2, 0 | 3 3"},
        {"LS, PS and NEL stay inside a line",
         u"a\u2028b\u2029c\u0085d"_qs,
         u"a\u2028b\u2029c\u0085d"_qs,
         {},
         "0 a\u2028b\u2029c\u0085d|a\u2028b\u2029c\u0085d 1 1"},
        {"swapped lines: the added line first", u"a\nb"_qs, u"b\na"_qs, {}, "3 |b 0 1, 0 a|a 1 2, 2 b| 2 0"},
        {"unlike lines pair by position", u"x\ny"_qs, u"p\nq"_qs, {}, "1 x|p 1 1, 1 y|q 2 2"},
        {"a run pairs removed and added, leftovers after",
         u"k\na\nb\nc\nk"_qs,
         u"k\nx\nk"_qs,
         {},
         "0 k|k 1 1, 1 a|x 2 2, 2 b| 3 0, 2 c| 4 0, 0 k|k 5 3"},
        {"whitespace ignored",
         u"a  b\n  \n"_qs,
         u" a b \n\n"_qs,
         {.ignoresWhitespace = true},
         "0 a  b| a b  1 1, 0   | 2 2, 0 | 3 3"},
        {"tabs and no-break spaces are whitespace",
         u"a\t\u00a0b"_qs,
         u"a b"_qs,
         {.ignoresWhitespace = true},
         "0 a\t\u00a0b|a b 1 1"},
        {"whitespace counts without the option", u"a  b"_qs, u"a b"_qs, {}, "1 a  b|a b 1 1"},
        {"case ignored", u"HELLO Wörld"_qs, u"hello wÖrld"_qs, {.ignoresCase = true}, "0 HELLO Wörld|hello wÖrld 1 1"},
        {"case counts without the option", u"A"_qs, u"a"_qs, {}, "1 A|a 1 1"},
    };
    for (const Case &c : cases) {
        const PLMTextDiffResult result = PLMTextDiffEngine::compare(c.left, c.right, c.options);
        EXPECT_EQ(describe(result), c.rows) << c.name;
    }
}

TEST(PLMTextDiffEngineTest, CountsAndIdentity)
{
    const PLMTextDiffResult same = PLMTextDiffEngine::compare(u"a\nb"_qs, u"a\nb"_qs);
    EXPECT_TRUE(same.isIdentical());
    const PLMTextDiffResult result = PLMTextDiffEngine::compare(u"k\na\nb\nc\nk"_qs, u"k\nx\nk\nz"_qs);
    EXPECT_EQ(result.changedCount, 1u);
    EXPECT_EQ(result.removedCount, 2u);
    EXPECT_EQ(result.addedCount, 1u);
    EXPECT_FALSE(result.isIdentical());
}

// Every line in exactly one row, numbers rising, counts matching the rows.
void expectInvariants(const PLMTextDiffResult &result, const char *what)
{
    std::uint64_t left = 0;
    std::uint64_t right = 0;
    std::uint64_t counts[4] = {};
    for (const PLMTextDiffRow &row : result.rows) {
        ++counts[static_cast<int>(row.kind)];
        const bool hasLeft = row.kind != Kind::Added;
        const bool hasRight = row.kind != Kind::Removed;
        ASSERT_EQ(row.leftLineNumber != 0, hasLeft) << what;
        ASSERT_EQ(row.rightLineNumber != 0, hasRight) << what;
        if (hasLeft) {
            ASSERT_EQ(row.leftLineNumber, ++left) << what;
        }
        if (hasRight) {
            ASSERT_EQ(row.rightLineNumber, ++right) << what;
        }
        if (row.kind == Kind::Same) {
            ASSERT_EQ(result.leftText(row), result.rightText(row)) << what;
        }
    }
    EXPECT_EQ(left, result.leftLineCount()) << what;
    EXPECT_EQ(right, result.rightLineCount()) << what;
    EXPECT_EQ(counts[1], result.changedCount) << what;
    EXPECT_EQ(counts[2], result.removedCount) << what;
    EXPECT_EQ(counts[3], result.addedCount) << what;
}

// Lines `diff --minimal` keeps: every line of the left minus those it removes.
int minimalDiffKeptLines(PLMTestTree &tree, const QString &left, const QString &right)
{
    tree.file("left", left.toUtf8()).file("right", right.toUtf8());
    QProcess diff;
    diff.start(QStringLiteral("diff"), {QStringLiteral("--minimal"), tree.path("left"), tree.path("right")});
    diff.waitForFinished(-1);
    int removed = 0;
    for (const QByteArray &line : diff.readAllStandardOutput().split('\n')) {
        removed += line.startsWith("< ") ? 1 : 0;
    }
    return static_cast<int>(left.count(u'\n')) - removed;
}

QString randomText(QRandomGenerator &random, int lines, int alphabet)
{
    QString text;
    for (int i = 0; i < lines; ++i) {
        text += QString(QChar(u'a' + random.bounded(alphabet))) + u'\n';
    }
    return text;
}

int sameRows(const PLMTextDiffResult &result)
{
    return static_cast<int>(std::count_if(result.rows.begin(), result.rows.end(),
                                          [](const PLMTextDiffRow &row) { return row.kind == Kind::Same; }));
}

// Small random texts through each strategy: the table (exact), Myers (the
// table and anchors made unusable) and anchors (the table only for tiny
// pieces). The first two keep as many lines as `diff --minimal`; every
// strategy keeps the invariants. Texts end with a line feed, so both sides
// share the empty last line that diff does not count.
TEST(PLMTextDiffEngineTest, RandomTextsKeepTheInvariantsAndTheLongestCommonLines)
{
    PLMTestTree tree;
    QRandomGenerator random(62);
    struct Strategy {
        const char *name;
        PLMTextDiffEngine::Limits limits;
        bool minimal;
    };
    const Strategy strategies[] = {
        {"table", {}, true},
        {"myers", {.tableCells = 0, .maximumDepth = -1}, true},
        {"anchors", {.tableCells = 4, .maximumDepth = 127}, false},
        // Every split past its first step takes the furthest point reached.
        {"myers past its cost limit", {.tableCells = 0, .maximumDepth = -1, .costLimit = 1}, false},
    };
    for (int round = 0; round < 60; ++round) {
        // Every third round the sides share only some letters, so some lines
        // have no counterpart at all.
        const QChar shift(u'a' + (round % 3 == 0 ? 3 : 0));
        const QString left = randomText(random, random.bounded(0, 25), 2 + round % 12);
        QString right = randomText(random, random.bounded(0, 25), 2 + round % 12);
        for (QChar &c : right) {
            c = c == u'\n' ? c : QChar(c.unicode() + shift.unicode() - u'a');
        }
        const int kept = minimalDiffKeptLines(tree, left, right);
        for (const Strategy &strategy : strategies) {
            const PLMTextDiffResult result = PLMTextDiffEngine::compare(left, right, {}, strategy.limits);
            const std::string what = std::string(strategy.name) + " round " + std::to_string(round);
            expectInvariants(result, what.c_str());
            if (strategy.minimal) {
                EXPECT_EQ(sameRows(result) - 1, kept) << what;
            }
        }
    }
}

// The longest common subsequence of two lists of lines, by the textbook
// table: the oracle for many tiny pairs, where running diff for each would
// take long.
int longestCommon(const QStringList &a, const QStringList &b)
{
    std::vector<std::vector<int>> cells(std::size_t(a.size()) + 1, std::vector<int>(std::size_t(b.size()) + 1, 0));
    for (qsizetype i = a.size(); i-- > 0;) {
        for (qsizetype j = b.size(); j-- > 0;) {
            cells[std::size_t(i)][std::size_t(j)] = a[i] == b[j]
                ? cells[std::size_t(i) + 1][std::size_t(j) + 1] + 1
                : std::max(cells[std::size_t(i) + 1][std::size_t(j)], cells[std::size_t(i)][std::size_t(j) + 1]);
        }
    }
    return cells[0][0];
}

// Every pair of texts of up to five lines over two letters (with a third
// that only the right side uses), through Myers alone: the shortest script
// in every shape, long or wide, the edges of the search included.
TEST(PLMTextDiffEngineTest, MyersKeepsTheLongestCommonLinesOfEverySmallPair)
{
    std::vector<QStringList> texts{{}};
    for (int length = 1; length <= 5; ++length) {
        for (int bits = 0; bits < (1 << length); ++bits) {
            QStringList lines;
            for (int k = 0; k < length; ++k) {
                lines.append((bits >> k) & 1 ? u"a"_qs : u"b"_qs);
            }
            texts.push_back(lines);
        }
    }
    const PLMTextDiffEngine::Limits myers{.tableCells = 0, .maximumDepth = -1};
    int failures = 0;
    for (const QStringList &left : texts) {
        for (QStringList right : texts) {
            if (right.size() == 3) {
                right[1] = u"c"_qs; // a line without a counterpart
            }
            // A last line of its own on each side keeps the trailing empty
            // lines of the texts apart.
            const PLMTextDiffResult result = PLMTextDiffEngine::compare(
                (left + QStringList{u"L"_qs}).join(u'\n'), (right + QStringList{u"R"_qs}).join(u'\n'), {}, myers);
            const std::string what = QString(left.join(u"") + u'|' + right.join(u"")).toStdString();
            expectInvariants(result, what.c_str());
            if (sameRows(result) != longestCommon(left, right) && ++failures < 5) {
                ADD_FAILURE() << what << ": " << describe(result);
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Texts without a line in common: every line is paired by position, and the
// lines are left out of the search before it starts, so it takes one pass.
TEST(PLMTextDiffEngineTest, UnlikeTextsPairEveryLine)
{
    QString left;
    QString right;
    for (int i = 0; i < 20000; ++i) {
        left += QStringLiteral("left %1\n").arg(i);
        right += QStringLiteral("right %1\n").arg(i);
    }
    right += u"one more\n"_qs;
    const PLMTextDiffResult result = PLMTextDiffEngine::compare(left, right);
    expectInvariants(result, "unlike");
    EXPECT_EQ(result.changedCount, 20000u);
    EXPECT_EQ(result.addedCount, 1u);
    EXPECT_EQ(result.removedCount, 0u);
}

// A comparison that would run for hours (Myers without its cost limit on
// two long texts of random letters: one split alone takes billions of steps)
// stops once its token is cancelled and gives nothing. The comparison is
// seen still running a second after it started (past reading its lines),
// then cancelled; the wait for its end is a time-out far above the spacing
// of its checks.
TEST(PLMTextDiffEngineTest, ACancelledComparisonStops)
{
    QRandomGenerator random(7);
    auto text = [&random] {
        QString lines;
        lines.reserve(200'000);
        for (int i = 0; i < 100'000; ++i) {
            lines.append(QChar(u'a' + random.bounded(26))).append(u'\n');
        }
        return lines;
    };
    const QString left = text();
    const QString right = text();
    const PLMTextDiffEngine::Limits unbounded{.tableCells = 0, .maximumDepth = -1, .costLimit = PTRDIFF_MAX};
    struct Run {
        std::atomic<bool> started{false};
        std::promise<bool> gaveNothing;
    };
    auto run = std::make_shared<Run>();
    std::future<bool> outcome = run->gaveNothing.get_future();
    PLMCancellationToken cancellation;
    // Detached: should it never stop, the test fails instead of hanging.
    std::thread([run, left, right, unbounded, cancellation] {
        run->started = true;
        run->gaveNothing.set_value(!PLMTextDiffEngine::compare(left, right, {}, unbounded, cancellation));
    }).detach();
    while (!run->started) {
        std::this_thread::yield();
    }
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(1)), std::future_status::timeout);
    cancellation.cancel();
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(outcome.get());

    PLMCancellationToken cancelledBefore;
    cancelledBefore.cancel();
    EXPECT_FALSE(PLMTextDiffEngine::compare(u"a"_qs, u"b"_qs, {}, {}, cancelledBefore));
}

// Past its cost limit a split settles for the furthest point reached: on
// two texts of random letters (no unique line, so Myers takes the whole) a
// limit of one step still gives a valid script, a longer one than the
// search without a limit. This limit is what bounds the work on long unlike
// texts (bench/text-diff-vs-diff).
TEST(PLMTextDiffEngineTest, TheCostLimitCutsTheSearchShort)
{
    QRandomGenerator random(11);
    auto text = [&random] {
        QString lines;
        for (int i = 0; i < 400; ++i) {
            lines.append(QChar(u'a' + random.bounded(4))).append(u'\n');
        }
        return lines;
    };
    const QString left = text();
    const QString right = text();
    const PLMTextDiffResult exact
        = PLMTextDiffEngine::compare(left, right, {}, {.tableCells = 0, .maximumDepth = -1, .costLimit = PTRDIFF_MAX});
    const PLMTextDiffResult limited
        = PLMTextDiffEngine::compare(left, right, {}, {.tableCells = 0, .maximumDepth = -1, .costLimit = 1});
    expectInvariants(exact, "exact");
    expectInvariants(limited, "limited");
    EXPECT_LT(sameRows(limited), sameRows(exact));
}

// A region too large for the table without a single unique line: equal
// lines still come out as "same", never as "changed".
TEST(PLMTextDiffEngineTest, LargeRegionWithoutAnchorsKeepsEqualLines)
{
    QString left;
    QString right;
    for (int i = 0; i < 3000; ++i) {
        left += QStringLiteral("line %1\n").arg(i % 50);
        right += QStringLiteral("line %1\n").arg(i % 50 == 7 ? 99 : i % 50);
    }
    const PLMTextDiffResult result = PLMTextDiffEngine::compare(left, right);
    expectInvariants(result, "duplicates");
    EXPECT_EQ(result.changedCount, 60u);
    EXPECT_EQ(result.addedCount, 0u);
    EXPECT_EQ(result.removedCount, 0u);
    for (const PLMTextDiffRow &row : result.rows) {
        if (row.kind == Kind::Changed) {
            EXPECT_NE(result.leftText(row), result.rightText(row));
        }
    }
}

} // namespace
