// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/status/PLMStatusTasks.h"
#include "core/PLMHumanSize.h"
#include "jobs/PLMStatusTaskIdentifier.h"
#include "jobs/transfers/PLMTransferTiming.h"
#include "jobs/transfers/PLMTransferUpdateCoalescer.h"
#include "tests/support/PLMTestWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

// A fixed current time that is passed to the timing function, so the expected texts do not depend
// on the real clock.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

// Converts to whole milliseconds, so fractions work: 0.2 gives a start 200 ms before kNow.
QDateTime secondsBefore(double seconds)
{
    return kNow.addMSecs(-qint64(seconds * 1000));
}

// Fills just the three fields the coalescer test uses and leaves the rest at their defaults.
PLMTransferTaskSnapshot snapshot(const QString &identifier, PLMTransferStatus status, double progress)
{
    PLMTransferTaskSnapshot task;
    task.identifier = identifier;
    task.status = status;
    task.progress = progress;
    return task;
}

} // namespace

TEST(PLMTransferTimingTest, TimingLines)
{
    // The byte texts come from PLMHumanSize itself, so the expected lines follow its format and
    // only the layout around them is fixed here.
    const QString gb = PLMHumanSize(1'200'000'000);
    const QString mb = PLMHumanSize(120'000'000);
    const QString kb = PLMHumanSize(1000);
    struct Case {
        const char *name;
        double fraction;
        quint64 completed;
        quint64 total;
        std::optional<QDateTime> started;
        PLMTimingElapsed elapsed;
        QString expected;
    };
    // In the first row 120,000,000 bytes in 12 s make 10 MB/s, and the remaining 1,080,000,000
    // bytes need 108 s, shown as 00:01:48. Without byte counts the fraction decides: 0.25 after 60
    // s leaves 60 * 0.75 / 0.25 = 180 s. Elapsed time is rounded down but the estimate up, so 0.2
    // s shows as 00:00:00 and 00:00:01. A rate of 1000 bytes in 10 s is far below 0.01 MB/s and is
    // shown as 0.01.
    const Case cases[] = {
        {"bytes give estimate and rate", 0.1, 120'000'000, 1'200'000'000, secondsBefore(12), PLMTimingElapsed::Include,
         QStringLiteral("Elapsed 00:00:12  ·  %1 of %2  ·  ETA 00:01:48  ·  10.00 MB/s").arg(mb, gb)},
        {"status row omits elapsed", 0.1, 120'000'000, 1'200'000'000, secondsBefore(12), PLMTimingElapsed::Omit,
         QStringLiteral("%1 of %2  ·  ETA 00:01:48  ·  10.00 MB/s").arg(mb, gb)},
        {"all bytes handed over, not finished", 0.97, 1'200'000'000, 1'200'000'000, secondsBefore(30),
         PLMTimingElapsed::Include,
         QStringLiteral("Elapsed 00:00:30  ·  %1 of %1  ·  Bytes sent to Linux; OS/server committing").arg(gb)},
        {"first quarter second: fraction estimate, no rate", 0.5, 1000, 2000, secondsBefore(0.2),
         PLMTimingElapsed::Include,
         QStringLiteral("Elapsed 00:00:00  ·  %1 of %2  ·  ETA 00:00:01").arg(kb, PLMHumanSize(2000))},
        {"tiny fraction early: no estimate", 0.005, 0, 0, secondsBefore(0.1), PLMTimingElapsed::Include,
         QStringLiteral("Elapsed 00:00:00  ·  ETA --")},
        {"slow rate never shows zero", 0.5, 1000, 0, secondsBefore(10), PLMTimingElapsed::Omit,
         QStringLiteral("ETA 00:00:10  ·  0.01 MB/s")},
        {"no byte counts: elapsed and fraction estimate", 0.25, 0, 0, secondsBefore(60), PLMTimingElapsed::Include,
         QStringLiteral("Elapsed 00:01:00  ·  ETA 00:03:00")},
        {"finished", 1.0, 0, 0, secondsBefore(3), PLMTimingElapsed::Include,
         QStringLiteral("Elapsed 00:00:03  ·  ETA 00:00:00")},
        {"no start", 0.5, 0, 0, std::nullopt, PLMTimingElapsed::Include, QStringLiteral("Elapsed 00:00:00  ·  ETA --")},
        {"start in the future counts as zero", 0.5, 0, 0, kNow.addSecs(5), PLMTimingElapsed::Include,
         QStringLiteral("Elapsed 00:00:00  ·  ETA 00:00:00")},
        {"long runs take more hour digits", 0.5, 0, 0, secondsBefore(360'000), PLMTimingElapsed::Include,
         QStringLiteral("Elapsed 100:00:00  ·  ETA 100:00:00")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMTransferTimingText(c.fraction, c.completed, c.total, c.started, c.elapsed, kNow), c.expected)
            << c.name;
    }
}

TEST(PLMTransferTimingTest, BarAndPercentNeverShowFullWhileRunning)
{
    struct Case {
        double fraction;
        double bar;
        const char *percent;
    };
    // Full is kept for fractions of 1.0 or more: 0.995 and 0.999 stop at 0.99 and " 99%". Values
    // outside the range are clamped, so 1.7 becomes 1.0 and -0.2 becomes 0. The percent is cut,
    // not rounded, and padded to four characters so the text keeps its width.
    const Case cases[] = {
        {0.0, 0.0, "  0%"},    {0.004, 0.004, "  0%"}, {0.03, 0.03, "  3%"}, {0.5, 0.5, " 50%"},  {0.995, 0.99, " 99%"},
        {0.999, 0.99, " 99%"}, {1.0, 1.0, "100%"},     {1.7, 1.0, "100%"},   {-0.2, 0.0, "  0%"},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(PLMProgressBarFraction(c.fraction), c.bar) << c.fraction;
        EXPECT_EQ(PLMProgressPercentText(c.fraction), QString::fromLatin1(c.percent)) << c.fraction;
    }
}

TEST(PLMStatusTasksTest, TypeWordAndIdentifiers)
{
    const QString first = PLMStatusTaskIdentifier(QStringLiteral("Archive add"));
    const QString second = PLMStatusTaskIdentifier(QStringLiteral("Archive add"));
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.startsWith(QStringLiteral("Archive add ")));
    // "Archive add " is 12 characters long, so the part after it, which makes each identifier
    // unique, must already be in upper case.
    EXPECT_EQ(first, first.left(12) + first.mid(12).toUpper());

    struct Case {
        QString identifier;
        QString fallback;
        QString type;
    };
    const QString uuid = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    // The type is the text before the first space, or the whole identifier when it has no space,
    // as with the bare UUID. When that leaves nothing, as with a leading blank or an empty
    // identifier, the fallback is used, and "Task" if the fallback is empty too.
    const Case cases[] = {
        {first, {}, QStringLiteral("Archive")},
        {QStringLiteral("Paste into Photos"), {}, QStringLiteral("Paste")},
        {QStringLiteral("ImageCopy ") + uuid, {}, QStringLiteral("ImageCopy")},
        {uuid, {}, uuid},
        {QStringLiteral(" leading blank"), QStringLiteral("Upload"), QStringLiteral("Upload")},
        {QStringLiteral(" leading blank"), {}, QStringLiteral("Task")},
        {QString(), QString(), QStringLiteral("Task")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMStatusTaskTypeFromIdentifier(c.identifier, c.fallback), c.type) << c.identifier.toStdString();
    }
}

// Follows two tasks from creation to removal and checks the totals after each step. Creating a
// record does not make it active; it counts only once setActiveProgress has been called.
TEST(PLMStatusTasksTest, RegistryKeepsRunningSumsOfActiveTasks)
{
    PLMStatusTaskRegistry registry;
    PLMBackgroundTask &a = registry.taskWithIdentifier(QStringLiteral("Copy A"), {}, {});
    EXPECT_EQ(a.type, QStringLiteral("Task"));
    EXPECT_EQ(a.taskDescription, QStringLiteral("Copy A"));
    EXPECT_FALSE(registry.isActive(QStringLiteral("Copy A")));
    EXPECT_EQ(registry.activeCount(), 0);

    registry.setTaskFigures(QStringLiteral("Copy A"), 0.5, 50, 100, secondsBefore(10));
    registry.setActiveProgress(QStringLiteral("Copy A"), 0.5);
    registry.taskWithIdentifier(QStringLiteral("Copy B"), QStringLiteral("Copy"), QStringLiteral("b"));
    registry.setTaskFigures(QStringLiteral("Copy B"), 0.25, 0, 0, secondsBefore(20));
    registry.setActiveProgress(QStringLiteral("Copy B"), 0.25);
    // Held by reference on purpose: the checks further down read the same object after later
    // updates and removals, without asking the registry again.
    const PLMStatusTaskTotals &active = registry.activeTotals();
    EXPECT_EQ(active.count(), 2);
    // The plain mean of both tasks, (0.5 + 0.25) / 2 = 0.375, not weighted by bytes.
    EXPECT_DOUBLE_EQ(active.averageProgress(), 0.375);
    // Copy B reports no total, so the byte sums come from Copy A alone: 50 of 100.
    EXPECT_EQ(active.completedBytesOfKnownTotals(), 50u);
    EXPECT_EQ(active.totalBytes(), 100u);
    EXPECT_EQ(active.earliestStart(), secondsBefore(20));

    // Reports without byte counts keep the previous ones.
    registry.setTaskFigures(QStringLiteral("Copy A"), 0.9, 0, 0, std::nullopt);
    registry.setActiveProgress(QStringLiteral("Copy A"), 0.9);
    EXPECT_EQ(registry.task(QStringLiteral("Copy A"))->completedBytes, 50u);
    EXPECT_DOUBLE_EQ(active.averageProgress(), (0.9 + 0.25) / 2);

    registry.removeTask(QStringLiteral("Copy B"));
    EXPECT_EQ(active.count(), 1);
    // Copy B held the earliest start, so its removal has to bring back the later start of Copy A.
    // Keeping just a running minimum would not be enough.
    EXPECT_EQ(active.earliestStart(), secondsBefore(10));
    EXPECT_EQ(active.anyIdentifier(), QStringLiteral("Copy A"));
    registry.removeTask(QStringLiteral("Copy A"));
    EXPECT_EQ(active.count(), 0);
    // With no active task the average is 0 rather than a division by zero, and there is no
    // earliest start.
    EXPECT_DOUBLE_EQ(active.averageProgress(), 0);
    EXPECT_FALSE(active.earliestStart().has_value());
}

// The mark must outlive the record: the task is removed first, and a worker that asks afterwards
// still has to learn that it was cancelled. Only a new record under the same identifier clears the
// mark.
TEST(PLMStatusTasksTest, CancelMarksAreClearedWhenTheIdentifierIsUsedAgain)
{
    PLMStatusTaskRegistry registry;
    const QString id = QStringLiteral("Paste into Photos");
    registry.taskWithIdentifier(id, {}, {});
    registry.markCancelled(id);
    registry.removeTask(id);
    // Workers poll from other threads while the main thread changes marks.
    bool seen = false;
    std::thread worker([&] { seen = registry.isCancelled(id); });
    // Joining first makes it safe to read the plain bool that the worker wrote.
    worker.join();
    EXPECT_TRUE(seen);
    // An empty identifier does not count as cancelled.
    EXPECT_FALSE(registry.isCancelled(QString()));
    // An existing record is only updated; a new one starts uncancelled.
    registry.taskWithIdentifier(id, QStringLiteral("Paste"), QStringLiteral("Pasting"));
    EXPECT_FALSE(registry.isCancelled(id));
}

TEST(PLMStatusTasksTest, SortedByTypeThenIdentifierInFileNameOrder)
{
    PLMStatusTaskRegistry registry;
    registry.taskWithIdentifier(QStringLiteral("upload 10"), QStringLiteral("Upload"), {});
    registry.taskWithIdentifier(QStringLiteral("Upload 9"), QStringLiteral("Upload"), {});
    registry.taskWithIdentifier(QStringLiteral("Archive x"), QStringLiteral("Archive"), {});
    QStringList order;
    for (const PLMBackgroundTask *task : registry.sortedTasks()) {
        order.append(task->identifier);
    }
    // Archive comes first although it was added last, because the type is compared before the
    // identifier. Within Upload, 9 comes before 10 because digits compare as numbers; character by
    // character and ignoring case, "upload 10" would come first.
    EXPECT_EQ(order, (QStringList{"Archive x", "Upload 9", "upload 10"}));
}

TEST(PLMStatusTasksTest, StatusRowPresentation)
{
    struct Case {
        const char *name;
        QList<std::pair<double, quint64>> tasks; // progress, total bytes
        bool visible;
        bool indeterminate;
        double bar;
        QString percent;
    };
    // The bar is indeterminate only for a small progress above zero without a byte total: 0.03
    // shows "--", but the same 0.03 with a total of 100 shows "  3%". Exactly zero stays a normal
    // empty bar. Two tasks at 0.2 and 0.6 show their mean, 0.4.
    const Case cases[] = {
        {"none", {}, false, false, 0, {}},
        {"half", {{0.5, 0}}, true, false, 0.5, QStringLiteral(" 50%")},
        {"barely started without totals", {{0.03, 0}}, true, true, 0, QStringLiteral("--")},
        {"barely started with totals", {{0.03, 100}}, true, false, 0.03, QStringLiteral("  3%")},
        {"exactly zero", {{0.0, 0}}, true, false, 0, QStringLiteral("  0%")},
        {"almost done", {{0.995, 0}}, true, false, 0.99, QStringLiteral(" 99%")},
        {"done", {{1.0, 0}}, true, false, 1.0, QStringLiteral("100%")},
        {"average of two", {{0.2, 0}, {0.6, 0}}, true, false, 0.4, QStringLiteral(" 40%")},
    };
    for (const Case &c : cases) {
        PLMStatusTaskRegistry registry;
        int n = 0;
        for (const auto &[progress, total] : c.tasks) {
            const QString id = QStringLiteral("Task %1").arg(n++);
            registry.taskWithIdentifier(id, {}, {});
            registry.setTaskFigures(id, progress, 0, total, std::nullopt);
            // This call makes the task count in the totals; the figures alone would leave the row
            // hidden.
            registry.setActiveProgress(id, progress);
        }
        const PLMStatusProgressPresentation shown = PLMStatusProgressPresentationFor(registry.activeTotals());
        EXPECT_EQ(shown.visible, c.visible) << c.name;
        EXPECT_EQ(shown.indeterminate, c.indeterminate) << c.name;
        EXPECT_DOUBLE_EQ(shown.barFraction, c.bar) << c.name;
        EXPECT_EQ(shown.percentText, c.percent) << c.name;
        // The transfer text must be present exactly when the row is visible.
        EXPECT_EQ(shown.transferText.isEmpty(), !c.visible) << c.name;
    }
}

TEST(PLMTransferUpdateCoalescerTest, AtMostThirtyBatchesASecondAndTheFinalStateAlwaysArrives)
{
    QList<QList<PLMTransferTaskSnapshot>> batches;
    QList<qint64> times;
    QElapsedTimer clock;
    clock.start();
    // Keeps each batch with its arrival time, so that rate, size and final content can be checked
    // after the run.
    PLMTransferUpdateCoalescer coalescer([&](const QList<PLMTransferTaskSnapshot> &batch) {
        batches.append(batch);
        times.append(clock.elapsed());
    });

    // Two tasks report 2,000 times over about half a second.
    for (int i = 0; i < 2000; ++i) {
        coalescer.add(snapshot(QStringLiteral("A"), PLMTransferStatusRunning, i / 2000.0));
        coalescer.add(snapshot(QStringLiteral("B"), PLMTransferStatusRunning, i / 4000.0));
        // Every 100th round sleeps and then runs the event loop, 20 times in all, or about 500 ms.
        // Without processEvents, timers on this thread could not fire during the loop.
        if (i % 100 == 0) {
            QThread::msleep(25);
            QCoreApplication::processEvents();
        }
    }
    coalescer.add(snapshot(QStringLiteral("A"), PLMTransferStatusDone, 1.0));
    // A late non-final report never hides the final state.
    coalescer.add(snapshot(QStringLiteral("A"), PLMTransferStatusRunning, 0.5));
    // Lets the last batch go out; the checks below need at least one batch, since they read the
    // last entries.
    ASSERT_TRUE(PLMWaitFor([&] { return !coalescer.isPending(); }));

    const qint64 elapsed = times.last();
    // Thirty batches a second plus two spare: a run of 500 ms allows 500 * 30 / 1000 + 2 = 17.
    EXPECT_LE(batches.size(), elapsed * 30 / 1000 + 2);
    for (qsizetype i = 1; i < times.size(); ++i) {
        // Thirty a second means a gap of about 33 ms; the limit of 30 leaves room for times
        // measured in whole milliseconds.
        EXPECT_GE(times.at(i) - times.at(i - 1), 30) << i;
    }
    for (const auto &batch : batches) {
        // Reports of one task are merged, so a batch has at most one snapshot for A and one for B,
        // however many were added.
        EXPECT_LE(batch.size(), 2);
    }
    // The final batch must start with A in its done state, even though a running report for A was
    // added after it.
    const PLMTransferTaskSnapshot last = batches.last().first();
    EXPECT_EQ(last.identifier, QStringLiteral("A"));
    EXPECT_EQ(last.status, PLMTransferStatusDone);
}
