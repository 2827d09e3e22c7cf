// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMTransferFollowUp.h"
#include "core/PLMErrors.h"
#include "features/copymove/PLMCopyMove.h"
#include "jobs/PLMStatusTaskIdentifier.h"
#include "jobs/history/PLMFileHistory.h"
#include "jobs/history/PLMFileOperationRecord.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLongRunningProcess.h"
#include "providers/PLMLocalProvider.h"
#include "providers/PLMTrashProvider.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/PLMTestWindow.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/progress/PLMForegroundTransferWindowController.h"
#include "window/progress/PLMProgressWindows.h"
#include "window/status/PLMStatusRow.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

// Drives main windows over a test folder tree and checks the status row, progress windows, alerts,
// panes and undo history as transfers report, finish, fail or are cancelled. Some tests feed
// reports to the status task center or hand-made snapshots to the follow-up; others queue real
// copies and deletes on disk. Reports are queued and applied later, so the tests wait for a
// condition before they check the outcome, whereas cancelling and pausing are checked right after
// the call. The window is a local of each test and goes away before the fixture's tree does.
QStringList namesOf(const PLMPane *pane)
{
    QStringList names;
    for (const PLMItemRef &item : pane->items()) {
        names.append(item->name);
    }
    return names;
}

// The alerts shown as sheets on the window, oldest first.
QList<QMessageBox *> visibleAlerts(const PLMMainWindowController &controller)
{
    QList<QMessageBox *> alerts;
    for (QMessageBox *alert : controller.window()->findChildren<QMessageBox *>()) {
        // Closed message boxes can still be children of the window, so a dismissed alert must not
        // be counted.
        if (alert->isVisible()) {
            alerts.append(alert);
        }
    }
    return alerts;
}

// Keeps the order PLMAlertButtons gives, since callers compare the whole list and one clicks the
// first button.
QStringList buttonTitles(const QMessageBox *alert)
{
    QStringList titles;
    for (QAbstractButton *button : PLMAlertButtons(alert)) {
        titles.append(button->text());
    }
    return titles;
}

// The one-letter state of a process from /proc ("S" sleeping, "T" stopped).
QChar processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that is gone gives a null character, which matches neither state a caller waits
    // for.
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray line = stat.readAll();
    // The name in parentheses may itself contain spaces or brackets, so the search runs from the
    // end. In "1234 (sleep) S 1" the bracket is at 11 and the state at 13.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 ? QChar() : QChar::fromLatin1(line.at(close + 2));
}

// Builds a report as the engine would send it, without running anything. The paths lie under
// /nonexistent, so a test that wants a retry to succeed must set real ones, while the
// vanished-source test relies on the source being absent.
PLMTransferTaskSnapshot engineTask(const QString &identifier, PLMTransferStatus status, double progress,
                                   const QString &name = QStringLiteral("report.pdf"))
{
    PLMTransferTaskSnapshot task;
    task.identifier = identifier;
    task.operation = PLMTransferOperationCopy;
    task.status = status;
    task.progress = progress;
    task.sourceURL = QUrl::fromLocalFile(QStringLiteral("/nonexistent/src/") + name);
    task.destinationURL = QUrl::fromLocalFile(QStringLiteral("/nonexistent/dst/") + name);
    return task;
}

class PLMMainWindowTransfersTest : public ::testing::Test
{
protected:
    // Both folders must exist before makeWindow points the panes at them.
    void SetUp() override { tree.folder("left").folder("right"); }

    std::unique_ptr<PLMMainWindowController> makeWindow()
    {
        return PLMOpenTestWindow(QUrl::fromLocalFile(tree.path("left") + u'/'),
                                 QUrl::fromLocalFile(tree.path("right") + u'/'));
    }

    // Keeps order and duplicates and does not check that the files exist; the copy test depends on
    // passing one file twice.
    QList<QUrl> urls(const QStringList &relativePaths) const
    {
        QList<QUrl> list;
        for (const QString &path : relativePaths) {
            list.append(QUrl::fromLocalFile(tree.path(path)));
        }
        return list;
    }

    QUrl folder(const QString &relativePath) const { return QUrl::fromLocalFile(tree.path(relativePath)); }

    PLMTestTree tree;
};

} // namespace

