// SPDX-License-Identifier: GPL-3.0-or-later
// selection-facts: what a listing's worker spends on the per-row facts the
// window's command state asks of a selection (local file, split part, image),
// for N generated local items. Two passes: the first as after a start (the
// type patterns are not read yet), the second as after a later listing. Each
// prints its wall and processor time (the whole process: a reader of the
// patterns counts too); "seconds:" is the first pass's wall time.
#include "bench/PLMBench.h"
#include "bench/PLMBenchItems.h"

#include "pane/selection/PLMSelectionFacts.h"

#include <QUrl>

#include <chrono>
#include <ctime>

namespace {

double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int PLMBenchSelectionFacts(const QStringList &arguments)
{
    bool ok = false;
    const qsizetype count = arguments.value(0).toLongLong(&ok);
    if (arguments.size() != 1 || !ok || count < 0) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench selection-facts N"));
    }
    const PLMItemList items = PLMBenchGeneratedItems(count);
    const auto context = PLMSelectionFactsContext::of(QUrl::fromLocalFile(QStringLiteral("/bench")), false);
    std::chrono::steady_clock::duration first{};
    for (const char *pass : {"first", "second"}) {
        const double processorStart = processorSeconds();
        const auto start = std::chrono::steady_clock::now();
        const PLMRecordFacts facts(items, context);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const double processor = processorSeconds() - processorStart;
        if (first == std::chrono::steady_clock::duration{}) {
            first = elapsed;
        }
        PLMBenchPrint(QStringLiteral("%1 pass, %2 records: %3 ms (%4 ms on the processor)")
                          .arg(QLatin1String(pass))
                          .arg(facts.bits.size())
                          .arg(std::chrono::duration<double, std::milli>(elapsed).count(), 0, 'f', 1)
                          .arg(processor * 1000, 0, 'f', 1));
    }
    PLMBenchPrintSeconds(first);
    return 0;
}
