// SPDX-License-Identifier: GPL-3.0-or-later
// What the side preview makes of bytes: the text or binary decision, page
// decoding and renderings, page arithmetic and bounded reads of special and
// changing files.
#include "viewers/PLMSidePreviewContent.h"

#include "tests/support/PLMTestTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Encoding = PLMPreviewEncoding;

// The default fill is a printable byte, so the only control characters in a buffer are those a
// test plants in it.
QByteArray ascii(int size, char fill = 'a')
{
    return QByteArray(size, fill);
}

} // namespace

TEST(PLMSidePreviewContentTest, TextOrBinaryDecisions)
{
    // The buffers are sized so that each case tests 100 bytes once its line feeds are added: 99 +
    // 1 with one escape is text, 98 + 2 with two escapes is binary. The limit therefore lies
    // between one and two control characters in 100.
    QByteArray oneEscape = ascii(99);
    oneEscape[10] = 27;
    QByteArray twoEscapes = ascii(98);
    twoEscapes[10] = 27;
    twoEscapes[20] = 27;
    QByteArray verticalTabs = ascii(98);
    verticalTabs[1] = 11;
    verticalTabs[2] = 11;
    // Ten control characters in 100 bytes, five times what makes the escape case binary, so the
    // case passes only if these five kinds are left out of the count.
    QByteArray allowedControls = ascii(90);
    allowedControls.append("\b\t\n\f\r\b\t\n\f\r");
    // The lengths are given because the bytes hold zeros; without a length, QByteArray would end
    // the string at the first one.
    const QByteArray utf16LE = QByteArray("\xFF\xFE", 2) + QByteArray("h\0i\0", 4);
    const QByteArray utf16BE = QByteArray("\xFE\xFF", 2) + QByteArray("\0h\0i", 4);
    // A lone low surrogate: no UTF-16.
    const QByteArray badUTF16 = QByteArray("\xFF\xFE", 2) + QByteArray("\x00\xDC", 2);
    const QByteArray utf8 = QByteArrayLiteral("caf\xC3\xA9 na\xC3\xAFve");
    // One zero in 1,000 bytes is a far smaller share than the one escape in 100 that still passes
    // as text, so a zero byte has to decide by itself and not through the count.
    QByteArray zeroLate = ascii(1000);
    zeroLate[999] = 0;

    struct Case {
        const char *name;
        QByteArray bytes;
        // True when the read ended before the file did. It changes the answer only for an
        // incomplete character at the tail: ten letters and 0xC3 are text when cut and binary when
        // the file really ends there.
        bool cut;
        PLMPreviewDecision expected;
    };
    const Case cases[] = {
        {"empty", {}, false, {true, Encoding::UTF8}},
        {"plain ASCII", "hello\n", false, {true, Encoding::UTF8}},
        {"one escape in 100 bytes", oneEscape + "\n", false, {true, Encoding::UTF8}},
        {"two escapes in 100 bytes", twoEscapes + "\n\n", false, {false, Encoding::Latin1}},
        {"vertical tabs count", verticalTabs + "\n\n", false, {false, Encoding::Latin1}},
        {"BS TAB LF FF CR do not count", allowedControls, false, {true, Encoding::UTF8}},
        {"a single 0xFF", "\xFF", false, {false, Encoding::Latin1}},
        {"a zero byte anywhere", zeroLate, false, {false, Encoding::Latin1}},
        {"UTF-8", utf8, false, {true, Encoding::UTF8}},
        {"UTF-16 LE by its mark", utf16LE, false, {true, Encoding::UTF16LE}},
        {"UTF-16 BE by its mark", utf16BE, false, {true, Encoding::UTF16BE}},
        {"a mark without UTF-16 after it", badUTF16, false, {false, Encoding::Latin1}},
        // F1: a read cut inside a character is still text.
        {"UTF-8 cut after a lead byte", ascii(10) + "\xC3", true, {true, Encoding::UTF8}},
        {"UTF-8 cut inside 4 bytes", ascii(10) + "\xF0\x9F\x98", true, {true, Encoding::UTF8}},
        {"UTF-8 incomplete at the real end", ascii(10) + "\xC3", false, {false, Encoding::Latin1}},
        {"invalid UTF-8 mid-read", ascii(10) + "\xC3\x28" + ascii(10), true, {false, Encoding::Latin1}},
        {"UTF-16 cut at an odd byte", utf16LE + "j", true, {true, Encoding::UTF16LE}},
        {"UTF-16 odd at the real end", utf16LE + "j", false, {false, Encoding::Latin1}},
        {"UTF-16 cut after a high surrogate", utf16LE + QByteArray("\x3D\xD8", 2), true, {true, Encoding::UTF16LE}},
    };
    for (const Case &c : cases) {
        // The trace names the case in a failure message, since every row fails at the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PLMFixedPreviewDecide(c.bytes, c.cut), c.expected);
    }
}

