// SPDX-License-Identifier: GPL-3.0-or-later
// Find's matching: names (plain, wildcard, regex), contents (whole words,
// encodings, the binary rule, the match line) and the reading of files
// (large files by windows, FIFOs and devices passed over).
#include "jobs/find/PLMFindMatching.h"
#include "tests/support/PLMTestTree.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Feeds names, byte strings and files on disk to Find's matching functions and compares the
// answers with tables or with a second way of working them out. Name rows go through a
// parameterised test that runs the full match first and then holds the shortcut on ASCII bytes to
// the same answer. Byte rows go through the binary check and the decoder separately. File tests
// write into a test tree and read back through one search helper, which yields the match line or
// none. GoogleTest builds the fixture anew for each test, so no test sees another's tree object.
struct NameCase {
    const char *query;
    bool regex;
    bool caseSensitive;
    bool wholeWords;
    const char16_t *name;
    std::optional<const char16_t *> match; // none: no match
};

class PLMFindNameMatchTest : public ::testing::TestWithParam<NameCase>
{
};

// Takes match() as the reference and checks the quicker calls against it. The first check is an
// ASSERT, so a row whose match and expectation disagree ends before either optional is read.
TEST_P(PLMFindNameMatchTest, Matches)
{
    const NameCase &c = GetParam();
    const QString query = QString::fromUtf8(c.query);
    // Stays null for plain and wildcard rows. For regex rows the result is passed on unchecked,
    // since the row "(a" expects a pattern that does not compile to be sought as plain text.
    const auto expression = c.regex ? PLMFindExpressionForPattern(query, c.caseSensitive, c.wholeWords) : nullptr;
    // The last argument is true for names here and false in the tests below that match contents.
    const PLMFindMatcher matcher(query, expression, c.caseSensitive, c.wholeWords, true);
    const auto found = matcher.match(QString::fromUtf16(c.name));
    ASSERT_EQ(found.has_value(), c.match.has_value()) << c.query << " in " << QString::fromUtf16(c.name).toStdString();
    if (found) {
        EXPECT_EQ(found->text, QString::fromUtf16(*c.match));
    }
    // The walk's test on the name's bytes agrees wherever it answers.
    const QByteArray bytes = QString::fromUtf16(c.name).toUtf8();
    // The condition asks whether there is an answer, not what it is: an empty optional leaves the
    // name to the full match, and *quick carries the verdict.
    if (const std::optional<bool> quick = matcher.matchesASCII(bytes)) {
        EXPECT_EQ(*quick, found.has_value()) << c.query << " in " << bytes.constData();
        // A name it accepts gets the same match without matching again.
        if (*quick) {
            const auto accepted = matcher.matchAcceptedASCII(QString::fromUtf16(c.name));
            ASSERT_TRUE(accepted.has_value()) << c.query;
            EXPECT_EQ(accepted->text, found->text) << c.query;
            // Equal text is not enough, as it can occur twice in a name: with whole words, "foo"
            // in "foobar foo" must be the one at 7, not the one at 0.
            EXPECT_EQ(accepted->start, found->start) << c.query;
            EXPECT_EQ(accepted->length, found->length) << c.query;
        }
    }
}

