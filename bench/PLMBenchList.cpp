// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench list DIR: lists DIR with the local provider and sorts it as a
// pane shows it (the provider's listing includes the sort). Prints the
// number of entries, then "seconds: X" as the last line.
#include "bench/PLMBench.h"
#include "core/PLMSettingsStore.h"
#include "providers/PLMLocalProvider.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>

#include <cstdio>

int PLMBenchList(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: pelmar-bench list DIR\n");
        return 1;
    }
    const QString folder = args.first();
    // The program makes its settings store at its start, long before a pane
    // lists a folder; its first use (which loads and writes the settings
    // file) is no part of a listing.
    (void)PLMSettingsStore::sharedStore();
    QElapsedTimer timer;
    timer.start();
    PLMResult<PLMItemList> listing = PLMLocalProvider::listLocalFolder(PLMBenchFileURL(folder), PLMHiddenItems::Show);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!listing) {
        std::fprintf(stderr, "pelmar-bench list: %s: %s\n", qPrintable(folder),
                     qPrintable(listing.error().localizedDescription()));
        return 1;
    }
    qsizetype entries = 0;
    for (const PLMItemRef &item : listing.value()) {
        if (item->kind != PLMItemKindParent) {
            ++entries;
        }
    }
    std::printf("entries: %lld\nseconds: %.3f\n", static_cast<long long>(entries), seconds);
    return 0;
}
