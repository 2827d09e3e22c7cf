// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench find ROOT [--name P] [--text Q] [--regex] [--whole-words]:
// the Find window's search below ROOT, hidden items included, archives not
// opened (as grep and find see the tree). Prints the items scanned and
// found, then "seconds: X" as the last line. With --list the found paths
// go to standard error, one a line, for comparing with the anchors.
// pelmar-bench find-window DIR: the window showing every item of DIR.
#include "bench/PLMBench.h"
#include "bench/PLMBenchApplication.h"
#include "features/find/PLMFindTableView.h"
#include "features/find/PLMFindWindowController.h"
#include "jobs/find/PLMFindSearch.h"
#include "platform/PLMLocalPath.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QScrollBar>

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
    // The list is written through a buffer, as find and grep write theirs:
    // unbuffered, each path would be a system call of its own.
    static char listBuffer[1 << 16];
    if (list) {
        std::setvbuf(stderr, listBuffer, _IOFBF, sizeof listBuffer);
    }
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
    if (list) {
        std::fflush(stderr);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    PLMBenchPrint(QStringLiteral("scanned: %1").arg(state->scannedCount.load()));
    PLMBenchPrint(QStringLiteral("found: %1").arg(found));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

// pelmar-bench find-window DIR: the Find window (offscreen) searching DIR by
// the name "*", every item a hit, then sorting by Size and Name, selecting
// all, scrolling and searching again into the sorted table. Prints the
// longest GUI event of each step.
int PLMBenchFindWindow(const QStringList &arguments)
{
    using Clock = std::chrono::steady_clock;
    if (arguments.size() != 1) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench find-window DIR"));
    }
    PLMBenchApplication *application = PLMBenchApplication::instance();
    const Clock::time_point start = Clock::now();
    application->resetEventTimes();
    PLMFindWindowController controller(QUrl::fromLocalFile(QDir(arguments.first()).absolutePath()), {}, {});
    controller.showWindow();
    QCoreApplication::processEvents();
    application->reportLongestEvent(QStringLiteral("open"));
    controller.controls().nameField->setText(QStringLiteral("*"));
    controller.startSearch();
    PLMBenchApplication::processEventsUntil([&] { return !controller.isSearching(); });
    PLMBenchPrint(QStringLiteral("results: %1").arg(controller.resultsModel()->rowCount()));
    application->reportLongestEvent(QStringLiteral("search, every item a hit"));
    QTableView *table = controller.tableView();
    table->selectRow(table->model()->rowCount() / 2);
    table->sortByColumn(PLMFindResultsModel::SizeColumn, Qt::AscendingOrder);
    QCoreApplication::processEvents();
    application->reportLongestEvent(QStringLiteral("sort by Size keeping the selection"));
    table->sortByColumn(PLMFindResultsModel::NameColumn, Qt::DescendingOrder);
    QCoreApplication::processEvents();
    application->reportLongestEvent(QStringLiteral("sort by Name"));
    controller.selectAllResults();
    QCoreApplication::processEvents();
    application->reportLongestEvent(QStringLiteral("select all"));
    for (int step = 0; step < 100; ++step) {
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->value()
                                             + table->verticalScrollBar()->pageStep());
        QCoreApplication::processEvents();
    }
    application->reportLongestEvent(QStringLiteral("page down x100"));
    // The same hits again into the table sorted by Name: each chunk is
    // merged into the sorted rows as it arrives.
    controller.startSearch();
    PLMBenchApplication::processEventsUntil([&] { return !controller.isSearching(); });
    PLMBenchPrint(QStringLiteral("results: %1").arg(controller.resultsModel()->rowCount()));
    application->reportLongestEvent(QStringLiteral("search again, sorted by Name"));
    controller.window()->hide();
    PLMBenchPrintSeconds(Clock::now() - start);
    return 0;
}
