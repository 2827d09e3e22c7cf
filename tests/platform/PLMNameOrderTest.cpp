// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMNameOrder.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>

#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The expectations hold in the C locale (ICU's root collation), which is what
// the test binary runs under by default, and in the common Latin locales.

namespace {

int sign(int value)
{
    return (value > 0) - (value < 0);
}

QStringList shuffled(QStringList list, unsigned seed)
{
    std::mt19937 random(seed);
    std::shuffle(list.begin(), list.end(), random);
    return list;
}

QStringList sortedByCompare(QStringList list)
{
    std::sort(list.begin(), list.end(),
              [](const QString &a, const QString &b) { return PLMLocalizedStandardLessThan(a, b); });
    return list;
}

QStringList sortedByKey(const QStringList &list)
{
    std::vector<std::pair<QByteArray, QString>> keyed;
    for (const QString &s : list) {
        keyed.emplace_back(PLMLocalizedStandardSortKey(s), s);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList result;
    for (const auto &entry : keyed) {
        result.append(entry.second);
    }
    return result;
}

// Names of many kinds: cases, numbers, accents, scripts, surrogate pairs and
// a lone surrogate, an embedded NUL, long names.
QStringList mixedNames()
{
    QStringList names = {
        QString(),
        QStringLiteral(" "),
        QStringLiteral("0"),
        QStringLiteral("00"),
        QStringLiteral("1"),
        QStringLiteral("01"),
        QStringLiteral("a"),
        QStringLiteral("A"),
        QStringLiteral("á"),
        QStringLiteral("Á"),
        QStringLiteral("b"),
        QStringLiteral("B"),
        QStringLiteral("a1"),
        QStringLiteral("a01"),
        QStringLiteral("A1"),
        QStringLiteral("a2"),
        QStringLiteral("a10"),
        QStringLiteral("a100"),
        QStringLiteral("a 2"),
        QStringLiteral("a-2"),
        QStringLiteral("a.2"),
        QStringLiteral("a_2"),
        QStringLiteral("File 9.txt"),
        QStringLiteral("file 10.txt"),
        QStringLiteral("file10.txt"),
        QStringLiteral("FILE10.TXT"),
        QStringLiteral("e\u0301"),
        QStringLiteral("\u00e9"),
        QStringLiteral("E\u0301"),
        QStringLiteral("\u00c9"),
        QStringLiteral("straße"),
        QStringLiteral("strasse"),
        QStringLiteral("Straße"),
        QStringLiteral("ж"),
        QStringLiteral("Ж"),
        QStringLiteral("日本"),
        QStringLiteral("中文"),
        QStringLiteral("😀"),
        QStringLiteral("😀1"),
        QStringLiteral("\uffff"),
        QStringLiteral("x\U0001F600"),
        QStringLiteral("x\uE000"),
        QStringLiteral("x\uFB01"),
        QStringLiteral("xfi"),
        QStringLiteral(".hidden"),
        QStringLiteral("~backup"),
        QStringLiteral("9999999999999999999999"),
        QStringLiteral("10000000000000000000000"),
        QStringLiteral("a\0b"),
        QStringLiteral("a\0c"),
    };
    names.append(QString(QChar(0xD800)) + QStringLiteral("x"));
    names.append(QStringLiteral("long ").repeated(400) + QStringLiteral("1"));
    names.append(QStringLiteral("long ").repeated(400) + QStringLiteral("2"));
    names.append(QStringLiteral("漢字").repeated(500) + QStringLiteral("a"));
    names.append(QStringLiteral("漢字").repeated(500) + QStringLiteral("A"));
    // Collation keys of more than four bytes a code unit.
    names.append(QStringLiteral("Ꭰ\u0378").repeated(300) + QStringLiteral("1"));
    names.append(QStringLiteral("Ꭰ\u0378").repeated(300) + QStringLiteral("01"));
    return names;
}

} // namespace

TEST(PLMNameOrder, ListsSortExactlySo)
{
    const QList<QStringList> lists = {
        {QStringLiteral("a2"), QStringLiteral("a10"), QStringLiteral("a100")},
        {QStringLiteral("file2"), QStringLiteral("file10"), QStringLiteral("file10a"), QStringLiteral("file11")},
        {QStringLiteral("File 9.txt"), QStringLiteral("file 10.txt")},
        {QStringLiteral("x1y2"), QStringLiteral("x1y10"), QStringLiteral("x2y1")},
        {QStringLiteral("apple"), QStringLiteral("Banana"), QStringLiteral("cherry")},
        {QStringLiteral("APPLE"), QStringLiteral("banana"), QStringLiteral("Cherry")},
        {QStringLiteral(""), QStringLiteral("0"), QStringLiteral("a")},
        {QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("a"), QStringLiteral("z")},
        {QStringLiteral("resume"), QStringLiteral("résumé"), QStringLiteral("resumes")},
        {QStringLiteral("e"), QStringLiteral("é"), QStringLiteral("f")},
        // Canonically equal names: decomposed (U+0065 U+0301) before
        // precomposed (U+00E9) by code units, both after "e".
        {QStringLiteral("e"), QStringLiteral("e\u0301"), QStringLiteral("\u00e9"), QStringLiteral("f")},
        // Equal numbers: the zero-padded spelling first.
        {QStringLiteral("a01"), QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a010"),
         QStringLiteral("a10")},
        // Numbers longer than any machine integer.
        {QStringLiteral("n99999999999999999999"), QStringLiteral("n100000000000000000000")},
    };
    for (const QStringList &expected : lists) {
        for (qsizetype i = 0; i < expected.size(); ++i) {
            for (qsizetype j = i + 1; j < expected.size(); ++j) {
                EXPECT_LT(PLMLocalizedStandardCompare(expected[i], expected[j]), 0)
                    << qPrintable(expected[i]) << " < " << qPrintable(expected[j]);
                EXPECT_GT(PLMLocalizedStandardCompare(expected[j], expected[i]), 0)
                    << qPrintable(expected[j]) << " > " << qPrintable(expected[i]);
            }
        }
        for (unsigned seed = 1; seed <= 5; ++seed) {
            EXPECT_EQ(sortedByCompare(shuffled(expected, seed)), expected)
                << qPrintable(expected.join(QLatin1Char(',')));
            EXPECT_EQ(sortedByKey(shuffled(expected, seed)), expected) << qPrintable(expected.join(QLatin1Char(',')));
        }
    }
}

TEST(PLMNameOrder, CaseBreaksTiesTheSameWayEverywhere)
{
    EXPECT_NE(PLMLocalizedStandardCompare(u"a", u"A"), 0);
    const int lowerFirst = sign(PLMLocalizedStandardCompare(u"a", u"A"));
    EXPECT_EQ(sign(PLMLocalizedStandardCompare(u"b", u"B")), lowerFirst);
    EXPECT_EQ(sign(PLMLocalizedStandardCompare(u"file10.txt", u"File10.txt")), lowerFirst);
    EXPECT_EQ(sign(PLMLocalizedStandardCompare(u"ж", u"Ж")), lowerFirst);
    EXPECT_EQ(sign(PLMLocalizedStandardCompare(u"é", u"É")), lowerFirst);
    // Case only decides between names otherwise equal.
    EXPECT_LT(PLMLocalizedStandardCompare(u"A", u"b"), 0);
    EXPECT_LT(PLMLocalizedStandardCompare(u"a", u"B"), 0);
    EXPECT_LT(PLMLocalizedStandardCompare(u"File2", u"file10"), 0);
    // Root collation (the C locale) puts lower case first.
    if (QLocale::system().name() == QLatin1String("C")) {
        EXPECT_EQ(lowerFirst, -1);
    }
}

TEST(PLMNameOrder, CompareIsZeroOnlyForIdenticalNames)
{
    const QStringList names = mixedNames();
    for (const QString &a : names) {
        EXPECT_EQ(PLMLocalizedStandardCompare(a, QString(a)), 0) << qPrintable(a.left(20));
        for (const QString &b : names) {
            const int ab = PLMLocalizedStandardCompare(a, b);
            EXPECT_EQ(ab == 0, a == b) << qPrintable(a.left(20)) << " vs " << qPrintable(b.left(20));
            EXPECT_EQ(sign(ab), -sign(PLMLocalizedStandardCompare(b, a)))
                << qPrintable(a.left(20)) << " vs " << qPrintable(b.left(20));
        }
    }
    EXPECT_EQ(PLMLocalizedStandardCompare(QStringView(), u""), 0);
    EXPECT_EQ(PLMLocalizedStandardSortKey(QStringView()), PLMLocalizedStandardSortKey(u""));
}

TEST(PLMNameOrder, KeyOrderIsCompareOrder)
{
    const QStringList names = mixedNames();
    std::vector<QByteArray> keys;
    for (const QString &name : names) {
        keys.push_back(PLMLocalizedStandardSortKey(name));
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        for (qsizetype j = 0; j < names.size(); ++j) {
            const int byCompare = sign(PLMLocalizedStandardCompare(names[i], names[j]));
            const QByteArray &a = keys[size_t(i)];
            const QByteArray &b = keys[size_t(j)];
            int byBytes = sign(std::memcmp(a.constData(), b.constData(), size_t(std::min(a.size(), b.size()))));
            if (byBytes == 0) {
                byBytes = sign(int(a.size() - b.size()));
            }
            EXPECT_EQ(byBytes, byCompare) << qPrintable(names[i].left(20)) << " vs " << qPrintable(names[j].left(20));
            EXPECT_EQ(a < b, byCompare < 0) << qPrintable(names[i].left(20)) << " vs " << qPrintable(names[j].left(20));
        }
    }
    // The same name always gives the same key.
    EXPECT_EQ(PLMLocalizedStandardSortKey(names.last()), keys.back());
}

// Keys appended one after another into a shared buffer, whose first guess of
// room is too small for long names, are the same bytes as the single keys.
TEST(PLMNameOrder, AppendedKeysAreTheKeys)
{
    QStringList names = mixedNames();
    names.append(QString());
    names.append(QString(300, QChar(0x4E00)));
    std::string buffer("prefix");
    for (const QString &name : names) {
        const size_t start = buffer.size();
        PLMAppendLocalizedStandardSortKey(name, buffer);
        const QByteArray key = PLMLocalizedStandardSortKey(name);
        EXPECT_EQ(QByteArray(buffer.data() + start, qsizetype(buffer.size() - start)), key)
            << qPrintable(name.left(20));
    }
    EXPECT_EQ(buffer.substr(0, 6), "prefix");
}

// ASCII names are keyed without normalisation: their keys must be the bytes
// a normalising collator gives, or they would sort apart from names that
// are not ASCII.
TEST(PLMNameOrder, ASCIIKeysAreThoseOfNormalisedText)
{
    const QString locale = QLocale::system().name();
    const QByteArray icuLocale
        = locale == QLatin1String("C") || locale == QLatin1String("POSIX") ? QByteArray() : locale.toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open(icuLocale.constData(), &status);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_TERTIARY, &status);
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    QStringList names;
    for (char16_t c = 0x20; c < 0x7f; ++c) {
        names.append(QString(QChar(c)));
        names.append(QStringLiteral("a") + QChar(c) + QStringLiteral("12b"));
    }
    for (const QString &name : mixedNames()) {
        if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; })) {
            names.append(name);
        }
    }
    for (const QString &name : std::as_const(names)) {
        const UChar *text = name.isNull() ? u"" : reinterpret_cast<const UChar *>(name.utf16());
        const int32_t length = ucol_getSortKey(collator, text, int32_t(name.size()), nullptr, 0);
        QByteArray expected(length, Qt::Uninitialized);
        ucol_getSortKey(collator, text, int32_t(name.size()), reinterpret_cast<uint8_t *>(expected.data()), length);
        EXPECT_TRUE(PLMLocalizedStandardSortKey(name).startsWith(expected)) << qPrintable(name.left(20));
    }
    ucol_close(collator);
}

TEST(PLMNameOrder, ThreadsSortAtOnce)
{
    QStringList names = mixedNames();
    for (int i = 0; i < 300; ++i) {
        names.append(QStringLiteral("Item %1 é").arg(i));
        names.append(QStringLiteral("item%1").arg(i * 7));
    }
    const QStringList expected = sortedByCompare(names);

    constexpr int kThreads = 6;
    std::vector<QStringList> byCompare(kThreads);
    std::vector<QStringList> byKey(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                byCompare[size_t(t)] = sortedByCompare(shuffled(names, unsigned(t * 10 + round)));
                byKey[size_t(t)] = sortedByKey(shuffled(names, unsigned(t * 10 + round + 100)));
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(byCompare[size_t(t)], expected) << "thread " << t;
        EXPECT_EQ(byKey[size_t(t)], expected) << "thread " << t;
    }
}
