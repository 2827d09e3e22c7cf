// SPDX-License-Identifier: GPL-3.0-or-later
// The Background Task Manager of a real main window: its rows follow the
// window's status tasks, its clicks reach the tasks and their progress
// windows.
#include "features/taskmanager/PLMBackgroundTaskManager.h"
#include "features/taskmanager/PLMBackgroundTaskTableModel.h"
#include "features/taskmanager/PLMTaskListWidgets.h"
#include "platform/PLMLongRunningProcess.h"
#include "tests/support/PLMTestWait.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMMainWindowWidgets.h"
#include "window/progress/PLMForegroundTransferWindowController.h"
#include "window/progress/PLMProgressWindows.h"
#include "window/status/PLMStatusRow.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

using Model = PLMBackgroundTaskTableModel;

// The one-letter state of a process from /proc ("S" sleeping, "T" stopped).
std::shared_ptr<PLMLongRunningProcess> startTool(const QString &program, const QStringList &arguments)
{
    // The error stays local. Callers judge the start by the returned pointer alone, with
    // ASSERT_TRUE.
    PLMOptionalError error;
    // The tool gets the test program's own environment, handed over as a list of NAME=value
    // strings.
    return PLMLongRunningProcess::start(
        {program, arguments, QProcessEnvironment::systemEnvironment().toStringList(), {}, std::nullopt}, &error);
}

// Reads the state letter of a process from /proc. A process that is gone, or a line without a
// closing parenthesis, gives a null QChar, which equals neither 'T' nor 'S', so a caller that
// polls just keeps waiting until its time is up.
QChar processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray line = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // last ')' is the only sure mark. A space and then the state follow it: in "123 (sleep) S 1"
    // the ')' is at 10 and the 'S' at 12.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 ? QChar() : QChar::fromLatin1(line.at(close + 2));
}

// Keeps the model's row order, so comparing the result with a list checks the sorting as well as
// the contents.
QStringList shownIdentifiers(const Model *model)
{
    QStringList identifiers;
    for (const PLMBackgroundTaskRow &row : model->rows()) {
        identifiers.append(row.identifier);
    }
    return identifiers;
}

// Gives each test a shown main window of its own, with the manager and the status task center that
// belong to it. Tests feed tasks in through the center, wait for the registry or the model to
// catch up, and then look at rows and cells.
class PLMBackgroundTaskManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->showWindow();
        manager = PLMBackgroundTaskManager::of(*controller);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use the
        // manager without a null check.
        ASSERT_NE(manager, nullptr);
        center = controller->statusTaskCenter();
    }

    // Reports progress and waits until the registry has it.
    void report(const QString &identifier, double progress)
    {
        // The identifier doubles as the description. The registry may take the update later, hence
        // the wait that follows.
        center->updateTask(identifier, progress, identifier);
        // The stored value is compared after the same clamp, so a report of 1.7 would be awaited
        // as 1.0. A timeout here leaves only this helper: the failure is recorded, but the calling
        // test goes on.
        ASSERT_TRUE(PLMWaitFor([&] {
            const PLMBackgroundTask *task = controller->statusTasks().task(identifier);
            return task && task->progress == std::clamp(progress, 0.0, 1.0);
        }));
    }

    // A click as the user makes it, on the view's viewport or on the cell
    // widget that covers the point.
    void clickCell(int row, int column, int xFromRight = -1)
    {
        PLMBackgroundTaskTableView *table = manager->tableView();
        // visualRect answers in viewport coordinates, which is why the viewport is used for the
        // child lookup and the mapping below.
        const QRect cell = table->visualRect(manager->model()->index(row, column));
        // A negative xFromRight means the middle of the cell. Otherwise it counts pixels back from
        // the right edge; QRect::right() is the last pixel inside, so one is added. A cell from
        // 200 that is 100 wide has right() 299, and xFromRight 4 gives x = 296.
        const QPoint at = xFromRight < 0 ? cell.center() : QPoint(cell.right() + 1 - xFromRight, cell.center().y());
        // A cell widget is a child of the viewport. No child at the point means the view itself
        // handles the cell, as in the task column.
        QWidget *target = table->viewport()->childAt(at);
        if (target == nullptr) {
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
            return;
        }
        // Labels of the cell let clicks through to the cell itself.
        while (target && !qobject_cast<PLMTaskActionsCellView *>(target)) {
            // The climb ends at the actions cell, or at null when the point lies on some other
            // widget; the assertion then stops the click.
            target = target->parentWidget();
        }
        ASSERT_NE(target, nullptr);
        // mapFrom needs the viewport to be an ancestor of the target, which holds because the
        // target was found through childAt.
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(table->viewport(), at));
    }

    // Owns the window for the length of one test. The two pointers below are taken from it in
    // SetUp, are not deleted here and must not be used once it is gone.
    std::unique_ptr<PLMMainWindowController> controller;
    PLMBackgroundTaskManager *manager = nullptr;
    PLMStatusTaskCenter *center = nullptr;
};

} // namespace

