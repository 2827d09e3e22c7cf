// SPDX-License-Identifier: GPL-3.0-or-later
// Compare & Sync folders: the compare and plan of two trees, and a sync run
// through a transfer engine of its own until every task ended.
#include "bench/PLMBench.h"
#include "bench/PLMBenchApplication.h"
#include "core/PLMHumanSize.h"
#include "features/foldersync/PLMFolderSyncWindowController.h"
#include "jobs/foldersync/PLMFolderSyncEngine.h"
#include "jobs/foldersync/PLMFolderSyncRun.h"
#include "transfer/PLMTransferEngine.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace {

using Clock = std::chrono::steady_clock;

// Compares two folder trees, plans what a sync would do, and either reports that plan, carries it
// out, or drives the window that shows it. The two command-line runs share one path: requestFrom
// reads the arguments into a Request, compareAndPlan makes the result and its roots, and printPlan
// reports them once the clock has stopped. The sync run hands the same roots to a transfer engine
// in between. The window run uses no Request; it works the controller's own widgets and measures
// the longest event of each step.
struct Request {
    QUrl left;
    QUrl right;
    PLMFolderCompareOptions options;
    PLMFolderSyncMode mode = PLMFolderSyncModeTwoWay;
    bool deletes = false;
};

// Returns nothing after printing the usage itself, so a caller only has to return 2.
std::optional<Request> requestFrom(const QStringList &arguments, const char *usage)
{
    // Keeps arguments that do not begin with "-", which drops the options but also a folder
    // written that way; "./-old" gets through. The value after --mode stays in: "A B --mode 1"
    // gives A, B and 1, and the 1 is taken out below before the folders are counted.
    const QStringList folders = arguments.filter(QRegularExpression(QStringLiteral("^[^-]")));
    const std::optional<QString> mode = PLMBenchOptionValue(arguments, QStringLiteral("--mode"));
    QStringList positional = folders;
    if (mode) {
        positional.removeOne(*mode);
    }
    if (positional.size() != 2) {
        PLMBenchUsageError(QString::fromLatin1(usage));
        return std::nullopt;
    }
    Request request;
    request.left = PLMBenchFileURL(positional[0], true);
    request.right = PLMBenchFileURL(positional[1], true);
    // The oracle's view: hidden items count and nothing is excluded.
    request.options.includeHiddenItems = true;
    request.options.excludePatterns.clear();
    request.options.compareContents = arguments.contains(QStringLiteral("--contents"));
    // Once contents are compared, a different date alone is not to count as a difference.
    if (request.options.compareContents) {
        request.options.compareDate = false;
    }
    // The mode is given as a number. Text that is no number becomes 0 in toLongLong, and
    // PLMFolderSyncModeFromValue decides what that means; without --mode it is two-way.
    request.mode = PLMFolderSyncModeFromValue(mode ? mode->toLongLong() : PLMFolderSyncModeTwoWay);
    request.deletes = arguments.contains(QStringLiteral("--deletes"));
    return request;
}

// Expects a result whose entries already had the mode applied, as compareAndPlan leaves them,
// since the second line reports planned copies and deletes and not just differences.
void printPlan(const PLMFolderSyncResult &result, const std::vector<PLMFolderSyncRoot> &roots)
{
    PLMBenchPrint(QStringLiteral("entries: %1 (%2 equal, %3 only left, %4 only right, %5 changed, %6 conflicts)")
                      .arg(result.entries.size())
                      .arg(result.countForDifference(PLMFolderSyncDifferenceEqual))
                      .arg(result.countForDifference(PLMFolderSyncDifferenceOnlyLeft))
                      .arg(result.countForDifference(PLMFolderSyncDifferenceOnlyRight))
                      .arg(result.countForDifference(PLMFolderSyncDifferenceChanged))
                      .arg(result.countForDifference(PLMFolderSyncDifferenceConflict)));
    PLMBenchPrint(QStringLiteral("plan: %1 roots, %2 copies, %3 deletes, %4")
                      .arg(roots.size())
                      .arg(result.plannedCopyCount())
                      .arg(result.plannedDeleteCount())
                      .arg(PLMHumanSize(result.plannedBytes())));
}

// The roots are derived from the entries of this very result, so the two travel together and are
// passed on as a pair.
struct Planned {
    PLMFolderSyncResult result;
    std::vector<PLMFolderSyncRoot> roots;
};

// The compare of the two trees with the request's mode applied and the
// roots of what it plans.
PLMResult<Planned> compareAndPlan(const Request &request)
{
    PLMResult<PLMFolderSyncResult> compared
        = PLMFolderSyncEngine::compare(request.left, request.right, request.options);
    if (!compared.ok()) {
        return compared.error();
    }
    // The result is moved out, not copied, so compared must not be read after this line.
    Planned planned{std::move(compared).value(), {}};
    // The mode comes before the roots: rootPlannedEntries works on the entries as planned, and
    // would see them without the requested mode and deletes if the two calls were swapped.
    PLMFolderSyncEngine::applyMode(request.mode, request.deletes, planned.result.entries);
    planned.roots = PLMFolderSyncEngine::rootPlannedEntries(planned.result.entries);
    return planned;
}

} // namespace

