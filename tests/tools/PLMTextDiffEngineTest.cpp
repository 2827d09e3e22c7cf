// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/PLMTextDiffEngine.h"
#include "tests/support/PLMTestTree.h"

#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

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
    };
    for (int round = 0; round < 60; ++round) {
        const QString left = randomText(random, random.bounded(0, 25), 2 + round % 12);
        const QString right = randomText(random, random.bounded(0, 25), 2 + round % 12);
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
