// SPDX-License-Identifier: GPL-3.0-or-later
// Compare & Sync folders on file systems that are not ext4: a FUSE mount
// whose listings fail part way, and one that finds names without regard to
// case. As root: /dev/fuse is not open to others everywhere.
#include "tests/support/PLMTestFuse.h"
#include "tests/support/PLMTestTree.h"
#include "tests/tools/PLMFolderSyncTestRun.h"

#include <gtest/gtest.h>

using namespace PLMFolderSyncEngine;

// A listing that fails part way (FUSE) is never taken as the end of the
// folder: the folder and every row below it are Unreadable with the reason,
// nothing is deleted on their account, and the rest of the plan runs.
TEST(PLMFolderSyncFuse, AListingThatFailsPartWayDeletesNothing)
{
    PLMTransferEngine engine(PLMFolderSyncTestEngineConfiguration());
    PLMTestTree left;
    PLMTestTree right;
    left.file("backing/keep.txt", "k").file("backing/new.txt", "n");
    left.file("backing/sub/a.txt", "a").file("backing/sub/b.txt", "b");
    right.file("keep.txt", "k").file("gone.txt", "g").file("sub/a.txt", "a").file("sub/b.txt", "b");
    QString whyNot;
    auto fuse = PLMTestFuseMount::mount(left.path("backing"), left.path("mnt"), {.failListingName = "sub"}, &whyNot);
    if (!fuse) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    const QString leftRoot = fuse->mountPoint();
    EXPECT_EQ(PLMFolderSyncTestPlan(leftRoot, right.root(), PLMFolderSyncModeLeftToRight, true),
              QStringList({"gone.txt Delete Right", "new.txt Left -> Right", "sub Unreadable", "sub/a.txt Unreadable",
                           "sub/b.txt Unreadable"}));
    const PLMResult<PLMFolderSyncResult> result
        = compare(QUrl::fromLocalFile(leftRoot), QUrl::fromLocalFile(right.root()));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->unreadableCount(), 3);
    for (const PLMFolderSyncEntry &entry : result->entries) {
        if (entry.relativePath == "sub/b.txt") {
            EXPECT_EQ(entry.unreadableReason,
                      QStringLiteral("The left folder “sub” could not be read: "
                                     "Input/output error. Nothing is planned for it."));
        }
    }
    const PLMFolderSyncTestRun run
        = PLMFolderSyncTestSync(engine, leftRoot, right.root(), PLMFolderSyncModeLeftToRight, true);
    EXPECT_TRUE(run.outcome.succeeded()) << run.outcome.firstFailure.value_or(QString()).toStdString();
    EXPECT_EQ(PLMFolderSyncTestFilesBelow(right.root()),
              QStringList({"keep.txt=k", "new.txt=n", "sub/a.txt=a", "sub/b.txt=b"}));
}

// A top level that cannot be listed in full fails the compare: a side read
// in part would look like items gone from it.
TEST(PLMFolderSyncFuse, ATopLevelListingThatFailsFailsTheCompare)
{
    PLMTestTree left;
    PLMTestTree right;
    left.file("backing/a.txt", "a").file("backing/b.txt", "b");
    right.file("a.txt", "a").file("b.txt", "b").file("c.txt", "c");
    QString whyNot;
    auto fuse = PLMTestFuseMount::mount(left.path("backing"), left.path("mnt"), {.failListingName = "/"}, &whyNot);
    if (!fuse) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    const PLMResult<PLMFolderSyncResult> result
        = compare(QUrl::fromLocalFile(fuse->mountPoint()), QUrl::fromLocalFile(right.root()));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().localizedDescription().contains(QLatin1String("Input/output error")))
        << result.error().localizedDescription().toStdString();
}

// On a target that finds names without regard to case (FUSE, as FAT, exFAT
// and SMB do), a name whose case changed on the source is one row: the
// target item is renamed to the source's spelling, and replaced where its
// data differ; never copied over and then deleted under its old name.
TEST(PLMFolderSyncFuse, NamesTheTargetFoldsAreRenamedOrReplaced)
{
    PLMTransferEngine engine(PLMFolderSyncTestEngineConfiguration());
    const qint64 t = 1'700'000'000;
    struct File {
        const char *path;
        const char *content;
        qint64 modified;
    };
    struct Case {
        const char *what;
        PLMFolderSyncMode mode;
        std::vector<File> left;
        std::vector<File> right; // on the case-insensitive side
        QStringList plan;
        QStringList leftAfter;
        QStringList rightAfter;
    };
    const Case cases[] = {
        {"only the case changed",
         PLMFolderSyncModeLeftToRight,
         {{"Report.txt", "same", t}},
         {{"report.txt", "same", t}},
         {"Report.txt Left -> Right"},
         {"Report.txt=same"},
         {"Report.txt=same"}},
        {"the case and the text changed",
         PLMFolderSyncModeLeftToRight,
         {{"Report.txt", "new text", t + 60}},
         {{"report.txt", "old", t}},
         {"Report.txt Left -> Right"},
         {"Report.txt=new text"},
         {"Report.txt=new text"}},
        {"a folder whose case changed",
         PLMFolderSyncModeLeftToRight,
         {{"Docs/a.txt", "a", t}, {"Docs/new.txt", "n", t}},
         {{"docs/a.txt", "a", t}, {"docs/old.txt", "o", t}},
         {"Docs Left -> Right", "Docs/new.txt Left -> Right", "docs/old.txt Delete Right"},
         {"Docs/a.txt=a", "Docs/new.txt=n"},
         {"Docs/a.txt=a", "Docs/new.txt=n"}},
        {"two-way, the folding side newer",
         PLMFolderSyncModeTwoWay,
         {{"Report.txt", "left", t}},
         {{"report.txt", "right", t + 60}},
         {"Report.txt Right -> Left"},
         {"report.txt=right"},
         {"report.txt=right"}},
        // The first in the name order takes the item; the other is a
        // conflict, left alone.
        {"two names for one item",
         PLMFolderSyncModeLeftToRight,
         {{"Report.txt", "x", t}, {"report.txt", "yy", t}},
         {{"REPORT.txt", "x", t}},
         {"report.txt Left -> Right", "Report.txt Conflict"},
         {"Report.txt=x", "report.txt=yy"},
         {"report.txt=yy"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PLMTestTree left;
        PLMTestTree right;
        for (const File &file : c.left) {
            left.file(QLatin1String(file.path), file.content, PLMFolderSyncTestDate(file.modified));
        }
        right.folder("backing");
        for (const File &file : c.right) {
            right.file(QStringLiteral("backing/") + QLatin1String(file.path), file.content,
                       PLMFolderSyncTestDate(file.modified));
        }
        QString whyNot;
        auto fuse = PLMTestFuseMount::mount(right.path("backing"), right.path("mnt"), {.foldCase = true}, &whyNot);
        if (!fuse) {
            GTEST_SKIP() << whyNot.toStdString();
        }
        EXPECT_EQ(PLMFolderSyncTestPlan(left.root(), fuse->mountPoint(), c.mode, true), c.plan);
        const PLMFolderSyncTestRun run = PLMFolderSyncTestSync(engine, left.root(), fuse->mountPoint(), c.mode, true);
        EXPECT_TRUE(run.outcome.succeeded()) << run.outcome.firstFailure.value_or(QString()).toStdString();
        EXPECT_EQ(PLMFolderSyncTestFilesBelow(left.root()), c.leftAfter);
        EXPECT_EQ(PLMFolderSyncTestFilesBelow(right.path("backing")), c.rightAfter);
    }
}
