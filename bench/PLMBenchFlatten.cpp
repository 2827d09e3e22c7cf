// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench flatten DIR: the flattened listing of DIR, hidden items
// included, as a pane scans it. Prints the number of files (regular files
// and links), then "seconds: X" as the last line.
#include "bench/PLMBench.h"
#include "pane/listing/PLMFlattenScan.h"

#include <chrono>
#include <cstdio>

int PLMBenchFlatten(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench flatten DIR"));
    }
    const QByteArray folder = PLMBenchPathBytes(arguments.first());
    const auto start = std::chrono::steady_clock::now();
    PLMResult<PLMItemList> listing = PLMFlattenScan::run({.folderPath = folder, .hidden = PLMHiddenItems::Show});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!listing) {
        std::fprintf(stderr, "pelmar-bench flatten: %s: %s\n", folder.constData(),
                     qPrintable(listing.error().localizedDescription()));
        return 1;
    }
    qsizetype files = 0;
    qsizetype links = 0;
    for (const PLMItemRef &item : listing.value()) {
        files += item->kind == PLMItemKindFile ? 1 : 0;
        links += item->kind == PLMItemKindLink ? 1 : 0;
    }
    PLMBenchPrint(QStringLiteral("files: %1").arg(files));
    PLMBenchPrint(QStringLiteral("links: %1").arg(links));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
