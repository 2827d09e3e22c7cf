// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMNameOrder.h"
#include "platform/PLMPrintableNameKeys.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>

#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The expectations hold in the C locale (ICU's root collation), which is what
// the test binary runs under by default, and in the common Latin locales.

namespace {

// Checks that names sort in one order whichever way it is computed: by direct comparison, by full
// sort keys compared as bytes, or by the shorter route of printable keys. The first tests feed
// fixed lists and mixedNames() to the comparison and the full keys, and expect both to agree pair
// by pair, after shuffling and across threads. The later ones open ICU collators of their own,
// generate names from a fixed seed, and use collatorOrder() as the reference for the keys read
// from each collator. Names the collator holds equal are still told apart by their code units, so
// a comparison gives zero only for identical names.
int sign(int value)
{
    // Each comparison is 0 or 1, so 7 gives 1 - 0 = 1 and -3 gives 0 - 1 = -1. Results such as
    // memcmp's, of which only the sign is defined, can then be tested for equality.
    return (value > 0) - (value < 0);
}

// Works on its own copy of the list, so callers can shuffle the same expected list again. A given
// seed repeats the same order, which makes a failure reproducible.
QStringList shuffled(QStringList list, unsigned seed)
{
    std::mt19937 random(seed);
    std::shuffle(list.begin(), list.end(), random);
    return list;
}

// std::sort is not stable, so the result is fixed only because different names never compare as
// zero; identical names are interchangeable.
QStringList sortedByCompare(QStringList list)
{
    std::sort(list.begin(), list.end(),
              [](const QString &a, const QString &b) { return PLMLocalizedStandardLessThan(a, b); });
    return list;
}

// Makes each key once and then sorts by the keys alone. The name is deliberately no tie-breaker:
// two different names with the same key could come out in either order and show up as a failure.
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
    // QStringLiteral takes its length from the array, so "a\0b" keeps three code units and is not
    // cut at the NUL.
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
    // A high surrogate with no low one after it, built from a QChar because it is not a character
    // a literal can spell.
    names.append(QString(QChar(0xD800)) + QStringLiteral("x"));
    // The two long names share 2000 code units (5 times 400) and differ in the last one, so
    // nothing that stops early can order them.
    names.append(QStringLiteral("long ").repeated(400) + QStringLiteral("1"));
    names.append(QStringLiteral("long ").repeated(400) + QStringLiteral("2"));
    names.append(QStringLiteral("漢字").repeated(500) + QStringLiteral("a"));
    // Differs from the name before it only in case, after 1000 equal code units.
    names.append(QStringLiteral("漢字").repeated(500) + QStringLiteral("A"));
    // Collation keys of more than four bytes a code unit.
    names.append(QStringLiteral("Ꭰ\u0378").repeated(300) + QStringLiteral("1"));
    // 1 and 01 are the same number, so after 600 shared code units this pair is decided by code
    // units alone, and 01 comes first because '0' is below '1'.
    names.append(QStringLiteral("Ꭰ\u0378").repeated(300) + QStringLiteral("01"));
    return names;
}

} // namespace

