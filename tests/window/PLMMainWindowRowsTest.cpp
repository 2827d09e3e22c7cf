// SPDX-License-Identifier: GPL-3.0-or-later
// The window's rows, splits and status tasks on their own, without a window
// controller.
#include "jobs/PLMJob.h"
#include "jobs/PLMStatusTaskIdentifier.h"
#include "jobs/commands/PLMCommandJob.h"
#include "tests/support/PLMTestWait.h"
#include "ui/PLMMenuItems.h"
#include "window/layout/PLMCommandRows.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/layout/PLMMainWindowWidgets.h"
#include "window/layout/PLMStableSplitView.h"
#include "window/progress/PLMForegroundTransferWindowController.h"
#include "window/status/PLMJobTracker.h"
#include "window/status/PLMStatusRow.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// The row starts with "Ready". Its flash generation counts the flashes asked for, so it can be
// checked before the row is on screen.
TEST(PLMStatusRowTest, MessagesAreConciseAndOnlyAskedFlashesRun)
{
    PLMStatusRow row;
    EXPECT_EQ(row.message(), QStringLiteral("Ready"));
    const quint64 before = row.flashGeneration();
    // The run of spaces and the newline collapse to single spaces, and Flash::No leaves the
    // generation as it was.
    row.setMessage(QStringLiteral("Copied  \n two   items"), PLMStatusRow::Flash::No);
    EXPECT_EQ(row.flashGeneration(), before);
    EXPECT_EQ(row.message(), QStringLiteral("Copied two items"));
    // 100 characters are cut to 80. Leaving out the flash argument asks for a flash, so the
    // generation rises by exactly one.
    row.setMessage(QString(100, u'x'));
    EXPECT_EQ(row.message().size(), 80);
    EXPECT_EQ(row.flashGeneration(), before + 1);
    row.view()->show();
    // Read before the first wait: the flash is recognised as a departure from this colour, and its
    // end as the return to it.
    const QColor rest = row.textColor();
    ASSERT_TRUE(PLMWaitFor([&] { return row.textColor() != rest; }, 2s));
    ASSERT_TRUE(PLMWaitFor([&] { return row.textColor() == rest; }, 3s));
}

