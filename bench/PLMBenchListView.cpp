// SPDX-License-Identifier: GPL-3.0-or-later
// list-view: what the GUI thread spends on a pane's list of N rows. A real
// pane (offscreen) lists N generated names from a provider that answers on
// the main queue as a real one does; then each step is started from an
// event and the longest event the GUI thread dispatched until the pane was
// idle again is printed: a re-sort by name and by size, a filter keystroke,
// clearing the filter, a model reset (the same folder listed again), and for
// 100 Page Down steps the longest frame (the key event and the paint it
// caused). "seconds:" is the GUI thread's busy time over all steps.
#include "bench/PLMBench.h"
#include "bench/PLMBenchApplication.h"
#include "bench/PLMBenchItems.h"

#include "pane/PLMFilePaneOptions.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMPane.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/widgets/PLMTableView.h"
#include "platform/PLMDispatch.h"

#include <QKeyEvent>
#include <QTimer>

namespace {

using Duration = PLMBenchApplication::Duration;

// Answers every listing with the same items, on the main queue.
class GeneratedProvider final : public PLMProvider
{
public:
    explicit GeneratedProvider(PLMItemList items) : m_items(std::move(items)) { }

    bool canHandleURL(const QUrl &) const override { return true; }
    void listURL(const QUrl &, PLMHiddenItems, PLMListCompletion completion) override
    {
        PLMDispatch::async([items = m_items, completion = std::move(completion)] { completion(items, std::nullopt); });
    }
    void createDirectoryNamed(const QString &, const QUrl &, PLMErrorCompletion completion) override
    {
        completion(std::nullopt);
    }
    void deleteURLs(const QList<QUrl> &, PLMErrorCompletion completion) override { completion(std::nullopt); }
    void renameURL(const QUrl &, const QString &, PLMErrorCompletion completion) override { completion(std::nullopt); }
    QString displayName() const override { return QStringLiteral("bench"); }
    QString scheme() const override { return QStringLiteral("file"); }

private:
    PLMItemList m_items;
};

double milliseconds(Duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Runs the event loop until `done` holds and then until no event has come
// for a while (the paints and late deliveries of the step). False on a
// time-out.
bool settle(const std::function<bool()> &done)
{
    if (!PLMBenchApplication::processEventsUntil(done, std::chrono::seconds(60))) {
        return false;
    }
    PLMBenchApplication::processEventsUntilQuiet(std::chrono::milliseconds(60));
    return true;
}

struct StepResult {
    Duration longest{};
    Duration busy{};
    Duration busyProcessor{};
    QString longestDescription;
};

// Starts `step` from a queued event, waits for `done`, and answers the
// longest event and the busy time.
std::optional<StepResult> measure(const std::function<void()> &step, const std::function<bool()> &done)
{
    PLMBenchApplication *application = PLMBenchApplication::instance();
    application->resetEventTimes();
    QTimer::singleShot(0, application, step);
    if (!settle(done)) {
        return std::nullopt;
    }
    return StepResult{application->longestEvent(), application->busyTime(), application->busyProcessorTime(),
                      application->longestEventDescription()};
}

} // namespace

int PLMBenchListView(const QStringList &arguments)
{
    bool ok = false;
    const qsizetype count = arguments.value(0).toLongLong(&ok);
    if (!ok || count < 1) {
        return PLMBenchUsageError(QStringLiteral("usage: list-view N"));
    }
    PLMFilePaneOptions options;
    const PLMItemList items = PLMBenchGeneratedItems(count);
    options.providerFactory = [items](PLMProviderKind) { return std::make_unique<GeneratedProvider>(items); };
    options.mountedVolumeURLs = [] { return QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/"))}; };
    const std::unique_ptr<PLMPane> owned
        = PLMMakeFilePane(QUrl::fromLocalFile(QStringLiteral("/bench")), std::move(options));
    PLMPane &pane = *owned;
    auto *root = qobject_cast<PLMFilePaneRootView *>(pane.view());
    if (root == nullptr) {
        return PLMBenchUsageError(QStringLiteral("the pane has no list view"));
    }
    root->resize(1200, 800);
    root->show();
    PLMTableView *table = root->tableView();
    table->setFocus();
    pane.viewModes().setActive(true);

    auto listed = [&pane] { return !pane.isListingInProgress() && pane.items().size() >= 2; };
    pane.reloadSelectingDefault({.selectDefault = true});
    if (!settle(listed)) {
        return PLMBenchUsageError(QStringLiteral("the listing did not arrive"));
    }
    const qsizetype rows = pane.items().size();
    PLMBenchPrint(QStringLiteral("rows: %1").arg(rows));

    Duration total{};
    bool failed = false;
    auto report = [&](const QString &what, const std::optional<StepResult> &result) {
        if (!result) {
            PLMBenchPrint(QStringLiteral("%1: timed out").arg(what));
            failed = true;
            return;
        }
        total += result->busy;
        PLMBenchPrint(
            QStringLiteral("%1: longest event %2 ms").arg(what).arg(milliseconds(result->longest), 0, 'f', 2));
    };
    auto always = [] { return true; };

    // A large listing's re-sort lands from a worker: each step waits for it.
    auto resort = [&pane](const QString &key, bool ascending) {
        const auto *before = pane.items().constData();
        return measure([&pane, key, ascending] { pane.listing().headerSortDidChange(key, ascending); },
                       [&pane, before] { return pane.items().constData() != before; });
    };
    report(QStringLiteral("re-sort by name"), resort(QStringLiteral("name"), false));
    report(QStringLiteral("re-sort by size"), resort(QStringLiteral("size"), true));
    pane.instantFilter().show(PLMPaneInstantFilter::Focus::Keep);
    settle(always);
    report(QStringLiteral("filter keystroke"),
           measure([&pane] { pane.instantFilter().setQuery(QStringLiteral("re")); },
                   [&pane, rows] { return pane.items().size() < rows; }));
    report(QStringLiteral("clear filter"),
           measure([&pane] { pane.instantFilter().setQuery(QString()); },
                   [&pane, rows] { return pane.items().size() == rows; }));
    pane.instantFilter().close();
    // The listing is shown when its rows replace the old ones: a large one
    // is sorted on a worker after the provider answered.
    const quint64 generation = pane.listing().generation();
    const auto *shownBefore = pane.items().constData();
    report(QStringLiteral("model reset (listed again)"),
           measure([&pane] { pane.reload(); },
                   [&pane, generation, shownBefore, listed] {
                       return pane.listing().generation() != generation && pane.items().constData() != shownBefore
                           && listed();
                   }));

    // Paging from the top: each step is one frame, the key event and the
    // paint it caused.
    report(QStringLiteral("re-sort by name again"), resort(QStringLiteral("name"), true));
    pane.selection().applyRows({0}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::Yes);
    settle(always);
    StepResult longestFrame;
    StepResult longestEvent;
    for (int step = 0; step < 100; ++step) {
        const auto result = measure(
            [table] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
                QCoreApplication::sendEvent(table, &press);
            },
            always);
        if (!result) {
            failed = true;
            break;
        }
        if (result->busy > longestFrame.busy) {
            longestFrame = *result;
        }
        if (result->longest > longestEvent.longest) {
            longestEvent = *result;
        }
        total += result->busy;
    }
    // The processor time tells the frame's own cost on a busy machine.
    PLMBenchPrint(QStringLiteral("page down x100: longest frame %1 ms (%2 ms on the processor)")
                      .arg(milliseconds(longestFrame.busy), 0, 'f', 2)
                      .arg(milliseconds(longestFrame.busyProcessor), 0, 'f', 2));
    PLMBenchPrint(QStringLiteral("page down x100: longest event %1 ms (%2)")
                      .arg(milliseconds(longestEvent.longest), 0, 'f', 2)
                      .arg(longestEvent.longestDescription));
    PLMBenchPrint(QStringLiteral("last selected row: %1").arg(pane.selection().selectedRows().value(0, -1)));
    PLMBenchPrintSeconds(total);
    return failed ? 1 : 0;
}
