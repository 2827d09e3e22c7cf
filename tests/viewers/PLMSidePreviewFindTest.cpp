// SPDX-License-Identifier: GPL-3.0-or-later
// The search beyond the preview's page: query bytes per encoding, exact byte
// offsets of page characters, and the windowed byte search.
#include "viewers/PLMSidePreviewFind.h"

#include "tests/support/PLMTestTree.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

#include <cctype>

#include <sys/stat.h>

namespace {

PLMPreviewByteFindResult findIn(const PLMTestTree &tree, const QString &name, const QByteArray &query, quint64 start,
                                int direction, int alignment = 1)
{
    PLMPreviewByteFindRequest request;
    request.path = tree.path(name).toLocal8Bit();
    request.query = query;
    struct stat facts = {};
    // A missing file is searched as if it had bytes: its error shows.
    request.fileSize = ::stat(request.path.constData(), &facts) == 0 ? quint64(facts.st_size) : 100;
    request.start = start;
    request.direction = direction;
    request.alignment = alignment;
    const std::atomic<bool> cancelled(false);
    return PLMPreviewFindBytes(request, cancelled);
}

} // namespace

TEST(PLMSidePreviewFindTest, FoldingAndQueryBytes)
{
    EXPECT_EQ(PLMFixedPreviewASCIIFoldedData("AZaz@[`{\xC3\x84"), QByteArray("azaz@[`{\xC3\x84"));

    struct Case {
        const char *name;
        QString query;
        PLMPreviewEncoding encoding;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"UTF-8", QStringLiteral("Ärger"), PLMPreviewEncoding::UTF8, QByteArray("\xC3\x84rger")},
        {"UTF-16 LE", QStringLiteral("Ab"), PLMPreviewEncoding::UTF16LE, QByteArray("A\0b\0", 4)},
        {"UTF-16 BE", QStringLiteral("Ab"), PLMPreviewEncoding::UTF16BE, QByteArray("\0A\0b", 4)},
        {"Latin-1", QStringLiteral("Äb"), PLMPreviewEncoding::Latin1,
         QByteArray("\xC4"
                    "b")},
        {"not in Latin-1", QStringLiteral("€"), PLMPreviewEncoding::Latin1, QByteArray()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMPreviewQueryBytes(c.query, c.encoding), c.bytes) << c.name;
    }
}

// For each encoding, the byte where a character of a decoded page starts is
// the byte the file has it at, CR LF line breaks and a page that starts in the
// middle of a character included.
TEST(PLMSidePreviewFindTest, ByteOffsetsOfPageCharactersAreExact)
{
    const QString source = QStringLiteral("x\r\nÄpfel\r\nund Birnen 🍐 needle\r\nend");
    struct Case {
        const char *name;
        PLMPreviewEncoding encoding;
        QStringConverter::Encoding converter;
        QByteArray prefix; // bytes before the text (a BOM or a cut character)
        quint64 pageOffset;
    };
    const Case cases[] = {
        {"UTF-8", PLMPreviewEncoding::UTF8, QStringConverter::Utf8, QByteArray(), 0},
        {"UTF-8 mid-character", PLMPreviewEncoding::UTF8, QStringConverter::Utf8, QByteArray("\x84\x84"), 100},
        {"UTF-16 LE with BOM", PLMPreviewEncoding::UTF16LE, QStringConverter::Utf16LE, QByteArray("\xFF\xFE"), 0},
        {"UTF-16 BE odd page", PLMPreviewEncoding::UTF16BE, QStringConverter::Utf16BE, QByteArray("\x01"), 7},
        {"Latin-1", PLMPreviewEncoding::Latin1, QStringConverter::Latin1, QByteArray(), 0},
    };
    for (const Case &c : cases) {
        QString text = source;
        if (c.encoding == PLMPreviewEncoding::Latin1) {
            text.replace(QStringLiteral("🍐"), QStringLiteral("ÿ"));
        }
        QStringEncoder encoder(c.converter);
        const QByteArray page = c.prefix + QByteArray(encoder.encode(text));
        const QString shown
            = PLMPreviewNormalizedLineBreaks(PLMFixedPreviewDisplayTextFromData(page, c.encoding, c.pageOffset, false));
        ASSERT_EQ(shown, PLMPreviewNormalizedLineBreaks(text)) << c.name;
        const qsizetype at = shown.indexOf(QLatin1String("needle"));
        const QByteArray needle = PLMPreviewQueryBytes(QStringLiteral("needle"), c.encoding);
        const quint64 offset = PLMPreviewByteOffsetOfCharacter(page, shown, at, c.encoding, false, c.pageOffset);
        EXPECT_EQ(offset, quint64(page.indexOf(needle))) << c.name;
        // And back: the bytes before the hit decode to the text before it.
        EXPECT_EQ(PLMPreviewTextLengthOfPrefix(page, qsizetype(offset), c.encoding, false, c.pageOffset), at) << c.name;
        // The end of the text is the end of the page.
        EXPECT_EQ(PLMPreviewByteOffsetOfCharacter(page, shown, shown.size(), c.encoding, false, c.pageOffset),
                  quint64(page.size()))
            << c.name;
    }
}