TEST(PLMStatusRowTest, ShowsProgressAsPresentedAndReportsClicks)
{
    // The expected bar is kept apart from what is presented because the two can differ. The last
    // case presents 0.9 while hidden, yet the row must report 0.5, the figure of the first case;
    // the indeterminate 0 in between does not replace it.
    struct Case {
        const char *name;
        PLMStatusProgressPresentation shown;
        bool indeterminate;
        double fraction;
    };
    // In order: a hidden progress keeps the last determinate bar.
    const Case cases[] = {
        {"half", {true, false, 0.5, QStringLiteral(" 50%"), QStringLiteral("1 MB of 2 MB")}, false, 0.5},
        {"barely started", {true, true, 0, QStringLiteral("--"), QString()}, true, 0},
        {"hidden keeps the last bar", {false, false, 0.9, QString(), QString()}, false, 0.5},
    };
    PLMStatusRow row;
    row.view()->show();
    // All cases go through one row, so each depends on the ones before it and they cannot be
    // reordered.
    for (const Case &c : cases) {
        row.showProgress(c.shown);
        EXPECT_EQ(row.isProgressVisible(), c.shown.visible) << c.name;
        EXPECT_EQ(row.isProgressIndeterminate(), c.indeterminate) << c.name;
        EXPECT_DOUBLE_EQ(row.progressFraction(), c.fraction) << c.name;
        EXPECT_EQ(row.percentText(), c.shown.percentText) << c.name;
        // Unlike the bar, both texts follow the presentation even when it is hidden: the last case
        // empties them.
        EXPECT_EQ(row.transferText(), c.shown.transferText) << c.name;
    }

    QSignalSpy clicked(&row, &PLMStatusRow::taskTargetClicked);
    auto *label = row.view()->findChild<PLMStatusTextLabel *>(QStringLiteral("PLMStatusLabel"));
    ASSERT_NE(label, nullptr);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(PLMCommandRowsTest, FunctionKeysTriggerTheirActionsAndTabLeavesTheBar)
{
    // Owns the actions and is declared before the rows, so it is destroyed after them and the
    // buttons never outlive the actions they follow.
    QObject owner;
    QList<PLMCommand> reported;
    // Supplies the rows with an action for a command. The command is captured by value because the
    // connection outlives this call; the list is captured by reference so that triggers add up in
    // one place.
    const auto actionOf = [&](PLMCommand command) {
        auto *action = new QAction(&owner);
        action->setIconText(PLMKeymap::titleForCommand(command));
        action->setProperty(PLMMenuItemCommandProperty, PLMCommandNumber(command));
        QObject::connect(action, &QAction::triggered, [&reported, command] { reported.append(command); });
        return action;
    };
    PLMCommandRows rows(actionOf);
    EXPECT_TRUE(rows.commandRow()->isHidden());
    EXPECT_TRUE(rows.commandOutputBar()->isHidden());
    EXPECT_TRUE(rows.commandField()->isEnabled());

    // Clicking in list order records the commands in that order, so the one comparison below
    // checks the number of buttons, their order and the command behind each.
    for (PLMFunctionBarButton *button : rows.functionButtons()) {
        button->click();
    }
    // View, Edit, Copy, Move, New Folder, Delete.
    EXPECT_EQ(reported,
              (QList<PLMCommand>{PLMCommand::View, PLMCommand::Edit, PLMCommand::Copy, PLMCommand::Move,
                                 PLMCommand::NewFolder, PLMCommand::Delete}));
    // A button follows its action: a disabled action, a disabled button;
    // a new word, a new title.
    PLMFunctionBarButton *view = rows.functionButtons().first();
    // The title is the action's icon text followed by the key: "View" gives "View - F3".
    EXPECT_EQ(view->text(), QStringLiteral("View - F3"));
    view->action()->setEnabled(false);
    EXPECT_FALSE(view->isEnabled());
    // A click on the disabled button must not trigger the action, so the six commands recorded
    // above stay six.
    view->click();
    EXPECT_EQ(reported.size(), 6);
    // Only the action changes here. The button picks up the new word by itself and keeps its key.
    view->action()->setIconText(QStringLiteral("Look"));
    EXPECT_EQ(view->text(), QStringLiteral("Look - F3"));

    QSignalSpy tab(&rows, &PLMCommandRows::tabPressed);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(rows.commandRow());
    // The row reported itself hidden above, so it is shown by a call of its own and not left to
    // the window.
    rows.commandRow()->show();
    window.show();
    QTest::keyClick(reinterpret_cast<QWidget *>(rows.commandToolPopup()), Qt::Key_Tab);
    EXPECT_EQ(tab.count(), 1);

    // The short text and the full path are separate: the first is displayed, the second appears
    // only as the tool tip.
    rows.setSelectedPath(QStringLiteral("alpha/"), QStringLiteral("/home/alpha"));
    EXPECT_EQ(rows.selectedPathText(), QStringLiteral("alpha/"));
    EXPECT_EQ(rows.selectedPathToolTip(), QStringLiteral("/home/alpha"));
}

TEST(PLMMainWindowSplitsTest, NestsThePanesBetweenHiddenPlacesAndRestoresAfterLayout)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *left = new QWidget;
    auto *right = new QWidget;
    PLMMainWindowSplits splits(&window, left, right);
    layout->addWidget(splits.view());
    // From the outside in: the shelf split holds the workspace split and the collect shelf, the
    // workspace split holds the pane split in its second place, and the pane split holds left and
    // right. Code that addresses these widgets by index depends on that order.
    EXPECT_EQ(splits.paneSplitView()->widget(0), left);
    EXPECT_EQ(splits.paneSplitView()->widget(1), right);
    EXPECT_EQ(splits.workspacePanelSplitView()->widget(1), splits.paneSplitView());
    EXPECT_EQ(splits.mainShelfSplitView()->widget(0), splits.workspacePanelSplitView());
    EXPECT_EQ(splits.mainShelfSplitView()->widget(1), splits.collectShelfView());
    EXPECT_FALSE(splits.isSidebarVisible() || splits.isSidePreviewVisible() || splits.isCollectShelfVisible());

    QSignalSpy ready(&splits, &PLMMainWindowSplits::paneSplitDidBecomeReady);
    // Being constructed is not enough: the pane split counts as ready only after a layout pass has
    // run.
    EXPECT_FALSE(splits.isPaneSplitReady());
    window.resize(1200, 700);
    window.show();
    // Run directly after the window has its size, so the checks below need no wait, and the ready
    // signal must have come exactly once.
    splits.runFirstLayoutPass();
    EXPECT_TRUE(splits.isPaneSplitReady());
    EXPECT_EQ(ready.count(), 1);
    const double available = splits.availablePaneSplitWidth();
    // With a width of zero the comparison below would hold for a split that was never laid out.
    ASSERT_GT(available, 0);
    // Splitter sizes are whole pixels, hence the leeway of one. With 1191 pixels and a fraction of
    // 0.5, for example, 595.5 is wanted and both 595 and 596 pass.
    EXPECT_NEAR(splits.paneSplitView()->sizes().at(0), available * splits.paneSplitFraction(), 1.0);
}

