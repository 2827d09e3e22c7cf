// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench thumbnails DIR [--count N] [--pixels P]: the thumbnails of
// the first screen of DIR as an icon grid makes them: the first N (48)
// image files in name order, each rendered at P (256) pixels square on the
// global queue, all at once. Prints how many were made, then "seconds: X".
// The freedesktop thumbnail cache is not consulted when XDG_CACHE_HOME
// points at an empty folder (the script does that).
#include "bench/PLMBench.h"
#include "pane/thumbnails/PLMThumbnailLoader.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMNameOrder.h"

#include <QDir>

#include <atomic>
#include <chrono>
#include <latch>

int PLMBenchThumbnails(const QStringList &arguments)
{
    QStringList rest = arguments;
    const int count = PLMBenchOptionValue(arguments, QStringLiteral("--count")).value_or(QStringLiteral("48")).toInt();
    const int pixels
        = PLMBenchOptionValue(arguments, QStringLiteral("--pixels")).value_or(QStringLiteral("256")).toInt();
    if (arguments.isEmpty() || count <= 0 || pixels <= 0) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench thumbnails DIR [--count N] [--pixels P]"));
    }
    const QDir folder(arguments.first());
    QStringList names = folder.entryList(QDir::Files | QDir::Hidden);
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return PLMLocalizedStandardLessThan(a, b); });

    const auto start = std::chrono::steady_clock::now();
    QStringList chosen;
    for (const QString &name : names) {
        const QString path = folder.absoluteFilePath(name);
        const PLMItemRef item = PLMItem::itemWithName(name, QUrl::fromLocalFile(path), PLMItemKindFile, 0, {}, {}, {});
        if (PLMThumbnailLoader::itemCanLoadImageThumbnail(*item)) {
            chosen.append(path);
            if (chosen.size() == count) {
                break;
            }
        }
    }
    std::latch done(chosen.size());
    std::atomic<int> made{0};
    for (const QString &path : chosen) {
        PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([path, pixels, &done, &made] {
            if (!PLMThumbnailLoader::renderLocalThumbnail(path, pixels).isNull()) {
                ++made;
            }
            done.count_down();
        });
    }
    done.wait();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    PLMBenchPrint(QStringLiteral("thumbnails: %1 of %2").arg(made.load()).arg(chosen.size()));
    PLMBenchPrintSeconds(elapsed);
    return made.load() == chosen.size() ? 0 : 1;
}