int PLMBenchFolderCompare(const QStringList &arguments)
{
    const std::optional<Request> request
        = requestFrom(arguments, "usage: folder-compare LEFT RIGHT [--contents] [--mode M] [--deletes] [--list]");
    if (!request) {
        return 2;
    }
    const Clock::time_point start = Clock::now();
    const PLMResult<Planned> planned = compareAndPlan(*request);
    if (!planned.ok()) {
        return PLMBenchUsageError(planned.error().localizedDescription());
    }
    // Taken before anything is printed, so a long --list does not add to the seconds.
    const Clock::duration elapsed = Clock::now() - start;
    printPlan(planned->result, planned->roots);
    if (arguments.contains(QStringLiteral("--list"))) {
        for (const PLMFolderSyncEntry &entry : planned->result.entries) {
            if (entry.difference != PLMFolderSyncDifferenceEqual) {
                std::printf("differs: %s\n", entry.relativePath.constData());
            }
        }
    }
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int PLMBenchFolderSync(const QStringList &arguments)
{
    const std::optional<Request> request
        = requestFrom(arguments, "usage: folder-sync LEFT RIGHT [--contents] [--mode M] [--deletes]");
    if (!request) {
        return 2;
    }
    PLMTransferEngineConfiguration configuration;
    // A fixed answer for the engine: it gets false each time it asks.
    configuration.moveToTrash = [] { return false; };
    // Declared before the run that is given it, so the engine is destroyed after the run.
    PLMTransferEngine engine(configuration);
    // The clock covers the compare and the plan as well as the transfers.
    const Clock::time_point start = Clock::now();
    const PLMResult<Planned> planned = compareAndPlan(*request);
    if (!planned.ok()) {
        return PLMBenchUsageError(planned.error().localizedDescription());
    }
    PLMFolderSyncRun run(engine, request->left, request->right,
                         PLMFolderSyncRun::workForRoots(planned->result, planned->roots));
    bool ended = false;
    // Connected before start(), so a finish reported from within start() still sets the flag and
    // the loop below is not entered.
    QObject::connect(&run, &PLMFolderSyncRun::finished, [&ended] { ended = true; });
    run.start();
    // The run needs this thread's events to be processed, in slices of about 50 ms here. The loop
    // has no time limit of its own; only the finished signal ends it.
    while (!ended) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const Clock::duration elapsed = Clock::now() - start;
    printPlan(planned->result, planned->roots);
    PLMBenchPrint(QStringLiteral("tasks: %1 queued, %2 completed, %3 failed")
                      .arg(run.outcome().queued)
                      .arg(run.outcome().completed)
                      .arg(run.outcome().failed));
    PLMBenchPrintSeconds(elapsed);
    // A run that did not succeed still prints its plan, task counts and time; only the exit code
    // of 1 tells it apart.
    return run.outcome().succeeded() ? 0 : 1;
}

int PLMBenchFolderCompareWindow(const QStringList &arguments)
{
    if (arguments.size() != 2) {
        return PLMBenchUsageError(QStringLiteral("usage: folder-compare-window LEFT RIGHT"));
    }
    PLMBenchApplication *application = PLMBenchApplication::instance();
    const Clock::time_point start = Clock::now();
    PLMFolderSyncWindowController controller(PLMBenchFileURL(arguments[0], true), PLMBenchFileURL(arguments[1], true));
    controller.showWindow();
    // Nothing here asked for a compare, so this counts on showWindow() having begun one. A wait
    // that fails and a compare that leaves no result both stop the run with the window's status
    // text.
    if (!PLMBenchApplication::processEventsUntil([&] { return !controller.isComparing(); }) || !controller.result()) {
        return PLMBenchUsageError(QStringLiteral("no comparison: %1").arg(controller.statusText()));
    }
    // The window's first paint is not the result's: measured from here, with
    // every row shown (Equal ones too) and a second result replacing the first.
    QCoreApplication::processEvents();
    application->resetEventTimes();
    // click() toggles: the Equal rows appear because the box is checked when the window opens.
    controller.changesOnlyCheckbox()->click();
    controller.compare();
    if (!PLMBenchApplication::processEventsUntil([&] { return !controller.isComparing(); }) || !controller.result()) {
        return PLMBenchUsageError(QStringLiteral("no comparison: %1").arg(controller.statusText()));
    }
    // Lets the events still queued after the compare run, so that they count in the "result shown"
    // figure.
    QCoreApplication::processEvents();
    PLMBenchPrint(QStringLiteral("rows: %1").arg(controller.model()->rowCount()));
    application->reportLongestEvent(QStringLiteral("result shown"));

    for (const PLMFolderSyncMode mode :
         {PLMFolderSyncModeLeftToRight, PLMFolderSyncModeRightToLeft, PLMFolderSyncModeTwoWay}) {
        // Events are processed after each click, so each switch has its own updates handled before
        // the next one; the last click leaves the window in two-way mode.
        controller.modeButton(mode)->click();
        QCoreApplication::processEvents();
    }
    controller.deleteExtrasCheckbox()->click();
    QCoreApplication::processEvents();
    application->reportLongestEvent(QStringLiteral("mode switch x3 and delete extras"));

    controller.includeField()->setText(QStringLiteral("*.txt"));
    // setText() does not emit textEdited, which QLineEdit keeps for typing, so the signal is sent
    // by hand to make the change count as an edit.
    Q_EMIT controller.includeField()->textEdited(controller.includeField()->text());
    // Waits for the compare to begin before waiting for its end. If it starts some time after the
    // edit, the second wait alone would be satisfied at once and measure nothing.
    PLMBenchApplication::processEventsUntil([&] { return controller.isComparing(); });
    if (!PLMBenchApplication::processEventsUntil([&] { return !controller.isComparing(); })) {
        return PLMBenchUsageError(QStringLiteral("the compare after the filter did not end"));
    }
    application->reportLongestEvent(QStringLiteral("filter change and its compare"));
    controller.window()->hide();
    // Unlike the event times, which were reset after the first result, this total runs from before
    // the window was made.
    PLMBenchPrintSeconds(Clock::now() - start);
    return 0;
}