// A row reads query, regex, caseSensitive, wholeWords, name, match. "*a*b?c" misses "xxAyyBzCabc"
// because the last c directly follows its b, leaving nothing for "?", and the earlier "BzC" is not
// at the end. "a|b" must miss "cab": if the word rule held only at the outer ends of the pattern,
// the final b would match. "(a+)+$" can split its run of a's in exponentially many ways, so that
// row shows whether backtracking is bounded.
INSTANTIATE_TEST_SUITE_P(
    Cases, PLMFindNameMatchTest,
    ::testing::Values(
        // Wildcards span the whole name, ignore case by default and show the query.
        NameCase{"*.mm", false, false, false, u"a.mm", u"*.mm"},
        NameCase{"*.mm", false, false, false, u"B.MM", u"*.mm"},
        NameCase{"*.mm", false, false, false, u"a.mm.bak", std::nullopt},
        NameCase{"*.mm", false, true, false, u"B.MM", std::nullopt},
        NameCase{"a?c", false, false, false, u"abc", u"a?c"}, NameCase{"[x]*", false, false, false, u"[x]1", u"[x]*"},
        NameCase{"*", false, false, false, u"line\nbreak", u"*"},
        NameCase{"*a*b?c", false, false, false, u"xxAyyBzCab_c", u"*a*b?c"},
        NameCase{"*a*b?c", false, false, false, u"xxAyyBzCabc", std::nullopt},
        NameCase{"a**", false, false, false, u"a", u"a**"}, NameCase{"?", false, false, false, u"", std::nullopt},
        NameCase{"*.C", false, false, false, u"main.c", u"*.C"}, NameCase{"*.c", false, false, false, u"é.c", u"*.c"},
        // Plain text: the found part in the name's own letters.
        NameCase{"read", false, false, false, u"Readme.txt", u"Read"},
        NameCase{"read", false, true, false, u"Readme.txt", std::nullopt},
        NameCase{"MEa", false, false, false, u"readme", std::nullopt},
        NameCase{"dmE.", false, false, false, u"READMe.txt", u"DMe."},
        NameCase{"", false, false, false, u"anything", u""}, NameCase{"é", false, false, false, u"CAFÉ", u"É"},
        // Regular expressions: the matched part; an invalid one falls back to plain text.
        NameCase{"\\d+", true, false, false, u"file42.txt", u"42"}, NameCase{"(a", true, false, false, u"x(ay", u"(a"},
        NameCase{"(a+)+$", true, false, false, u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", std::nullopt},
        // Whole words: Unicode letters and digits make words, "_" and punctuation do not.
        NameCase{"foo", false, false, true, u"foobar foo", u"foo"},
        NameCase{"foo", false, false, true, u"foobar", std::nullopt},
        NameCase{"foo", false, false, true, u"x_foo-y", u"foo"},
        NameCase{"foo", false, false, true, u"éfoo", std::nullopt}, NameCase{"a|b", true, false, true, u"cab b", u"b"},
        NameCase{"a|b", true, false, true, u"cab", std::nullopt},
        NameCase{"über", true, false, true, u"xüber über", u"über"}));

TEST(PLMFindMatchingTest, EncodingsByTitle)
{
    EXPECT_EQ(PLMFindEncodingTitles().size(), 8);
    EXPECT_EQ(PLMFindEncodingForTitle(QStringLiteral("Auto encoding")), PLMFindTextEncoding::Automatic);
    EXPECT_EQ(PLMFindEncodingForTitle(QStringLiteral("UTF-16 LE")), PLMFindTextEncoding::UTF16LE);
    // Compared as a number, so a renumbered enumerator is caught even though its name stays the
    // same.
    EXPECT_EQ(quint32(PLMFindEncodingForTitle(QStringLiteral("UTF-16 BE"))), 2415919360u);
    EXPECT_EQ(PLMFindEncodingForTitle(QStringLiteral("Mac Roman")), PLMFindTextEncoding::MacRoman);
    // An unknown title gives Automatic instead of an error.
    EXPECT_EQ(PLMFindEncodingForTitle(QStringLiteral("nonsense")), PLMFindTextEncoding::Automatic);
}

// The two expectations are independent: a row can look binary and still decode, as the zero byte
// row does.
struct DecodeCase {
    const char *label;
    QByteArray bytes;
    PLMFindTextEncoding encoding;
    bool binary;
    std::optional<QString> text; // none: refused
};

TEST(PLMFindMatchingTest, EncodingsAndTheBinaryRule)
{
    // Lengths are passed because a zero byte would otherwise end the literal early.
    const QByteArray utf16le = QByteArray("\xFF\xFE", 2) + QByteArray("h\0i\0", 4);
    // With no mark in front, the byte order can come only from the encoding the row names.
    const QByteArray utf16beNoMark = QByteArray("\0h\0i", 4);
    // In "Latin-1 auto" the last byte would open a three-byte UTF-8 sequence that never continues,
    // so UTF-8 fails and the fallback is taken. "bad UTF-8" breaks off in the same way, but there
    // UTF-8 was asked for by name, so the text is refused and no other encoding is tried.
    const std::vector<DecodeCase> cases = {
        {"UTF-8 auto", "caf\xC3\xA9", PLMFindTextEncoding::Automatic, false, QStringLiteral("café")},
        // BOM-less Latin-1 reaches Windows Latin 1, never UTF-16.
        {"Latin-1 auto", "caf\xE9", PLMFindTextEncoding::Automatic, false, QStringLiteral("café")},
        {"cp1252 quotes", "\x93q\x94", PLMFindTextEncoding::WindowsLatin1, false, QStringLiteral("“q”")},
        // ICU's code page keeps the five unassigned bytes as C1 controls.
        {"cp1252 unassigned byte", "a\x81\x8E", PLMFindTextEncoding::WindowsLatin1, false, QStringLiteral("a\u0081Ž")},
        {"Mac Roman", "caf\x8E", PLMFindTextEncoding::MacRoman, false, QStringLiteral("café")},
        {"bad UTF-8", "caf\xC3", PLMFindTextEncoding::UTF8, false, std::nullopt},
        {"UTF-16 with mark, auto: binary", utf16le, PLMFindTextEncoding::Automatic, true, QStringLiteral("hi")},
        {"UTF-16 with mark", utf16le, PLMFindTextEncoding::UTF16, false, QStringLiteral("hi")},
        {"UTF-16 BE", utf16beNoMark, PLMFindTextEncoding::UTF16BE, false, QStringLiteral("hi")},
        {"zero byte", QByteArray("a\0b", 3), PLMFindTextEncoding::UTF8, true, QString::fromUtf16(u"a\0b", 3)},
        {"empty", QByteArray(), PLMFindTextEncoding::Automatic, false, std::nullopt},
    };
    for (const DecodeCase &c : cases) {
        EXPECT_EQ(PLMFindDataLooksBinary(c.bytes, c.encoding), c.binary) << c.label;
        EXPECT_EQ(PLMFindContentStringFromData(c.bytes, c.encoding), c.text) << c.label;
    }
    // Past the first 4,096 bytes a zero does not count.
    QByteArray late(5000, 'a');
    // Index 4096 is byte 4,097, the first one outside the checked range, so a limit that is one
    // too long fails here.
    late[4096] = '\0';
    EXPECT_FALSE(PLMFindDataLooksBinary(late, PLMFindTextEncoding::Automatic));
}

TEST(PLMFindMatchingTest, TheMatchLine)
{
    // Whole words are on, so the "foo" that opens "foobar" is passed over and the match lies in
    // the second line, which comes back without its surrounding spaces.
    const PLMFindMatcher plain(QStringLiteral("foo"), nullptr, false, true, false);
    const QString text = QStringLiteral("foobar\n    foo bar   \nend");
    const auto found = plain.match(text);
    ASSERT_TRUE(found);
    EXPECT_EQ(PLMFindMatchLine(text, *found), QStringLiteral("foo bar"));

    // The line has 150 + 6 + 144 = 300 characters. The 223 expected below are 220 of them and the
    // three dots.
    const QString longLine = QString(150, u'x') + QStringLiteral("needle") + QString(144, u'y');
    const PLMFindMatcher needle(QStringLiteral("needle"), nullptr, false, false, false);
    const QString shown = PLMFindMatchLine(longLine, *needle.match(longLine));
    EXPECT_EQ(shown.size(), 223);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("...")));

    // A match that spans lines shows all of them.
    const auto spanning = PLMFindExpressionForPattern(QStringLiteral("a\\nb"), false, false);
    // The pattern holds a backslash and an n, which the expression reads as a line break. The
    // match "a\nb" begins in one line and ends in the next, and the shown text grows to the full
    // extent of both.
    const PLMFindMatcher regex(QStringLiteral("a\\nb"), spanning, false, false, false);
    EXPECT_EQ(PLMFindMatchLine(QStringLiteral("xa\nby"), *regex.match(QStringLiteral("xa\nby"))),
              QStringLiteral("xa\nby"));
}