TEST(PLMStatusTaskCenterTest, ReportsShowInTheRowAndFinishesAnnounceWhatIsLeft)
{
    PLMStatusTaskRegistry registry;
    PLMStatusRow row;
    PLMStatusTaskCenter center(registry, &row);
    // Both identifiers come from the same word and must still differ, or the second task would
    // replace the first and the count of two below would never be reached.
    const QString a = PLMStatusTaskIdentifier(QStringLiteral("Size"));
    const QString b = PLMStatusTaskIdentifier(QStringLiteral("Size"));

    center.updateTask(a, 0.5, QStringLiteral("Sizing photos"));
    // Queued, also from the main thread.
    EXPECT_FALSE(registry.isActive(a));
    ASSERT_TRUE(PLMWaitFor([&] { return registry.isActive(a); }));
    EXPECT_EQ(row.message(), QStringLiteral("Sizing photos"));
    EXPECT_TRUE(row.isProgressVisible());
    EXPECT_TRUE(center.isRefreshTimerActive());

    center.updateTask(b, 0.1, QStringLiteral("Sizing music"));
    ASSERT_TRUE(PLMWaitFor([&] { return registry.activeCount() == 2; }));
    // With one active task the row shows that task's title; with two it shows a count instead.
    EXPECT_EQ(row.message(), QStringLiteral("2 tasks in progress"));

    center.finishTask(a, QStringLiteral("Photos: 3 GB"));
    ASSERT_TRUE(PLMWaitFor([&] { return !registry.task(a); }));
    // The row shows the concise form of "Photos: 3 GB  ·  1 task".
    EXPECT_EQ(row.message(), QStringLiteral("Photos: 3 GB · 1 task"));

    // A cancelled task drops a report that arrives late; its finish clears
    // the mark.
    center.cancelTask(b);
    EXPECT_TRUE(center.isCancelled(b));
    // Unlike updateTask() and finishTask(), cancelTask() takes effect within the call, so the
    // mark, the message, the hidden progress and the stopped timer are checked without a wait.
    EXPECT_EQ(row.message(), QStringLiteral("Task cancelled"));
    EXPECT_FALSE(row.isProgressVisible());
    EXPECT_FALSE(center.isRefreshTimerActive());
    center.updateTask(b, 0.8, QStringLiteral("late"));
    center.finishTask(b, QStringLiteral("Stopped"));
    // The finish was sent after the late report, so once the mark is cleared both have been dealt
    // with and the check below is not made too early.
    ASSERT_TRUE(PLMWaitFor([&] { return !center.isCancelled(b); }));
    EXPECT_FALSE(registry.isActive(b));
}

