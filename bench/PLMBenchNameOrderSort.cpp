// SPDX-License-Identifier: GPL-3.0-or-later
// name-order-sort: the cost of ordering a large folder listing by name.
//
// With --names FILE the measured time covers what `sort FILE > OUT` does:
// read and decode the file, compute one sort key per name, sort the keys and
// (with --output) write the names in order. Without it the names are made in
// memory and only keys and sorting are measured.
#include "bench/PLMBench.h"

#include "platform/PLMNameOrder.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace {

// Seeded names, or names read from a file, each get one collation key; the keys are sorted, and
// the sorted order is turned back into names through stored indexes. Generation finishes before
// the clock starts, while reading a file falls inside it, so the printed total covers different
// work for the two sources. A separate mode only generates and writes names, and its output can be
// fed back in as input. Names travel as raw UTF-8 bytes and are decoded just to build their keys.
constexpr qsizetype kDefaultCount = 100'000;
constexpr quint64 kDefaultSeed = 1;

// A listing's mix: mixed case, runs of digits with and without leading zeros,
// accented and non-Latin letters (some decomposed), several separators.
QByteArray generatedName(std::mt19937_64 &random)
{
    // Every draw below depends on the size and order of these tables and on the order of the pick
    // calls. Adding a word or moving a draw changes the names that a given seed produces, which
    // makes earlier timings incomparable.
    static const std::array<const char *, 24> words{"report",
                                                    "Photo",
                                                    "IMG",
                                                    "R\u00e9sum\u00e9",
                                                    "\u00e9t\u00e9",
                                                    "\u00dcber",
                                                    "na\u00efve",
                                                    "a\u00f1o",
                                                    "\u00c5ngstr\u00f6m",
                                                    "caf\u00e9",
                                                    "ZEBRA",
                                                    "apple",
                                                    "Zo\u00eb",
                                                    "\u00d8re",
                                                    "fa\u00e7ade",
                                                    "draft",
                                                    "Notes",
                                                    "backup",
                                                    "\u00c4rger",
                                                    "sm\u00f6rg\u00e5sbord",
                                                    "Stra\u00dfe",
                                                    "\u0444\u0430\u0439\u043b",
                                                    "cafe\u0301",
                                                    "Invoice"};
    // The empty separator lets two parts run together, so a word can be followed directly by
    // digits.
    static const std::array<const char *, 5> separators{" ", "_", "-", ".", ""};
    static const std::array<const char *, 9> extensions{".txt", ".JPG", ".jpg", ".pdf", ".tar.gz",
                                                        "",     ".md",  ".Cpp", ""};
    // The standard fixes mt19937_64's sequence, so a seed gives the same
    // names everywhere; distributions are left to each library, hence `%`.
    auto pick = [&random](quint64 count) { return random() % count; };

    QByteArray name;
    // One to three parts: pick(3) gives 0 to 2.
    const quint64 parts = 1 + pick(3);
    for (quint64 part = 0; part < parts; ++part) {
        if (part > 0) {
            name += separators[pick(separators.size())];
        }
        // About one part in three is a run of one to six digits, the others are words.
        if (pick(3) == 0) {
            const quint64 digits = 1 + pick(6);
            const bool leadingZero = pick(4) == 0;
            for (quint64 digit = 0; digit < digits; ++digit) {
                // Without leadingZero the first digit is 1 + pick(9), so '1' to '9'. With it the
                // first digit comes from pick(10) like the rest, which allows a zero but does not
                // force one.
                name += char('0' + ((digit == 0 && !leadingZero) ? 1 + pick(9) : pick(10)));
            }
            continue;
        }
        // The case is changed on decoded text, because an accented letter takes several bytes in
        // UTF-8 and cannot be mapped byte by byte.
        QString word = QString::fromUtf8(words[pick(words.size())]);
        switch (pick(4)) {
        case 0:
            word = word.toLower();
            break;
        case 1:
            word = word.toUpper();
            break;
        // Two of the four draws land here and keep the table's own spelling.
        default:
            break;
        }
        name += word.toUtf8();
    }
    name += extensions[pick(extensions.size())];
    return name;
}

// One generator runs through the whole list, so with the same seed a shorter list is the beginning
// of a longer one: 10 names are the first 10 of 1000. Names may repeat.
std::vector<QByteArray> generatedNames(qsizetype count, quint64 seed)
{
    std::mt19937_64 random(seed);
    std::vector<QByteArray> names;
    names.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        names.push_back(generatedName(random));
    }
    return names;
}

// Writes one name a line, the form readNames takes back. Answers 0 on success, otherwise the
// status of the reported error, which the callers return as their own.
int writeNames(const std::vector<QByteArray> &names, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return PLMBenchUsageError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    for (const QByteArray &name : names) {
        file.write(name);
        file.write("\n", 1);
    }
    // QFile buffers its writes, so a full disk may show up only here; the destructor's close could
    // not report it.
    if (!file.flush()) {
        return PLMBenchUsageError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    return 0;
}

// Answers nullopt only when the file cannot be opened, after printing the reason. An empty file
// gives an empty list, which is a valid input.
std::optional<std::vector<QByteArray>> readNames(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        PLMBenchUsageError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    const QByteArray contents = file.readAll();
    std::vector<QByteArray> names;
    for (const QByteArray &line : contents.split('\n')) {
        // A final line break leaves an empty last piece: "a\nb\n" splits into "a", "b" and "".
        // Blank lines elsewhere are dropped as well.
        if (!line.isEmpty()) {
            names.push_back(line);
        }
    }
    return names;
}

// The sort moves these small records while the names stay where they are. The index points into
// the names vector, which must not be reordered or resized while records exist.
struct KeyedName {
    QByteArray key;
    qsizetype index;
};

} // namespace

