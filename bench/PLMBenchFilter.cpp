// SPDX-License-Identifier: GPL-3.0-or-later
// filter: the instant filter's passes over a large listing.
//
// `pelmar-bench filter N [--names FILE] [--mode contains|wildcard|regex|all]
// [--query Q]` makes N names (or reads them from FILE, one a line), folds
// them as a listing does once, then times one filter pass per mode. Set-up
// (reading, making records, folding) is printed but not measured; "seconds"
// is the sum of the passes.
#include "bench/PLMBench.h"

#include "pane/filter/PLMInstantFilterMatcher.h"

#include <QFile>

#include <random>

namespace {

// Turns the arguments into a list of names, wraps each in a record holding nothing but the name,
// and folds the list once into a corpus. The loop over kModes then builds a matcher for each mode
// asked for and runs it on the same records and corpus, so the passes differ only in query and
// kind of matching. An invalid query or unknown mode ends the run before the closing seconds line.
struct ModeRun {
    const char *name;
    PLMInstantFilterMode mode;
    const char *defaultQuery;
};

constexpr ModeRun kModes[] = {
    {"contains", PLMInstantFilterMode::Contains, "report 7"},
    {"wildcard", PLMInstantFilterMode::Wildcard, "*report*7*.txt"},
    {"regex", PLMInstantFilterMode::RegularExpression, "report.*7\\.(txt|md)$"},
};

QStringList generatedNames(qsizetype count)
{
    static const char *const words[] = {"report", "Photo",  "IMG",     "R\u00e9sum\u00e9",   "caf\u00e9", "Notes",
                                        "draft",  "backup", "Invoice", "\u00c5ngstr\u00f6m", "ZEBRA",     "apple"};
    static const char *const extensions[] = {".txt", ".JPG", ".pdf", ".md", ""};
    // The seed is fixed, so a repeated run with the same N filters the same names and its kept
    // counts can be compared.
    std::mt19937_64 random(1);
    QStringList names;
    names.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // The two-string arg fills %1 and %2, the later calls %3 and %4, giving for instance
        // "draft report 712.txt". The number is 0 to 99999, unpadded, and an empty extension
        // leaves the digits at the end.
        names << QStringLiteral("%1 %2 %3%4")
                     .arg(QString::fromUtf8(words[random() % std::size(words)]),
                          QString::fromUtf8(words[random() % std::size(words)]))
                     .arg(random() % 100000)
                     .arg(QString::fromUtf8(extensions[random() % std::size(extensions)]));
    }
    return names;
}

} // namespace

int PLMBenchFilter(const QStringList &arguments)
{
    bool ok = false;
    // N has to come first: with "--names" in its place the conversion fails, ok is false and the
    // usage is printed.
    const qsizetype count = arguments.isEmpty() ? 0 : arguments.first().toLongLong(&ok);
    if (!ok || count <= 0) {
        return PLMBenchUsageError(QStringLiteral("usage: filter N [--names FILE] [--mode M|all] [--query Q]"));
    }
    QStringList names;
    if (const auto file = PLMBenchOptionValue(arguments, QStringLiteral("--names"))) {
        QFile input(*file);
        if (!input.open(QIODevice::ReadOnly)) {
            return PLMBenchUsageError(QStringLiteral("cannot read %1").arg(*file));
        }
        names = QString::fromUtf8(input.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // With --names, N is only an upper limit: 300 names in the file and N = 1000 give 300.
        if (names.size() > count) {
            names.resize(count);
        }
    } else {
        names = generatedNames(count);
    }
    const QString modeName = PLMBenchOptionValue(arguments, QStringLiteral("--mode")).value_or(QStringLiteral("all"));
    // A given query replaces the default of each mode that runs, so with "all" the same text is
    // read under three syntaxes.
    const std::optional<QString> query = PLMBenchOptionValue(arguments, QStringLiteral("--query"));

    PLMItemList items;
    items.reserve(names.size());
    for (const QString &name : std::as_const(names)) {
        PLMItem item;
        item.name = name;
        items.append(std::make_shared<const PLMItem>(std::move(item)));
    }
    const auto foldStart = std::chrono::steady_clock::now();
    const auto corpus = PLMInstantFilterCorpus::build(items, false);
    const auto foldElapsed = std::chrono::steady_clock::now() - foldStart;
    PLMBenchPrint(QStringLiteral("names: %1").arg(items.size()));
    PLMBenchPrint(QStringLiteral("fold (once per listing) seconds: %1")
                      .arg(std::chrono::duration<double>(foldElapsed).count(), 0, 'f', 6));

    std::chrono::steady_clock::duration total{};
    bool ran = false;
    for (const ModeRun &run : kModes) {
        if (modeName != QLatin1String("all") && modeName != QLatin1String(run.name)) {
            continue;
        }
        ran = true;
        // Built before the clock starts, so preparing the query is not part of the pass.
        const PLMInstantFilterMatcher matcher(query.value_or(QString::fromUtf8(run.defaultQuery)), run.mode);
        if (!matcher.isValid()) {
            return PLMBenchUsageError(matcher.errorMessage());
        }
        const auto start = std::chrono::steady_clock::now();
        const auto kept = matcher.filter(items, false, corpus.get());
        const auto elapsed = std::chrono::steady_clock::now() - start;
        total += elapsed;
        PLMBenchPrint(QStringLiteral("%1: kept %2 in %3 s")
                          .arg(QLatin1String(run.name))
                          .arg(kept ? kept->size() : 0)
                          .arg(std::chrono::duration<double>(elapsed).count(), 0, 'f', 6));
    }
    // Names are compared exactly, so "Regex" ends up here, after the fold lines are printed.
    if (!ran) {
        return PLMBenchUsageError(QStringLiteral("unknown mode %1").arg(modeName));
    }
    PLMBenchPrintSeconds(total);
    return 0;
}
