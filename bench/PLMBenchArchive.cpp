// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench extract ARCHIVE DESTDIR: extracts the whole archive as Extract
// to… does without a folder per archive: the provider's extraction (staging,
// link and set-id checks included) into a private folder, then moved in.
// pelmar-bench list-archive ARCHIVE: lists every entry of the archive, as the
// provider reads it for any folder level. Both print "seconds: X" last.
#include "bench/PLMBench.h"
#include "jobs/archives/PLMArchiveExtraction.h"
#include "providers/PLMArchiveProvider.h"

#include <QElapsedTimer>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

int PLMBenchExtractArchive(const QStringList &args)
{
    if (args.size() != 2) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench extract ARCHIVE DESTDIR"));
    }
    const QUrl archive = PLMBenchFileURL(args[0]);
    const QByteArray destination = PLMBenchPathBytes(args[1]);
    if (::mkdir(destination.constData(), 0755) != 0 && errno != EEXIST) {
        return PLMBenchUsageError(QStringLiteral("pelmar-bench extract: cannot make %1").arg(args[1]));
    }
    QElapsedTimer timer;
    timer.start();
    const PLMArchiveExtractionOutcome outcome
        = PLMExtractArchiveIntoFolder(archive, PLMBenchFileURL(args[1], true), false);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (outcome.error) {
        std::fprintf(stderr, "pelmar-bench extract: %s\n", qPrintable(outcome.error->localizedDescription()));
        return 1;
    }
    std::printf("seconds: %.3f\n", seconds);
    return 0;
}

int PLMBenchListArchive(const QStringList &args)
{
    if (args.size() != 1) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench list-archive ARCHIVE"));
    }
    const QUrl archive = PLMBenchFileURL(args[0]);
    QElapsedTimer timer;
    timer.start();
    PLMResult<PLMArchiveListing> rows = PLMArchiveProvider::listingEntriesForArchiveURL(archive);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!rows) {
        std::fprintf(stderr, "pelmar-bench list-archive: %s\n", qPrintable(rows.error().localizedDescription()));
        return 1;
    }
    std::printf("entries: %lld\nseconds: %.3f\n", static_cast<long long>(rows->size()), seconds);
    return 0;
}