// Follows three tasks from first report to last finish. One running task shows its own
// description, several show a count, and a finish shows its closing text followed by the number
// still running.
TEST_F(PLMMainWindowTransfersTest, StatusTaskMessagesAsTasksReportAndFinish)
{
    auto controller = makeWindow();
    PLMMainWindowController &c = *controller;
    // Two tasks of one type must get different identifiers, or the second would overwrite the
    // first and the count of 3 below would not be reached.
    const QString a = PLMStatusTaskIdentifier(QStringLiteral("Size"));
    const QString b = PLMStatusTaskIdentifier(QStringLiteral("Size"));
    const QString d = PLMStatusTaskIdentifier(QStringLiteral("Compress"));

    c.statusTaskCenter()->updateTask(a, 0.5, QStringLiteral("Sizing photos"));
    ASSERT_TRUE(PLMWaitFor([&] { return c.statusTasks().isActive(a); }));
    EXPECT_EQ(c.statusMessage(), QStringLiteral("Sizing photos"));
    // The number is padded to three places, so 50 has a leading blank and 100 has none.
    EXPECT_EQ(c.statusRow()->percentText(), QStringLiteral(" 50%"));
    EXPECT_TRUE(c.statusRow()->isProgressVisible());
    EXPECT_TRUE(c.statusTaskCenter()->isRefreshTimerActive());
    EXPECT_EQ(c.statusTasks().task(a)->type, QStringLiteral("Size"));

    // An empty title falls back to the single task's description.
    c.statusTaskCenter()->recalculateProgress();
    EXPECT_EQ(c.statusMessage(), QStringLiteral("Sizing photos"));

    c.statusTaskCenter()->updateTask(b, 0.1, QStringLiteral("Sizing music"));
    c.statusTaskCenter()->updateTask(d, 0.3, 10, 100, QStringLiteral("Compressing"));
    ASSERT_TRUE(PLMWaitFor([&] { return c.statusTasks().activeCount() == 3; }));
    EXPECT_EQ(c.statusMessage(), QStringLiteral("3 tasks in progress"));
    // The row shows the mean of the active tasks: (0.5 + 0.1 + 0.3) / 3 = 0.3. The 10 and 100
    // passed with the third task do not enter into it.
    EXPECT_EQ(c.statusRow()->percentText(), QStringLiteral(" 30%"));

    // Finishes apply after the reports queued before them.
    // (The status line folds the blanks around the middle dot into one.)
    c.statusTaskCenter()->updateTask(a, 0.9, QStringLiteral("Sizing photos"));
    c.statusTaskCenter()->finishTask(a, QStringLiteral("Photos: 3 GB"));
    ASSERT_TRUE(PLMWaitFor([&] { return !c.statusTasks().task(a); }));
    EXPECT_EQ(c.statusMessage(), QStringLiteral("Photos: 3 GB · 2 tasks"));
    c.statusTaskCenter()->finishTask(b, QStringLiteral("Music: 1 GB"));
    ASSERT_TRUE(PLMWaitFor([&] { return !c.statusTasks().task(b); }));
    EXPECT_EQ(c.statusMessage(), QStringLiteral("Music: 1 GB · 1 task"));
    c.statusTaskCenter()->finishTask(d, QStringLiteral("Compressed"));
    ASSERT_TRUE(PLMWaitFor([&] { return !c.statusTasks().task(d); }));
    EXPECT_EQ(c.statusMessage(), QStringLiteral("Compressed"));
    // With the last task gone the row hides its progress and the refresh timer stops, while the
    // closing message stays.
    EXPECT_FALSE(c.statusRow()->isProgressVisible());
    EXPECT_FALSE(c.statusTaskCenter()->isRefreshTimerActive());
    EXPECT_EQ(c.statusRow()->percentText(), QString());
}

