// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestTree.h"
#include "tests/transfer/PLMTransferTestSupport.h"
#include "transfer/PLMTransferTask.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// These tests check what finished copies, moves and deletes leave on disk: content, metadata,
// holes, owners, names and the outcome of conflicts. Each builds a temporary tree, enqueues work
// on a test engine, waits for it and reads the last snapshot of a task. Source and result are then
// mostly compared through PLMDescribeItem, for an item itself, and PLMDescribeTree, for what lies
// below it. Where the task may change or remove the originals, their descriptions are taken before
// it is enqueued.
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QUrl url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Builds one item of the given kind for the overwrite matrix; a kind other than "file" or "folder"
// makes a link whose target text is the content. The fixed modes and past times differ from what a
// newly made item would get, so metadata lost on the way shows up.
void makeItem(PLMTestTree &tree, const QString &path, const QString &kind, const QByteArray &content)
{
    if (kind == QLatin1String("file")) {
        tree.file(path, content, {0640, QDateTime::fromSecsSinceEpoch(1600000000)});
    } else if (kind == QLatin1String("folder")) {
        tree.file(path + QStringLiteral("/a.txt"), content);
        tree.file(path + QStringLiteral("/sub/b.txt"), content + "-b");
        // Folder times are set after the files are in place, because creating an entry updates the
        // modification time of its folder.
        tree.folder(path + QStringLiteral("/sub"), {0750, QDateTime::fromSecsSinceEpoch(1500000000)});
        tree.folder(path, {0751, QDateTime::fromSecsSinceEpoch(1400000000)});
    } else {
        // The target is the bare text "new" or "old", and no such item exists beside the link. The
        // link dangles, so code that follows it finds nothing to copy.
        tree.link(path, QString::fromLatin1(content));
    }
}

} // namespace

// A tree with the metadata `cp -a` keeps comes out identical: modes of files
// and folders (a read-only folder too), times, links as links, a FIFO made
// again, names with a newline and names that are not UTF-8.
TEST(PLMTransferRoutines, CopyKeepsContentMetadataAndExactNames)
{
    PLMTestTree tree;
    // A time well in the past, so that a copy stamped with the current time cannot pass for a
    // preserved one.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1300000000);
    // The order matters for "ro": inside.txt has to exist before the folder becomes 0555, since an
    // ordinary user could not create it afterwards and doing so would change the folder's time.
    // The 17 extra bytes of big.bin make its size no multiple of a block, so the copy has to
    // handle a short last piece.
    tree.file(QStringLiteral("src/Tree/a.txt"), "alpha", {0604, old})
        .file(QStringLiteral("src/Tree/big.bin"), 3 * 1024 * 1024 + 17)
        .file(QStringLiteral("src/Tree/line\nbreak"), "newline", {0600, old})
        .file(QStringLiteral("src/Tree/.hidden"), "")
        .link(QStringLiteral("src/Tree/link"), QStringLiteral("a.txt"))
        .link(QStringLiteral("src/Tree/dangling"), QStringLiteral("nowhere"))
        .file(QStringLiteral("src/Tree/ro/inside.txt"), "inside")
        .folder(QStringLiteral("src/Tree/ro"), {0555, old})
        .folder(QStringLiteral("src/Tree/empty"), {0700, old})
        .folder(QStringLiteral("dst"));
    const QByteArray root = native(tree.path(QStringLiteral("src/Tree")));
    // Opening a FIFO for reading normally blocks until a writer appears, so a copier that treated
    // it as a plain file could hang here.
    ASSERT_EQ(::mkfifo(QByteArray(root + "/fifo").constData(), 0640), 0);
    const QByteArray latin1Name = root + "/caf\xe9.txt"; // not UTF-8
    {
        // Created by raw bytes because the tree helper takes a QString, which cannot hold this
        // name.
        const int fd = ::open(latin1Name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "latin", 5), 5);
        ::close(fd);
    }
    // Not every file system accepts "user." attributes. The result is remembered, so the attribute
    // check at the end runs only where the source really has one.
    const bool xattrs = ::setxattr(QByteArray(root + "/a.txt").constData(), "user.pelmar", "tag", 3, 0) == 0;
    ASSERT_EQ(::chmod(root.constData(), 0710), 0);

    PLMTransferTestEngine engine;
    const auto tasks
        = engine->enqueueCopyURLs({url(tree.path(QStringLiteral("src/Tree")))}, url(tree.path(QStringLiteral("dst"))));
    ASSERT_TRUE(engine.waitForAll(tasks));
    const PLMTransferTaskSnapshot done = engine.last(tasks.first());
    ASSERT_EQ(done.status, PLMTransferStatusDone) << done.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(done.progress, 1.0);
    EXPECT_EQ(done.completedBytes, done.totalBytes);

    const QByteArray copy = native(tree.path(QStringLiteral("dst/Tree")));
    EXPECT_EQ(PLMDescribeTree(copy), PLMDescribeTree(root));
    // The tree comparison covers only what is below the folder, so the 0710 set on the top folder
    // needs this check of its own.
    EXPECT_EQ(PLMDescribeItem(copy), PLMDescribeItem(root));
    EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path(QStringLiteral("dst")))).isEmpty());
    if (xattrs) {
        char value[16] = {};
        // The stored value is the three letters without a terminating zero. The buffer starts
        // zeroed, which makes it a valid string for the comparison that follows.
        EXPECT_EQ(::getxattr(QByteArray(copy + "/a.txt").constData(), "user.pelmar", value, sizeof value), 3);
        EXPECT_STREQ(value, "tag");
    }
    ::chmod(QByteArray(root + "/ro").constData(), 0755);
    ::chmod(QByteArray(copy + "/ro").constData(), 0755);
}

