// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's tasks of one enqueue as one job: it ends with its last task,
// done, failed or cancelled, records the folders its tasks changed either
// way, and a cancel of the job cancels the tasks that have not ended.
#include "jobs/transfers/PLMTransferTaskGroupJob.h"
#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/transfer/PLMTransferTestSupport.h"
#include "transfer/PLMTransferTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// What the job said at its end.
struct Ended {
    bool ended = false;
    bool cancelled = false;
    PLMOptionalError error;
    QList<QUrl> settled;
};

void watch(PLMJob *job, Ended &end)
{
    QObject::connect(job, &PLMJob::changedFoldersSettled,
                     [&end](const QList<QUrl> &folders) { end.settled = folders; });
    QObject::connect(job, &PLMJob::finished, [&end](const PLMOptionalError &error, const QString &, bool cancelled) {
        end.ended = true;
        end.error = error;
        end.cancelled = cancelled;
    });
}

// The folder as the engine names it: a file URL of the cleaned path.
QUrl folderURL(const PLMTestTree &tree, const char *name)
{
    return PLMFileURLFromBytes(PLMCleanLocalPathBytes(QUrl::fromLocalFile(tree.path(name))));
}

QUrl itemURL(const PLMTestTree &tree, const char *name)
{
    return QUrl::fromLocalFile(tree.path(name));
}

} // namespace

TEST(PLMTransferTaskGroupJob, EndsWithItsLastTaskAndRecordsItsFoldersHoweverItEnded)
{
    enum class When { BeforeTheJob, WhileItRuns };
    struct Case {
        const char *name;
        PLMTransferOperation operation;
        const char *source; // "missing" fails the task
        When ended;
        bool fails;
    };
    const Case cases[] = {
        {"a copy", PLMTransferOperationCopy, "src/a.txt", When::WhileItRuns, false},
        {"a move", PLMTransferOperationMove, "src/b.txt", When::WhileItRuns, false},
        {"a failed copy", PLMTransferOperationCopy, "src/missing.txt", When::WhileItRuns, true},
        {"a copy ended before its job was made", PLMTransferOperationCopy, "src/c.txt", When::BeforeTheJob, false},
        {"a failed move ended before its job was made", PLMTransferOperationMove, "src/missing.txt", When::BeforeTheJob,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestTree tree;
        tree.file("src/a.txt", "a").file("src/b.txt", "b").file("src/c.txt", "c").folder("dst");
        PLMTransferTestEngine engine;
        const QList<QUrl> sources{itemURL(tree, c.source)};
        const QList<PLMTransferEngine::TaskRef> tasks = c.operation == PLMTransferOperationMove
            ? engine->enqueueMoveURLs(sources, itemURL(tree, "dst"), PLMTransferOverwrite::Off, {},
                                      PLMTransferEndNotice::Caller)
            : engine->enqueueCopyURLs(sources, itemURL(tree, "dst"), PLMTransferOverwrite::Off, {},
                                      PLMTransferEndNotice::Caller);
        if (c.ended == When::BeforeTheJob) {
            ASSERT_TRUE(engine.waitForAll(tasks));
        }
        auto *job = new PLMTransferTaskGroupJob(engine.engine(), tasks, c.operation);
        EXPECT_EQ(job->type(),
                  c.operation == PLMTransferOperationMove ? QStringLiteral("Move") : QStringLiteral("Copy"));
        EXPECT_EQ(job->taskIdentifiers(), QStringList{tasks.first()->identifier()});
        Ended end;
        watch(job, end);
        job->start();
        ASSERT_TRUE(PLMWaitFor([&] { return end.ended; }, 30s));
        EXPECT_TRUE(tasks.first()->snapshot().isFinished());
        EXPECT_FALSE(end.cancelled);
        EXPECT_EQ(end.error.has_value(), c.fails);
        if (end.error) {
            EXPECT_EQ(end.error->code(), PLMTransferTaskGroupJob::kTaskFailedError);
        }
        // The destination's folder, and the source's for a move, failed or not.
        QList<QUrl> expected{folderURL(tree, "dst")};
        if (c.operation == PLMTransferOperationMove) {
            expected.append(folderURL(tree, "src"));
        }
        EXPECT_EQ(end.settled, expected);
        // The engine's own end of the tasks' job leaves the listing to the job.
        ASSERT_TRUE(PLMWaitFor([&] { return !engine.folderChanges().isEmpty(); }));
        EXPECT_EQ(engine.folderChanges().last().endNotice, PLMTransferEndNotice::Caller);
    }
}

TEST(PLMTransferTaskGroupJob, ACancelCancelsTheTasksThatHaveNotEnded)
{
    PLMTestTree tree;
    tree.file("src/a.txt", "a").file("src/b.txt", "b").folder("dst");
    PLMTransferEngineConfiguration configuration = PLMTransferTestEngine::defaultConfiguration();
    configuration.maximumConcurrentTasks = 1;
    // The first task waits where the copy asks about the destination's
    // volume, until let go; the second waits in the queue.
    std::atomic<bool> waiting{false};
    std::atomic<bool> letGo{false};
    configuration.isOnNetworkVolume = [&](const QString &) {
        waiting = true;
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        while (!letGo && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(1ms);
        }
        return false;
    };
    PLMTransferTestEngine engine(configuration);
    const QList<PLMTransferEngine::TaskRef> tasks
        = engine->enqueueCopyURLs({itemURL(tree, "src/a.txt"), itemURL(tree, "src/b.txt")}, itemURL(tree, "dst"),
                                  PLMTransferOverwrite::Off, {}, PLMTransferEndNotice::Caller);
    auto *job = new PLMTransferTaskGroupJob(engine.engine(), tasks, PLMTransferOperationCopy);
    Ended end;
    watch(job, end);
    job->start();
    ASSERT_TRUE(PLMWaitFor([&] { return waiting.load(); }, 30s));
    job->cancel();
    // The queued task is cancelled without running.
    EXPECT_TRUE(PLMWaitFor([&] { return engine.last(tasks.at(1)).status == PLMTransferStatusCancelled; }));
    EXPECT_FALSE(end.ended) << "the running task has not ended";
    letGo = true;
    ASSERT_TRUE(PLMWaitFor([&] { return end.ended; }, 30s));
    EXPECT_TRUE(end.cancelled);
    EXPECT_FALSE(end.error.has_value());
    EXPECT_TRUE(tasks.first()->snapshot().isFinished());
    EXPECT_FALSE(tree.exists("dst/b.txt"));
    EXPECT_EQ(end.settled, QList<QUrl>{folderURL(tree, "dst")});
}