int PLMBenchNameOrderSort(const QStringList &arguments)
{
    bool ok = true;
    const qsizetype count = PLMBenchOptionValue(arguments, QStringLiteral("--count"))
                                .value_or(QString::number(kDefaultCount))
                                .toLongLong(&ok);
    // Zero is accepted and runs through with an empty list; ok is checked here because the seed's
    // conversion overwrites it.
    if (!ok || count < 0) {
        return PLMBenchUsageError(QStringLiteral("--count needs a whole number"));
    }
    const quint64 seed = PLMBenchOptionValue(arguments, QStringLiteral("--seed"))
                             .value_or(QString::number(kDefaultSeed))
                             .toULongLong(&ok);
    if (!ok) {
        return PLMBenchUsageError(QStringLiteral("--seed needs a whole number"));
    }

    // This mode ends here, so --names and --output have no effect with it. Its time covers
    // generating as well as writing.
    if (const auto path = PLMBenchOptionValue(arguments, QStringLiteral("--write-names"))) {
        const auto start = std::chrono::steady_clock::now();
        const int status = writeNames(generatedNames(count, seed), *path);
        if (status != 0) {
            return status;
        }
        PLMBenchPrint(QStringLiteral("wrote: %1 names (seed %2) to %3").arg(count).arg(seed).arg(*path));
        PLMBenchPrintSeconds(std::chrono::steady_clock::now() - start);
        return 0;
    }

    const auto inputPath = PLMBenchOptionValue(arguments, QStringLiteral("--names"));
    const auto outputPath = PLMBenchOptionValue(arguments, QStringLiteral("--output"));
    // Warm the collator so that opening ICU's data is not measured.
    (void)PLMLocalizedStandardSortKey(u"warm");

    std::vector<QByteArray> names;
    // Generated before the clock starts, so that only keys and sorting count.
    if (!inputPath) {
        names = generatedNames(count, seed);
    }
    const auto start = std::chrono::steady_clock::now();
    if (inputPath) {
        auto read = readNames(*inputPath);
        // readNames has already printed the reason.
        if (!read) {
            return 1;
        }
        names = std::move(*read);
    }
    std::vector<KeyedName> keyed;
    keyed.reserve(names.size());
    for (qsizetype i = 0; i < qsizetype(names.size()); ++i) {
        keyed.push_back({PLMLocalizedStandardSortKey(QString::fromUtf8(names[i])), i});
    }
    const auto keysDone = std::chrono::steady_clock::now();
    // Keys compare as plain bytes, so the collation cost is paid once per name rather than at
    // every comparison. std::sort is not stable: names with equal keys may come out in any order.
    std::sort(keyed.begin(), keyed.end(), [](const KeyedName &a, const KeyedName &b) { return a.key < b.key; });
    const auto sortDone = std::chrono::steady_clock::now();
    if (outputPath) {
        std::vector<QByteArray> ordered;
        ordered.reserve(keyed.size());
        for (const KeyedName &entry : keyed) {
            // The index leads from the sorted key back to the name's original bytes, so the output
            // is not re-encoded.
            ordered.push_back(names[entry.index]);
        }
        const int status = writeNames(ordered, *outputPath);
        if (status != 0) {
            return status;
        }
    }
    // Taken before anything is printed, so console output is not measured.
    const auto end = std::chrono::steady_clock::now();

    auto seconds = [](std::chrono::steady_clock::duration d) {
        return QString::number(std::chrono::duration<double>(d).count(), 'f', 6);
    };
    PLMBenchPrint(QStringLiteral("names: %1 (%2)")
                      .arg(names.size())
                      .arg(inputPath ? *inputPath : QStringLiteral("generated, seed %1").arg(seed)));
    PLMBenchPrint(QStringLiteral("locale: %1").arg(QLocale::system().name()));
    // With generated names there is no reading, and this is the time for the keys alone.
    PLMBenchPrint(QStringLiteral("read and keys: %1 s").arg(seconds(keysDone - start)));
    PLMBenchPrint(QStringLiteral("sort: %1 s").arg(seconds(sortDone - keysDone)));
    if (outputPath) {
        PLMBenchPrint(QStringLiteral("write: %1 s (%2)").arg(seconds(end - sortDone), *outputPath));
    }
    // front() and back() are undefined on an empty vector, which a count of 0 or an empty file
    // produces.
    if (!keyed.empty()) {
        PLMBenchPrint(QStringLiteral("first: %1").arg(QString::fromUtf8(names[keyed.front().index])));
        PLMBenchPrint(QStringLiteral("last: %1").arg(QString::fromUtf8(names[keyed.back().index])));
    }
    PLMBenchPrintSeconds(end - start);
    return 0;
}
