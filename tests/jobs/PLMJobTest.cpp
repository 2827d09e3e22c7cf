// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/PLMJob.h"
#include "jobs/PLMDrivenJob.h"
#include "jobs/commands/PLMCommandJob.h"
#include "jobs/deletion/PLMPermanentRemovalJob.h"
#include "jobs/foldersize/PLMFolderSizeJob.h"

#include "platform/PLMDispatch.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Reports from a thread of its own, then ends (or waits for a cancel).
class CountingJob final : public PLMJob
{
public:
    // With steps at 0 and untilCancelled set, the worker reports nothing and can end only through
    // a cancel.
    explicit CountingJob(int steps, bool untilCancelled = false)
        : PLMJob(QStringLiteral("Count"), QStringLiteral("Counting")), m_steps(steps), m_untilCancelled(untilCancelled)
    {
    }

protected:
    void run() override
    {
        // cancelCheck() is called here, before the thread exists, and the worker keeps its own
        // copy of the check. The thread is detached and uses the raw this, so the job has to
        // outlive it up to the complete() call.
        std::thread([this, isCancelled = cancelCheck()] {
            for (int i = 1; i <= m_steps; ++i) {
                PLMJobProgress progress;
                progress.items = quint64(i);
                progress.totalItems = quint64(m_steps);
                progress.title = QStringLiteral("Step %1").arg(i);
                report(progress);
            }
            // Skipped when untilCancelled is false, so such a job completes straight after its
            // last step.
            while (m_untilCancelled && !isCancelled()) {
                std::this_thread::yield();
            }
            // This has to stay the worker's last use of the job: once the end is delivered the job
            // deletes itself.
            complete(std::nullopt, QStringLiteral("Counted"));
        }).detach();
    }

private:
    int m_steps;
    bool m_untilCancelled;
};

// What a finished handler saw. count is a number and not a flag, so that a second finished signal
// would show as 2.
struct Ends {
    int count = 0;
    QString title;
    bool cancelled = false;
};

} // namespace

TEST(PLMJob, ReportsInOrderEndsOnceAndDeletesItself)
{
    // Allocated without a parent and never deleted here, since the job frees itself after its end.
    // The QPointer turns null when that happens.
    auto *job = new CountingJob(5);
    QPointer<PLMJob> alive(job);
    QList<double> fractions;
    Ends ends;
    // No context object is given, so the handler runs on whichever thread emits. The unlocked list
    // relies on progress being emitted on the thread that waits below, not on the worker.
    QObject::connect(job, &PLMJob::progressed,
                     [&fractions](const PLMJobProgress &progress) { fractions.append(progress.shownFraction()); });
    QObject::connect(job, &PLMJob::finished,
                     [&ends](const PLMOptionalError &error, const QString &title, bool cancelled) {
                         EXPECT_FALSE(error);
                         ++ends.count;
                         ends.title = title;
                         ends.cancelled = cancelled;
                     });
    EXPECT_TRUE(job->identifier().startsWith(QStringLiteral("Count ")));
    job->start();
    ASSERT_TRUE(PLMWaitFor([&ends] { return ends.count == 1; }));
    // A plain pass over the events can leave deferred deletes queued, so they are sent explicitly
    // before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    // Steps 1 to 5 of 5 give 1/5 = 0.2 up to 5/5 = 1.0. Comparing the whole list also catches a
    // report that was dropped, repeated or out of order.
    EXPECT_EQ(fractions, (QList<double>{0.2, 0.4, 0.6, 0.8, 1.0}));
    EXPECT_EQ(ends.count, 1);
    EXPECT_EQ(ends.title, QStringLiteral("Counted"));
    EXPECT_FALSE(ends.cancelled);
}

TEST(PLMJob, ACancelReachesTheWorkerAndMarksTheEnd)
{
    // With no steps the worker goes directly to its polling loop, so reaching the end proves that
    // it saw the cancel.
    auto *job = new CountingJob(0, true);
    Ends ends;
    QObject::connect(job, &PLMJob::finished, [&ends](const PLMOptionalError &, const QString &, bool cancelled) {
        ++ends.count;
        ends.cancelled = cancelled;
    });
    job->start();
    // The cancel may come before the worker has polled even once; the check must still return true
    // on a later poll.
    job->cancel();
    ASSERT_TRUE(PLMWaitFor([&ends] { return ends.count == 1; }));
    EXPECT_TRUE(ends.cancelled);
}