// F2: every page in the first read's encoding, partial characters skipped at
// both ends.
TEST(PLMSidePreviewContentTest, PagesKeepTheEncodingAndSkipPartialCharacters)
{
    // Three bytes long: mid(1) leaves two continuation bytes with no lead byte, and left(2) leaves
    // a lead byte that lacks its last continuation byte.
    const QByteArray euro = QByteArrayLiteral("\xE2\x82\xAC"); // €
    struct Case {
        const char *name;
        QByteArray bytes;
        Encoding encoding;
        // The page's place in the file. At 0 a byte order mark is dropped; at a later offset the
        // page may begin inside a character, and an odd offset in UTF-16 means that the first byte
        // is the second half of a code unit.
        quint64 offset;
        bool cut;
        QString expected;
    };
    // Some literals are split after a hex escape because a following "a" or "b" would be read as
    // one more hex digit of it.
    const Case cases[] = {
        {"UTF-8 from the start, mark dropped",
         "\xEF\xBB\xBF"
         "a" + euro,
         Encoding::UTF8, 0, false, QStringLiteral("a€")},
        {"UTF-8 page starting inside a character", euro.mid(1) + "b" + euro, Encoding::UTF8, 100, false,
         QStringLiteral("b€")},
        {"UTF-8 page cut inside a character", "b" + euro.left(2), Encoding::UTF8, 100, true, QStringLiteral("b")},
        {"invalid UTF-8 mid-file is a replacement",
         "a\xFF"
         "b",
         Encoding::UTF8, 0, false, QStringLiteral("a\uFFFDb")},
        {"UTF-16 LE after its mark", QByteArray("\xFF\xFEh\0i\0", 6), Encoding::UTF16LE, 0, false,
         QStringLiteral("hi")},
        {"UTF-16 BE later page", QByteArray("\0h\0i", 4), Encoding::UTF16BE, 65536, false, QStringLiteral("hi")},
        {"UTF-16 odd offset skips a byte", QByteArray("\0h\0i\0", 5), Encoding::UTF16LE, 65537, false,
         QStringLiteral("hi")},
        {"UTF-16 lone low surrogate at the start", QByteArray("\x00\xDCh\0", 4), Encoding::UTF16LE, 2, false,
         QStringLiteral("h")},
        {"UTF-16 cut after a high surrogate", QByteArray("h\0\x3D\xD8", 4), Encoding::UTF16LE, 2, true,
         QStringLiteral("h")},
        {"Latin-1", "caf\xE9", Encoding::Latin1, 0, false, QStringLiteral("café")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The encoding is handed in and not detected again: a later page has no mark, and could
        // look like something else when judged by itself.
        EXPECT_EQ(PLMFixedPreviewDisplayTextFromData(c.bytes, c.encoding, c.offset, c.cut), c.expected);
    }
}

TEST(PLMSidePreviewContentTest, HexLinesHaveTheirFixedShape)
{
    // The bytes run from A to T, and index 17, the R, becomes a control byte. Twenty bytes make
    // one full line and one of four cells, with the unprintable byte in the short one.
    QByteArray bytes;
    for (int i = 0; i < 20; ++i) {
        bytes.append(char(0x41 + i));
    }
    bytes[17] = 0x01;
    const QString hex = PLMFixedPreviewHexString(bytes, 0x100);
    const QStringList lines = hex.split(u'\n');
    ASSERT_EQ(lines.size(), 3); // two lines and the text after the last LF
    // 16 offset digits, 2 spaces, 23 characters for eight cells, 2 spaces, 23 more, 2 spaces and
    // 18 for the text with its bars make 86; the line feed is the 87th.
    EXPECT_EQ(lines[0].size() + 1, 87);
    EXPECT_EQ(lines[0],
              QStringLiteral("0000000000000100  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  |ABCDEFGHIJKLMNOP|"));
    // The second line of a 20-byte page: 4 cells, 12 blank cells with the gap
    // after the eighth, then exactly 4 characters.
    EXPECT_EQ(lines[1],
              QStringLiteral("0000000000000110  51 01 53 54") + QString(1 + 4 * 3 + 1 + 8 * 3, u' ')
                  + QStringLiteral(" |Q.ST|"));
    // No bytes give no line at all, not a line with only an offset.
    EXPECT_TRUE(PLMFixedPreviewHexString({}, 0).isEmpty());
    // Offsets past 4 GiB.
    EXPECT_TRUE(PLMFixedPreviewHexString("x", 0xFFFFFFFF0ULL).startsWith(QLatin1String("0000000FFFFFFFF0  78 ")));
}

TEST(PLMSidePreviewContentTest, BinaryAsTextAndLineBreaks)
{
    // Each byte that can't be shown becomes one dot, here three, while tab, LF and CR pass through
    // unchanged. The CR is left for the line break step.
    EXPECT_EQ(PLMFixedPreviewBinaryText(QByteArray("a\tb\nc\rd\x01\xFF\x7F", 10)), QStringLiteral("a\tb\nc\rd..."));
    // CR LF has to become one LF, not two; otherwise each line of such a file would be followed by
    // an empty one.
    EXPECT_EQ(PLMPreviewNormalizedLineBreaks(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("a\nb\nc\nd"));
}

TEST(PLMSidePreviewContentTest, PageArithmetic)
{
    constexpr quint64 P = kPLMPreviewHexPageSize;
    EXPECT_EQ(PLMPreviewPageSize(PLMPreviewMode::Hex, false), P);
    EXPECT_EQ(PLMPreviewPageSize(PLMPreviewMode::Text, true), P);
    EXPECT_EQ(PLMPreviewPageSize(PLMPreviewMode::Text, false), kPLMPreviewTextPageSize);

    // Previous and next from unaligned offsets step exactly one page.
    EXPECT_EQ(PLMPreviewPreviousOffset(P + 100, P), 100u);
    // Less than one page from the start the answer is 0. The offsets are unsigned, so a plain
    // subtraction would wrap round to a huge offset.
    EXPECT_EQ(PLMPreviewPreviousOffset(P - 1, P), 0u);
    EXPECT_EQ(PLMPreviewPreviousOffset(P, P), 0u);
    EXPECT_EQ(PLMPreviewNextOffset(100, P, 10 * P), std::optional<quint64>(P + 100));
    // The next offset would equal the file size, and a page there would be empty, so there is no
    // next page. One byte more, as in the following check, makes one.
    EXPECT_EQ(PLMPreviewNextOffset(0, P, P), std::nullopt); // exactly one page
    EXPECT_EQ(PLMPreviewNextOffset(0, P, P + 1), std::optional<quint64>(P));
    EXPECT_EQ(PLMPreviewNextOffset(P, P, P + 1), std::nullopt);     // the last page
    EXPECT_EQ(PLMPreviewNextOffset(5 * P, P, 3 * P), std::nullopt); // past a truncated end

    // The slider: 0 to 1 over the page slots, on whole pages.
    const quint64 S = 10 * P + 5;
    // 10 * P + 5 bytes fill eleven page slots, the last one with 5 bytes. A size that is a whole
    // number of pages must not get an empty slot at its end: 10 * P bytes end with the page at 9 *
    // P.
    EXPECT_EQ(PLMPreviewLastPageOffset(P, S), 10 * P);
    EXPECT_EQ(PLMPreviewLastPageOffset(P, 10 * P), 9 * P);
    // The value is the offset divided by the last page's offset, not by the file size; only so
    // does the last page sit at exactly 1.
    EXPECT_DOUBLE_EQ(PLMPreviewSliderValue(10 * P, P, S), 1.0);
    EXPECT_DOUBLE_EQ(PLMPreviewSliderValue(5 * P, P, S), 0.5);
    // With a single page the last offset is 0, so this case must not become 0 divided by 0.
    EXPECT_DOUBLE_EQ(PLMPreviewSliderValue(0, P, P), 0.0);
    EXPECT_EQ(PLMPreviewSliderOffset(1.0, P, S), std::optional<quint64>(10 * P));
    // 0.55 of the last offset is 5.5 pages, which goes down to page 5 and not up to 6.
    EXPECT_EQ(PLMPreviewSliderOffset(0.55, P, S), std::optional<quint64>(5 * P));
    EXPECT_EQ(PLMPreviewSliderOffset(0.5, P, P), std::nullopt);
    // 64 GiB: the last slot is reachable and stays inside the file.
    const quint64 huge = 64ULL << 30;
    EXPECT_EQ(PLMPreviewSliderOffset(1.0, P, huge), std::optional<quint64>(huge - P));

    // A mode change aligns down to the new page size.
    EXPECT_EQ(PLMPreviewAlignedOffset(3 * P, kPLMPreviewTextPageSize), 0u);
    // The text page is longer than three hex pages, so 3 * P falls in the first text page, while 9
    // * P + 7 falls in the second and goes back to its start.
    EXPECT_EQ(PLMPreviewAlignedOffset(9 * P + 7, kPLMPreviewTextPageSize), kPLMPreviewTextPageSize);
    EXPECT_EQ(PLMPreviewAlignedOffset(3 * P + 9, P), 3 * P);
}

TEST(PLMSidePreviewContentTest, KindsAreDecidedByNameAlone)
{
    struct Case {
        const char *name;
        bool directory;
        bool media;
        bool image;
        bool native;
    };
    // "folder" and "noextension" both lack an extension, so only the directory flag tells them
    // apart. The PDF shows that native doesn't depend on media or image.
    const Case cases[] = {
        {"notes.txt", false, false, false, false},   {"photo.png", false, false, true, true},
        {"song.mp3", false, true, false, true},      {"clip.mov", false, true, false, true},
        {"paper.pdf", false, false, false, true},    {"folder", true, false, false, true},
        {"noextension", false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // None of these files is created, so the answer can come only from the name and the flag.
        const PLMPreviewKind kind = PLMPreviewKindForFile(QString::fromLatin1(c.name), c.directory);
        EXPECT_EQ(kind.media, c.media);
        EXPECT_EQ(kind.image, c.image);
        EXPECT_EQ(kind.native, c.native);
    }
    EXPECT_EQ(PLMPreviewKindForFile(QStringLiteral("notes.txt"), false).mimeName, QStringLiteral("text/plain"));
}

// F10: only regular files are read, and every read is bounded.
TEST(PLMSidePreviewContentTest, ReadsAreBoundedAndRefuseSpecialFiles)
{
    PLMTestTree tree;
    // 65,537 bytes are one more than the 65,536 asked for below, which leaves a second page of a
    // single byte.
    tree.file("small.txt", "hello").file("sizes.bin", 65'537).link("zero", "/dev/zero");
    ASSERT_EQ(::mkfifo(tree.path("pipe").toLocal8Bit().constData(), 0600), 0);

    // A FIFO with no writer: answered at once, never read.
    const PLMPreviewRead pipe = PLMPreviewReadFile(tree.path("pipe").toLocal8Bit(), 0, 100);
    // Opened but not regular is how a special file differs from a missing one, which is not opened
    // at all.
    EXPECT_TRUE(pipe.opened);
    EXPECT_FALSE(pipe.regular);
    EXPECT_TRUE(pipe.bytes.isEmpty());
    const PLMPreviewRead zero = PLMPreviewReadFile(tree.path("zero").toLocal8Bit(), 0, 100);
    EXPECT_FALSE(zero.regular);
    // /dev/zero would gladly fill the 100 bytes, so an empty result shows that the kind of file
    // stopped the read and not the limit.
    EXPECT_TRUE(zero.bytes.isEmpty());

    // /proc reports 0 bytes but has more: the read stops at the limit.
    const PLMPreviewRead status = PLMPreviewReadFile("/proc/self/status", 0, 16);
    EXPECT_TRUE(status.regular);
    // The size is passed on as the system reports it, so a size of 0 doesn't prove that there is
    // nothing to read.
    EXPECT_EQ(status.fileSize, 0u);
    EXPECT_EQ(status.bytes.size(), 16);

    const PLMPreviewRead page = PLMPreviewReadFile(tree.path("sizes.bin").toLocal8Bit(), 65'536, 65'536);
    // Fewer bytes than asked for at the end of the file is a normal result: 65,537 - 65,536 leaves
    // one.
    EXPECT_EQ(page.bytes.size(), 1);
    EXPECT_EQ(page.fileSize, 65'537u);
    const PLMPreviewRead past = PLMPreviewReadFile(tree.path("small.txt").toLocal8Bit(), 1'000, 65'536);
    EXPECT_TRUE(past.bytes.isEmpty());
    // An offset past the end, as after a file has shrunk, gives no bytes but is not an error.
    EXPECT_FALSE(past.error);

    const PLMPreviewRead missing = PLMPreviewReadFile(tree.path("missing").toLocal8Bit(), 0, 10);
    EXPECT_FALSE(missing.opened);
    ASSERT_TRUE(missing.error);
}

// A 64 GiB sparse file: a page at its end is one small read.
TEST(PLMSidePreviewContentTest, TheEndOfAHugeSparseFile)
{
    PLMTestTree tree;
    const QByteArray path = tree.path("huge.bin").toLocal8Bit();
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const quint64 size = 64ULL << 30;
    // Extending a file this way writes no data, so it takes hardly any disk space. Where the file
    // system refuses the size, the test is skipped, not failed; the descriptor is closed first
    // because the skip returns at once.
    if (::ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no sparse files here";
    }
    ASSERT_EQ(::pwrite(fd, "END", 3, off_t(size - 3)), 3);
    ::close(fd);
    const quint64 last = PLMPreviewLastPageOffset(kPLMPreviewHexPageSize, size);
    const PLMPreviewRead read = PLMPreviewReadFile(path, last, kPLMPreviewHexPageSize);
    EXPECT_EQ(read.fileSize, size);
    // 64 GiB is a whole number of hex pages, so the last page is a full one.
    ASSERT_EQ(read.bytes.size(), qsizetype(kPLMPreviewHexPageSize));
    EXPECT_TRUE(read.bytes.endsWith("END"));
    const QString hex = PLMFixedPreviewHexString(read.bytes, last);
    // The last line holds 13 zero bytes from the hole, shown as dots, and the three bytes written
    // at the end.
    EXPECT_TRUE(hex.endsWith(QLatin1String("00 00 00 00 00 45 4E 44  |.............END|\n")));
    // 64 GiB is 0x1000000000; less one page of 0x10000 bytes that is 0xFFFFF0000.
    EXPECT_TRUE(hex.startsWith(QLatin1String("0000000FFFFF0000  ")));
}

// A CR LF page: one line per CR LF, and the colours fall on the right
// characters of the LF text.
TEST(PLMSidePreviewContentTest, ACRLFPageIsNumberedAndColouredByLine)
{
    const QByteArray bytes = "int a;\r\n// note\r\nreturn 1;\r\n";
    const PLMPreviewPage page = PLMPreviewRenderPage(bytes, PLMPreviewMode::Text, false, Encoding::UTF8, 0, false,
                                                     QUrl::fromLocalFile(QStringLiteral("/x/page.c")));
    EXPECT_EQ(page.text, QStringLiteral("int a;\n// note\nreturn 1;\n"));
    ASSERT_TRUE(page.coloured);
    const auto comment = std::find_if(page.ranges.cbegin(), page.ranges.cend(),
                                      [](const PLMHighlightRange &r) { return r.role == PLMSyntaxRole::Comment; });
    ASSERT_NE(comment, page.ranges.cend());
    // The ranges count characters of the text without CRs. The comment starts at 7 there but at 8
    // in the bytes, and "return" at 15 instead of 17, so ranges taken from the bytes would drift
    // by one more on each line.
    EXPECT_EQ(page.text.mid(comment->start, comment->length), QStringLiteral("// note"));
    // The range is looked up by the text it covers, so the check holds only if some range covers
    // exactly "return", whatever its role.
    const auto keyword = std::find_if(page.ranges.cbegin(), page.ranges.cend(), [&page](const PLMHighlightRange &r) {
        return page.text.mid(r.start, r.length) == QLatin1String("return");
    });
    EXPECT_NE(keyword, page.ranges.cend());
}

TEST(PLMSidePreviewContentTest, MatchesInThePage)
{
    struct Case {
        const char *name;
        QString text;
        QString query;
        // Positions in characters, not bytes: "Straße" counts as six, so "Ärger" starts at 15.
        QList<qsizetype> starts;
    };
    // After a hit the search goes on behind it, so "aa" in "aaaa" is found at 0 and 2 but not at
    // 1. An empty query gives no hits instead of one at every place.
    const Case cases[] = {
        {"case-insensitive", QStringLiteral("Apple apple APPLE"), QStringLiteral("aPpLe"), {0, 6, 12}},
        {"beyond ASCII", QStringLiteral("Straße STRASSE Ärger ärger"), QStringLiteral("ärger"), {15, 21}},
        {"no overlap", QStringLiteral("aaaa"), QStringLiteral("aa"), {0, 2}},
        {"empty query", QStringLiteral("text"), QString(), {}},
        {"no hit", QStringLiteral("text"), QStringLiteral("xyz"), {}},
        {"at the end", QStringLiteral("abc"), QStringLiteral("c"), {2}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMPreviewFindMatches(c.text, c.query), c.starts) << c.name;
    }
    // 10,050 hits give the first 10,000.
    const QList<qsizetype> many = PLMPreviewFindMatches(QStringLiteral("ab").repeated(10'050), QStringLiteral("B"));
    ASSERT_EQ(many.size(), kPLMPreviewMostFindMatches);
    // Each "ab" has its b at an odd place, 2 * i + 1, so the last hit kept, with index 9,999, is
    // at 19,999.
    EXPECT_EQ(many.last(), 2 * 9'999 + 1);
}
