// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/foldersync/PLMFolderSyncRun.h"
#include "jobs/foldersync/PLMFolderSyncJob.h"

#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/tools/PLMFolderSyncTestRun.h"
#include "transfer/PLMTransferEngine.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace PLMFolderSyncEngine;
using SyncRun = PLMFolderSyncTestRun;

// Turns seconds into the options a tree file takes for its date, so that a test can say which side
// of a pair is newer.
PLMTestTree::Options at(qint64 seconds)
{
    return PLMFolderSyncTestDate(seconds);
}

PLMTransferEngineConfiguration configuration()
{
    return PLMFolderSyncTestEngineConfiguration();
}

// Both trees, with items only left, only right, changed either way, a nested
// folder only on one side and a dangling link.
void fill(PLMTestTree &left, PLMTestTree &right)
{
    // One fixed base time keeps the dates independent of the clock. A changed pair lies 60 seconds
    // apart, left-newer.txt at t + 60 on the left and t on the right, right-newer.txt the other
    // way round, so a two-way sync has a clear winner for both.
    const qint64 t = 1'700'000'000;
    left.file("same.txt", "same", at(t)).file("left-newer.txt", "left wins", at(t + 60));
    right.file("same.txt", "same", at(t)).file("left-newer.txt", "old", at(t));
    left.file("right-newer.txt", "old", at(t)).file("only-left/a/b.txt", "b", at(t)).file("shared/l.txt", "l", at(t));
    right.file("right-newer.txt", "right wins", at(t + 60)).file("only-right/c.txt", "c", at(t));
    // A name that starts with a dash would be read as an option if it reached a command line bare.
    right.file("shared/r.txt", "r", at(t)).file("-dash", "d", at(t));
    // The link's target does not exist, so it can only arrive on the other side if the link itself
    // is copied, not what it points to.
    left.link("shared/dangling", "nowhere");
}

// Plans and runs a sync of the two roots through the shared helper. A test that needs a plan the
// mode alone does not give passes edit, which may change the entries, for example set an action to
// Skip.
SyncRun sync(PLMTransferEngine &engine, const PLMTestTree &left, const PLMTestTree &right, PLMFolderSyncMode mode,
             bool deletes, const std::function<void(PLMFolderSyncResult &)> &edit = {})
{
    return PLMFolderSyncTestSync(engine, left.root(), right.root(), mode, deletes, edit);
}

// Compares names, contents and links, but not dates. A difference is also recorded as a test
// failure here, with diff's output, so the caller's own check only adds where it happened.
bool treesEqual(const PLMTestTree &left, const PLMTestTree &right)
{
    QProcess diff;
    // Without --no-dereference diff would follow shared/dangling, find nothing there and exit with
    // an error even when both sides hold the same link.
    diff.start("diff", {"-r", "--no-dereference", left.root(), right.root()});
    diff.waitForFinished(60000);
    EXPECT_EQ(diff.exitCode(), 0) << diff.readAllStandardOutput().toStdString();
    return diff.exitCode() == 0;
}

} // namespace