TEST(PLMNameOrder, ListsSortExactlySo)
{
    // Each list is in strictly ascending order, with no two entries equal; the loops below rely on
    // that. In the zero-padded list the values run 1, 1, 2, 10, 10.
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
        // Takes every pair, not just neighbours, and in both directions: five names make ten
        // pairs. An order that is not transitive would pass a neighbours-only check.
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
    // The direction is recorded instead of assumed, since a locale may put either case first. What
    // must hold is that every other pair goes the same way.
    const int lowerFirst = sign(PLMLocalizedStandardCompare(u"a", u"A"));
    EXPECT_EQ(sign(PLMLocalizedStandardCompare(u"b", u"B")), lowerFirst);
    EXPECT_EQ(sign(PLMLocalizedStandardCompare(u"file10.txt", u"File10.txt")), lowerFirst);
    EXPECT_EQ(sign(PLMLocalizedStandardCompare(u"ж", u"Ж")), lowerFirst);
    EXPECT_EQ(sign(PLMLocalizedStandardCompare(u"é", u"É")), lowerFirst);
    // Case only decides between names otherwise equal.
    EXPECT_LT(PLMLocalizedStandardCompare(u"A", u"b"), 0);
    // Together with the pair above, this rules out case deciding before the letter, whichever case
    // the locale puts first.
    EXPECT_LT(PLMLocalizedStandardCompare(u"a", u"B"), 0);
    // The case differs at the first letter, yet 2 against 10 decides.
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
            // This covers names that collate as equal, such as a01 and a1, or the composed and
            // decomposed é: they must still give a non-zero result.
            EXPECT_EQ(ab == 0, a == b) << qPrintable(a.left(20)) << " vs " << qPrintable(b.left(20));
            // Swapping the arguments must flip the sign. Without that, std::sort's precondition on
            // its comparator would not hold.
            EXPECT_EQ(sign(ab), -sign(PLMLocalizedStandardCompare(b, a)))
                << qPrintable(a.left(20)) << " vs " << qPrintable(b.left(20));
        }
    }
    // A null view and an empty one are the same name, for the comparison as for the key.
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
            // memcmp takes bytes as unsigned and does not stop at a zero byte. It runs over the
            // shorter key's length only, so neither key is read past its end.
            int byBytes = sign(std::memcmp(a.constData(), b.constData(), size_t(std::min(a.size(), b.size()))));
            if (byBytes == 0) {
                // When one key is a prefix of the other, the shorter sorts first.
                byBytes = sign(int(a.size() - b.size()));
            }
            EXPECT_EQ(byBytes, byCompare) << qPrintable(names[i].left(20)) << " vs " << qPrintable(names[j].left(20));
            // QByteArray's own operator< is checked too, because sortedByKey() sorts with it.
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
    // 300 equal ideographs add another long key at the end, when the buffer already holds all the
    // others.
    names.append(QString(300, QChar(0x4E00)));
    std::string buffer("prefix");
    for (const QString &name : names) {
        // Taken before the append, so the bytes from here to the new end are this name's key and
        // nothing else.
        const size_t start = buffer.size();
        PLMAppendLocalizedStandardSortKey(name, buffer);
        const QByteArray key = PLMLocalizedStandardSortKey(name);
        EXPECT_EQ(QByteArray(buffer.data() + start, qsizetype(buffer.size() - start)), key)
            << qPrintable(name.left(20));
    }
    // The appends must add to what the buffer held, even when it had to grow.
    EXPECT_EQ(buffer.substr(0, 6), "prefix");
}

// ASCII names are keyed without normalisation: their keys must be the bytes
// a normalising collator gives, or they would sort apart from names that
// are not ASCII.
TEST(PLMNameOrder, ASCIIKeysAreThoseOfNormalisedText)
{
    const QString locale = QLocale::system().name();
    // The C and POSIX locales stand for ICU's root collation, passed as an empty id; any other
    // name, such as en_US, goes to ICU as it is.
    const QByteArray icuLocale
        = locale == QLatin1String("C") || locale == QLatin1String("POSIX") ? QByteArray() : locale.toLatin1();
    // ICU calls do nothing once the status holds an error, so one check after the last call covers
    // them all.
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open(icuLocale.constData(), &status);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_TERTIARY, &status);
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    QStringList names;
    // Runs over the 95 characters U+0020 to U+007E, each alone and then between "a" and "12b". In
    // the second place a digit joins the number: '5' gives a512b, which holds 512.
    for (char16_t c = 0x20; c < 0x7f; ++c) {
        names.append(QString(QChar(c)));
        names.append(QStringLiteral("a") + QChar(c) + QStringLiteral("12b"));
    }
    for (const QString &name : mixedNames()) {
        // Also lets in the empty name and those with an embedded NUL, which the loop above does
        // not make.
        if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; })) {
            names.append(name);
        }
    }
    for (const QString &name : std::as_const(names)) {
        const UChar *text = name.isNull() ? u"" : reinterpret_cast<const UChar *>(name.utf16());
        // With no buffer, ICU only returns the size it needs, its closing zero byte included; the
        // second call fills an array of exactly that size.
        const int32_t length = ucol_getSortKey(collator, text, int32_t(name.size()), nullptr, 0);
        QByteArray expected(length, Qt::Uninitialized);
        ucol_getSortKey(collator, text, int32_t(name.size()), reinterpret_cast<uint8_t *>(expected.data()), length);
        // A prefix is enough, because the full key has to go on past ICU's bytes to separate names
        // that ICU holds equal. The closing zero byte is part of the prefix, so ICU's key must be
        // there whole.
        EXPECT_TRUE(PLMLocalizedStandardSortKey(name).startsWith(expected)) << qPrintable(name.left(20));
    }
    ucol_close(collator);
}