// Workers reporting far faster than the main thread can draw: the reports
// are coalesced (the row is redrawn per batch, not per report), the latest
// figures win, and a finish is never overtaken by an earlier report.
TEST(PLMStatusTaskCenterTest, AFloodOfReportsIsCoalescedAndTheFinishStaysLast)
{
    PLMStatusTaskRegistry registry;
    PLMStatusRow row;
    PLMStatusTaskCenter center(registry, &row);
    int redraws = 0;
    // Connected without a context object, the lambda runs on the thread that emits. The plain int
    // therefore relies on the signal coming from the main thread and not from a worker.
    QObject::connect(&center, &PLMStatusTaskCenter::progressRecalculated, [&] { ++redraws; });
    constexpr int kWorkers = 4;
    constexpr int kReports = 5000;
    QStringList identifiers;
    for (int i = 0; i < kWorkers; ++i) {
        identifiers.append(PLMStatusTaskIdentifier(QStringLiteral("Size")));
    }
    // The first half finish after their reports; the others keep running.
    const QStringList finished = identifiers.mid(0, kWorkers / 2);
    const QStringList running = identifiers.mid(kWorkers / 2);
    std::vector<std::thread> workers;
    for (const QString &identifier : identifiers) {
        // The identifier is copied, and whether to finish is decided here before the thread
        // starts, so a worker shares nothing with the others but the center. The center must
        // outlive the threads, which the joins below ensure.
        workers.emplace_back([&center, identifier, finishes = finished.contains(identifier)] {
            for (int n = 1; n <= kReports; ++n) {
                // Progress runs from 1/5000 = 0.0002 to 5000/5000 = 1.0, so a value of 1.0 can
                // only come from a worker's last report.
                center.updateTask(identifier, double(n) / kReports, QStringLiteral("Sizing"));
            }
            if (finishes) {
                center.finishTask(identifier, QStringLiteral("Sized"));
            }
        });
    }
    // Joining blocks the main thread. updateTask() and finishTask() must therefore return without
    // waiting for it, or this would deadlock.
    for (std::thread &worker : workers) {
        worker.join();
    }
    // A running task is settled once it is registered with a progress of 1.0, meaning that its
    // latest figures won over the 4999 reports before.
    ASSERT_TRUE(PLMWaitFor([&] {
        for (const QString &identifier : running) {
            const PLMBackgroundTask *task = registry.task(identifier);
            if (!task || task->progress < 1.0) {
                return false;
            }
        }
        return true;
    }));
    // An earlier report applied after the finish would bring the task back, and these checks would
    // find it.
    for (const QString &identifier : finished) {
        EXPECT_EQ(registry.task(identifier), nullptr) << identifier.toStdString();
        EXPECT_FALSE(registry.isActive(identifier));
    }
    // 4 × 5000 = 20000 reports must cause fewer than 2000 redraws. The bound is loose because the
    // number of batches depends on timing.
    EXPECT_LT(redraws, kWorkers * kReports / 10);
    for (const QString &identifier : running) {
        center.finishTask(identifier, QStringLiteral("Sized"));
    }
    EXPECT_TRUE(PLMWaitFor([&] { return registry.activeCount() == 0; }));
}

