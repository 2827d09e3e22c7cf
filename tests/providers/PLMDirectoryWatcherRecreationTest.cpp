// SPDX-License-Identifier: GPL-3.0-or-later
// A watched folder that is removed, renamed away or replaced and then made
// again: the watcher reports the removal and goes on watching the folder now
// at that place.
#include "providers/PLMDirectoryWatcher.h"

#include "platform/PLMTreeRemoval.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace std::chrono_literals;

namespace {

bool moveFolder(const PLMTestTree &tree, const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(tree.path(from)).constData(), QFile::encodeName(tree.path(to)).constData())
        == 0;
}

// Lets throttled calls of the previous steps arrive.
void settle()
{
    PLMWaitFor([] { return false; }, 800ms);
}

TEST(DirectoryWatcherRecreation, TheFolderNowAtThePlaceIsWatched)
{
    const struct {
        const char *name;
        std::function<bool(PLMTestTree &)> replace; // acts on "w"; "w" is a folder afterwards
        const char *oldFolder;                      // where the old folder went, or nullptr
    } cases[] = {
        {"removed and made again",
         [](PLMTestTree &tree) {
             return PLMRemoveTree(QFile::encodeName(tree.path("w"))) && QDir().mkdir(tree.path("w"));
         },
         nullptr},
        {"removed and made again twice",
         [](PLMTestTree &tree) {
             for (int i = 0; i < 2; ++i) {
                 if (!PLMRemoveTree(QFile::encodeName(tree.path("w"))) || !QDir().mkdir(tree.path("w"))) {
                     return false;
                 }
             }
             return true;
         },
         nullptr},
        {"renamed away and another folder moved in",
         [](PLMTestTree &tree) {
             tree.folder("incoming");
             return moveFolder(tree, "w", "old") && moveFolder(tree, "incoming", "w");
         },
         "old"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestTree tree;
        tree.folder("w");
        int calls = 0;
        PLMDirectoryWatcher watcher(QUrl::fromLocalFile(tree.path("w")), [&] { ++calls; });
        watcher.start();
        ASSERT_TRUE(PLMWaitFor([&] { return watcher.isWatching(); }));

        ASSERT_TRUE(c.replace(tree));
        EXPECT_TRUE(PLMWaitFor([&] { return calls >= 1; })) << "the removal is reported";
        settle();

        const int before = calls;
        tree.file("w/made-inside", "x");
        EXPECT_TRUE(PLMWaitFor([&] { return calls > before; }, 3s)) << "a change in the new folder is reported";

        if (c.oldFolder) {
            settle();
            const int settled = calls;
            tree.file(QString::fromLatin1(c.oldFolder) + "/elsewhere", "x");
            EXPECT_FALSE(PLMWaitFor([&] { return calls > settled; }, 600ms))
                << "the old folder, moved away, is no longer watched";
        }
    }
}

} // namespace