// Cancelling removes the task at once but leaves a mark on its identifier. The mark makes reports
// still on their way be dropped, and the task's finish clears it.
TEST_F(PLMMainWindowTransfersTest, CancelDropsLaterReportsAndStopsTheProcess)
{
    auto controller = makeWindow();
    PLMMainWindowController &c = *controller;
    const QString id = PLMStatusTaskIdentifier(QStringLiteral("Command"));
    PLMOptionalError launchError;
    const std::shared_ptr<PLMLongRunningProcess> process = PLMLongRunningProcess::start(
        {QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, {}, {}, std::nullopt}, &launchError);
    // The rest of the test signals this process, so it cannot go on if the launch failed.
    ASSERT_TRUE(process);

    // Creates the task's record and attaches the process before any report, so that pause, resume
    // and cancel have something to signal.
    c.statusTaskCenter()->taskWithIdentifier(id, QStringLiteral("Command"), QStringLiteral("sleep 30")).process
        = process;
    c.statusTaskCenter()->updateTask(id, 0.2, QStringLiteral("Running sleep"));
    ASSERT_TRUE(PLMWaitFor([&] { return c.statusTasks().isActive(id); }));

    // Pause and resume signal the task's own process.
    c.statusTaskCenter()->togglePause(id);
    EXPECT_TRUE(c.statusTasks().task(id)->paused);
    // A process group's id is the pid of its leader, so it can be looked up in /proc. The paused
    // flag changes at once, but the process stops a little later, hence the wait.
    EXPECT_TRUE(PLMWaitFor([&] { return processState(process->processGroup()) == u'T'; }));
    c.statusTaskCenter()->togglePause(id);
    EXPECT_FALSE(c.statusTasks().task(id)->paused);
    EXPECT_TRUE(PLMWaitFor([&] { return processState(process->processGroup()) == u'S'; }));

    c.statusTaskCenter()->cancelTask(id);
    EXPECT_EQ(c.statusMessage(), QStringLiteral("Task cancelled"));
    EXPECT_TRUE(c.statusTaskCenter()->isCancelled(id));
    EXPECT_FALSE(c.statusTasks().task(id));
    // The command would sleep for 30 seconds, so an early exit that counts as signalled comes from
    // the cancel and not from its own end.
    EXPECT_TRUE(process->waitForExit(5));
    EXPECT_TRUE(process->signalled());

    c.statusTaskCenter()->updateTask(id, 0.8, QStringLiteral("late report"));
    c.statusTaskCenter()->finishTask(id, QStringLiteral("Command stopped"));
    // The mark disappears when the finish is applied, and that comes after the late report queued
    // before it. Waiting here therefore proves that the report was handled and dropped, not merely
    // still pending.
    ASSERT_TRUE(PLMWaitFor([&] { return !c.statusTaskCenter()->isCancelled(id); }));
    EXPECT_FALSE(c.statusTasks().isActive(id));
    EXPECT_EQ(c.statusMessage(), QStringLiteral("Command stopped"));

    // Unknown identifiers: no mark, no message.
    c.statusTaskCenter()->cancelTask(QStringLiteral("Nothing here"));
    EXPECT_FALSE(c.statusTaskCenter()->isCancelled(QStringLiteral("Nothing here")));
    EXPECT_EQ(c.statusMessage(), QStringLiteral("Command stopped"));
}

TEST_F(PLMMainWindowTransfersTest, ForegroundWindowsFollowTheirTasks)
{
    auto controller = makeWindow();
    PLMMainWindowController &c = *controller;

    // QPointer turns null when the window is deleted, so the waits below accept either a deleted
    // window or a closed one.
    QPointer<PLMForegroundTransferWindowController> plain = c.progressWindows()->beginForegroundTransferWithTaskID(
        QStringLiteral("Download X"), QStringLiteral("Download"), {}, {});
    // With the last two arguments empty, title and detail both fall back to "File Operation". The
    // task itself is active at once, without a wait.
    EXPECT_EQ(plain->title(), QStringLiteral("File Operation"));
    EXPECT_EQ(plain->detailText(), QStringLiteral("File Operation"));
    EXPECT_TRUE(c.statusTasks().isActive(QStringLiteral("Download X")));

    // One window for two tasks: cancelling one keeps it open for the other.
    const QList<PLMTransferEngine::TaskRef> pair{
        std::make_shared<PLMTransferTask>(PLMTransferOperationMove, QUrl::fromLocalFile("/a"),
                                          QUrl::fromLocalFile("/b"), false),
        std::make_shared<PLMTransferTask>(PLMTransferOperationMove, QUrl::fromLocalFile("/c"),
                                          QUrl::fromLocalFile("/d"), false)};
    QPointer<PLMForegroundTransferWindowController> shared
        = c.progressWindows()->trackForegroundTransferTasks(pair, PLMTransferOperationMove);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->title(), QStringLiteral("Moving 2 items"));
    // The window still serves pair[0], so it must stay open and still be found under that
    // identifier.
    c.statusTaskCenter()->cancelTask(pair[1]->identifier());
    EXPECT_TRUE(shared->isOpen());
    EXPECT_EQ(c.progressWindows()->foregroundTransferWindowForTask(pair[0]->identifier()), shared.data());

    // The window's own Cancel cancels every task it serves, then closes.
    shared->cancelTransfer();
    EXPECT_FALSE(c.statusTasks().task(pair[0]->identifier()));
    // No finish has arrived for this task, so the mark set by the cancel is still there.
    EXPECT_TRUE(c.statusTaskCenter()->isCancelled(pair[0]->identifier()));
    EXPECT_EQ(c.statusMessage(), QStringLiteral("Task cancelled"));
    EXPECT_TRUE(PLMWaitFor([&] { return !shared || !shared->isOpen(); }));

    // Run in Background: the task goes on without the window; asking for it
    // makes a new one, done items counted.
    plain->runInBackground();
    EXPECT_TRUE(c.statusTasks().isActive(QStringLiteral("Download X")));
    EXPECT_EQ(c.progressWindows()->foregroundTransferWindowForTask(QStringLiteral("Download X")), nullptr);
    c.statusTaskCenter()->updateTask(QStringLiteral("Download X"), 1.0, QStringLiteral("Downloaded"));
    // The report has to be applied before a window is asked for, since the new window takes its "1
    // of 1" and "100%" from the progress already recorded.
    ASSERT_TRUE(PLMWaitFor([&] { return c.statusTasks().task(QStringLiteral("Download X"))->progress == 1.0; }));
    // The download is the one task left active, so this opens a window for it.
    c.progressWindows()->openStatusTaskTarget();
    QPointer<PLMForegroundTransferWindowController> again
        = c.progressWindows()->foregroundTransferWindowForTask(QStringLiteral("Download X"));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isOpen());
    EXPECT_EQ(again->itemProgressText(), QStringLiteral("Items done: 1 of 1"));
    EXPECT_EQ(again->percentText(), QStringLiteral("100%"));
    // A finish closes the reopened window too, just as it would the first one.
    c.statusTaskCenter()->finishTask(QStringLiteral("Download X"), QStringLiteral("Download complete"));
    ASSERT_TRUE(PLMWaitFor([&] { return !again || !again->isOpen(); }));
}