TEST(PLMNameOrder, ThreadsSortAtOnce)
{
    QStringList names = mixedNames();
    for (int i = 0; i < 300; ++i) {
        // Names with an accent alternate with plain ASCII ones, so threads make both kinds of key
        // at the same time.
        names.append(QStringLiteral("Item %1 é").arg(i));
        names.append(QStringLiteral("item%1").arg(i * 7));
    }
    // Worked out before any thread starts, as the single answer that all of them must reach.
    const QStringList expected = sortedByCompare(names);

    constexpr int kThreads = 6;
    // Sized up front: each thread assigns only to its own element and the vectors never grow, so
    // no lock is needed.
    std::vector<QStringList> byCompare(kThreads);
    std::vector<QStringList> byKey(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                // Seeds differ for every thread and round: 0 to 52 here, 100 to 152 for the keys.
                // Each round overwrites the last, so the results of the third are the ones
                // checked.
                byCompare[size_t(t)] = sortedByCompare(shuffled(names, unsigned(t * 10 + round)));
                byKey[size_t(t)] = sortedByKey(shuffled(names, unsigned(t * 10 + round + 100)));
            }
        });
    }
    for (std::thread &thread : threads) {
        // The results may be read only after every join.
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(byCompare[size_t(t)], expected) << "thread " << t;
        EXPECT_EQ(byKey[size_t(t)], expected) << "thread " << t;
    }
}

namespace {

// Lets a unique_ptr own a UCollator, so that a test which returns early on a failed assertion
// still closes it.
struct CollatorCloser {
    void operator()(UCollator *collator) const { ucol_close(collator); }
};
using CollatorPointer = std::unique_ptr<UCollator, CollatorCloser>;

// A collator set up as the program's, for `locale` ("" for the root).
CollatorPointer nameCollator(const char *locale, UColAttributeValue caseFirst = UCOL_DEFAULT,
                             UColAttributeValue alternate = UCOL_DEFAULT)
{
    UErrorCode status = U_ZERO_ERROR;
    CollatorPointer collator(ucol_open(locale, &status));
    ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_TERTIARY, &status);
    ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    // UCOL_DEFAULT leaves the attribute as the locale's own rules set it.
    if (caseFirst != UCOL_DEFAULT) {
        ucol_setAttribute(collator.get(), UCOL_CASE_FIRST, caseFirst, &status);
    }
    if (alternate != UCOL_DEFAULT) {
        ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, alternate, &status);
    }
    // A warning, such as a fallback to the root rules, still counts as success; only an error
    // gives null. The move must be written out, since a conditional expression would otherwise try
    // to copy the unique_ptr.
    return U_SUCCESS(status) ? std::move(collator) : nullptr;
}

// The order the keys must give: the collator's, ties by code units.
int collatorOrder(const UCollator *collator, const QString &a, const QString &b)
{
    const UChar *left = a.isNull() ? u"" : reinterpret_cast<const UChar *>(a.utf16());
    const UChar *right = b.isNull() ? u"" : reinterpret_cast<const UChar *>(b.utf16());
    // Lengths are passed explicitly, so a NUL inside a name does not end it.
    const UCollationResult result = ucol_strcoll(collator, left, int32_t(a.size()), right, int32_t(b.size()));
    if (result != UCOL_EQUAL) {
        return result == UCOL_LESS ? -1 : 1;
    }
    // Reached for pairs such as a01 and a1: the numbers are equal, then '0' (0x30) against '1'
    // (0x31) gives -1.
    return sign(QStringView(a).compare(QStringView(b), Qt::CaseSensitive));
}