// Checks the step from a task's state to its row, and from the row to the model's data, without a
// window or a running task.
TEST(PLMBackgroundTaskRowTest, ShowsProgressAndTextsAsTheStatusRowDoes)
{
    struct Case {
        const char *name;
        double progress;
        QString description;
        double bar;
        // The text is padded to four characters, so "  0%", " 50%" and "100%" take the same number
        // of places.
        QString percent;
        QString taskCell;
    };
    // Rounding 0.999 would give 100% for a task that still runs; the row has to stop at 0.99 and "
    // 99%" until progress reaches 1.0. A value beyond the end, 1.7, counts as exactly 1.0.
    const Case cases[] = {
        {"not started", 0, QStringLiteral("Copy a"), 0, QStringLiteral("  0%"), QStringLiteral("Copy a")},
        {"running never shows a full bar", 0.999, QStringLiteral("Copy a"), 0.99, QStringLiteral(" 99%"),
         QStringLiteral("Copy a")},
        {"done", 1.0, QStringLiteral("Copy a"), 1.0, QStringLiteral("100%"), QStringLiteral("Copy a")},
        {"past the end is clamped", 1.7, QStringLiteral("Copy a"), 1.0, QStringLiteral("100%"),
         QStringLiteral("Copy a")},
        {"empty description", 0.5, QString(), 0.5, QStringLiteral(" 50%"), QStringLiteral("-")},
    };
    // The same instant serves as the present and as the base of the start time, so the elapsed
    // time is exactly 75 seconds, 00:01:15, however long the loop takes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const Case &c : cases) {
        PLMStatusTaskState task;
        task.identifier = QStringLiteral("Copy X");
        task.type = QStringLiteral("Copy");
        task.description = c.description;
        task.progress = c.progress;
        task.startedAt = now.addSecs(-75);
        const PLMBackgroundTaskRow row = PLMBackgroundTaskRowFor(task, now);
        EXPECT_DOUBLE_EQ(row.barFraction, c.bar) << c.name;
        EXPECT_EQ(row.percentText, c.percent) << c.name;
        // Only the beginning is compared, as more timing text may follow the elapsed time.
        EXPECT_TRUE(row.timingText.startsWith(QStringLiteral("Elapsed 00:01:15")))
            << c.name << row.timingText.toStdString();
        // None of these tasks has a process, and without one there is nothing to pause.
        EXPECT_FALSE(row.pauseEnabled) << c.name;

        Model model;
        model.setRows({row});
        EXPECT_EQ(model.data(model.index(0, Model::TaskColumn)).toString(), c.taskCell) << c.name;
        EXPECT_EQ(model.data(model.index(0, Model::ProgressColumn)).toString(), c.percent) << c.name;
        EXPECT_DOUBLE_EQ(model.data(model.index(0, Model::ProgressColumn), Model::BarFractionRole).toDouble(), c.bar)
            << c.name;
    }
}

