// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/history/PLMFileOperationRecord.h"
#include "tests/support/PLMTestTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// Runs as an ordinary user: root searches every folder.
TEST(PLMFileHistoryPermissionTest, RedoIntoAnUnsearchableFolderCannotBeChecked)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "needs an unprivileged user";
    }
    PLMTestTree tree;
    // Mode 0600 has no search bit, so looking up to/a.txt fails with EACCES. That differs from
    // ENOENT, which would plainly say the destination is free.
    tree.file("a.txt", "one").folder("to", {.mode = 0600});
    PLMUndoableFileOperation copy;
    copy.title = QStringLiteral("Copy");
    copy.sourceURLs = {QUrl::fromLocalFile(tree.path("a.txt"))};
    copy.destinationURLs = {QUrl::fromLocalFile(tree.path("to/a.txt"))};
    copy.sourceIdentities = {PLMFileHistoryIdentityForURL(copy.sourceURLs.first())};
    copy.destinationIdentities = {QStringLiteral("1:2:32768")};
    // False picks the redo direction, as the expected message shows. The result is kept and only
    // asserted after the chmod, because a failing ASSERT returns at once and would leave a folder
    // that cannot be searched for the tree's cleanup.
    const PLMResult<void> checked = PLMPreflightFileHistoryOperation(copy, false);
    ::chmod(tree.path("to").toLocal8Bit().constData(), 0700);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code(), PLMFileHistoryDestinationUncheckableError);
    EXPECT_EQ(checked.error().localizedDescription(),
              QStringLiteral("Cannot redo copy because the destination could not be checked."));
    ASSERT_NE(checked.error().underlyingError(), nullptr);
    EXPECT_EQ(checked.error().underlyingError()->code(), EACCES);
}
