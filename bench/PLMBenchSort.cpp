// SPDX-License-Identifier: GPL-3.0-or-later
// sort: the cost of ordering a pane's listing. N generated names (digits,
// case, accents) get their sort records once, as the listing's worker makes
// them, then are sorted by name and by size, with grouping by kind and by
// date on and off, as header clicks re-sort them on the GUI thread.
#include "bench/PLMBench.h"
#include "bench/PLMBenchItems.h"

#include "pane/listing/PLMListingPreparation.h"

#include <QFile>

#include <random>

namespace {

// Joins one to three parts with a space or an underscore, then adds an extension. About a third of
// the parts are numbers below 100,000; the rest are words, half of them lowercased, as in
// "photo_4711.JPG".
QString generatedName(std::mt19937_64 &random)
{
    static const char *const words[]{"report",        "Photo",     "IMG",        "R\u00e9sum\u00e9",
                                     "\u00e9t\u00e9", "\u00dcber", "na\u00efve", "caf\u00e9",
                                     "ZEBRA",         "apple",     "Zo\u00eb",   "draft",
                                     "Notes",         "backup",    "Stra\u00dfe"};
    static const char *const extensions[]{".txt", ".JPG", ".jpg", ".pdf", "", ".md"};
    // The engine's output is fixed by the C++ standard while the library's distributions are not,
    // so a plain remainder gives the same names everywhere. The result runs from 0 to count - 1,
    // and count must not be 0.
    auto pick = [&random](quint64 count) { return random() % count; };
    QString name;
    const quint64 parts = 1 + pick(3);
    for (quint64 part = 0; part < parts; ++part) {
        if (part > 0) {
            name += pick(2) == 0 ? u' ' : u'_';
        }
        if (pick(3) == 0) {
            name += QString::number(pick(100000));
            continue;
        }
        QString word = QString::fromUtf8(words[pick(std::size(words))]);
        name += pick(2) == 0 ? word.toLower() : word;
    }
    return name + QString::fromUtf8(extensions[pick(std::size(extensions))]);
}

} // namespace

// Also feeds the selection-facts bench. All draws come from one generator in a fixed order, so
// adding or moving a draw changes every item after it.
PLMItemList PLMBenchGeneratedItems(qsizetype count)
{
    // The constant seed repeats names, sizes and kinds from run to run; only the dates move, as
    // they count back from now.
    std::mt19937_64 random(1);
    static const QStringList kinds{QStringLiteral("Plain text"), QStringLiteral("JPEG image"),
                                   QStringLiteral("PDF document"), QStringLiteral("Markdown")};
    // Providers hand out UTC dates; local ones would cost a time-zone look-up each.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    PLMItemList items;
    items.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        PLMItem item;
        item.name = generatedName(random);
        // Names can repeat, so the index serves as a folder of its own and keeps each URL
        // distinct.
        item.url = QUrl::fromLocalFile(QStringLiteral("/bench/") + QString::number(i) + u'/' + item.name);
        item.kind = random() % 20 == 0 ? PLMItemKindFolder : PLMItemKindFile;
        item.size = random() % 10'000'000;
        // Spreads the dates over the last 60 days. The remainder is unsigned, so it is made signed
        // before the minus; otherwise it would wrap.
        item.modifiedDate = now.addSecs(-qint64(random() % (60 * 86400)));
        // Drawn apart from the name, so a ".pdf" item may well be labelled "Markdown".
        item.localizedKind = kinds.at(qsizetype(random() % kinds.size()));
        items.append(std::make_shared<const PLMItem>(std::move(item)));
    }
    return items;
}

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int PLMBenchSort(const QStringList &arguments)
{
    bool ok = false;
    // A missing argument reads as an empty string, which fails to parse and so leads to the usage
    // message.
    const qsizetype count = arguments.value(0).toLongLong(&ok);
    if (!ok || count < 0) {
        return PLMBenchUsageError(QStringLiteral("usage: sort N [--write-names FILE]"));
    }
    PLMItemList items = PLMBenchGeneratedItems(count);
    // Writes the same names a timed run with this N would sort, one per line in UTF-8, and returns
    // without sorting.
    if (const auto path = PLMBenchOptionValue(arguments, QStringLiteral("--write-names"))) {
        QFile file(*path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return PLMBenchUsageError(QStringLiteral("cannot write %1").arg(*path));
        }
        for (const PLMItemRef &item : std::as_const(items)) {
            file.write(item->name.toUtf8() + '\n');
        }
        PLMBenchPrint(QStringLiteral("wrote: %1 names to %2").arg(count).arg(*path));
        PLMBenchPrintSeconds({});
        return 0;
    }
    (void)PLMMakeSortRecords({items.first()}); // opens the collator outside the measure

    // Starts the total as well: "seconds:" covers making the records and all the re-sorts.
    const auto start = std::chrono::steady_clock::now();
    const std::shared_ptr<const PLMSortRecords> records = PLMMakeSortRecords(items);
    PLMBenchPrint(QStringLiteral("records (name keys, worker): %1 s").arg(secondsSince(start), 0, 'f', 4));
    struct Run {
        const char *key;
        const char *grouping;
    };
    // Each run starts from the same records, so the name keys are made once and no re-sort pays
    // for them.
    for (const Run run : {Run{"name", "none"}, Run{"name", "kind"}, Run{"size", "none"}, Run{"size", "modified"}}) {
        PLMSortSettings sorting;
        sorting.key = QLatin1String(run.key);
        sorting.groupingMode = QLatin1String(run.grouping);
        sorting.ascending = false;
        const auto sortStart = std::chrono::steady_clock::now();
        // Kept in a local so that freeing the listing falls after this run's time has been read.
        PLMPreparedListing prepared = PLMResortListing(records, sorting);
        PLMBenchPrint(QStringLiteral("re-sort by %1, grouping %2: %3 s")
                          .arg(QLatin1String(run.key), QLatin1String(run.grouping))
                          .arg(secondsSince(sortStart), 0, 'f', 4));
    }
    PLMBenchPrint(QStringLiteral("names: %1").arg(count));
    PLMBenchPrintSeconds(std::chrono::steady_clock::now() - start);
    return 0;
}
