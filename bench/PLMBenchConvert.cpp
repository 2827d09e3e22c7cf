// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench convert FORMAT-ID DESTDIR FILE...: converts the files into
// DESTDIR as a Convert to... run does (quality 0.85, the sheet's encoder
// defaults, as many conversions at once as a run starts). Prints the number
// converted and "seconds: X" last.
#include "bench/PLMBench.h"
#include "jobs/media/PLMConversionDestinations.h"
#include "jobs/media/PLMMediaConverter.h"

#include <QUrl>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

// Validates the arguments, then lets a pool of threads convert the sources, each thread claiming
// the next index from a shared atomic counter until the list runs out. Failures are reported on
// stderr and counted without stopping the others, and the totals are read only after every thread
// has joined.
int PLMBenchConvert(const QStringList &args)
{
    bool numeric = false;
    // With no arguments, value(0) gives an empty string, which fails to parse, so this is sound
    // before the size check.
    const int format = args.value(0).toInt(&numeric);
    if (args.size() < 3 || !numeric || PLMConversionEngineForFormatID(format) == PLMConversionEngine::None) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench convert FORMAT-ID DESTDIR FILE..."));
    }
    const QUrl folder = PLMBenchFileURL(args[1]);
    QList<QUrl> sources;
    for (qsizetype i = 2; i < args.size(); ++i) {
        sources.append(PLMBenchFileURL(args[i]));
    }
    // One object serves all workers through their hooks, so it must outlive them.
    PLMConversionDestinations destinations;
    std::atomic<qsizetype> next{0};
    std::atomic<int> failed{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int slot = 0; slot < PLMConversionsAtOnce(format); ++slot) {
        workers.emplace_back([&] {
            // The post-increment hands each index to one worker. With 3 sources and 2 workers,
            // indexes 0, 1 and 2 are converted, and claims 3 and 4 end the loops.
            for (qsizetype index = next++; index < sources.size(); index = next++) {
                PLMConversionHooks hooks;
                hooks.destinations = &destinations;
                hooks.progress = [](const PLMConversionReport &) {};
                const PLMConversionOutcome outcome
                    = PLMConvertURL({sources.at(index), folder, format, 0.85, PLMConversionOptions()}, hooks);
                if (!outcome.success) {
                    failed += 1;
                    std::fprintf(stderr, "pelmar-bench convert: %s: %s\n", qPrintable(sources.at(index).toLocalFile()),
                                 outcome.error ? qPrintable(outcome.error->localizedDescription()) : "failed");
                }
            }
        });
    }
    // The workers hold references to the locals above, and destroying an unjoined thread would
    // terminate the program.
    for (std::thread &worker : workers) {
        worker.join();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    PLMBenchPrint(QStringLiteral("converted: %1 of %2").arg(sources.size() - failed).arg(sources.size()));
    PLMBenchPrintSeconds(elapsed);
    // One failed source is enough for exit code 1, though the count and time are still printed.
    return failed == 0 ? 0 : 1;
}
