// SPDX-License-Identifier: GPL-3.0-or-later
// Cases that need permission bits to stop removals: run as nobody when ctest
// runs as root (see tests/support/run-unprivileged).
#include "platform/PLMTreeRemoval.h"

#include "platform/PLMErrorValue.h"
#include "tests/support/PLMTestTree.h"

#include <QFile>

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
