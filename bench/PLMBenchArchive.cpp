// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench extract ARCHIVE DESTDIR: extracts the whole archive as Extract
// to… does without a folder per archive: the provider's extraction (staging,
// link and set-id checks included) into a private folder, then moved in.
// pelmar-bench list-archive ARCHIVE: lists every entry of the archive, as the
// provider reads it for any folder level. Both print "seconds: X" last.
#include "bench/PLMBench.h"
#include "jobs/archives/PLMArchiveExtraction.h"
#include "providers/PLMArchiveProvider.h"

#include <QDir>
#include <QElapsedTimer>
#include <QUrl>

#include <cstdio>

int PLMBenchExtractArchive(const QStringList &args)
{
    if (args.size() != 2) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench extract ARCHIVE DESTDIR"));
    }
    const QUrl archive = QUrl::fromLocalFile(QDir(args[0]).absolutePath());
    const QString destination = QDir(args[1]).absolutePath();
    if (!QDir().mkpath(destination)) {
        return PLMBenchUsageError(QStringLiteral("pelmar-bench extract: cannot make %1").arg(destination));
    }
    QElapsedTimer timer;
    timer.start();
    const PLMArchiveExtractionOutcome outcome
        = PLMExtractArchiveIntoFolder(archive, QUrl::fromLocalFile(destination + QLatin1Char('/')), false);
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
    const QUrl archive = QUrl::fromLocalFile(QDir(args[0]).absolutePath());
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