// Sends snapshots of two made-up tasks through the follow-up, which turns them into status tasks
// with a type and a description built from the operation and the file name.
TEST_F(PLMMainWindowTransfersTest, OverlappingEngineTasksShareTheStatusRow)
{
    auto controller = makeWindow();
    PLMMainWindowController &c = *controller;
    PLMCopyMove::of(c)->followUp().transferUpdated(
        engineTask(QStringLiteral("A"), PLMTransferStatusRunning, 0.2, QStringLiteral("a.bin")));
    PLMCopyMove::of(c)->followUp().transferUpdated(
        engineTask(QStringLiteral("B"), PLMTransferStatusRunning, 0.6, QStringLiteral("b.bin")));
    ASSERT_TRUE(PLMWaitFor([&] { return c.statusTasks().activeCount() == 2; }));
    EXPECT_EQ(c.statusMessage(), QStringLiteral("2 tasks in progress"));
    // The mean of 0.2 and 0.6. Once A is done it drops out of the mean and the row shows B's 60%
    // alone.
    EXPECT_EQ(c.statusRow()->percentText(), QStringLiteral(" 40%"));
    EXPECT_EQ(c.statusTasks().task(QStringLiteral("A"))->taskDescription, QStringLiteral("Copy a.bin"));
    EXPECT_EQ(c.statusTasks().task(QStringLiteral("A"))->type, QStringLiteral("Copy"));

    PLMCopyMove::of(c)->followUp().transferUpdated(
        engineTask(QStringLiteral("A"), PLMTransferStatusDone, 1.0, QStringLiteral("a.bin")));
    ASSERT_TRUE(PLMWaitFor([&] { return c.statusTasks().activeCount() == 1; }));
    EXPECT_EQ(c.statusMessage(), QStringLiteral("Copy done · 1 task"));
    EXPECT_EQ(c.statusRow()->percentText(), QStringLiteral(" 60%"));

    // A cancelled task's running reports are ignored; its final state ends it.
    c.statusTaskCenter()->cancelTask(QStringLiteral("B"));
    PLMCopyMove::of(c)->followUp().transferUpdated(
        engineTask(QStringLiteral("B"), PLMTransferStatusRunning, 0.7, QStringLiteral("b.bin")));
    PLMTransferTaskSnapshot cancelled
        = engineTask(QStringLiteral("B"), PLMTransferStatusCancelled, 0.7, QStringLiteral("b.bin"));
    // The final snapshot's error message becomes the status message, so waiting for this text
    // shows that the final state was applied.
    cancelled.errorMessage = QStringLiteral("Cancelled");
    PLMCopyMove::of(c)->followUp().transferUpdated(cancelled);
    ASSERT_TRUE(PLMWaitFor([&] { return c.statusMessage() == QStringLiteral("Cancelled"); }));
    EXPECT_EQ(c.statusTasks().activeCount(), 0);
    EXPECT_FALSE(c.statusTaskCenter()->isCancelled(QStringLiteral("B")));
    // A cancelled transfer ends like a finished one and must not raise the alert that a failed one
    // does.
    EXPECT_FALSE(PLMCopyMove::of(c)->followUp().isFailureAlertPending());
}

