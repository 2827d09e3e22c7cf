// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench paste DESTDIR SOURCE...
//
// Pastes the sources into DESTDIR as the window's Paste of copied local
// items does: item by item, each built under a hidden name and committed
// without replacing. Prints "seconds: X" last and exits 0; prints the error
// and exits 1 when the paste stopped.
#include "bench/PLMBench.h"
#include "jobs/transfers/PLMClipboardPaste.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>

#include <cstdio>

int PLMBenchPaste(const QStringList &args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: pelmar-bench paste DESTDIR SOURCE...\n");
        return 1;
    }
    const QUrl destination = PLMBenchFileURL(args.first(), true);
    QList<QUrl> sources;
    for (qsizetype i = 1; i < args.size(); ++i) {
        sources.append(PLMBenchFileURL(args[i]));
    }
    QElapsedTimer timer;
    timer.start();
    const PLMClipboardPasteResult result = PLMPasteItemsIntoFolder(sources, destination, PLMCopyMoveOperation::Copy);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (result.error) {
        std::fprintf(stderr, "%s\n", qPrintable(result.error->localizedDescription()));
        return 1;
    }
    std::printf("seconds: %.3f\n", seconds);
    return 0;
}
