// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMSandboxAccessManager.h"
#include "tests/support/PLMTestTree.h"

#include <gtest/gtest.h>

namespace {

// Grants access to two nested folders, then asks the manager which stored grant covers each path
// of a table and starts access through it. The manager is a shared singleton, so the test first
// clears its stored bookmarks; the final count depends on that.
TEST(SandboxAccessManager, LongestCoveringGrantWins)
{
    PLMTestTree tree;
    tree.folder("a/Projects/x").folder("a/Projects2").link("viaLink", tree.path("a/Projects"));
    PLMSandboxAccessManager &manager = PLMSandboxAccessManager::sharedManager();
    manager.setStoredBookmarks({});
    ASSERT_TRUE(manager.storeAccessForURL(QUrl::fromLocalFile(tree.path("a"))).ok());
    ASSERT_TRUE(manager.storeAccessForURL(QUrl::fromLocalFile(tree.path("a/Projects"))).ok());

    // Grants come back as canonical paths, so the expected root must be canonical too, in case the
    // temporary folder is itself reached through a link.
    const QString canonicalRoot = QFileInfo(tree.root()).canonicalFilePath();
    const struct {
        const char *path;
        const char *grant;
    } cases[] = {
        {"a/Projects/x", "a/Projects"}, {"a/Projects2", "a"},   {"a/Projects", "a/Projects"},
        {"viaLink/x", "a/Projects"},    {"elsewhere", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // "a/Projects2" must yield "a", since sharing the text "a/Projects" does not put it inside
        // that folder; "viaLink/x" is covered once the link is resolved.
        const QUrl root = manager.storedAccessRootURLForURL(QUrl::fromLocalFile(tree.path(c.path)));
        if (c.grant) {
            EXPECT_EQ(root.toLocalFile(), canonicalRoot + "/" + c.grant);
            PLMSandboxAccessTokenRef token = manager.startAccessingURL(QUrl::fromLocalFile(tree.path(c.path)));
            ASSERT_TRUE(token);
            EXPECT_TRUE(token->isActive());
            token->invalidate();
            // A second invalidate() must do no harm.
            token->invalidate();
            EXPECT_FALSE(token->isActive());
        } else {
            EXPECT_TRUE(root.isEmpty());
        }
    }
    EXPECT_FALSE(manager.startAccessingURL(QUrl("plmtrash://root/")));
    PLMResult<void> refused = manager.storeAccessForURL(QUrl("plm-process://processes"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), 4);
    EXPECT_EQ(refused.error().localizedDescription(), "Choose a local folder to grant access.");
    // The refused URL left nothing behind, and the nested grant did not replace the outer one.
    EXPECT_EQ(manager.storedBookmarks().size(), 2);
}

} // namespace