TEST_F(PLMMainWindowTransfersTest, CopyThroughTheEngineShowsProgressAndReloadsBothPanes)
{
    // A number instead of text makes a file of that many bytes, which the size check below relies
    // on.
    tree.file("left/one.txt", "1").file("left/two.txt", "22").file("left/three.bin", 2'000'000);
    auto controller = makeWindow();
    PLMMainWindowController &c = *controller;
    // Must be connected before the transfer is queued, or the single signal could be missed.
    QSignalSpy queued(&PLMCopyMove::of(c)->followUp(), &PLMTransferFollowUp::localTransferTasksQueued);

    // Duplicates and items inside another source are dropped.
    PLMCopyMove::of(c)->followUp().enqueueLocalTransferURLs(
        urls({"left/one.txt", "left/two.txt", "left/three.bin", "left/one.txt"}), folder("right"),
        PLMCopyMoveOperation::Copy, PLMTransferOverwrite::Off);
    ASSERT_TRUE(PLMWaitFor([&] { return queued.count() == 1; }));
    // Four URLs go in and one.txt is among them twice, so three task identifiers come out.
    EXPECT_EQ(queued.first().first().toStringList().size(), 3);
    // No task is active before the copy starts either, so the count alone could pass too early;
    // the message shows that the copy has really ended.
    ASSERT_TRUE(PLMWaitFor([&] {
        return c.statusTasks().activeCount() == 0 && c.statusMessage().startsWith(QStringLiteral("Copy done"));
    }));
    ASSERT_TRUE(PLMWaitFor([&] {
        const QStringList names = namesOf(c.rightPane());
        return names.contains(QStringLiteral("one.txt")) && names.contains(QStringLiteral("three.bin"));
    }));
    EXPECT_EQ(tree.read("right/two.txt"), QByteArray("22"));
    EXPECT_EQ(QFileInfo(tree.path("right/three.bin")).size(), 2'000'000);
    EXPECT_TRUE(tree.exists("left/one.txt"));
    // No progress window is left open.
    EXPECT_TRUE(PLMWaitFor([&] {
        // Looks the windows up again on each try, because they may be deleted in the meantime. An
        // empty list passes as well.
        const auto windows = c.findChildren<PLMForegroundTransferWindowController *>();
        return std::none_of(windows.begin(), windows.end(), [](auto *w) { return w->isOpen(); });
    }));
}

// A copy changes only its destination: the source's folder is not listed
// again, the destination at most twice (once while the copy runs, once when
// it ends), however many tasks finish.
TEST_F(PLMMainWindowTransfersTest, ACopyListsOnlyTheFolderItChanged)
{
    QStringList names;
    for (int i = 0; i < 300; ++i) {
        names.append(QStringLiteral("left/f%1.txt").arg(i));
        tree.file(names.last(), "x");
    }
    auto controller = makeWindow();
    PLMMainWindowController &c = *controller;
    // Counting starts after the window is made, so that the panes' first listings stay out of the
    // totals.
    PLMLocalProvider::ListingCounter listings;
    PLMCopyMove::of(c)->followUp().enqueueLocalTransferURLs(urls(names), folder("right"), PLMCopyMoveOperation::Copy,
                                                            PLMTransferOverwrite::Off);
    ASSERT_TRUE(PLMWaitFor([&] { return namesOf(c.rightPane()).contains(QStringLiteral("f299.txt")); }));
    ASSERT_TRUE(PLMWaitFor([&] { return c.statusTasks().activeCount() == 0; }));
    // Past every reload delay.
    PLMWaitFor([] { return false; }, 1500ms);
    // With at most two listings allowed, a full set of 300 shows that the last one came after the
    // last file was copied, and not midway.
    EXPECT_EQ(namesOf(c.rightPane()).filter(QRegularExpression(QStringLiteral("^f\\d+\\.txt$"))).size(), 300);
    EXPECT_EQ(listings.listingsOf(tree.path("left")), 0u);
    EXPECT_GE(listings.listingsOf(tree.path("right")), 1u);
    EXPECT_LE(listings.listingsOf(tree.path("right")), 2u);
}