class PLMFindFileTest : public ::testing::Test
{
protected:
    // Returns the match line of a file in the tree, or none when the file does not match or is
    // passed over; the two cases look the same to the caller.
    std::optional<QString> search(const QString &relative, const QString &query,
                                  PLMFindTextEncoding encoding = PLMFindTextEncoding::Automatic,
                                  bool wholeWords = false)
    {
        // The null expression and the first false make this a plain search that ignores case.
        const PLMFindMatcher matcher(query, nullptr, false, wholeWords, false);
        return PLMFindTextMatchInFile(QFile::encodeName(tree.path(relative)), matcher, encoding);
    }
    PLMTestTree tree;
};

TEST_F(PLMFindFileTest, ReadsTextFilesAndPassesOverTheRest)
{
    tree.file("words.txt", "foobar\nfoo bar\n")
        .file("empty.txt", "")
        .file("latin.txt", "na\xEFve caf\xE9\n")
        .file("binary.bin", QByteArray("foo\0bar", 7));
    QByteArray utf16("\xFF\xFE", 2);
    // Each ASCII letter followed by a zero byte is one little-endian UTF-16 unit, so the file has
    // a mark, eleven units and many zero bytes.
    for (const char c : QByteArray("hello world")) {
        utf16.append(c).append('\0');
    }
    tree.file("utf16.txt", utf16);
    EXPECT_EQ(search("words.txt", QStringLiteral("foo"), PLMFindTextEncoding::Automatic, true),
              QStringLiteral("foo bar"));
    // An empty query matches any name in the table above, yet an empty file still gives no match.
    EXPECT_EQ(search("empty.txt", QString()), std::nullopt);
    EXPECT_EQ(search("latin.txt", QStringLiteral("café")), QStringLiteral("naïve café"));
    // The query is pure ASCII while the file is not valid UTF-8, so a search on the raw bytes and
    // the decoded text have to agree here.
    EXPECT_EQ(search("latin.txt", QStringLiteral("CAF")), QStringLiteral("naïve café"));
    // The word stands at the very start, before the zero byte, and the file is still passed over
    // as binary.
    EXPECT_EQ(search("binary.bin", QStringLiteral("foo")), std::nullopt);
    EXPECT_EQ(search("utf16.txt", QStringLiteral("world")), std::nullopt);
    // The same bytes that were binary under Automatic are text once the encoding is named.
    EXPECT_EQ(search("utf16.txt", QStringLiteral("world"), PLMFindTextEncoding::UTF16), QStringLiteral("hello world"));
    EXPECT_EQ(search("missing.txt", QStringLiteral("x")), std::nullopt);
}

