// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestTree.h"
#include "tests/transfer/PLMTransferTestSupport.h"

#include <QFile>

#include <unistd.h>

#include <gtest/gtest.h>

// Run without privileges: a destination folder without write permission
// fails the copy with a message the user can read, and nothing is written.
TEST(PLMTransferPermission, ReadOnlyDestination)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root ignores folder permissions";
    }
    PLMTestTree tree;
    tree.file(QStringLiteral("src/a"), "a").folder(QStringLiteral("locked"), {0555, {}});
    PLMTransferTestEngine engine;
    const auto tasks = engine->enqueueCopyURLs({QUrl::fromLocalFile(tree.path(QStringLiteral("src/a")))},
                                               QUrl::fromLocalFile(tree.path(QStringLiteral("locked"))));
    ASSERT_TRUE(engine.waitForAll(tasks));
    const PLMTransferTaskSnapshot end = engine.last(tasks.first());
    EXPECT_EQ(end.status, PLMTransferStatusFailed);
    EXPECT_TRUE(end.errorMessage.value_or(QString()).contains(QStringLiteral("Permission denied")))
        << end.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(PLMDescribeTree(QFile::encodeName(tree.path(QStringLiteral("locked")))).isEmpty());
    EXPECT_EQ(tree.read(QStringLiteral("src/a")), "a");
}