// One window follows three tasks. It counts finished items over the whole group, but its
// percentage covers the tasks still running.
TEST_F(PLMMainWindowTransfersTest, GroupWindowCountsFinishedTasks)
{
    auto controller = makeWindow();
    PLMMainWindowController &c = *controller;
    EXPECT_EQ(PLMTransferTitleForOperation(PLMTransferOperationMove, 1), QStringLiteral("Moving 1 item"));
    EXPECT_EQ(PLMTransferTitleForOperation(PLMTransferOperationDelete, 2), QStringLiteral("Deleting 2 items"));
    // With no tasks to follow there is nothing to show, and callers get a null pointer.
    EXPECT_EQ(c.progressWindows()->trackForegroundTransferTasks({}, PLMTransferOperationCopy), nullptr);

    // Queued tasks that no engine runs: the window follows the updates given.
    QList<PLMTransferEngine::TaskRef> tasks;
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        tasks.append(std::make_shared<PLMTransferTask>(PLMTransferOperationCopy, QUrl::fromLocalFile("/a"),
                                                       QUrl::fromLocalFile("/b"), false));
        ids.append(tasks.last()->identifier());
    }
    QPointer<PLMForegroundTransferWindowController> window
        = c.progressWindows()->trackForegroundTransferTasks(tasks, PLMTransferOperationCopy);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isOpen());
    EXPECT_EQ(window->title(), QStringLiteral("Copying 3 items"));
    // Tracking the tasks also registers them as active at once, before any report arrives.
    EXPECT_EQ(c.statusTasks().activeCount(), 3);
    for (const QString &id : ids) {
        EXPECT_EQ(c.statusTasks().task(id)->type, QStringLiteral("Copy"));
    }

    // The snapshots carry the identifiers of the tracked tasks, and that is what ties them to the
    // window; their file names play no part.
    PLMCopyMove::of(c)->followUp().transferUpdated(engineTask(ids[0], PLMTransferStatusDone, 1.0));
    PLMCopyMove::of(c)->followUp().transferUpdated(engineTask(ids[1], PLMTransferStatusRunning, 0.5));
    PLMCopyMove::of(c)->followUp().transferUpdated(engineTask(ids[2], PLMTransferStatusRunning, 0.1));
    ASSERT_TRUE(PLMWaitFor([&] { return c.statusTasks().activeCount() == 2; }));
    EXPECT_EQ(window->itemProgressText(), QStringLiteral("Items done: 1 of 3"));
    // The mean of the two running tasks, (0.5 + 0.1) / 2 = 0.3. Counting the finished one as well
    // would give 53%.
    EXPECT_EQ(window->percentText(), QStringLiteral(" 30%"));

    PLMCopyMove::of(c)->followUp().transferUpdated(engineTask(ids[1], PLMTransferStatusDone, 1.0));
    PLMCopyMove::of(c)->followUp().transferUpdated(engineTask(ids[2], PLMTransferStatusDone, 1.0));
    // The window closes when the last task it serves is done, and may be deleted by the time this
    // looks.
    ASSERT_TRUE(PLMWaitFor([&] { return !window || !window->isOpen(); }));
    EXPECT_EQ(c.statusTasks().activeCount(), 0);
}