// The byte search that runs before decoding never drops a match the
// decoded text has: case, overlaps, edges and needles of every length.
TEST_F(PLMFindFileTest, TheByteSearchAgreesWithTheDecodedText)
{
    // 71 bytes long. The rows below hold 80 and 69 of its 70 leading q's: the first has enough for
    // a match, the second is one short. The rows keep only a pointer to its bytes, so it must
    // outlive them.
    const QByteArray longNeedle = QByteArray(70, 'q') + "Z";
    const struct {
        QByteArray content;
        const char *query;
    } cases[] = {
        {"zebra42 at the start", "ZEBRA42"},
        {"at the end zEbRa42", "zebra42"},
        {"aaab", "aab"},
        {"abababac", "ababac"},
        {"x", "x"},
        {"X", "x"},
        {"short", "longer than it"},
        {"zebra4 zebra4 ebra42", "zebra42"},
        {"[a-z] and ^$ are bytes", "[A-Z]"},
        {"tab\there", "B\tH"},
        {QByteArray(80, 'q') + "z", longNeedle},
        {QByteArray(69, 'q') + "z", longNeedle},
        {"miss @ and ` and [", "`"},
        {"@@@", "`"},
    };
    int index = 0;
    for (const auto &c : cases) {
        // A new name for each row keeps one row's content from being read for another.
        const QString name = QStringLiteral("case%1.txt").arg(index++);
        tree.file(name, c.content);
        const QString query = QString::fromLatin1(c.query);
        const PLMFindMatcher matcher(query, nullptr, false, false, false);
        // The expectation is computed, not listed: the matcher runs on the decoded content and the
        // file search must agree. "@@@" with "`" is the trap for folding case by flipping one bit,
        // as 0x40 and 0x60 differ only in the bit that separates "A" from "a".
        const bool expected = matcher.match(QString::fromLatin1(c.content)).has_value();
        EXPECT_EQ(search(name, query).has_value(), expected) << c.query << " in " << c.content.constData();
    }
}

TEST_F(PLMFindFileTest, FifosAndDevicesAreNotRead)
{
    tree.folder("d");
    // Nothing ever writes to this pipe, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path("d/pipe")).constData(), 0600), 0);
    // The device is reached through a link and has no end, so it has to be recognised before its
    // content is read.
    tree.link("d/zero", QStringLiteral("/dev/zero"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(search("d/pipe", QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(search("d/zero", QStringLiteral("x")), std::nullopt);
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST_F(PLMFindFileTest, LargeFilesAreSearchedByWindowsToTheEnd)
{
    // 40 MiB of lines, the match only in the last one and in a line that
    // straddles the first window's end.
    const QString path = tree.path("big.txt");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 1,023 letters and the line break make 1,024 bytes, and 40 * 1,024 such lines make 40
        // MiB. The enclosing block closes the file, and so flushes it, before the search.
        const QByteArray line(1023, 'a');
        for (int i = 0; i < 40 * 1024; ++i) {
            file.write(line);
            file.write("\n");
        }
        file.write("the last line holds zebra\n");
    }
    EXPECT_EQ(search("big.txt", QStringLiteral("ZEBRA")), QStringLiteral("the last line holds zebra"));
    // One line longer than a window: a match across the window's end is
    // still found.
    {
        QFile file(tree.path("long.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Puts "nee" in the last three bytes of the first window and "dle" after it, so windows
        // that do not overlap would miss the match.
        file.write(QByteArray(kPLMFindWindowSize - 3, 'b'));
        file.write("needle");
        // These bytes alone equal the whole-file limit, so with what precedes them the file is
        // over it.
        file.write(QByteArray(kPLMFindWholeFileLimit, 'c'));
    }
    const auto found = search("long.txt", QStringLiteral("needle"));
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->endsWith(QStringLiteral("...")));
    // A miss has to go through all windows and end without a match.
    EXPECT_EQ(search("long.txt", QStringLiteral("haystack")), std::nullopt);
}

} // namespace
