// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench folder-size DIR: the total of DIR as Calculate Folder Size
// adds it up (hidden entries below skipped, links not followed). Prints the
// bytes, files and folders, then "seconds: X" as the last line.
#include "bench/PLMBench.h"
#include "jobs/foldersize/PLMFolderSizeWalk.h"

#include <chrono>

int PLMBenchFolderSize(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench folder-size DIR"));
    }
    const QByteArray folder = PLMBenchPathBytes(arguments.first());
    const auto start = std::chrono::steady_clock::now();
    PLMFolderSizeTotals totals;
    PLMAddSizeBelowFolder(folder, totals);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    PLMBenchPrint(QStringLiteral("bytes: %1").arg(totals.bytes));
    PLMBenchPrint(QStringLiteral("files: %1").arg(totals.files));
    PLMBenchPrint(QStringLiteral("folders: %1").arg(totals.folders));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