// Names where orders part: few characters each, so that many differ only by
// case, by leading zeros or by one punctuation mark; numbers past 64 bits
// and past the 254 digits ICU takes as one number; every printable
// character; the empty name.
QStringList trickyPrintableNames(unsigned seed, int count)
{
    const QStringList alphabets = {
        QStringLiteral("0123456789"), QStringLiteral("aAbB01"),
        QStringLiteral("xX0 .-_~"),   QStringLiteral(" !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"),
        QStringLiteral("eE1.-_ "),
    };
    QString printable;
    for (char16_t c = 0x20; c < 0x7f; ++c) {
        printable.append(QChar(c));
    }
    std::mt19937 random(seed);
    // Gives 0 to n - 1; n must not be 0.
    auto below = [&random](size_t n) { return size_t(random() % n); };
    QStringList names = {QString(), QStringLiteral("0"), QStringLiteral("00"), QStringLiteral("a")};
    // A round can add two names, so the list may end one longer than `count`, and it never has
    // fewer than the four it starts with.
    while (names.size() < count) {
        // One name in five draws on all printable characters. The rest use a small alphabet, where
        // near-identical names come up often.
        const QString &alphabet = below(5) == 0 ? printable : alphabets[qsizetype(below(size_t(alphabets.size())))];
        QString name;
        // Zero to six pieces. Zero gives the empty name again, so the list holds duplicates as
        // well.
        const size_t length = below(7);
        for (size_t at = 0; at < length; ++at) {
            switch (below(12)) {
            case 0: // past 64 bits, often zero-padded
                // 18446744073709551616 is 2 to the power 64, one more than an unsigned 64-bit
                // integer holds, and the digits added after it make it longer still.
                name += QString(qsizetype(below(3)), QLatin1Char('0')) + QStringLiteral("18446744073709551616")
                    + QString::number(below(100));
                break;
            case 1: { // around 254 digits: one number or two
                // 250 to 259 digits, on both sides of the 254 limit: 257 digits with no leading
                // zero are taken as 254 and then 3.
                QString digits(qsizetype(250 + below(10)), QLatin1Char('0'));
                for (QChar &digit : digits) {
                    // Two digits in three are forced to zero, which leaves long runs of zeros
                    // inside and at the start of the number.
                    digit = QLatin1Char(char('0' + (below(3) == 0 ? below(10) : 0)));
                }
                // The first digit is drawn again from all ten, so most of these numbers have no
                // leading zero and count at full length.
                digits[0] = QLatin1Char(char('0' + below(10)));
                name += digits;
                break;
            }
            default:
                name += alphabet[qsizetype(below(size_t(alphabet.size())))];
            }
        }
        names.append(name);
        // The same name but for case or a leading zero, to tie with it.
        if (below(4) == 0) {
            // The zero ties only before a number: 7 becomes 07, while a1 becomes 0a1, simply
            // another name. Upper-casing a name without letters gives an exact duplicate.
            names.append(below(2) == 0 ? name.toUpper() : QStringLiteral("0") + name);
        }
    }
    return names;
}

// Callers must pass usable keys and a printable name. A refusal is reported with EXPECT because
// ASSERT cannot be used in a function that returns a value.
QByteArray printableKey(const PLMPrintableNameKeys &keys, const QString &name)
{
    std::string key;
    EXPECT_TRUE(keys.append(name, key)) << qPrintable(name.left(40));
    return QByteArray(key.data(), qsizetype(key.size()));
}

