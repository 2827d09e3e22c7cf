// SPDX-License-Identifier: GPL-3.0-or-later
// Cases that need permission bits to stop removals: run as nobody when ctest
// runs as root (see tests/support/run-unprivileged).
#include "platform/PLMTreeRemoval.h"

#include "platform/PLMErrorValue.h"
#include "platform/PLMItemMoving.h"
#include "tests/support/PLMTestTree.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

// The program's own trees (an extracted archive) may hold folders without
// write or read permission; the user's are never changed.
TEST(PLMTreeRemoval, LockedFoldersAreUnlockedOnlyWhenAsked)
{
    PLMTestTree tree;
    tree.file("staging/locked/inner/x.txt", "x").folder("staging/closed");
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path("staging/locked/inner")).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path("staging/locked")).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path("staging/closed")).constData(), 0), 0);
    const QByteArray staging = QFile::encodeName(tree.path("staging"));

    const PLMResult<void> refused = PLMRemoveTree(staging);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), PLMFileWriteNoPermissionError);
    EXPECT_TRUE(tree.exists("staging"));

    EXPECT_TRUE(PLMRemoveTree(staging, PLMLockedFolders::Unlock));
    EXPECT_FALSE(tree.exists("staging"));
}

// A move across file systems of an item the user may not remove whole is
// refused before anything is copied: a folder inside it that may not be
// changed, or the folder holding it (every file inside could go, the item
// itself not).
TEST(PLMItemMoving, MoveAcrossFileSystemsChecksTheSourceFirst)
{
    PLMTestTree tree;
    QTemporaryDir otherVolume(QStringLiteral("/dev/shm/plm-moving-XXXXXX"));
    struct stat treeInfo {
    }, otherInfo{};
    if (!otherVolume.isValid() || ::stat(QFile::encodeName(tree.root()).constData(), &treeInfo) != 0
        || ::stat(QFile::encodeName(otherVolume.path()).constData(), &otherInfo) != 0
        || treeInfo.st_dev == otherInfo.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const struct {
        const char *locked;
    } cases[] = {{"src/T/sub"}, {"src"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locked);
        tree.file("src/T/a.txt", "a").file("src/T/sub/b.txt", "b");
        const QByteArray locked = QFile::encodeName(tree.path(QLatin1String(c.locked)));
        ASSERT_EQ(::chmod(locked.constData(), 0555), 0);
        const QString to = otherVolume.path() + QStringLiteral("/T");

        const PLMResult<void> moved
            = PLMMoveItemNoReplace(QFile::encodeName(tree.path("src/T")), QFile::encodeName(to));
        ASSERT_EQ(::chmod(locked.constData(), 0755), 0);

        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().code(), PLMFileWriteNoPermissionError);
        EXPECT_FALSE(QFile::exists(to));
        EXPECT_EQ(tree.read("src/T/a.txt"), "a");
        EXPECT_EQ(tree.read("src/T/sub/b.txt"), "b");
    }
}