// Tasks that are a step of a larger operation (the removal of moved
// originals) finish without a word of their own: the line keeps what the
// operation says, which it says once the last of them has finished.
TEST(PLMStatusTaskCenterTest, FoldedFinishesLeaveTheLineToTheirOperation)
{
    PLMStatusTaskRegistry registry;
    PLMStatusRow row;
    PLMStatusTaskCenter center(registry, &row);
    const QString a = PLMStatusTaskIdentifier(QStringLiteral("Delete"));
    const QString b = PLMStatusTaskIdentifier(QStringLiteral("Delete"));
    const QString ended = PLMStatusTaskIdentifier(QStringLiteral("Delete"));
    const QString other = PLMStatusTaskIdentifier(QStringLiteral("Copy"));
    center.taskWithIdentifier(a, QStringLiteral("Delete"), QStringLiteral("Delete a.txt"));
    center.taskWithIdentifier(b, QStringLiteral("Delete"), QStringLiteral("Delete b.txt"));
    // Progress is set in the registry directly, which makes both tasks active at once without a
    // queued report. The other two identifiers are not active yet.
    registry.setActiveProgress(a, 0.5);
    registry.setActiveProgress(b, 0.5);
    int told = 0;
    // Folded without a callback and before its finish is applied, this identifier must stay silent
    // later, in the third step.
    center.foldFinishes({ended});
    // Named twice, counted once.
    center.foldFinishes({a, b, b}, [&] {
        ++told;
        row.setMessage(QStringLiteral("Moved 2 items"));
    });

    // Each step gives the state expected after its finish, and told is a running total. Finishing
    // a leaves it at 0 because b is still open, b raises it to 1, and the last two steps leave it
    // there. After b the progress is still shown, since a finish with Announce::No does not update
    // it; the next announcing finish hides it.
    const struct {
        QString identifier;
        const char *title;
        PLMStatusTaskCenter::Announce announce;
        int told;
        const char *message;
        bool progress;
        bool lateReport = false; // a running report of it arrives first
    } steps[] = {
        // The other one runs on: the line shows it, not "Delete done".
        {a, "Delete done", PLMStatusTaskCenter::Announce::Yes, 0, "Delete b.txt", true},
        // The last, inside a batch that announces later.
        {b, "Delete done", PLMStatusTaskCenter::Announce::No, 1, "Moved 2 items", true},
        // A finish that was on its way when the operation folded it.
        // ... after a report of it while it ran.
        {ended, "Delete done", PLMStatusTaskCenter::Announce::Yes, 1, "Moved 2 items", false, true},
        // Folding leaves other tasks as they were.
        {other, "Copy done", PLMStatusTaskCenter::Announce::Yes, 1, "Copy done", false},
    };
    for (const auto &step : steps) {
        if (step.lateReport) {
            center.updateTask(step.identifier, 0.5, QStringLiteral("Delete ended.txt"));
            // updateTask() only queues its report, so the events are processed here to have it
            // applied before the finish. The line must not change for it.
            QCoreApplication::processEvents();
            EXPECT_EQ(row.message(), QLatin1String(step.message));
        }
        // Applied directly and not queued, so the results can be checked at once.
        center.applyFinish(step.identifier, QLatin1String(step.title), step.announce);
        EXPECT_EQ(told, step.told) << step.message;
        EXPECT_EQ(row.message(), QLatin1String(step.message));
        EXPECT_EQ(row.isProgressVisible(), step.progress) << step.message;
    }

    // Nothing to wait for: told at once.
    center.foldFinishes({}, [&] { ++told; });
    EXPECT_EQ(told, 2);
}

TEST(PLMStatusTaskCenterTest, TasksShownInAWindowReportToIt)
{
    PLMStatusTaskRegistry registry;
    // No status row is given: what the center tells the windows must not depend on one.
    PLMStatusTaskCenter center(registry, nullptr);
    PLMForegroundTransferWindowController shownWindow(QStringLiteral("Copying"), QString());
    PLMForegroundTransferWindowController *window = &shownWindow;
    // The three signals write into one list, so the checks cover their order as well as their
    // content.
    QList<QString> events;
    QObject::connect(&center, &PLMStatusTaskCenter::taskReported,
                     [&](PLMForegroundTransferWindowController *shown, const QString &title) {
                         EXPECT_EQ(shown, window);
                         events.append(QStringLiteral("report ") + title);
                     });
    QObject::connect(&center, &PLMStatusTaskCenter::taskFinishedInWindow,
                     [&](PLMForegroundTransferWindowController *shown, const QString &title) {
                         EXPECT_EQ(shown, window);
                         events.append(QStringLiteral("finish ") + title);
                     });
    QObject::connect(&center, &PLMStatusTaskCenter::taskCancelledInWindow,
                     [&](PLMForegroundTransferWindowController *shown) {
                         EXPECT_EQ(shown, window);
                         events.append(QStringLiteral("cancel"));
                     });
    // The three tasks share one window but each ends its own way: A finishes, B is cancelled with
    // its window kept, and C is cancelled with the default.
    for (const QString &id : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        center.taskWithIdentifier(id, QStringLiteral("Copy"), id);
        registry.setActiveProgress(id, 0);
        registry.mapWindow(id, window);
    }
    // The double space must reach the window as a single one, the same shortening that the status
    // row shows.
    center.updateTask(QStringLiteral("A"), 0.5, QStringLiteral("Copying  a"));
    center.finishTask(QStringLiteral("A"), QStringLiteral("Copied"));
    ASSERT_TRUE(PLMWaitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (QList<QString>{QStringLiteral("report Copying a"), QStringLiteral("finish Copied")}));

    // A cancel asked to keep the window leaves it alone.
    center.cancelTask(QStringLiteral("B"), PLMStatusTaskCenter::ProgressWindow::Keep);
    // Cancelling works within the call, so an unchanged count proves that no signal was sent. The
    // task also stays mapped to its window.
    EXPECT_EQ(events.size(), 2);
    EXPECT_EQ(registry.windowFor(QStringLiteral("B")), window);
    // By default the window is told of the cancel and the mapping is removed.
    center.cancelTask(QStringLiteral("C"));
    EXPECT_EQ(events.last(), QStringLiteral("cancel"));
    EXPECT_EQ(registry.windowFor(QStringLiteral("C")), nullptr);
}