TEST_F(PLMMainWindowTransfersTest, FailedCopyAlertsOnceAndRetryReplaces)
{
    // Both names already exist in the destination, so with overwriting off both copies fail.
    tree.file("left/a.txt", "new a")
        .file("left/b.txt", "new b")
        .file("right/a.txt", "old a")
        .file("right/b.txt", "old b");
    auto controller = makeWindow();
    PLMMainWindowController &c = *controller;

    PLMCopyMove::of(c)->followUp().enqueueLocalTransferURLs(urls({"left/a.txt", "left/b.txt"}), folder("right"),
                                                            PLMCopyMoveOperation::Copy, PLMTransferOverwrite::Off);
    // Two failures in one batch: one alert.
    ASSERT_TRUE(PLMWaitFor([&] { return visibleAlerts(c).size() == 1; }));
    // Lets both tasks end before the alert is read, so that neither failure is still to come.
    ASSERT_TRUE(PLMWaitFor([&] { return c.statusTasks().activeCount() == 0; }));
    QMessageBox *alert = visibleAlerts(c).first();
    EXPECT_TRUE(alert->text().startsWith(QStringLiteral("Could not copy ")));
    EXPECT_TRUE(alert->informativeText().endsWith(
        QStringLiteral("\n\nRetry safely continues into any partial destination and replaces same-name files.")));
    EXPECT_EQ(buttonTitles(alert), (QStringList{"Retry", "Dismiss"}));
    EXPECT_TRUE(PLMCopyMove::of(c)->followUp().isFailureAlertPending());
    // Either file may fail first, so the test learns from the alert which one Retry will act on.
    const bool first = alert->text().endsWith(QStringLiteral("a.txt"));
    // The first button is Retry, as the title check above established. Answering the alert clears
    // the pending flag immediately.
    PLMAlertButtons(alert).first()->click();
    EXPECT_FALSE(PLMCopyMove::of(c)->followUp().isFailureAlertPending());

    // Retry overwrites the item it failed on, and only that one.
    const QString retried = first ? QStringLiteral("right/a.txt") : QStringLiteral("right/b.txt");
    const QString kept = first ? QStringLiteral("right/b.txt") : QStringLiteral("right/a.txt");
    ASSERT_TRUE(PLMWaitFor([&] { return tree.read(retried).startsWith("new"); }));
    EXPECT_TRUE(tree.read(kept).startsWith("old"));
    // The condition is never true, so this simply lets events run for 600 ms, giving a second
    // alert the time to appear if there were one.
    PLMWaitFor([&] { return false; }, 600ms);
    EXPECT_TRUE(visibleAlerts(c).isEmpty());
}

// A retry goes to the failed task's own destination: a paste's free name
// stays that name, and the item that owned the plain name is never touched,
// whether the failed try left a partial item or none.
TEST_F(PLMMainWindowTransfersTest, RetryKeepsTheTasksOwnDestination)
{
    auto controller = makeWindow();
    PLMMainWindowController &c = *controller;
    for (const bool partial : {false, true}) {
        SCOPED_TRACE(partial ? "a partial item left" : "nothing left");
        // Each round starts from the same files. Without the removal below, the copy left by the
        // first round would already read "new a" and the second round's wait would pass before the
        // retry did anything.
        tree.file("left/a.txt", "new a").file("right/a.txt", "old a");
        QFile::remove(tree.path("right/a (1).txt"));
        if (partial) {
            // "ne" is the start of "new a", as a copy cut short would leave it.
            tree.file("right/a (1).txt", "ne");
        }
        // The snapshot alone drives the retry; no failed transfer has to run first. Its URLs are
        // replaced with real ones so that the copy can succeed.
        PLMTransferTaskSnapshot task = engineTask(QStringLiteral("P"), PLMTransferStatusFailed, 0.5);
        task.sourceURL = QUrl::fromLocalFile(tree.path("left/a.txt"));
        task.destinationURL = QUrl::fromLocalFile(tree.path("right/a (1).txt"));
        PLMCopyMove::of(c)->followUp().retryFailedTransferTask(task);
        ASSERT_TRUE(PLMWaitFor([&] { return tree.read("right/a (1).txt") == "new a"; }));
        // Lets the retry end before the next round resets the files under it.
        ASSERT_TRUE(PLMWaitFor([&] { return c.statusTasks().activeCount() == 0; }));
        EXPECT_EQ(tree.read("right/a.txt"), "old a");
        EXPECT_EQ(tree.read("left/a.txt"), "new a");
    }
}

// The snapshot's source does not exist while the destination folder does, so it is the missing
// source that stops the retry. Move and delete have different texts, as a delete needs no
// destination.
TEST_F(PLMMainWindowTransfersTest, RetryOfAVanishedSourceExplains)
{
    auto controller = makeWindow();
    PLMMainWindowController &c = *controller;
    PLMTransferTaskSnapshot task = engineTask(QStringLiteral("M"), PLMTransferStatusFailed, 0);
    task.operation = PLMTransferOperationMove;
    task.destinationURL = QUrl::fromLocalFile(tree.path("right/gone.txt"));
    PLMCopyMove::of(c)->followUp().retryFailedTransferTask(task);
    ASSERT_TRUE(PLMWaitFor([&] { return visibleAlerts(c).size() == 1; }));
    EXPECT_EQ(visibleAlerts(c).first()->text(),
              QStringLiteral("The source item or destination folder is no longer available."));
    // Closing the first alert makes the later wait for exactly one alert refer to the new one.
    visibleAlerts(c).first()->done(0);

    task.operation = PLMTransferOperationDelete;
    PLMCopyMove::of(c)->followUp().retryFailedTransferTask(task);
    ASSERT_TRUE(PLMWaitFor([&] { return visibleAlerts(c).size() == 1; }));
    EXPECT_EQ(visibleAlerts(c).first()->text(), QStringLiteral("The item is no longer available to delete."));
    visibleAlerts(c).first()->done(0);
}