TEST(PLMBackgroundTaskRowTest, ReportsOnlyChangedRowsWhileTheTasksStayTheSame)
{
    // Only these two fields are set. All others keep their defaults and are equal between calls,
    // so a difference in percentText is the only thing that can mark a row as changed.
    const auto row = [](const char *identifier, const char *percent) {
        PLMBackgroundTaskRow value;
        value.identifier = QString::fromLatin1(identifier);
        value.percentText = QString::fromLatin1(percent);
        return value;
    };
    Model model;
    // The spies are in place before the first setRows, so the first fill counts among the three
    // resets expected at the end.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.setRows({row("A", "10%"), row("B", "20%"), row("C", "30%")}).reset);

    // Only B moved: one row reported, no reset.
    const Model::Change one = model.setRows({row("A", "10%"), row("B", "25%"), row("C", "30%")});
    EXPECT_FALSE(one.reset);
    EXPECT_EQ(one.rows, QList<int>{1});
    // Fatal, because the next lines read the first recorded signal and would go out of range
    // without one.
    ASSERT_EQ(changes.count(), 1);
    // The arguments are the top left and bottom right index. Both in row 1 means that the range
    // covers B alone.
    EXPECT_EQ(changes.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(changes.at(0).at(1).value<QModelIndex>().row(), 1);

    // Nothing moved: nothing reported.
    EXPECT_TRUE(model.setRows({row("A", "10%"), row("B", "25%"), row("C", "30%")}).rows.isEmpty());
    EXPECT_EQ(changes.count(), 1);

    // A task gone, or the order changed: the rows are new.
    EXPECT_TRUE(model.setRows({row("A", "10%"), row("C", "30%")}).reset);
    // The same two tasks in another order count as a reset, not as two changed rows.
    EXPECT_TRUE(model.setRows({row("C", "30%"), row("A", "10%")}).reset);
    // The three are the first fill, the loss of B and the swap of A and C. The two updates in
    // between added none.
    EXPECT_EQ(resets.count(), 3);
    // Two rows are left, so 2 is past the end. Both out-of-range directions give no row.
    EXPECT_EQ(model.rowAt(2), std::nullopt);
    EXPECT_EQ(model.rowAt(-1), std::nullopt);
}

TEST_F(PLMBackgroundTaskManagerTest, ListsTasksByTypeThenIdentifierAndShowsTheEmptyState)
{
    EXPECT_EQ(manager->window(), nullptr);
    manager->refreshBackgroundTaskManagerWindow(); // never built: nothing happens
    EXPECT_EQ(manager->window(), nullptr);

    manager->showBackgroundTaskManager();
    QWidget *window = manager->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Background Task Manager"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(manager->emptyLabel()->text(), QStringLiteral("No active background tasks."));
    EXPECT_TRUE(manager->emptyLabel()->isVisible());
    // The label and the table take turns: one is visible only while the other is hidden.
    EXPECT_FALSE(manager->tableView()->isVisible());

    // Reported as B, A, Z but expected as Compress Z, Copy A, Copy B, so rows that merely followed
    // the order of arrival would fail.
    report(QStringLiteral("Copy B"), 0.2);
    report(QStringLiteral("Copy A"), 0.4);
    report(QStringLiteral("Compress Z"), 0.6);
    // report() only waits for the registry. The model is refreshed on its own schedule, so the
    // rows need a second wait.
    ASSERT_TRUE(PLMWaitFor([&] { return manager->model()->rowCount() == 3; }));
    EXPECT_EQ(shownIdentifiers(manager->model()),
              (QStringList{QStringLiteral("Compress Z"), QStringLiteral("Copy A"), QStringLiteral("Copy B")}));
    EXPECT_FALSE(manager->emptyLabel()->isVisible());
    EXPECT_TRUE(manager->tableView()->isVisible());
    // Engine-like tasks have no process: pause is offered to none of them.
    for (int row = 0; row < 3; ++row) {
        auto *cell = qobject_cast<PLMTaskActionsCellView *>(
            manager->tableView()->indexWidget(manager->model()->index(row, Model::ActionsColumn)));
        ASSERT_NE(cell, nullptr) << row;
        EXPECT_FALSE(cell->isPauseEnabled()) << row;
        // The cell widget must name the same task as the row it sits in, or its buttons would act
        // on another task.
        EXPECT_EQ(cell->taskIdentifier(), manager->model()->rows().at(row).identifier);
    }

    // Closing hides the one window; showing it again shows the same one.
    window->close();
    EXPECT_FALSE(window->isVisible());
    // The task ends while the window is hidden. The rows are then compared right after showing,
    // without a wait, so showing has to refresh them itself.
    center->finishTask(QStringLiteral("Copy A"), QStringLiteral("Copied"));
    ASSERT_TRUE(PLMWaitFor([&] { return !controller->statusTasks().task(QStringLiteral("Copy A")); }));
    manager->showBackgroundTaskManager();
    EXPECT_EQ(manager->window(), window);
    EXPECT_EQ(shownIdentifiers(manager->model()),
              (QStringList{QStringLiteral("Compress Z"), QStringLiteral("Copy B")}));

    // A process that has exited may have its number reused: no pause for it.
    const auto exited = startTool(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(exited);
    // Waiting here makes sure that the process has ended before a task refers to it.
    ASSERT_TRUE(exited->waitForExit(5));
    const QString extract = QStringLiteral("Extract notes");
    // The task is fetched from the center directly to attach a process, which the progress report
    // in report() has no way to pass.
    center->taskWithIdentifier(extract, QStringLiteral("Extract"), extract).process = exited;
    report(extract, 0.5);
    ASSERT_TRUE(PLMWaitFor([&] { return manager->model()->rowCount() == 3; }));
    // "Extract" sorts after "Compress" and "Copy", so the new task is in row 2.
    auto *cell = qobject_cast<PLMTaskActionsCellView *>(
        manager->tableView()->indexWidget(manager->model()->index(2, Model::ActionsColumn)));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->taskIdentifier(), extract);
    EXPECT_FALSE(cell->isPauseEnabled());
    // Calls the manager directly, past the disabled cell: the refusal has to hold there too, not
    // just in the widget.
    manager->toggleBackgroundTaskPause(extract);
    EXPECT_FALSE(controller->statusTasks().task(extract)->paused);
}

TEST_F(PLMBackgroundTaskManagerTest, ClicksPauseCancelAndOpenTheProgressWindow)
{
    // A real process that outlasts the clicks, so that stopping, resuming and ending it can be
    // observed from outside.
    const auto process = startTool(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(process);
    // The names fix the rows: the task with a process sorts to row 0, the one without to row 1.
    const QString compress = QStringLiteral("Compress 1");
    const QString copy = QStringLiteral("Copy 2");
    center->taskWithIdentifier(compress, QStringLiteral("Compress"), QStringLiteral("Compress notes")).process
        = process;
    report(compress, 0.3);
    report(copy, 0.5);
    manager->showBackgroundTaskManager();
    // Clicks are aimed at cell rectangles, so the window has to be on screen and laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager->window()));
    ASSERT_EQ(shownIdentifiers(manager->model()), (QStringList{compress, copy}));
    // Looks the widget up anew on each call, so no pointer is kept while refreshes go on.
    const auto cellAt = [&](int row) {
        return qobject_cast<PLMTaskActionsCellView *>(
            manager->tableView()->indexWidget(manager->model()->index(row, Model::ActionsColumn)));
    };
    ASSERT_TRUE(cellAt(0)->isPauseEnabled());
    EXPECT_FALSE(cellAt(1)->isPauseEnabled());

    // Left of the cancel zone: pause, shown as "Resume" at once.
    clickCell(0, Model::ActionsColumn, PLMTaskCancelAreaWidth + 30);
    // A stop signal takes effect a little later, so the state is polled. The group number serves
    // as the process number, which works because the tool leads its own group.
    EXPECT_TRUE(PLMWaitFor([&] { return processState(process->processGroup()) == u'T'; }));
    // The text is read without a wait of its own.
    EXPECT_EQ(cellAt(0)->pauseLabel()->text(), QStringLiteral("Resume"));
    clickCell(0, Model::ActionsColumn, PLMTaskCancelAreaWidth + 30);
    EXPECT_TRUE(PLMWaitFor([&] { return processState(process->processGroup()) == u'S'; }));
    EXPECT_EQ(cellAt(0)->pauseLabel()->text(), QStringLiteral("Pause"));

    // The same click on an engine task does nothing.
    clickCell(1, Model::ActionsColumn, PLMTaskCancelAreaWidth + 30);
    EXPECT_FALSE(controller->statusTasks().task(copy)->paused);

    // A click on the task cell opens that task's progress window.
    EXPECT_EQ(controller->progressWindows()->foregroundTransferWindowForTask(copy), nullptr);
    clickCell(1, Model::TaskColumn);
    // A QPointer turns null if the controller is deleted. Cancelling the task may do that, and the
    // later wait accepts either a deleted controller or a closed window.
    QPointer<PLMForegroundTransferWindowController> progress
        = controller->progressWindows()->foregroundTransferWindowForTask(copy);
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isOpen());
    EXPECT_EQ(progress->percentText(), QStringLiteral(" 50%"));

    // Inside the cancel zone: the task ends, with its process and window.
    clickCell(1, Model::ActionsColumn, PLMTaskCancelAreaWidth - 2);
    // Checked without waiting: the cancel click has to remove the task before it returns.
    EXPECT_FALSE(controller->statusTasks().task(copy));
    EXPECT_TRUE(PLMWaitFor([&] { return !progress || !progress->isOpen(); }));
    // The table may lag behind the registry, so the next click waits until only the compress row
    // is left.
    ASSERT_TRUE(PLMWaitFor([&] { return shownIdentifiers(manager->model()) == QStringList{compress}; }));
    // Four pixels from the right edge lies in the cancel zone. This cancel has to end the real
    // process as well as the task.
    clickCell(0, Model::ActionsColumn, 4);
    EXPECT_TRUE(process->waitForExit(5));
    ASSERT_TRUE(PLMWaitFor([&] { return manager->model()->rowCount() == 0; }));
    EXPECT_TRUE(manager->emptyLabel()->isVisible());
}

TEST_F(PLMBackgroundTaskManagerTest, StatusRowClickOpensTheManagerWithSeveralTasks)
{
    report(QStringLiteral("Copy A"), 0.1);
    report(QStringLiteral("Copy B"), 0.1);
    auto *label = controller->window()->findChild<PLMStatusTextLabel *>(QStringLiteral("PLMStatusLabel"));
    ASSERT_NE(label, nullptr);
    QTest::mouseClick(label, Qt::LeftButton);
    // This test never showed the manager itself, so a window here can only come from the click on
    // the label.
    ASSERT_NE(manager->window(), nullptr);
    EXPECT_TRUE(manager->window()->isVisible());
    EXPECT_EQ(manager->model()->rowCount(), 2);
}

TEST_F(PLMBackgroundTaskManagerTest, BurstsOfReportsRefreshAtMostTenTimesASecond)
{
    // A task without a start keeps its timing text: only the reported task's
    // row may change.
    const QString quiet = QStringLiteral("Compress quiet");
    const QString busy = QStringLiteral("Copy busy");
    report(quiet, 0.5);
    controller->statusTaskCenter()->taskWithIdentifier(quiet, {}, {}).startedAt = QDateTime();
    // Puts the busy task in its row before the spies start, so that its arrival is not counted as
    // a reset.
    report(busy, 0.0);
    manager->showBackgroundTaskManager();
    ASSERT_EQ(shownIdentifiers(manager->model()), (QStringList{quiet, busy}));

    QSignalSpy changes(manager->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(manager->model(), &QAbstractItemModel::modelReset);
    const quint64 before = manager->refreshCount();
    QElapsedTimer clock;
    clock.start();
    constexpr int kReports = 400;
    for (int k = 1; k <= kReports; ++k) {
        // Dividing by 401 keeps the last report at 400/401, about 0.9975, so the task never
        // reaches its end and its row stays.
        center->updateTask(busy, double(k) / (kReports + 1), busy);
    }
    // " 99%" already shows from report 397 on (397/401 is just over 0.99), so the registry must
    // hold the very last value too. The exact comparison works because both sides come from the
    // same division.
    ASSERT_TRUE(PLMWaitFor([&] {
        return manager->model()->rows().at(1).percentText == QStringLiteral(" 99%")
            && controller->statusTasks().task(busy)->progress == double(kReports) / (kReports + 1);
    }));
    const qint64 elapsed = clock.elapsed();
    const quint64 refreshes = manager->refreshCount() - before;
    EXPECT_GE(refreshes, 1U);
    // One refresh per full 100 ms, plus two for the edges of the interval: 250 ms allow 2 + 2 = 4.
    // One refresh per report would come to 400.
    EXPECT_LE(refreshes, quint64(2 + elapsed / 100)) << elapsed << " ms";
    EXPECT_EQ(resets.count(), 0);
    // Row 0 is the quiet task; a change that starts there would mean that unchanged rows are
    // reported.
    for (const QList<QVariant> &change : changes) {
        EXPECT_EQ(change.at(0).value<QModelIndex>().row(), 1);
    }
}