// A file with holes keeps them (as `cp --sparse=auto` does), with all its
// bytes; links and FIFOs keep their extended attributes. Linux refuses
// "user." attributes on both, so a "trusted." one is used (root only).
TEST(PLMTransferRoutines, CopyKeepsHolesAndAttributesOfLinksAndFifos)
{
    PLMTestTree tree;
    tree.folder(QStringLiteral("src")).folder(QStringLiteral("dst"));
    const QByteArray source = native(tree.path(QStringLiteral("src")));
    constexpr off_t kSize = 48 * 1024 * 1024;
    {
        const int fd = ::open(QByteArray(source + "/sparse.bin").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        // Writing at 20,971,520 while the file is 4 bytes long leaves everything between as a
        // hole, which reads as zeros but need not take up disk space.
        ASSERT_EQ(::pwrite(fd, "middle", 6, 20 * 1024 * 1024), 6);
        ASSERT_EQ(::ftruncate(fd, kSize), 0); // ends in a hole
        ::close(fd);
    }
    ASSERT_EQ(::symlink("sparse.bin", QByteArray(source + "/link").constData()), 0);
    ASSERT_EQ(::mkfifo(QByteArray(source + "/fifo").constData(), 0640), 0);
    // lsetxattr acts on the link itself, where setxattr would follow it to sparse.bin. Without
    // root this fails, and the attribute checks below are left out.
    const bool trusted = ::lsetxattr(QByteArray(source + "/link").constData(), "trusted.pelmar", "link", 4, 0) == 0
        && ::lsetxattr(QByteArray(source + "/fifo").constData(), "trusted.pelmar", "fifo", 4, 0) == 0;
    struct stat before;
    ASSERT_EQ(::stat(QByteArray(source + "/sparse.bin").constData(), &before), 0);

    PLMTransferTestEngine engine;
    const auto tasks = engine->enqueueCopyURLs({url(tree.path(QStringLiteral("src/sparse.bin"))),
                                                url(tree.path(QStringLiteral("src/link"))),
                                                url(tree.path(QStringLiteral("src/fifo")))},
                                               url(tree.path(QStringLiteral("dst"))));
    ASSERT_TRUE(engine.waitForAll(tasks));
    const PLMTransferTaskSnapshot done = engine.last(tasks.first());
    ASSERT_EQ(done.status, PLMTransferStatusDone) << done.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(done.completedBytes, done.totalBytes);

    const QByteArray copy = native(tree.path(QStringLiteral("dst")));
    QFile copied(QFile::decodeName(copy + "/sparse.bin"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    const QByteArray bytes = copied.readAll();
    // Holes read as zeros, so the expected content is a zeroed buffer of the full size with the
    // two pieces put in. Each replacement has the length of what it replaces, so the offsets stay
    // put.
    QByteArray expected(kSize, '\0');
    expected.replace(0, 4, "head");
    expected.replace(20 * 1024 * 1024, 6, "middle");
    // Compared as a plain condition so that a mismatch does not print two 48 MiB buffers.
    EXPECT_TRUE(bytes == expected);
    struct stat after;
    ASSERT_EQ(::stat(QByteArray(copy + "/sparse.bin").constData(), &after), 0);
    // st_blocks counts units of 512 bytes. Fully allocated, the 50,331,648 bytes would take 98,304
    // units, while two written 4 KiB blocks take 16.
    if (before.st_blocks * 512 < before.st_size) { // the test folder's file system keeps holes
        // The allowance of 16 units is 8 KiB, room for a slightly different block layout but far
        // too little for a filled hole.
        EXPECT_LE(after.st_blocks, before.st_blocks + 16) << "the holes were filled";
    }
    if (trusted) {
        // Each attribute's value is the name of its item, so one loop checks both, and a value
        // that landed on the wrong item is noticed.
        for (const char *name : {"link", "fifo"}) {
            char value[16] = {};
            EXPECT_EQ(::lgetxattr(QByteArray(copy + "/" + name).constData(), "trusted.pelmar", value, sizeof value), 4)
                << name;
            EXPECT_STREQ(value, name);
        }
    }
}

// Owners as `cp -a` run by root keeps them, file by file: a folder whose files
// alternate between the copier's own owner and others (the owner a new file
// gets is learned once per folder and must not follow an earlier change).
TEST(PLMTransferRoutines, CopyKeepsTheOwnerOfEachFile)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing owners needs root";
    }
    struct Owned {
        const char *name;
        uid_t uid;
        gid_t gid;
    };
    // The copier runs as 0:0, so the two "own" files need no change, while "c-group" and "d-user"
    // differ from it in one id only. A copier that compared just the user would leave c-group with
    // group 0 instead of 12346.
    const Owned files[] = {
        {"a-other", 12345, 12346}, {"b-own", 0, 0}, {"c-group", 0, 12346}, {"d-user", 12345, 0}, {"e-own", 0, 0},
    };
    PLMTestTree tree;
    for (const Owned &file : files) {
        tree.file(QStringLiteral("src/Owners/%1").arg(QLatin1String(file.name)), file.name);
    }
    tree.folder(QStringLiteral("dst"));
    const QByteArray root = native(tree.path(QStringLiteral("src/Owners")));
    for (const Owned &file : files) {
        // Owners are set once all files exist; lchown would change a link itself and not its
        // target.
        ASSERT_EQ(::lchown(QByteArray(root + '/' + file.name).constData(), file.uid, file.gid), 0);
    }

    PLMTransferTestEngine engine;
    const auto tasks = engine->enqueueCopyURLs({url(tree.path(QStringLiteral("src/Owners")))},
                                               url(tree.path(QStringLiteral("dst"))));
    ASSERT_TRUE(engine.waitForAll(tasks));
    const PLMTransferTaskSnapshot done = engine.last(tasks.first());
    ASSERT_EQ(done.status, PLMTransferStatusDone) << done.errorMessage.value_or(QString()).toStdString();
    const QByteArray copy = native(tree.path(QStringLiteral("dst/Owners")));
    for (const Owned &file : files) {
        struct stat info;
        ASSERT_EQ(::lstat(QByteArray(copy + '/' + file.name).constData(), &info), 0) << file.name;
        EXPECT_EQ(info.st_uid, file.uid) << file.name;
        EXPECT_EQ(info.st_gid, file.gid) << file.name;
    }
}

// The overwrite and merge rules, for copies and moves, with the flag off and
// on. Off: nothing at the destination changes and the task fails. On: the new
// item replaces the old one (folders merge), and nothing hidden is left.
TEST(PLMTransferRoutines, OverwriteAndMergeMatrix)
{
    // The kinds of the moved or copied item and of the one already at the destination; a null
    // "existing" means the name is free.
    struct Case {
        const char *source;
        const char *existing;
    };
    // Three source kinds against four states of the destination give 12 cases. With two operations
    // and two flag values the loops below make 48 runs, each with a tree and engine of its own.
    const Case cases[] = {
        {"file", nullptr},  {"folder", nullptr}, {"link", nullptr},  {"file", "file"},
        {"file", "folder"}, {"file", "link"},    {"folder", "file"}, {"folder", "folder"},
        {"folder", "link"}, {"link", "file"},    {"link", "folder"}, {"link", "link"},
    };
    for (const PLMTransferOperation operation : {PLMTransferOperationCopy, PLMTransferOperationMove}) {
        for (const PLMTransferOverwrite overwrite : {PLMTransferOverwrite::Off, PLMTransferOverwrite::On}) {
            for (const Case &test : cases) {
                const QString label = QStringLiteral("%1 %2 over %3, overwrite %4")
                                          .arg(operation == PLMTransferOperationCopy ? "copy" : "move")
                                          .arg(QLatin1String(test.source))
                                          .arg(QLatin1String(test.existing ? test.existing : "nothing"))
                                          .arg(overwrite == PLMTransferOverwrite::On ? "on" : "off");
                SCOPED_TRACE(label.toStdString());
                PLMTestTree tree;
                tree.folder(QStringLiteral("src")).folder(QStringLiteral("dst"));
                makeItem(tree, QStringLiteral("src/item"), QLatin1String(test.source), "new");
                if (test.existing) {
                    makeItem(tree, QStringLiteral("dst/item"), QLatin1String(test.existing), "old");
                    if (QLatin1String(test.existing) == QLatin1String("folder")) {
                        // Exists only at the destination, which tells merging from replacing: it
                        // must survive folder over folder and be gone after a file or link has
                        // replaced the folder.
                        tree.file(QStringLiteral("dst/item/extra.txt"), "kept");
                    }
                }
                const QByteArray source = native(tree.path(QStringLiteral("src/item")));
                const QByteArray target = native(tree.path(QStringLiteral("dst/item")));
                // Taken before the task starts, because a move removes the source and an overwrite
                // removes the old target.
                const QByteArray sourceBefore = PLMDescribeItem(source);
                const QList<PLMTreeItem> sourceTree = PLMDescribeTree(source);
                const QByteArray targetBefore = PLMDescribeItem(target);
                const QList<PLMTreeItem> targetTree = PLMDescribeTree(target);

                PLMTransferTestEngine engine;
                const QList<QUrl> sources{url(QFile::decodeName(source))};
                const QUrl folder = url(tree.path(QStringLiteral("dst")));
                const auto tasks = operation == PLMTransferOperationCopy
                    ? engine->enqueueCopyURLs(sources, folder, overwrite)
                    : engine->enqueueMoveURLs(sources, folder, overwrite);
                ASSERT_TRUE(engine.waitForAll(tasks));
                const PLMTransferTaskSnapshot end = engine.last(tasks.first());
                // Stands ahead of the branch so that it covers refused tasks as well as finished
                // ones.
                EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path(QStringLiteral("dst")))).isEmpty());

                // The flag matters only when something is in the way. With a free name, Off goes
                // on to the checks for a finished task.
                if (test.existing && overwrite == PLMTransferOverwrite::Off) {
                    EXPECT_EQ(end.status, PLMTransferStatusFailed);
                    EXPECT_EQ(end.errorMessage, QStringLiteral("Destination already exists."));
                    EXPECT_EQ(PLMDescribeItem(target), targetBefore);
                    EXPECT_EQ(PLMDescribeTree(target), targetTree);
                    // A refused move must leave its source in place as well, or the item would be
                    // lost.
                    EXPECT_EQ(PLMDescribeItem(source), sourceBefore);
                    continue;
                }
                ASSERT_EQ(end.status, PLMTransferStatusDone) << end.errorMessage.value_or(QString()).toStdString();
                // Merging needs a folder on both sides; every other pair replaces the old item as
                // a whole.
                const bool merge = test.existing && QLatin1String(test.source) == QLatin1String("folder")
                    && QLatin1String(test.existing) == QLatin1String("folder");
                if (merge) {
                    // Only the length of this list is used, since extra.txt is added without a
                    // description. The source gives a.txt, sub and sub/b.txt, so 3 + 1 = 4 items
                    // are expected, and the contents are read one by one below.
                    QList<PLMTreeItem> expected = sourceTree;
                    expected.append(PLMTreeItem{"extra.txt", {}});
                    const QList<PLMTreeItem> merged = PLMDescribeTree(target, false);
                    ASSERT_EQ(merged.size(), expected.size());
                    EXPECT_EQ(tree.read(QStringLiteral("dst/item/a.txt")), "new");
                    EXPECT_EQ(tree.read(QStringLiteral("dst/item/sub/b.txt")), "new-b");
                    EXPECT_EQ(tree.read(QStringLiteral("dst/item/extra.txt")), "kept");
                } else {
                    // Equality with the source's earlier description also shows that nothing of a
                    // replaced folder remains, such as its extra.txt.
                    EXPECT_EQ(PLMDescribeItem(target), sourceBefore);
                    EXPECT_EQ(PLMDescribeTree(target), sourceTree);
                }
                if (operation == PLMTransferOperationMove) {
                    // This holds for a merging move too: the source folder itself must be gone,
                    // not just emptied.
                    EXPECT_EQ(PLMDescribeItem(source), "missing");
                } else {
                    EXPECT_EQ(PLMDescribeItem(source), sourceBefore);
                }
            }
        }
    }
}