TEST(PLMSidePreviewFindTest, TheByteSearchCrossesWindowsBothWays)
{
    PLMTestTree tree;
    // Three windows and more: hits at the start, across the first window's
    // edge, and near the end; only the first is in capitals.
    QByteArray data(qsizetype(3 * kPLMPreviewFindWindow + 1000), 'x');
    data.replace(10, 6, "NEEDLE");
    const qsizetype edge = qsizetype(kPLMPreviewFindWindow) - 3;
    data.replace(edge, 6, "needle");
    const qsizetype last = data.size() - 20;
    data.replace(last, 6, "needle");
    tree.file("big.txt", data);

    struct Case {
        const char *name;
        quint64 start;
        int direction;
        quint64 offset;
    };
    const Case cases[] = {
        {"first, by folding", 0, 1, 10},
        {"across the window edge", 11, 1, quint64(edge)},
        {"near the end", quint64(edge) + 1, 1, quint64(last)},
        {"none after the last", quint64(last) + 1, 1, kPLMPreviewNoOffset},
        {"backward from the end", quint64(data.size()), -1, quint64(last)},
        {"backward across the edge", quint64(last), -1, quint64(edge)},
        {"backward to the first", quint64(edge), -1, 10},
        {"a hit must end before the start", 15, -1, kPLMPreviewNoOffset},
        {"none before the start", 0, -1, kPLMPreviewNoOffset},
    };
    for (const Case &c : cases) {
        const PLMPreviewByteFindResult result = findIn(tree, "big.txt", "NeEdLe", c.start, c.direction);
        EXPECT_FALSE(result.error) << c.name;
        EXPECT_EQ(result.offset, c.offset) << c.name;
    }
}

// Every query length and place: a hit is found where it is, in any case of
// its letters, and nowhere else; near misses (the first and last bytes
// right, another wrong; bytes one case bit away from a non-letter) are none.
TEST(PLMSidePreviewFindTest, HitsAtEveryPlace)
{
    PLMTestTree tree;
    const QByteArray queries[] = {"a", "`b", "x@Y", "1a", "needleinthehaystack", "q[]Q_z~0123456789"};
    int files = 0;
    for (const QByteArray &query : queries) {
        // A near miss of each query: its first and last bytes with the one
        // after the first changed, and its non-letters moved by the case bit.
        QByteArray miss = query;
        if (miss.size() > 2) {
            miss[1] = '#';
        }
        for (char &byte : miss) {
            if (!std::isalpha(static_cast<unsigned char>(byte))) {
                byte = char(byte ^ 0x20);
            }
        }
        if (miss.toLower() == query) {
            miss.clear(); // a one-letter query has no near miss
        }
        for (qsizetype place = 0; place < 48; ++place) {
            QByteArray data = QByteArray(100, '.');
            data.replace(0, miss.size(), miss);
            data.append(miss);
            QByteArray hit = query.toUpper();
            data.replace(place + 20, hit.size(), hit);
            const QString name = QStringLiteral("place%1.txt").arg(files++);
            tree.file(name, data);
            SCOPED_TRACE(testing::Message() << query.constData() << " at " << place + 20);
            EXPECT_EQ(findIn(tree, name, query, 0, 1).offset, quint64(place + 20));
            EXPECT_EQ(findIn(tree, name, query, quint64(data.size()), -1).offset, quint64(place + 20));
        }
    }
}

TEST(PLMSidePreviewFindTest, UTF16HitsAreAlignedAndErrorsAndCancelsEndTheSearch)
{
    PLMTestTree tree;
    // U+6100 U+0100 are 00 61 00 01: "a" (61 00) one byte off its place.
    QStringEncoder encoder(QStringConverter::Utf16LE);
    tree.file("wide.txt", QByteArray("\xFF\xFE", 2) + QByteArray(encoder.encode(QStringLiteral("\u6100\u0100a"))));
    const QByteArray query = PLMPreviewQueryBytes(QStringLiteral("A"), PLMPreviewEncoding::UTF16LE);
    EXPECT_EQ(findIn(tree, "wide.txt", query, 0, 1, 1).offset, 3u);
    EXPECT_EQ(findIn(tree, "wide.txt", query, 0, 1, 2).offset, 6u);
    EXPECT_EQ(findIn(tree, "wide.txt", query, 8, -1, 2).offset, 6u);
    EXPECT_EQ(findIn(tree, "wide.txt", query, 6, -1, 2).offset, kPLMPreviewNoOffset);

    const PLMPreviewByteFindResult missing = findIn(tree, "gone.txt", "x", 0, 1);
    EXPECT_TRUE(missing.error);

    tree.file("many.txt", QByteArray(qsizetype(2 * kPLMPreviewFindWindow), 'a'));
    PLMPreviewByteFindRequest request;
    request.path = tree.path("many.txt").toLocal8Bit();
    request.query = "b";
    request.fileSize = 2 * kPLMPreviewFindWindow;
    const std::atomic<bool> cancelled(true);
    const PLMPreviewByteFindResult result = PLMPreviewFindBytes(request, cancelled);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.offset, kPLMPreviewNoOffset);
}
