// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMLocalProvider.h"
#include "tests/providers/PLMProviderTestSupport.h"
#include "tests/support/PLMTestTree.h"

#include <unistd.h>

namespace {

// Runs as an ordinary user: root reads every folder.
TEST(LocalProviderPermissions, UnreadableFolderGivesThePermissionError)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "needs an unprivileged user";
    }
    PLMTestTree tree;
    // The file is made before its folder loses all permissions: with mode 0000 an ordinary user
    // could create nothing inside it afterwards.
    tree.file("closed/a", "x", {.mode = 0000}).folder("closed", {.mode = 0000});
    PLMLocalProvider provider;
    PLMListingResult result = PLMListAndWait(provider, QUrl::fromLocalFile(tree.path("closed")));
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->is(PLMCocoaErrorDomain, PLMFileReadNoPermissionError));
    // A refused folder gives no items at all, not even the parent entry that an empty folder has.
    EXPECT_TRUE(result.items.isEmpty());
    ::chmod(tree.path("closed").toLocal8Bit().constData(), 0700);
}

} // namespace