// A delete asked for by a feature and the Retry of a failed one take the
// same road: the item goes to the Trash as one task, and the file history
// keeps one "Delete" record of it that Undo can put back.
TEST_F(PLMMainWindowTransfersTest, AnEngineDeleteAndItsRetryTrashAndRecordTheItem)
{
    struct Case {
        const char *name;
        std::function<void(PLMTransferFollowUp &, const QUrl &)> ask;
    };
    const Case cases[] = {
        {"a delete", [](PLMTransferFollowUp &followUp, const QUrl &item) { followUp.enqueueDeleteURLs({item}, true); }},
        {"a retried delete",
         [](PLMTransferFollowUp &followUp, const QUrl &item) {
             PLMTransferTaskSnapshot task = engineTask(QStringLiteral("D"), PLMTransferStatusFailed, 0);
             task.operation = PLMTransferOperationDelete;
             task.sourceURL = item;
             // A delete has no destination, so the one engineTask fills in is cleared.
             task.destinationURL = QUrl();
             followUp.retryFailedTransferTask(task);
         }},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each round keeps the item trashed in the first round from satisfying the
        // Trash check of the second.
        const QString name = QStringLiteral("trashed%1.txt").arg(++index);
        tree.file(QStringLiteral("left/") + name, "x");
        // A new window starts with an empty undo stack, so one record means that this round's
        // delete was recorded once.
        auto controller = makeWindow();
        c.ask(PLMCopyMove::of(*controller)->followUp(), QUrl::fromLocalFile(tree.path(QStringLiteral("left/") + name)));
        ASSERT_TRUE(PLMWaitFor([&] { return !tree.exists(QStringLiteral("left/") + name); }));
        EXPECT_TRUE(QFileInfo::exists(PLMTrashProvider::homeTrashURL().toLocalFile() + u'/' + name));
        ASSERT_TRUE(PLMWaitFor([&] { return controller->fileHistory().undoStack().size() == 1; }));
        EXPECT_EQ(controller->fileHistory().undoStack().first()->title, QStringLiteral("Delete"));
        EXPECT_EQ(controller->fileHistory().undoStack().first()->kind, PLMFileOperationKind::Trash);
        // The window is destroyed at the end of the round, so its tasks are left to finish first.
        ASSERT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }));
    }
}

// Checks how an error is split between the alert's headline and its smaller text. A cancelled
// request and a refused permission get fixed headlines; the permission error's own description
// moves below, while other errors use theirs as the headline.
TEST_F(PLMMainWindowTransfersTest, ShowErrorByKind)
{
    auto controller = makeWindow();
    PLMMainWindowController &c = *controller;
    struct Case {
        PLMErrorValue error;
        QString message;
        QString informative;
    };
    const Case cases[] = {
        {PLMErrorValue(QLatin1String(PLMURLErrorDomain), PLMURLErrorCancelled, QString()),
         QStringLiteral("Operation cancelled"), QStringLiteral("The operation was cancelled.")},
        {PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileWriteNoPermissionError,
                       QStringLiteral("You can’t write here.")),
         QStringLiteral("Permission denied"), QStringLiteral("You can’t write here.")},
        {PLMError(1842, QStringLiteral("Copy cannot use Trash as a target.")),
         QStringLiteral("Copy cannot use Trash as a target."), QString()},
    };
    for (const Case &kind : cases) {
        c.showError(kind.error);
        // The alert is up as soon as showError returns, so no wait is needed here.
        ASSERT_EQ(visibleAlerts(c).size(), 1) << kind.message.toStdString();
        QMessageBox *alert = visibleAlerts(c).first();
        EXPECT_EQ(alert->text(), kind.message);
        EXPECT_EQ(alert->informativeText(), kind.informative);
        EXPECT_EQ(buttonTitles(alert), QStringList{QStringLiteral("OK")});
        alert->done(0);
        // The old alert must be gone before the next error is shown, or the count of one would be
        // wrong.
        ASSERT_TRUE(PLMWaitFor([&] { return visibleAlerts(c).isEmpty(); }));
    }
    // The user's own cancellation is not shown.
    c.showError(PLMCancellationError());
    EXPECT_TRUE(visibleAlerts(c).isEmpty());
}