// The operation driving a job stops its work through the handler: once,
// whether the cancel came before the handler was set or after, and also
// when the job goes before its end (its window closed).
TEST(PLMDrivenJob, ItsHandlerStopsTheWorkOnceWhenEverTheCancelCame)
{
    enum class Cancel { BeforeHandler, AfterHandler, ByDeletion, Never };
    struct Case {
        const char *name;
        Cancel cancel;
        // How often the handler has to run in total, counted both before and after the job's end.
        int stops;
        // Not compared for the deletion case, where no job is left to end.
        bool cancelledEnd;
    };
    const Case cases[] = {
        {"cancelled, then the handler set", Cancel::BeforeHandler, 1, true},
        {"the handler set, then cancelled", Cancel::AfterHandler, 1, true},
        {"deleted before its end", Cancel::ByDeletion, 1, false},
        {"ended without a cancel", Cancel::Never, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *job = new PLMDrivenJob(QStringLiteral("Upload"), QStringLiteral("Uploading"));
        int stops = 0;
        Ends ends;
        QObject::connect(job, &PLMJob::finished,
                         [&ends](const PLMOptionalError &, const QString &title, bool cancelled) {
                             ++ends.count;
                             ends.title = title;
                             ends.cancelled = cancelled;
                         });
        job->start();
        // No handler is set yet, so the job has to remember the cancel and call the handler as
        // soon as it is given one.
        if (c.cancel == Cancel::BeforeHandler) {
            job->cancel();
        }
        job->setCancelHandler([&stops] { ++stops; });
        switch (c.cancel) {
        case Cancel::AfterHandler:
            // The second cancel must not run the handler again: stops goes to 1 and stays there.
            job->cancel();
            job->cancel();
            break;
        case Cancel::ByDeletion:
            // Destroying a job that has not ended counts as a stop, so its destructor calls the
            // handler. The null pointer then skips the part that ends the job.
            delete job;
            job = nullptr;
            break;
        case Cancel::BeforeHandler:
        case Cancel::Never:
            break;
        }
        // No events are processed between the cancel and this check, so the handler has to run
        // within the call that triggers it.
        EXPECT_EQ(stops, c.stops);
        if (job != nullptr) {
            // A cancelled job still waits for its driver to call end(). The title given here is
            // passed on unchanged, and the cancelled flag comes from the job.
            job->end(std::nullopt, QStringLiteral("Transfer ended"));
            ASSERT_TRUE(PLMWaitFor([&ends] { return ends.count == 1; }));
            EXPECT_EQ(ends.cancelled, c.cancelledEnd);
            EXPECT_EQ(ends.title, QStringLiteral("Transfer ended"));
            // Deletes the job while stops and ends, which its handlers hold by reference, are
            // still in scope.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Deleting a job after its end must not count as a stop: the case without a cancel stays
        // at 0 and the cancelled ones at 1.
        EXPECT_EQ(stops, c.stops);
    }
}

TEST(PLMJob, AQuestionWithNobodyToAnswerIsDeclined)
{
    class Asking final : public PLMJob
    {
    public:
        Asking() : PLMJob(QStringLiteral("Ask"), QString()) { }
        // Empty until the callback runs, which tells a question never answered from one that was
        // declined.
        std::optional<PLMJobAnswer> answer;

    protected:
        void run() override
        {
            // Nothing is connected to the job to take the question, so the job has to answer it by
            // itself.
            ask({PLMJobQuestionKind::Overwrite, QStringLiteral("Replace?"), {}, {}},
                [this](const PLMJobAnswer &given) { answer = given; });
        }
    };
    // It can live on the stack because run() never completes the job, so it does not delete
    // itself.
    Asking job;
    job.start();
    // Checked without waiting: the refusal has to arrive before start() returns.
    ASSERT_TRUE(job.answer);
    EXPECT_FALSE(job.answer->accepted);
}

namespace {

// Starts `sleep 60` when asked and adopts it, as a job whose program starts
// on a worker does.
class SleepingJob final : public PLMJob
{
public:
    SleepingJob() : PLMJob(QStringLiteral("Sleep"), QString()) { }
    std::shared_ptr<PLMLongRunningProcess> startProgram()
    {
        PLMOptionalError error;
        auto program = PLMLongRunningProcess::start(
            {.executablePath = QStringLiteral("/bin/sleep"), .arguments = {QStringLiteral("60")}, .ownSession = true},
            &error);
        // A failed start gives null, which is returned without being adopted; the caller asserts
        // on it.
        if (program) {
            adoptChildProcess(program);
        }
        return program;
    }

protected:
    // Never completes, so the job counts as running until it is cancelled or goes out of scope.
    void run() override { }
};

// Whether the program has ended within a few seconds.
bool ends(const std::shared_ptr<PLMLongRunningProcess> &program)
{
    return PLMWaitFor([&program] { return program->waitForExit(0.05); });
}

} // namespace

// A cancel ends the programs a job adopted, whether they started before it
// or after it; a program adopted by a job that runs on is left alone.
TEST(PLMJob, ACancelEndsItsProgramsWhenEverTheyStarted)
{
    for (const bool cancelFirst : {false, true}) {
        SleepingJob job;
        job.start();
        if (cancelFirst) {
            job.cancel();
        }
        // When the cancel came first, the program starts under a job already cancelled, and
        // adopting it has to end it.
        const std::shared_ptr<PLMLongRunningProcess> program = job.startProgram();
        ASSERT_TRUE(program) << cancelFirst;
        if (!cancelFirst) {
            // Still running after 0.2 seconds, so adoption alone does not end a program and the
            // later exit is due to the cancel.
            EXPECT_FALSE(program->waitForExit(0.2));
            job.cancel();
        }
        EXPECT_TRUE(ends(program)) << cancelFirst;
        // Tells a program ended by a signal from one that exited by itself.
        EXPECT_TRUE(program->signalled()) << cancelFirst;
    }
}

TEST(PLMFolderSizeJob, EndsWithTheTotalsOfTheSelection)
{
    PLMTestTree tree;
    tree.file("a/one.txt", "123").file("a/b/two.txt", "4567").file("c.txt", "89");
    // The flag beside each URL says whether it is a folder: true for a, false for c.txt.
    auto *job = new PLMFolderSizeJob(
        {{QUrl::fromLocalFile(tree.path("a")), true}, {QUrl::fromLocalFile(tree.path("c.txt")), false}});
    std::optional<PLMFolderSizeTotals> totals;
    // The totals are copied inside the handler, as the job deletes itself after its end and cannot
    // be asked later.
    QObject::connect(job, &PLMJob::finished,
                     [job, &totals](const PLMOptionalError &, const QString &, bool) { totals = job->totals(); });
    job->start();
    ASSERT_TRUE(PLMWaitFor([&totals] { return totals.has_value(); }));
    // 3 bytes in one.txt, 4 in two.txt and 2 in c.txt make 9.
    EXPECT_EQ(totals->bytes, 9u);
    EXPECT_EQ(totals->files, 3u);
    // The selected folder counts too: a and a/b.
    EXPECT_EQ(totals->folders, 2u);
}

// The removal job's end: what went (and its folder, also when it stops part
// way), the item that failed, and the status line's last word; a cancel
// before the first item leaves everything.
TEST(PLMPermanentRemovalJob, EndsWithWhatWentAndTheWordForHowItEnded)
{
    const struct {
        const char *what;
        bool missingSecond;
        bool cancelFirst;
        QString title;
        // Counts the items given to the job, not what lies inside them: a goes with its one.txt
        // and is still 1.
        qsizetype removed;
        bool failed;
        bool cancelled;
    } cases[] = {
        {"all go", false, false, QStringLiteral("Delete done"), 2, false, false},
        {"a missing item stops the rest", true, false, QStringLiteral("Delete failed"), 1, true, false},
        {"cancelled before it began", false, true, QStringLiteral("Delete cancelled"), 0, false, true},
    };
    for (const auto &row : cases) {
        PLMTestTree tree;
        tree.file("a/one.txt", "1").file("b.txt", "2").file("c.txt", "3");
        const QList<QUrl> urls{QUrl::fromLocalFile(tree.path("a")),
                               QUrl::fromLocalFile(tree.path(row.missingSecond ? "gone.txt" : "b.txt")),
                               QUrl::fromLocalFile(tree.path("c.txt"))};
        // Only the failing case is given c.txt, as the item after the missing one. The others get
        // just a and b.txt, so c.txt has to survive in every case.
        auto *job = new PLMPermanentRemovalJob(row.missingSecond ? urls : urls.first(2));
        EXPECT_TRUE(job->identifier().startsWith(QStringLiteral("Delete "))) << row.what;
        struct {
            bool ended = false;
            QString title;
            bool cancelled = false;
            bool error = false;
            PLMPermanentRemovalResult result;
            QList<QUrl> changed;
        } end;
        QObject::connect(job, &PLMJob::finished,
                         [job, &end](const PLMOptionalError &error, const QString &title, bool cancelled) {
                             // Fills the fields in their declared order, so a field added or moved
                             // above must be matched here. The result and folders are copied while
                             // the job still exists.
                             end = {true, title, cancelled, error.has_value(), job->result(), job->changedFolders()};
                         });
        if (row.cancelFirst) {
            // Cancelled before start(), so the job must notice it before touching the first item,
            // and must still report an end.
            job->cancel();
        }
        job->start();
        ASSERT_TRUE(PLMWaitFor([&end] { return end.ended; })) << row.what;
        EXPECT_EQ(end.title, row.title) << row.what;
        EXPECT_EQ(end.cancelled, row.cancelled) << row.what;
        EXPECT_EQ(end.error, row.failed) << row.what;
        EXPECT_EQ(end.result.removed.size(), row.removed) << row.what;
        // Empty only when everything went. A cancel also leaves a URL here, although it reports no
        // error.
        EXPECT_EQ(end.result.failedURL.isEmpty(), !row.failed && !row.cancelled) << row.what;
        // The folder a comes first, so it is gone as soon as anything was removed, also when the
        // second item fails.
        EXPECT_EQ(QFileInfo::exists(tree.path("a")), row.removed == 0) << row.what;
        // All items share the tree's top folder, so it is listed once even when two of them went.
        EXPECT_EQ(end.changed,
                  row.removed == 0 ? QList<QUrl>()
                                   : QList<QUrl>{QUrl::fromLocalFile(QFileInfo(tree.path("c.txt")).path())})
            << row.what;
        // Nothing after a failure is touched.
        EXPECT_TRUE(QFileInfo::exists(tree.path("c.txt"))) << row.what;
    }
}

// A command run's end: its status, its output and the status line's word.
TEST(PLMCommandJob, EndsWithTheRunsStatusAndTheWordForIt)
{
    // The doubled backslashes reach the shell as \n, which printf turns into line breaks. A
    // program that ran and exited with 3 is titled as failed but carries no error; an error is set
    // only when the program could not start, with status -1.
    const struct {
        const char *what;
        QString program;
        QString script;
        int status;
        QString title;
        bool error;
        QString output;
    } cases[] = {
        {"success", QStringLiteral("/bin/sh"), QStringLiteral("printf 'one\\ntwo\\n'"), 0,
         QStringLiteral("Command complete"), false, QStringLiteral("one\ntwo\n")},
        {"a failing status", QStringLiteral("/bin/sh"), QStringLiteral("echo no; exit 3"), 3,
         QStringLiteral("Command failed"), false, QStringLiteral("no\n")},
        {"no such program", QStringLiteral("/nonexistent/program"), QString(), -1, QStringLiteral("Command failed"),
         true, QString()},
    };
    for (const auto &row : cases) {
        PLMCommandRunRequest request;
        request.executablePath = row.program;
        request.arguments = {QStringLiteral("-c"), row.script};
        auto *job = new PLMCommandJob(request);
        QString shown;
        struct {
            bool ended = false;
            QString title;
            bool error = false;
            PLMCommandRunResult result;
        } end;
        // Output may come in several pieces, so they are joined before comparing. The second
        // argument is ignored here.
        QObject::connect(job, &PLMCommandJob::outputReceived, [&shown](const QString &text, bool) { shown += text; });
        QObject::connect(job, &PLMJob::finished,
                         [job, &end](const PLMOptionalError &error, const QString &title, bool) {
                             end = {true, title, error.has_value(), job->result()};
                         });
        job->start();
        ASSERT_TRUE(PLMWaitFor([&end] { return end.ended; })) << row.what;
        EXPECT_EQ(end.title, row.title) << row.what;
        EXPECT_EQ(end.error, row.error) << row.what;
        EXPECT_EQ(end.result.status, row.status) << row.what;
        // A program that never started has no output to compare. For the others, the text sent
        // while running and the text kept in the result must be the same.
        if (!row.error) {
            EXPECT_EQ(shown, row.output) << row.what;
            EXPECT_EQ(end.result.output, row.output) << row.what;
        }
    }
}
