// SPDX-License-Identifier: GPL-3.0-or-later
// The FUSE fixture other tests rely on does what they ask of it.
#include "tests/support/PLMTestFuse.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The test mounts a backing folder with links and no-replace renames refused and one name stalled,
// then checks each refusal, the stall and its release, and last the unmount.
TEST(PLMTestFuse, RefusesWhatItIsToldToLackAndStallsUntilReleased)
{
    PLMTestTree tree;
    tree.file("backing/a", "a").folder("backing/slow").file("backing/slow/inner", "x");
    QString whyNot;
    auto fuse = PLMTestFuseMount::mount(tree.path("backing"), tree.path("mnt"),
                                        {.noLinks = true, .noNoReplace = true, .stallName = "slow"}, &whyNot);
    // Where no mount can be made the test is skipped, not failed, and the reason is shown.
    if (!fuse)
        GTEST_SKIP() << whyNot.toStdString();

    const QByteArray a = QFile::encodeName(fuse->mountPoint() + "/a");
    const QByteArray b = QFile::encodeName(fuse->mountPoint() + "/b");
    EXPECT_EQ(link(a.constData(), b.constData()), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE), -1);
    EXPECT_EQ(errno, EINVAL);
    // A plain rename still works, so only the no-replace flag was refused. It comes last because
    // it takes "a" away.
    EXPECT_EQ(rename(a.constData(), b.constData()), 0);

    std::atomic<bool> statted = false;
    // The stat blocks until the stall is released, so it needs a thread of its own while the test
    // goes on.
    std::thread reader([&, path = QFile::encodeName(fuse->mountPoint() + "/slow/inner")] {
        struct stat st {
        };
        stat(path.constData(), &st);
        statted = true;
    });
    // The lookup of "slow" on the way to "inner" is the call that stalls.
    EXPECT_TRUE(PLMWaitFor([&] { return fuse->stalledOn("/slow"); }));
    // Passes only if the full 300 ms go by without the stat returning.
    EXPECT_FALSE(PLMWaitFor([&] { return statted.load(); }, std::chrono::milliseconds(300)));
    EXPECT_FALSE(fuse->stalledOn("/a"));
    EXPECT_FALSE(fuse->stalledOn("/slow/inner"));
    fuse->releaseStall();
    EXPECT_TRUE(PLMWaitFor([&] { return statted.load(); }));
    reader.join();
    EXPECT_TRUE(PLMTestFuseMount::isMountPoint(fuse->mountPoint()));
    // Copied first, since the path is still needed once reset has destroyed the mount object.
    const QString point = fuse->mountPoint();
    fuse.reset();
    EXPECT_FALSE(PLMTestFuseMount::isMountPoint(point));
}