TEST(PLMFolderSyncRun, EachModeLeavesTheTreesEqual)
{
    PLMTransferEngine engine(configuration());
    struct Case {
        const char *name;
        PLMFolderSyncMode mode;
        bool deletes;
    };
    // A mirror can only end in equal trees if it deletes what the target has in excess. Two-way
    // gets there without deletes, as items on one side only are copied to the other.
    const Case cases[] = {
        {"mirror left to right", PLMFolderSyncModeLeftToRight, true},
        {"mirror right to left", PLMFolderSyncModeRightToLeft, true},
        {"two-way", PLMFolderSyncModeTwoWay, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestTree left;
        PLMTestTree right;
        fill(left, right);
        const SyncRun run = sync(engine, left, right, c.mode, c.deletes);
        EXPECT_TRUE(run.outcome.succeeded()) << run.outcome.firstFailure.value_or(QString()).toStdString();
        EXPECT_EQ(run.outcome.statusText(), QStringLiteral("Sync finished"));
        EXPECT_TRUE(treesEqual(left, right));
        // Equal trees alone do not show which side won: both sides holding "old" would pass as
        // well. The contents prove that the newer file replaced the older one in both directions.
        if (c.mode == PLMFolderSyncModeTwoWay) {
            EXPECT_EQ(right.read("left-newer.txt"), QByteArray("left wins"));
            EXPECT_EQ(left.read("right-newer.txt"), QByteArray("right wins"));
            EXPECT_TRUE(left.exists("only-right/c.txt") && right.exists("only-left/a/b.txt"));
        }
        // Deletes are queued only once every copy has ended.
        qsizetype lastCopyEnd = -1;
        // The size of the list stands for no delete seen, just as -1 stands for no copy ended. The
        // check against the size below therefore fails if a mirror never deleted anything, instead
        // of passing the order check by default.
        qsizetype firstDelete = run.published.size();
        for (qsizetype i = 0; i < run.published.size(); ++i) {
            const PLMTransferTaskSnapshot &task = run.published.at(i);
            // A copy counts only by a finished snapshot, and the last one is kept; a delete counts
            // by its first snapshot in whatever state. With copies finished at 3 and 7 and a
            // delete first published at 9, the check is 7 < 9.
            if (task.operation == PLMTransferOperationCopy && task.isFinished()) {
                lastCopyEnd = i;
            }
            if (task.operation == PLMTransferOperationDelete) {
                firstDelete = std::min(firstDelete, i);
            }
        }
        if (c.deletes) {
            EXPECT_LT(firstDelete, run.published.size());
            EXPECT_LT(lastCopyEnd, firstDelete);
        }
    }
}

// The folder extra is on the right only, so a mirror would drop it, yet it holds a skipped and an
// excluded item. The delete must take drop.txt alone and leave the folder standing around the
// other two.
TEST(PLMFolderSyncRun, SkippedAndExcludedItemsSurviveAMirror)
{
    PLMTransferEngine engine(configuration());
    PLMTestTree left;
    PLMTestTree right;
    // With keep on both sides the folder itself is no candidate for deletion; only what is in it
    // is put to the test.
    left.folder("keep");
    right.file("extra/drop.txt", "x").file("extra/keep.txt", "k").file("extra/.DS_Store", "d");
    right.file("keep/.hidden", "h").file("keep/visible.txt", "v");
    const SyncRun run = sync(engine, left, right, PLMFolderSyncModeLeftToRight, true, [](PLMFolderSyncResult &result) {
        for (PLMFolderSyncEntry &entry : result.entries) {
            if (entry.relativePath == "extra/keep.txt") {
                entry.action = PLMFolderSyncActionSkip;
            }
        }
    });
    EXPECT_TRUE(run.outcome.succeeded());
    EXPECT_FALSE(right.exists("extra/drop.txt"));
    EXPECT_TRUE(right.exists("extra/keep.txt"));
    EXPECT_TRUE(right.exists("extra/.DS_Store"));
    EXPECT_TRUE(right.exists("keep/.hidden"));
    EXPECT_FALSE(right.exists("keep/visible.txt"));
}

TEST(PLMFolderSyncRun, FailuresAreCountedAndTold)
{
    PLMTransferEngine engine(configuration());
    PLMTestTree left;
    PLMTestTree right;
    left.file("p/q/file.txt", "f").file("locked/new.txt", "n").file("fine.txt", "ok");
    right.file("p", "a file where a folder is needed").folder("locked");
    // Mode 0555 still lets the compare list the folder, so the copy is planned as usual and fails
    // only when it tries to write.
    ASSERT_EQ(chmod(right.path("locked").toLocal8Bit().constData(), 0555), 0);
    const SyncRun run = sync(engine, left, right, PLMFolderSyncModeLeftToRight, false);
    // Restored before any check or skip can leave the test, so that the tree can be removed again.
    chmod(right.path("locked").toLocal8Bit().constData(), 0755);
    // Permissions do not stop root, so the copy into locked would succeed and the counts below
    // would not hold.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    // Failures count by planned root, not by file: the folder p with all below it is one,
    // locked/new.txt the other. Only fine.txt completes, which shows that a failure does not stop
    // the rest.
    EXPECT_EQ(run.outcome.failed, 2);
    EXPECT_EQ(run.outcome.completed, 1);
    EXPECT_EQ(run.outcome.statusText(), QStringLiteral("Sync finished: 2 failed, 0 cancelled"));
    ASSERT_TRUE(run.outcome.firstFailure.has_value());
    EXPECT_TRUE(run.outcome.firstFailure->contains("not a folder")) << run.outcome.firstFailure->toStdString();
    EXPECT_EQ(right.read("p"), QByteArray("a file where a folder is needed"));
    EXPECT_EQ(right.read("fine.txt"), QByteArray("ok"));
}

// Drives the run directly instead of through the sync helper, because the right root has to vanish
// between the compare and the start.
TEST(PLMFolderSyncRun, ARootDeletedAfterTheCompareFailsItsWork)
{
    PLMTransferEngine engine(configuration());
    PLMTestTree left;
    PLMTestTree right;
    left.file("a.txt", "a").file("dir/b.txt", "b");
    right.file("old.txt", "o");
    const PLMResult<PLMFolderSyncResult> result
        = compare(QUrl::fromLocalFile(left.root()), QUrl::fromLocalFile(right.root()));
    ASSERT_TRUE(result.ok());
    std::vector<PLMFolderSyncEntry> entries = result->entries;
    applyMode(PLMFolderSyncModeLeftToRight, true, entries);
    PLMFolderSyncResult planned = *result;
    planned.entries = entries;
    PLMRemoveTestTree(right.root());

    // The work is built from the plan made while the root still existed. The folder dir and its
    // b.txt go in as one item, which with a.txt and the delete of old.txt makes the three failures
    // expected below.
    PLMFolderSyncRun run(engine, planned.leftURL, planned.rightURL,
                         PLMFolderSyncRun::workForRoots(planned, rootPlannedEntries(planned.entries)));
    bool ended = false;
    // Connected before start, so that a run which ends at once is not missed.
    QObject::connect(&run, &PLMFolderSyncRun::finished, [&ended] { ended = true; });
    run.start();
    ASSERT_TRUE(PLMWaitFor([&ended] { return ended; }, std::chrono::seconds(30)));
    EXPECT_EQ(run.outcome().completed, 0);
    EXPECT_EQ(run.outcome().failed, 3); // two copies without a target, one delete of a gone item
    EXPECT_TRUE(run.outcome().firstFailure.has_value());
    EXPECT_FALSE(QFileInfo::exists(right.root())); // nothing made a new right folder
}

TEST(PLMFolderSyncRun, NamesThatAreNotTextCopyAsTheirBytes)
{
    PLMTransferEngine engine(configuration());
    PLMTestTree left;
    PLMTestTree right;
    // The first two names are not valid UTF-8 and hold the same two bytes in swapped order. A
    // conversion that replaced bad bytes with a placeholder would turn both into one name. The
    // length is given as 5: three letters and two bytes.
    const QByteArray names[] = {QByteArray("bad\xff\xfe", 5), QByteArray("bad\xfe\xff", 5), "line\nbreak", "-rf"};
    for (const QByteArray &name : names) {
        // The path is put together as bytes and opened with fopen, since a trip through QString
        // could already change the name under test.
        const QByteArray path = left.root().toLocal8Bit() + "/dir/" + name;
        QDir().mkpath(left.path("dir"));
        FILE *file = fopen(path.constData(), "w");
        ASSERT_NE(file, nullptr);
        // Each file holds its own name, so a copy that landed under another file's name shows up
        // when it is read back.
        fputs(name.constData(), file);
        fclose(file);
    }
    right.folder("dir"); // copies go item by item into the existing folder
    const SyncRun run = sync(engine, left, right, PLMFolderSyncModeLeftToRight, false);
    EXPECT_TRUE(run.outcome.succeeded()) << run.outcome.firstFailure.value_or(QString()).toStdString();
    EXPECT_EQ(run.outcome.completed, 4);
    for (const QByteArray &name : names) {
        const QByteArray copy = right.root().toLocal8Bit() + "/dir/" + name;
        FILE *file = fopen(copy.constData(), "r");
        ASSERT_NE(file, nullptr) << name.toStdString();
        // The longest name has 10 bytes, so 64 hold the whole content, and a copy with extra bytes
        // would still be noticed.
        char buffer[64] = {};
        EXPECT_EQ(QByteArray(buffer, int(fread(buffer, 1, sizeof buffer, file))), name);
        fclose(file);
    }
}

// A mirror never deletes, or writes into, a folder it may not read, on
// either side: those rows are Unreadable with the reason; the rest of the
// plan runs. (Listings that fail part way: the FUSE tests.)
TEST(PLMFolderSyncRun, FoldersASideMayNotReadAreLeftAlone)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads folders of mode 000; ctest runs this as nobody";
    }
    PLMTransferEngine engine(configuration());
    struct Case {
        const char *what;
        PLMFolderSyncMode mode;
        bool lockLeft; // else the right one
        QStringList plan;
        QStringList after;  // of the target side
        const char *reason; // of the first unreadable row
    };
    // The locked side is the source in both cases. In the second, sub/b.txt exists only inside the
    // locked right folder, so the compare cannot know of it and the plan has no row for it; in the
    // first, the readable right side still supplies that row.
    const Case cases[] = {
        {"a source folder that may not be read",
         PLMFolderSyncModeLeftToRight,
         true,
         {"gone.txt Delete Right", "new.txt Left -> Right", "sub Unreadable", "sub/a.txt Unreadable",
          "sub/b.txt Unreadable"},
         {"keep.txt=k", "new.txt=n", "sub/a.txt=a", "sub/b.txt=b"},
         "The left folder could not be read: Permission denied. Nothing is planned for it."},
        {"a source folder that may not be read, the other way",
         PLMFolderSyncModeRightToLeft,
         false,
         {"gone.txt Right -> Left", "new.txt Delete Left", "sub Unreadable", "sub/a.txt Unreadable"},
         {"gone.txt=g", "keep.txt=k", "sub/a.txt=a"},
         "The right folder could not be read: Permission denied. Nothing is planned for it."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PLMTestTree left;
        PLMTestTree right;
        left.file("keep.txt", "k").file("new.txt", "n").file("sub/a.txt", "a");
        right.file("keep.txt", "k").file("gone.txt", "g").file("sub/a.txt", "a").file("sub/b.txt", "b");
        const QByteArray locked = QFile::encodeName(c.lockLeft ? left.path("sub") : right.path("sub"));
        // Locked before the plan is made and kept so through the sync, which compares anew.
        ASSERT_EQ(chmod(locked.constData(), 0), 0);
        EXPECT_EQ(PLMFolderSyncTestPlan(left.root(), right.root(), c.mode, true), c.plan);
        PLMResult<PLMFolderSyncResult> result
            = compare(QUrl::fromLocalFile(left.root()), QUrl::fromLocalFile(right.root()));
        ASSERT_TRUE(result.ok());
        for (const PLMFolderSyncEntry &entry : result->entries) {
            if (entry.difference == PLMFolderSyncDifferenceUnreadable) {
                EXPECT_EQ(entry.unreadableReason, QLatin1String(c.reason));
                // Only the first unreadable row, sub itself, is checked, as the rows below it may
                // word the reason differently by naming the folder.
                break;
            }
        }
        const SyncRun run = sync(engine, left, right, c.mode, true);
        // Unlocked before the checks, so that a failing one cannot leave behind a folder that is
        // hard to remove.
        chmod(locked.constData(), 0755);
        EXPECT_TRUE(run.outcome.succeeded()) << run.outcome.firstFailure.value_or(QString()).toStdString();
        // The target keeps what the source could not show, while the rest of
        // the plan ran.
        const QString target = c.mode == PLMFolderSyncModeLeftToRight ? right.root() : left.root();
        EXPECT_EQ(PLMFolderSyncTestFilesBelow(target), c.after);
    }
}

