// SPDX-License-Identifier: GPL-3.0-or-later
// shelf: what the GUI thread spends on a Collect Shelf of N items (10,000 by
// default). A shown panel (offscreen) takes N file references in one add,
// repaints, loses every other row in one removal (N/2 ranges), and scrolls
// to the end (after a warm-up with a few items); each step starts from an event, and the longest event the GUI
// thread dispatched until it was idle again is printed. "seconds:" is the
// busy time over all steps.
#include "bench/PLMBench.h"
#include "bench/PLMBenchApplication.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/shelf/PLMCollectShelfModel.h"
#include "features/shelf/PLMCollectShelfTableView.h"
#include "features/shelf/PLMCollectShelfViewController.h"

#include <QItemSelection>
#include <QTimer>

namespace {

using Duration = PLMBenchApplication::Duration;

double milliseconds(Duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Runs `step` from a queued event, then the loop until no event has come
// for a while; the longest event and the busy time of that span.
std::pair<Duration, Duration> measure(const std::function<void()> &step)
{
    PLMBenchApplication *application = PLMBenchApplication::instance();
    application->resetEventTimes();
    bool ran = false;
    QTimer::singleShot(0, application, [&] {
        step();
        ran = true;
    });
    PLMBenchApplication::processEventsUntil([&ran] { return ran; });
    PLMBenchApplication::processEventsUntilQuiet(std::chrono::milliseconds(60));
    return {application->longestEvent(), application->busyTime()};
}

} // namespace

int PLMBenchShelf(const QStringList &arguments)
{
    bool ok = true;
    const int count = arguments.isEmpty() ? 10000 : arguments.first().toInt(&ok);
    if (!ok || count < 2) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench shelf [COUNT]"));
    }
    PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(PLMCollectShelfURLsKey));
    QList<QUrl> urls;
    urls.reserve(count);
    for (int index = 0; index < count; ++index) {
        urls.append(QUrl::fromLocalFile(QStringLiteral("/bench/shelf/folder%1/item%2.txt").arg(index % 97).arg(index)));
    }
    PLMCollectShelfViewController panel;
    panel.resize(1200, 400);
    panel.show();
    // The first icons and paint load the MIME database and the icon theme,
    // which a running program has long done: warm up before measuring.
    (void)measure([&] {
        panel.addURLs(urls.mid(0, 20));
        panel.tableView()->viewport()->repaint();
        panel.clear();
    });

    Duration busy{};
    const auto report = [&busy](const QString &what, const std::pair<Duration, Duration> &result) {
        busy += result.second;
        PLMBenchPrint(QStringLiteral("%1: longest event %2 ms").arg(what).arg(milliseconds(result.first), 0, 'f', 2));
    };
    report(QStringLiteral("add %1").arg(count), measure([&] { panel.addURLs(urls); }));
    report(QStringLiteral("repaint"), measure([&] { panel.tableView()->viewport()->repaint(); }));
    QItemSelection scattered;
    for (int row = 0; row < count; row += 2) {
        scattered.select(panel.model()->index(row, 0), panel.model()->index(row, 1));
    }
    panel.tableView()->selectionModel()->select(scattered, QItemSelectionModel::ClearAndSelect);
    report(QStringLiteral("remove %1").arg((count + 1) / 2), measure([&] { panel.removeSelectedURLs(); }));
    report(QStringLiteral("scroll to end"), measure([&] {
               panel.tableView()->scrollToBottom();
               panel.tableView()->viewport()->repaint();
           }));
    PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(PLMCollectShelfURLsKey));
    PLMBenchPrintSeconds(busy);
    return 0;
}