namespace {

// A job whose work is an outside program: it runs until cancelled.
class ProgramJob final : public PLMJob
{
public:
    ProgramJob() : PLMJob(QStringLiteral("Compress"), QStringLiteral("Compressing")) { }
    // Public so that the test can read the process group once run() has started the program. It is
    // empty until then.
    std::shared_ptr<PLMLongRunningProcess> program;

protected:
    void run() override
    {
        PLMOptionalError error;
        // The test uses the process group as the pid under /proc. That holds only for the leader
        // of a group, which a program started in a session of its own is.
        program = PLMLongRunningProcess::start(
            {.executablePath = QStringLiteral("/bin/sleep"), .arguments = {QStringLiteral("60")}, .ownSession = true},
            &error);
        ASSERT_TRUE(program) << error->localizedDescription().toStdString();
        // Hands the program to the base class; the test waits until the status task carries a
        // process before it pauses anything.
        adoptChildProcess(program);
        // The timer is a child of the job and the job is the connection's context, so no poll can
        // run after the job is gone.
        auto *poll = new QTimer(this);
        QObject::connect(poll, &QTimer::timeout, this, [this, poll] {
            // Either a cancel or the program's own exit ends the job. The timer stops first, so
            // complete() is called only once.
            if (isCancelled() || !program->isRunning()) {
                poll->stop();
                complete(std::nullopt, QStringLiteral("Compression failed"));
            }
        });
        poll->start(20);
    }
};

// The state letter of /proc/PID/stat: "T" while stopped.
QByteArray processState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        // A process that has ended and been reaped has no stat file. The word cannot be mistaken
        // for a state, which is a single letter.
        return "gone";
    }
    const QByteArray line = stat.readAll();
    // The second field is the program's name in parentheses and may itself contain spaces or
    // parentheses, so the last one is searched for. In "42 (a) b) S 1" it is at index 8, and the
    // state is the one character at index 10.
    return line.mid(line.lastIndexOf(')') + 2, 1);
}

} // namespace

// A job's program belongs to its status task: pause stops it, continue
// starts it again and cancel ends it and the job.
TEST(PLMJobTrackerTest, PauseAndCancelReachTheJobsProgram)
{
    PLMStatusTaskRegistry registry;
    PLMStatusTaskCenter center(registry, nullptr);
    PLMJobTracker tracker(center, nullptr);
    auto *job = new ProgramJob;
    // Copied now because the later steps need the identifier when the job may already have ended.
    const QString identifier = job->identifier();
    bool ended = false;
    bool endedCancelled = false;
    tracker.start(job, QStringLiteral("Compressing a.zip"));
    // Connecting after the start misses nothing: this job completes only from its timer, which
    // cannot fire before the event loop runs.
    QObject::connect(job, &PLMJob::finished, [&](const PLMOptionalError &, const QString &, bool cancelled) {
        ended = true;
        endedCancelled = cancelled;
    });
    // Relies on start() having called run() before it returned, since program is set there.
    const pid_t pid = job->program->processGroup();
    // The task and its process are registered some time after the start, and a pause made earlier
    // would find no program to stop.
    ASSERT_TRUE(PLMWaitFor([&] {
        const PLMBackgroundTask *task = registry.task(identifier);
        return task != nullptr && task->process != nullptr;
    }));

    center.togglePause(identifier);
    // Stopping takes effect in the other process, not in the call, so its state is polled. The
    // paused flag belongs to the task and is checked apart from it.
    EXPECT_TRUE(PLMWaitFor([&] { return processState(pid) == "T"; })) << processState(pid).toStdString();
    EXPECT_TRUE(registry.task(identifier)->paused);
    center.togglePause(identifier);
    // Any state but "T" will do, as a continued program may be seen running or sleeping.
    EXPECT_TRUE(PLMWaitFor([&] { return processState(pid) != "T"; }));

    center.cancelTask(identifier);
    ASSERT_TRUE(PLMWaitFor([&] { return ended; }, std::chrono::seconds(10)));
    EXPECT_TRUE(endedCancelled);
    // "Z" is a process that has exited but has not been reaped by its parent yet, so it counts as
    // ended.
    EXPECT_TRUE(PLMWaitFor([&] { return processState(pid) == "gone" || processState(pid) == "Z"; }));
    EXPECT_EQ(tracker.runningJobCount(), 0);
}