// Sorts by key and by the collator and compares pairs both ways.
void expectCollatorOrder(const PLMPrintableNameKeys &keys, const UCollator *collator, const QStringList &names)
{
    std::vector<std::pair<QByteArray, QString>> keyed;
    for (const QString &name : names) {
        keyed.emplace_back(printableKey(keys, name), name);
    }
    // Equal keys fall back to the names in code unit order. Different names sharing one key are
    // therefore caught by the pairwise check further down, not by this sort.
    std::sort(keyed.begin(), keyed.end());
    QStringList byKey;
    for (const auto &entry : keyed) {
        byKey.append(entry.second);
    }
    QStringList byCollator = names;
    std::sort(byCollator.begin(), byCollator.end(),
              [&](const QString &a, const QString &b) { return collatorOrder(collator, a, b) < 0; });
    // A failed ASSERT leaves this helper only; the calling test carries on with its next locale.
    ASSERT_EQ(byKey.size(), byCollator.size());
    for (qsizetype i = 0; i < byKey.size(); ++i) {
        ASSERT_EQ(byKey[i], byCollator[i]) << "at " << i;
    }
    // Neighbours in random order, ties included, compare alike.
    for (qsizetype i = 0; i + 1 < names.size(); ++i) {
        // trickyPrintableNames() puts a name's variant right after it, so the near-ties meet here.
        const int byBytes = sign(printableKey(keys, names[i]).compare(printableKey(keys, names[i + 1])));
        ASSERT_EQ(byBytes, collatorOrder(collator, names[i], names[i + 1]))
            << qPrintable(names[i].left(40)) << " vs " << qPrintable(names[i + 1].left(40));
    }
}

} // namespace

// Printable keys order printable names exactly as the collator they were
// read from, in every setting they accept; they refuse the settings and
// locales whose order does not go a character at a time.
TEST(PLMNameOrder, PrintableKeysOrderAsTheCollator)
{
    // One collator setup and what is expected of it. `usable` is left empty where the answer
    // depends on the rules that the installed ICU has for the locale.
    struct Case {
        const char *locale;
        UColAttributeValue caseFirst;
        UColAttributeValue alternate;
        std::optional<bool> usable; // none: either, checked when usable
    };
    const Case cases[] = {
        {"", UCOL_DEFAULT, UCOL_DEFAULT, true},
        {"", UCOL_UPPER_FIRST, UCOL_DEFAULT, true},
        {"", UCOL_LOWER_FIRST, UCOL_DEFAULT, true},
        {"", UCOL_DEFAULT, UCOL_SHIFTED, false},   // punctuation ignored
        {"cs", UCOL_DEFAULT, UCOL_DEFAULT, false}, // "ch" after "h"
        {"en_US", UCOL_DEFAULT, UCOL_DEFAULT, std::nullopt},
        {"de", UCOL_DEFAULT, UCOL_DEFAULT, std::nullopt},
        {"da", UCOL_DEFAULT, UCOL_DEFAULT, std::nullopt},
        {"sv", UCOL_DEFAULT, UCOL_DEFAULT, std::nullopt},
        {"fr_CA", UCOL_DEFAULT, UCOL_DEFAULT, std::nullopt},
        {"lt", UCOL_DEFAULT, UCOL_DEFAULT, std::nullopt},
        {"et", UCOL_DEFAULT, UCOL_DEFAULT, std::nullopt},
        {"tr", UCOL_DEFAULT, UCOL_DEFAULT, std::nullopt},
        {"ja", UCOL_DEFAULT, UCOL_DEFAULT, std::nullopt},
        {"hu", UCOL_DEFAULT, UCOL_DEFAULT, std::nullopt},
    };
    const QStringList names = trickyPrintableNames(7, 3000);
    for (const Case &test : cases) {
        SCOPED_TRACE(std::string("locale \"") + test.locale + "\", case first " + std::to_string(test.caseFirst)
                     + ", alternate " + std::to_string(test.alternate));
        const CollatorPointer collator = nameCollator(test.locale, test.caseFirst, test.alternate);
        ASSERT_TRUE(collator);
        const PLMPrintableNameKeys keys(collator.get());
        // Asks whether an expectation is given, not whether it is true: an expected false is
        // checked here as well.
        if (test.usable) {
            EXPECT_EQ(keys.isUsable(), *test.usable);
        }
        if (keys.isUsable()) {
            expectCollatorOrder(keys, collator.get(), names);
        } else {
            // Unusable keys must refuse even a plain "a" and leave the caller's buffer as it was.
            std::string key = "x";
            EXPECT_FALSE(keys.append(u"a", key));
            EXPECT_EQ(key, "x");
        }
    }
}