TEST(PLMFolderSyncRun, ACancelledSyncJobQueuesNoDeletes)
{
    struct Case {
        const char *name;
        // Cancelled before its first copy is queued, else once it is.
        bool beforeCopies;
    };
    const Case cases[] = {{"before the copies", true}, {"once copies are queued", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTransferEngine engine(configuration());
        PLMTestTree left;
        PLMTestTree right;
        left.file("a.txt", "a");
        right.file("old.txt", "o");
        PLMResult<PLMFolderSyncResult> result
            = compare(QUrl::fromLocalFile(left.root()), QUrl::fromLocalFile(right.root()));
        ASSERT_TRUE(result.ok());
        applyMode(PLMFolderSyncModeLeftToRight, true, result->entries);
        // The plan holds a copy of a.txt and a delete of old.txt. The delete has to wait for the
        // copy, which leaves a point in between at which a cancel must still prevent it.
        auto *job = new PLMFolderSyncJob(engine, result->leftURL, result->rightURL,
                                         PLMFolderSyncRun::workForRoots(*result, rootPlannedEntries(result->entries)));
        bool ended = false;
        bool cancelled = false;
        QObject::connect(job, &PLMJob::finished, [&](const PLMOptionalError &, const QString &, bool wasCancelled) {
            ended = true;
            cancelled = wasCancelled;
        });
        EXPECT_EQ(job->changedFolders(), (QList<QUrl>{result->leftURL, result->rightURL}));
        // Cancels from inside the job's own progress signal, as soon as it reports a queued item.
        // This serves the second case; in the first the job has been cancelled right after start.
        QObject::connect(job, &PLMFolderSyncJob::runProgressed, [job](qsizetype, qsizetype queued) {
            if (queued > 0) {
                job->cancel();
            }
        });
        job->start();
        if (c.beforeCopies) {
            job->cancel();
        }
        // The handlers write to locals of this loop pass by reference, so the job has to end
        // before the pass does.
        ASSERT_TRUE(PLMWaitFor([&ended] { return ended; }, std::chrono::seconds(30)));
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(QFileInfo::exists(right.path("old.txt")));
        // Once a copy is queued it may or may not get through before the cancel, so a.txt is
        // checked only where nothing was queued.
        if (c.beforeCopies) {
            EXPECT_FALSE(QFileInfo::exists(right.path("a.txt")));
        }
    }
}
