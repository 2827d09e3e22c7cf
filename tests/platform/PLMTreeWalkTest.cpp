// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTreeWalk.h"

#include "platform/PLMFolderNameIndex.h"

#include "tests/support/PLMTestTree.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// A tree with a hidden file, a link to a folder outside, an empty folder and
// a name that is not UTF-8.
void fill(PLMTestTree &tree)
{
    tree.file("top/a/b/deep.txt", "12345").file("top/a/.hidden", "x").file("top/one.txt", "1").folder("top/empty");
    tree.file("outside/kept.txt", "zz").link("top/a/out", tree.path("outside"));
    const QByteArray odd = QFile::encodeName(tree.path("top")) + "/\xff\xfe";
    const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    // A failed ASSERT leaves just this helper; the calling test carries on with an incomplete
    // tree.
    ASSERT_GE(fd, 0);
    ::close(fd);
}

// The order in which a folder lists its items is up to the file system. Working on a copy leaves
// the caller's list in visiting order, which the check of "a/b" against "a" needs.
QList<QByteArray> sorted(QList<QByteArray> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

TEST(PLMTreeWalk, VisitsEveryItemOnceAsBytesWithoutEnteringLinks)
{
    struct Case {
        const char *name;
        bool skipHidden;
        QList<QByteArray> visited;
    };
    // The expected names stand in byte order to match sorted(): "a" comes before "a/.hidden", and
    // the name starting with 0xFF comes last.
    const Case cases[] = {
        {"all", false, {"a", "a/.hidden", "a/b", "a/b/deep.txt", "a/out", "empty", "one.txt", "\xff\xfe"}},
        {"hidden left out", true, {"a", "a/b", "a/b/deep.txt", "a/out", "empty", "one.txt", "\xff\xfe"}},
    };
    for (const Case &c : cases) {
        PLMTestTree tree;
        fill(tree);
        QList<QByteArray> visited;
        QList<QByteArray> left;
        quint64 bytes = 0;
        const std::optional<int> error = PLMWalkTree(
            QFile::encodeName(tree.path("top")), {PLMTreeStatus::NonFolders, c.skipHidden},
            [&](const PLMTreeEntry &entry) {
                visited.append(entry.relativePath);
                // Depth counts from the items directly in the top folder: "one.txt" has depth 0
                // and "a/b/deep.txt" depth 2.
                EXPECT_EQ(entry.depth, entry.relativePath.count('/')) << c.name;
                if (entry.relativePath == "a/out") {
                    EXPECT_TRUE(S_ISLNK(entry.type)) << c.name;
                }
                // A link's own size is the length of its target path, which varies with the
                // temporary folder, so just regular files are summed.
                if (entry.hasStatus && S_ISREG(entry.mode)) {
                    bytes += entry.size;
                }
                return PLMTreeStep::Enter;
            },
            [&](const PLMTreeEntry &folder) {
                // Left after everything below it, with its own folder open.
                EXPECT_FALSE(left.contains(folder.relativePath)) << c.name;
                EXPECT_GE(folder.folderFd, 0) << c.name;
                left.append(folder.relativePath);
            });
        EXPECT_FALSE(error) << c.name;
        EXPECT_EQ(sorted(visited), c.visited) << c.name;
        EXPECT_EQ(sorted(left), (QList<QByteArray>{"a", "a/b", "empty"})) << c.name;
        // deep.txt has 5 bytes, one.txt and .hidden 1 each, and the odd file none: 7 in all, 6
        // without the hidden one. Following the link would add the 2 bytes of kept.txt.
        EXPECT_EQ(bytes, c.skipHidden ? 6u : 7u) << c.name;
        EXPECT_LT(left.indexOf("a/b"), left.indexOf("a")) << c.name;
    }
}

TEST(PLMTreeWalk, StopsWhenAskedAndReportsAMissingTop)
{
    PLMTestTree tree;
    fill(tree);
    int seen = 0;
    PLMTreeWalkOutcome outcome = PLMTreeWalkOutcome::Finished;
    // Stopping is not an error, so no error number comes back and the outcome is what tells a
    // stopped walk from a finished one.
    EXPECT_FALSE(PLMWalkTree(
        QFile::encodeName(tree.path("top")), {},
        [&seen](const PLMTreeEntry &) {
            ++seen;
            return PLMTreeStep::Stop;
        },
        {}, &outcome));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(outcome, PLMTreeWalkOutcome::Stopped);

    EXPECT_EQ(PLMWalkTree(QFile::encodeName(tree.path("nothing")), {},
                          [](const PLMTreeEntry &) { return PLMTreeStep::Enter; }),
              std::optional<int>(ENOENT));
    // A folder that cannot be listed gives no list at all, which keeps it apart from an empty
    // folder.
    EXPECT_FALSE(PLMFolderEntryNamesAt(QFile::encodeName(tree.path("nothing"))));
    const std::optional<std::vector<QByteArray>> names = PLMFolderEntryNamesAt(QFile::encodeName(tree.path("top")));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), 4u);
}

TEST(PLMFolderNameIndex, FindsExactNamesOnlyWhereNoOtherSpellingCanExist)
{
    PLMTestTree tree;
    fill(tree);
    const QByteArray top = QFile::encodeName(tree.path("top"));
    struct stat info {
    };
    ASSERT_EQ(::stat(top.constData(), &info), 0);
    const std::optional<PLMFolderNameIndex> index = PLMFolderNameIndex::read(top);
    // No index is a valid answer here: where case may be folded, a name missing from the list
    // could still open an existing file.
    if (!index) {
        GTEST_SKIP() << "the test folder's file system may fold case";
    }
    EXPECT_EQ(index->size(), 4); // a, one.txt, empty and the odd name; "." and ".." left out
    struct Case {
        QByteArray name;
        bool found;
        unsigned char type;
    };
    // "ONE.txt" checks that case counts, "one.tx" that a prefix is no match, and "deep.txt" that
    // names further down are not included.
    const Case cases[] = {
        {"a", true, DT_DIR},   {"one.txt", true, DT_REG}, {"\xff\xfe", true, DT_REG},
        {"ONE.txt", false, 0}, {"one.tx", false, 0},      {".", false, 0},
        {"", false, 0},        {"deep.txt", false, 0},
    };
    for (const Case &c : cases) {
        const PLMFolderNameIndex::Entry *entry = index->find(c.name);
        ASSERT_EQ(entry != nullptr, c.found) << c.name.toStdString();
        // Some file systems do not report an entry's type and give DT_UNKNOWN, so the type is
        // compared just when there is one.
        if (entry && entry->type != DT_UNKNOWN) {
            EXPECT_EQ(entry->type, c.type) << c.name.toStdString();
        }
    }
    struct stat one {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(tree.path("top/one.txt")).constData(), &one), 0);
    // The result of find can be used unchecked because the loop above has already asserted that
    // "one.txt" is found.
    EXPECT_EQ(index->find("one.txt")->inode, one.st_ino);
    EXPECT_EQ(index->device(), info.st_dev);
    // Neither a missing folder nor one whose names the index cannot vouch for.
    EXPECT_FALSE(PLMFolderNameIndex::read(top + "/missing"));
    EXPECT_FALSE(PLMFolderNameIndex::read("/proc/self"));
    // Nor one larger than its reader will read.
    EXPECT_FALSE(PLMFolderNameIndex::read(top, info.st_size - 1));
    // The limit is inclusive: a folder whose st_size equals it is read, and a limit one byte
    // smaller refuses the same folder.
    EXPECT_TRUE(PLMFolderNameIndex::read(top, info.st_size));
}
