// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTemporaryJournal.h"

#include "tests/support/PLMTestFuse.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The journals of process `pid`.
QStringList journalsOf(pid_t pid)
{
    return QDir(PLMTemporaryJournal::folder()).entryList({QStringLiteral("%1-*.journal").arg(pid)}, QDir::Files);
}

} // namespace

// A run killed with temporaries in a user's folder: the next start removes
// exactly the items it made that still stand as it made them.
TEST(PLMTemporaryJournal, TheNextStartRemovesWhatAKilledRunLeft)
{
    PLMTestTree tree;
    tree.file("dst/.plm-file", "partial")
        .file("dst/.plm-folder/inner/x", "x")
        .file("dst/.plm-replaced", "ours")
        .file("dst/.plm-done", "kept")
        .file("dst/.plm-renamed", "finished")
        .file("dst/users-own", "mine")
        .file("dst/.plm-not-recorded", "mine");
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path("dst/.plm-folder/inner")).constData(), 0500), 0);
    const QByteArray folder = QFile::encodeName(tree.path("dst"));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const char *name : {".plm-file", ".plm-folder", ".plm-replaced", ".plm-renamed", "users-own"}) {
            if (PLMTemporaryJournal::record(dirFd, name) == 0) {
                ::_exit(2);
            }
        }
        PLMTemporaryJournal::done(PLMTemporaryJournal::recordPath(folder + "/.plm-done"));
        ::renameat(dirFd, ".plm-renamed", dirFd, "final");
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not record: " << WEXITSTATUS(status);
    EXPECT_EQ(journalsOf(child).size(), 1);

    // Meanwhile the user put a file of their own under a recorded name (made
    // before the old one goes, so that it cannot take its inode).
    tree.file("dst/users-new", "mine");
    ASSERT_EQ(::rename(QFile::encodeName(tree.path("dst/users-new")).constData(),
                       QFile::encodeName(tree.path("dst/.plm-replaced")).constData()),
              0);
    // What this run records is its own business while it runs.
    tree.file("dst/.plm-running", "busy");
    const quint64 running = PLMTemporaryJournal::recordPath(folder + "/.plm-running");
    ASSERT_NE(running, 0u);

    EXPECT_EQ(PLMTemporaryJournal::sweep(), 2);
    const struct {
        const char *name;
        bool stays;
    } items[] = {
        {".plm-file", false}, {".plm-folder", false}, {".plm-replaced", true}, {".plm-done", true},
        {"final", true},      {"users-own", true},    {".plm-running", true},  {".plm-not-recorded", true},
    };
    for (const auto &item : items) {
        EXPECT_EQ(tree.exists(QStringLiteral("dst/") + QLatin1String(item.name)), item.stays) << item.name;
    }
    EXPECT_EQ(tree.read("dst/.plm-replaced"), "mine");
    // The dead run's journal is gone; this run's stays until it ends.
    EXPECT_TRUE(journalsOf(child).isEmpty());
    EXPECT_EQ(journalsOf(::getpid()).size(), 1);
    PLMTemporaryJournal::done(running);
}

// Another instance that is still running holds its journal locked: what it
// lists is work in progress, never swept, until that run has ended.
TEST(PLMTemporaryJournal, TheJournalOfARunningInstanceIsLeftAlone)
{
    PLMTestTree tree;
    tree.file("dst/.plm-in-progress", "being written");
    const QByteArray item = QFile::encodeName(tree.path("dst/.plm-in-progress"));
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const char recorded = PLMTemporaryJournal::recordPath(item) != 0 ? 'y' : 'n';
        (void)::write(ready[1], &recorded, 1);
        char ignored;
        (void)::read(release[0], &ignored, 1); // until the test has swept
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char recorded = 'n';
    ASSERT_EQ(::read(ready[0], &recorded, 1), 1);
    ASSERT_EQ(recorded, 'y');

    EXPECT_EQ(PLMTemporaryJournal::sweep(), 0);
    EXPECT_TRUE(tree.exists("dst/.plm-in-progress"));
    EXPECT_EQ(journalsOf(child).size(), 1);

    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    EXPECT_EQ(PLMTemporaryJournal::sweep(), 1);
    EXPECT_FALSE(tree.exists("dst/.plm-in-progress"));
}

// The journal looks again at what it lists as it grows, and an item may lie
// on a file system that stalls: no other record() waits for that look.
TEST(PLMTemporaryJournal, AnItemOnAStalledFileSystemHoldsUpNoOtherRecord)
{
    PLMTestTree tree;
    tree.file("mnt/slow/.plm-item", "x").folder("backing/slow").file("dst/.plm-quick", "q");
    // Recorded before the stalling file system is mounted over its folder.
    ASSERT_NE(PLMTemporaryJournal::recordPath(QFile::encodeName(tree.path("mnt/slow/.plm-item"))), 0u);
    QString whyNot;
    auto fuse = PLMTestFuseMount::mount(tree.path("backing"), tree.path("mnt"), {.stallName = "slow"}, &whyNot);
    if (!fuse)
        GTEST_SKIP() << whyNot.toStdString();

    // Enough records for the journal to look at its items again.
    const QByteArray quick = QFile::encodeName(tree.path("dst/.plm-quick"));
    std::thread growing([&] {
        for (int n = 0; n < 5000; ++n) {
            (void)PLMTemporaryJournal::recordPath(quick);
        }
    });
    ASSERT_TRUE(PLMWaitFor([&] { return fuse->stalledOn("/slow"); }));
    std::atomic<bool> recorded = false;
    std::thread other([&] { recorded = PLMTemporaryJournal::recordPath(quick) != 0; });
    EXPECT_TRUE(PLMWaitFor([&] { return recorded.load(); })) << "a record waited for the stalled file system";
    fuse->releaseStall();
    growing.join();
    other.join();
}