// A cancel made after a job began but before its program runs still ends the
// program: the run is held on its worker just before the start until the
// task has been cancelled.
TEST(PLMJobTrackerTest, ACancelBeforeTheProgramRunsEndsItWhenItStarts)
{
    PLMStatusTaskRegistry registry;
    PLMStatusTaskCenter center(registry, nullptr);
    PLMJobTracker tracker(center, nullptr);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::promise<void> cancelMade;
    // A shared future can be copied along with the closure that waits on it, which a plain future
    // does not allow.
    const std::shared_future<void> cancelled = cancelMade.get_future().share();
    // Set on the worker and read on the main thread, hence atomic.
    std::atomic<bool> starting{false};
    PLMCommandRunRequest request;
    request.executablePath = QStringLiteral("/bin/sh");
    // The shell writes its own pid, and exec then replaces it with sleep under the same pid, so
    // the number in the file is that of the long-running program. The rename makes the file appear
    // only once it is complete.
    request.arguments
        = {QStringLiteral("-c"), QStringLiteral("echo $$ > pid.part && mv pid.part pid && exec sleep 60")};
    request.workingDirectory = QFile::encodeName(folder.path());
    // Called while the run is being prepared, which makes it the place to hold it: it reports that
    // the start was reached and then blocks until the cancel has been made.
    request.makeEnvironment = [&starting, cancelled] {
        starting = true;
        cancelled.wait();
        return QProcessEnvironment::systemEnvironment().toStringList();
    };
    auto *job = new PLMCommandJob(request);
    const QString identifier = job->identifier();
    struct {
        bool ended = false;
        bool cancelled = false;
    } end;
    tracker.start(job, PLMCommandJob::runningTitle());
    QObject::connect(job, &PLMJob::finished, [&end](const PLMOptionalError &, const QString &, bool wasCancelled) {
        end = {true, wasCancelled};
    });
    // The result is kept and asserted only after the promise is fulfilled. An assertion here would
    // leave the test while the worker might still be waiting.
    const bool held = PLMWaitFor([&] { return starting.load(); });
    // The task list's cancel, before any report of the job was applied.
    center.cancelTask(identifier);
    EXPECT_TRUE(center.isCancelled(identifier));
    // Released only now, so the program cannot start before its task is marked as cancelled.
    cancelMade.set_value();
    ASSERT_TRUE(held);

    // Left running, the program would hold the job for a minute. The pid
    // is published whole, so a shell ended before it wrote leaves no file.
    ASSERT_TRUE(PLMWaitFor([&] { return end.ended; }, 20s));
    EXPECT_TRUE(end.cancelled);
    EXPECT_EQ(tracker.runningJobCount(), 0);
    QFile named(folder.filePath(QStringLiteral("pid")));
    // A missing file is a valid outcome: the shell was ended before the rename.
    if (named.open(QIODevice::ReadOnly)) {
        const pid_t pid = named.readAll().trimmed().toInt();
        // toInt() gives 0 for text that is not a number, so this stops the test before it looks up
        // a process that was never named.
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(processState(pid) == "gone" || processState(pid) == "Z") << processState(pid).toStdString();
    }
}