// The printable keys read a collator's contractions and expansions only
// where its tailoring touches printable characters: the root collation must
// have none of its own.
TEST(PLMNameOrder, RootCollationHasNoPrintableContractions)
{
    const CollatorPointer collator = nameCollator("");
    ASSERT_TRUE(collator);
    UErrorCode status = U_ZERO_ERROR;
    USet *contractions = uset_openEmpty();
    USet *expansions = uset_openEmpty();
    ucol_getContractionsAndExpansions(collator.get(), contractions, expansions, true, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (const USet *set : {contractions, expansions}) {
        for (int32_t item = 0; item < uset_getItemCount(set); ++item) {
            UChar32 start = 0;
            UChar32 end = 0;
            UChar text[64];
            const int32_t length = uset_getItem(set, item, &start, &end, text, 64, &status);
            if (length == 0) {
                // Length 0 means the item is a range of characters, which must lie wholly outside
                // U+0020 to U+007E. A range from 0x10 to 0x30 would fail, as it overlaps.
                EXPECT_TRUE(end < 0x20 || start >= 0x7f) << start << "-" << end;
            } else {
                // A string counts only if all of it is printable; one with a combining accent
                // cannot occur in a printable name. The length may exceed the buffer, hence the
                // limit of 64.
                EXPECT_FALSE(std::all_of(text, text + std::min(length, 64), [](UChar c) {
                    return c >= 0x20 && c < 0x7f;
                })) << qPrintable(QString(reinterpret_cast<const QChar *>(text), std::min(length, 64)));
            }
        }
    }
    uset_close(contractions);
    uset_close(expansions);
}

// The system's printable keys give PLMLocalizedStandardCompare's order, and
// take no name with a character outside U+0020 to U+007E.
TEST(PLMNameOrder, SystemPrintableKeysFollowTheNameOrder)
{
    const PLMPrintableNameKeys &keys = PLMSystemPrintableNameKeys();
    if (QLocale::system().name() == QLatin1String("C")) {
        EXPECT_TRUE(keys.isUsable());
    }
    // Some locales rightly have no printable keys, so the test is skipped there and not failed.
    if (!keys.isUsable()) {
        GTEST_SKIP() << "the system collation is not ordered a character at a time";
    }
    QStringList names = trickyPrintableNames(11, 1500);
    for (const QString &name : mixedNames()) {
        // Narrower than an ASCII test: names with a control character, such as the NUL in "a\0b",
        // would be refused and fail in printableKey().
        if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; })) {
            names.append(name);
        }
    }
    for (qsizetype i = 0; i + 1 < names.size(); ++i) {
        ASSERT_EQ(sign(printableKey(keys, names[i]).compare(printableKey(keys, names[i + 1]))),
                  sign(PLMLocalizedStandardCompare(names[i], names[i + 1])))
            << qPrintable(names[i].left(40)) << " vs " << qPrintable(names[i + 1].left(40));
    }
    // These lie outside the accepted range on either side, some close to its ends: 0x7f directly
    // follows the last accepted character. In two of them an acceptable "a" comes first.
    for (const QString &name : {QStringLiteral("é"), QStringLiteral("a\tb"), QStringLiteral("a\x7f"), QString(QChar(0)),
                                QStringLiteral("\u00a0")}) {
        std::string key = "x";
        EXPECT_FALSE(keys.append(name, key)) << qPrintable(name);
        // Nothing may be left behind from the characters accepted before the refused one.
        EXPECT_EQ(key, "x");
    }
}
