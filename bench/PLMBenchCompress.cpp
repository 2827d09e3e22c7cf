// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench compress FORMAT DESTDIR SOURCE...: writes one archive of the
// sources into DESTDIR as Compress to... does (size walk, polling, hidden
// name and final rename included). Prints the archive and "seconds: X" last.
#include "bench/PLMBench.h"
#include "core/PLMAppCatalog.h"
#include "jobs/archives/PLMArchiveCompression.h"
#include "platform/PLMLocalPath.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QUrl>

#include <cstdio>

int PLMBenchCompress(const QStringList &args)
{
    if (args.size() < 3) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench compress FORMAT DESTDIR SOURCE..."));
    }
    std::optional<PLMArchiveFormat> format;
    for (const PLMArchiveFormat &offered : PLMArchiveFormats()) {
        if (offered.identifier == args[0]) {
            format = offered;
        }
    }
    if (!format) {
        return PLMBenchUsageError(QStringLiteral("pelmar-bench compress: %1 is not offered here").arg(args[0]));
    }
    PLMCompressionRequest request;
    request.format = *format;
    // The archive's path is text to the compression road: a folder whose
    // path is not UTF-8 would read as another.
    const QByteArray folder = PLMBenchPathBytes(args[1]);
    if (QFile::encodeName(QFile::decodeName(folder)) != folder) {
        return PLMBenchUsageError(QStringLiteral("pelmar-bench compress: DESTDIR must be a UTF-8 path"));
    }
    const QString first = QString::fromUtf8(PLMLocalFileNameBytes(PLMBenchFileURL(args[2])));
    const QString stem = first.isEmpty() ? QStringLiteral("Archive") : first;
    request.archivePath
        = QDir(QFile::decodeName(folder)).absoluteFilePath(stem + QLatin1Char('.') + format->identifier);
    for (qsizetype i = 2; i < args.size(); ++i) {
        request.sources.append(PLMBenchFileURL(args[i]));
    }
    PLMCompressionHooks hooks;
    hooks.baseEnvironment = PLMCommandExecutionEnvironment().toStringList();
    hooks.progress = [](double) {};
    const auto start = std::chrono::steady_clock::now();
    const PLMOptionalError error = PLMCreateArchive(request, hooks);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (error) {
        std::fprintf(stderr, "pelmar-bench compress: %s\n", qPrintable(error->localizedDescription()));
        return 1;
    }
    PLMBenchPrint(QStringLiteral("archive: %1").arg(request.archivePath));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