// Copying into the source's own folder gets the next free numbered name.
TEST(PLMTransferRoutines, CopyIntoOwnFolderGetsNumberedName)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("report.txt"), "r").file(QStringLiteral("report (1).txt"), "r1");
    PLMTransferTestEngine engine;
    const auto tasks = engine->enqueueCopyURLs({url(tree.path(QStringLiteral("report.txt")))}, url(tree.root()));
    // The final name is already chosen when the enqueue call returns, before the wait. "report
    // (1).txt" is taken, so the number becomes 2, and it goes in front of the extension.
    EXPECT_EQ(tasks.first()->destinationURL(), url(tree.path(QStringLiteral("report (2).txt"))));
    ASSERT_TRUE(engine.waitForAll(tasks));
    EXPECT_EQ(tree.read(QStringLiteral("report (2).txt")), "r");
}

// Copying a folder into one of its own subfolders copies what was there
// before, once.
TEST(PLMTransferRoutines, CopyIntoOwnSubfolderDoesNotRecurse)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("Docs/a.txt"), "a").folder(QStringLiteral("Docs/Sub"));
    PLMTransferTestEngine engine;
    const auto tasks
        = engine->enqueueCopyURLs({url(tree.path(QStringLiteral("Docs")))}, url(tree.path(QStringLiteral("Docs/Sub"))));
    ASSERT_TRUE(engine.waitForAll(tasks));
    ASSERT_EQ(engine.last(tasks.first()).status, PLMTransferStatusDone);
    EXPECT_EQ(tree.read(QStringLiteral("Docs/Sub/Docs/a.txt")), "a");
    // Sub was empty before the copy, so its copy must exist and stay empty. Another Docs inside it
    // would mean the copier had listed its own output, which appears below the folder being read.
    EXPECT_TRUE(tree.exists(QStringLiteral("Docs/Sub/Docs/Sub")));
    EXPECT_FALSE(tree.exists(QStringLiteral("Docs/Sub/Docs/Sub/Docs")));
}

