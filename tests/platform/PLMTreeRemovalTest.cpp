// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTreeRemoval.h"

#include "tests/support/PLMTestTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Runs PLMRemoveTree on small trees built on disk and checks both its result and what is left.
// Every table case gets a fresh PLMTestTree, so one removal cannot influence the next. Presence is
// tested with lstat, which sees a link itself rather than its target, and a file outside the
// removed folder shows whether a link was followed.
bool existsNoFollow(const QByteArray &path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0;
}

} // namespace

TEST(PLMTreeRemoval, RemovesTheItemAndWhatIsBelowButNeverWhatALinkLeadsTo)
{
    struct Case {
        const char *name;
        const char *removed; // relative to the tree
    };
    const Case cases[] = {
        {"folder tree", "tree"},      {"folder with a trailing slash", "tree/"}, {"file", "outside/kept.txt"},
        {"link to a folder", "link"}, {"missing item", "nothing/here"},
    };
    for (const Case &c : cases) {
        PLMTestTree tree;
        tree.file("tree/a/b/deep.txt", "x").file("tree/top.txt", "y").folder("tree/empty");
        tree.file("outside/kept.txt", "z").link("tree/a/out", tree.path("outside")).link("link", "outside");
        // A name that is not UTF-8.
        const QByteArray odd = QFile::encodeName(tree.path("tree")) + "/\xff\xfe";
        // The bytes 0xFF and 0xFE occur in no UTF-8 text, so the file is made from raw bytes
        // instead of a QString name.
        const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);

        const QByteArray path = QFile::encodeName(tree.path(QLatin1String(c.removed)));
        const PLMResult<void> result = PLMRemoveTree(path);
        EXPECT_TRUE(result) << c.name;
        EXPECT_FALSE(existsNoFollow(path)) << c.name;
        if (QByteArray(c.removed) != "outside/kept.txt") {
            EXPECT_EQ(tree.read("outside/kept.txt"), "z") << c.name << ": a link was followed";
        }
    }
}

TEST(PLMTreeRemoval, RefusesPathsWithoutAnItemName)
{
    PLMTestTree tree;
    tree.file("a/b.txt", "x");
    for (const QByteArray &path :
         {QByteArray(), QByteArray("/"), QFile::encodeName(tree.path("a/..")), QFile::encodeName(tree.path("a/."))}) {
        const PLMResult<void> result = PLMRemoveTree(path);
        ASSERT_FALSE(result) << path.constData();
        EXPECT_EQ(result.error().code(), EINVAL) << path.constData();
    }
    // "a/.." leads to the tree's own root, so this file would be gone if that path had been
    // resolved and removed.
    EXPECT_TRUE(tree.exists("a/b.txt"));
}
