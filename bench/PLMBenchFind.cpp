// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench find ROOT [--name P] [--text Q] [--regex] [--whole-words]:
// the Find window's search below ROOT, hidden items included, archives not
// opened (as grep and find see the tree). Prints the items scanned and
// found, then "seconds: X" as the last line. With --list the found paths
// go to standard error, one a line, for comparing with the anchors.
#include "bench/PLMBench.h"
#include "platform/PLMLocalPath.h"
#include "tools/PLMFindSearch.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>

int PLMBenchFind(const QStringList &arguments)
{
    PLMFindParameters parameters;
    parameters.searchArchives = false;
    parameters.includeHidden = true;
    bool list = false;
    QString root;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--name") && i + 1 < arguments.size()) {
            parameters.nameQuery = arguments.at(++i);
        } else if (argument == QLatin1String("--text") && i + 1 < arguments.size()) {
            parameters.textEnabled = true;
            parameters.textQuery = arguments.at(++i);
        } else if (argument == QLatin1String("--regex")) {
            parameters.nameRegex = true;
            parameters.textRegex = true;
        } else if (argument == QLatin1String("--whole-words")) {
            parameters.wholeWords = true;
        } else if (argument == QLatin1String("--list")) {
            list = true;
        } else if (root.isEmpty() && !argument.startsWith(QLatin1String("--"))) {
            root = argument;
        } else {
            root.clear();
            break;
        }
    }
    if (root.isEmpty() || (parameters.nameQuery.isEmpty() && !parameters.textEnabled)) {
        return PLMBenchUsageError(
            QStringLiteral("usage: pelmar-bench find ROOT [--name P] [--text Q] [--regex] [--whole-words] [--list]"));
    }
    parameters.roots = {QUrl::fromLocalFile(QDir(root).absolutePath())};
    auto state = std::make_shared<PLMFindSearchState>();
    quint64 found = 0;
    PLMFindSearchEvents events;
    events.batch = [&found, list](PLMFindResults batch) {
        found += quint64(batch.size());
        if (list) {
            for (const PLMFindResult &result : batch) {
                std::fprintf(stderr, "%s\n", PLMCleanLocalPathBytes(result.url).constData());
            }
        }
    };
    const auto start = std::chrono::steady_clock::now();
    PLMFindRunSearch(parameters, state, {}, events);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    PLMBenchPrint(QStringLiteral("scanned: %1").arg(state->scannedCount.load()));
    PLMBenchPrint(QStringLiteral("found: %1").arg(found));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