// Deletes: permanent removal, the Trash through its seam, and the empty
// folder whose total is 0.
TEST(PLMTransferRoutines, DeleteRemovesOrTrashes)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("gone/a.txt"), "abc").folder(QStringLiteral("empty")).file(QStringLiteral("t.txt"), "t");
    {
        // This scope ends the engine with the default configuration before one that uses the Trash
        // is set up.
        PLMTransferTestEngine engine;
        const auto tasks = engine->enqueueDeleteURLs(
            {url(tree.path(QStringLiteral("gone"))), url(tree.path(QStringLiteral("empty")))});
        ASSERT_TRUE(engine.waitForAll(tasks));
        EXPECT_FALSE(tree.exists(QStringLiteral("gone")));
        EXPECT_FALSE(tree.exists(QStringLiteral("empty")));
        // The folder "gone" holds a single file with "abc", so its total is the 3 bytes of that
        // content.
        EXPECT_EQ(engine.last(tasks[0]).completedBytes, 3u);
        // An empty folder has no bytes, yet its removal counts as 1. Progress can therefore not be
        // the plain quotient, which would be 1 / 0, and is expected to be exactly 1.0.
        EXPECT_EQ(engine.last(tasks[1]).completedBytes, 1u);
        EXPECT_EQ(engine.last(tasks[1]).totalBytes, 0u);
        EXPECT_EQ(engine.last(tasks[1]).progress, 1.0);
        EXPECT_TRUE(engine.last(tasks[0]).destinationURL.isEmpty());
    }
    PLMTransferEngineConfiguration configuration = PLMTransferTestEngine::defaultConfiguration();
    configuration.moveToTrash = [] { return true; };
    // Declared before the engine, so it outlives the engine whose configuration holds a reference
    // to it.
    QList<QUrl> trashed;
    // Stands in for the real Trash: it records the URL and returns a made-up location without
    // touching any file, so t.txt itself stays where it is.
    configuration.trashItem = [&trashed](const QUrl &item) -> PLMResult<QUrl> {
        trashed.append(item);
        return QUrl::fromLocalFile(QStringLiteral("/trash/t.txt"));
    };
    PLMTransferTestEngine engine(configuration);
    const auto tasks = engine->enqueueDeleteURLs({url(tree.path(QStringLiteral("t.txt")))});
    ASSERT_TRUE(engine.waitForAll(tasks));
    EXPECT_EQ(engine.last(tasks.first()).status, PLMTransferStatusDone);
    EXPECT_EQ(engine.last(tasks.first()).trashedURL, QUrl::fromLocalFile(QStringLiteral("/trash/t.txt")));
    // Comparing the whole list also shows that the callback ran just once, with the item's
    // original URL.
    EXPECT_EQ(trashed, QList<QUrl>{url(tree.path(QStringLiteral("t.txt")))});
}
