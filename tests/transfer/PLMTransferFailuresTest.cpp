// SPDX-License-Identifier: GPL-3.0-or-later
// Failures and odd file systems: each row a small tree, an engine task and
// what must hold on disk afterwards. Rows that need permission checks to
// bite run again as nobody when the binary runs as root.
#include "platform/PLMFileReplacing.h"
#include "tests/support/PLMTestFuse.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/PLMUnprivilegedRun.h"
#include "tests/transfer/PLMTransferTestSupport.h"
#include "transfer/PLMTransferTask.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

enum class Privileges {
    Any,
    Unprivileged, // permission checks must apply: runs as nobody under root
};

struct Row {
    const char *name;
    Privileges privileges;
    std::function<void()> run;
};

QUrl url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

struct stat lstatOf(const QString &path)
{
    struct stat info {
    };
    ::lstat(native(path).constData(), &info);
    return info;
}

// Runs one task to its end and returns its last state.
PLMTransferTaskSnapshot runOne(PLMTransferTestEngine &engine, const QList<PLMTransferEngine::TaskRef> &tasks)
{
    EXPECT_EQ(tasks.size(), 1);
    EXPECT_TRUE(engine.waitForAll(tasks));
    return tasks.isEmpty() ? PLMTransferTaskSnapshot() : engine.last(tasks.first());
}

std::string message(const PLMTransferTaskSnapshot &state)
{
    return state.errorMessage.value_or(QString()).toStdString();
}

// Refuses RENAME_NOREPLACE and hard links, as some FUSE and network file
// systems do; everything else is the real call.
int refuseNoReplace(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    if (flags & RENAME_NOREPLACE) {
        errno = EINVAL;
        return -1;
    }
    return PLMSystemFileSystemCalls().renameat2(fromFolder, from, toFolder, to, flags);
}

// No RENAME_EXCHANGE, and the first rename of a hidden item onto "x" fails
// while `g_placingFailures` counts down.
std::atomic<int> g_placingFailures{0};

int refuseExchange(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    if (flags & RENAME_EXCHANGE) {
        errno = EINVAL;
        return -1;
    }
    if (QByteArray(from).startsWith(".plm-") && QByteArray(to) == "x" && g_placingFailures.fetch_sub(1) > 0) {
        errno = EIO;
        return -1;
    }
    return PLMSystemFileSystemCalls().renameat2(fromFolder, from, toFolder, to, flags);
}

int refuseLink(int, const char *, int, const char *, int)
{
    errno = EPERM;
    return -1;
}

// Counts the calls that make unnamed files and renames; refuses unnamed
// files while `g_refuseUnnamed` holds.
std::atomic<int> g_unnamedOpens{0};
std::atomic<int> g_renames{0};
std::atomic<bool> g_refuseUnnamed{false};

int countedUnnamedOpen(int folder)
{
    if (g_refuseUnnamed) {
        errno = EOPNOTSUPP;
        return -1;
    }
    ++g_unnamedOpens;
    return PLMSystemFileSystemCalls().openUnnamedFileAt(folder);
}

int countedRename(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    ++g_renames;
    return PLMSystemFileSystemCalls().renameat2(fromFolder, from, toFolder, to, flags);
}

// The racer of the rows below: puts a file of its own at `g_plantName` in
// the folder a copy writes to, just before the copy's step there (a link of
// its new file, a rename, or the opening of a hidden file).
std::atomic<int> g_plantings{0};
QByteArray g_plantName;

void plantAt(int dirFd, const char *name)
{
    if (PLMPlantFile(dirFd, name)) {
        ++g_plantings;
    }
}

int plantingLink(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    if (g_plantName == to) {
        plantAt(toFolder, to);
    }
    return PLMSystemFileSystemCalls().linkat(fromFolder, from, toFolder, to, flags);
}

int plantingRename(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    if (g_plantName == to) {
        plantAt(toFolder, to);
    }
    return PLMSystemFileSystemCalls().renameat2(fromFolder, from, toFolder, to, flags);
}

int plantingOpen(int folder, const char *name, int flags, mode_t mode)
{
    if (g_plantName == "hidden" && QByteArray(name).startsWith(".plm-") && g_plantings == 0) {
        plantAt(folder, name);
        g_plantName = name;
    }
    return PLMSystemFileSystemCalls().openFileAt(folder, name, flags, mode);
}

// Cancels `g_cancelled` (on `g_cancelling`) when the copy links its new file
// to a hidden name: the name it wants is taken, and the commit comes next.
std::atomic<PLMTransferEngine *> g_cancelling{nullptr};
std::shared_future<QString> g_cancelled;

int cancellingLink(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    if (QByteArray(to).startsWith(".plm-") && g_cancelling) {
        g_cancelling.load()->cancelTaskWithIdentifier(g_cancelled.get());
    }
    return PLMSystemFileSystemCalls().linkat(fromFolder, from, toFolder, to, flags);
}

// Fails the hidden file of "b.txt" once `g_stalledMount` has a copy of
// another file waiting in the middle of its data; `g_laneFailed` tells.
std::atomic<const PLMTestFuseMount *> g_stalledMount{nullptr};
std::atomic<bool> g_laneFailed{false};

int failingOpenOnceStalled(int folder, const char *name, int flags, mode_t mode)
{
    if (QByteArray(name).startsWith(".plm-b.txt")) {
        // A lane's thread has no event loop: it looks again each millisecond.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!g_stalledMount.load()->stallReached() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        g_laneFailed = true;
        errno = EIO;
        return -1;
    }
    return PLMSystemFileSystemCalls().openFileAt(folder, name, flags, mode);
}

const Row kRows[] = {
    // New files get their names by a link from an unnamed file, with no
    // rename; where the file system has no unnamed files, by a rename from a
    // hidden name. Both end alike, existing files replaced.
    {"UnnamedFilesOrHiddenNames", Privileges::Any,
     [] {
         for (const bool refuse : {false, true}) {
             SCOPED_TRACE(refuse ? "hidden names" : "unnamed files");
             PLMTestTree tree;
             tree.file(QStringLiteral("src/T/a.txt"), "a").file(QStringLiteral("src/T/sub/b.txt"), "b");
             tree.file(QStringLiteral("src/T/c.txt"), "c").file(QStringLiteral("dst/T/c.txt"), "old c");
             PLMFileSystemCalls calls = PLMSystemFileSystemCalls();
             calls.openUnnamedFileAt = countedUnnamedOpen;
             calls.renameat2 = countedRename;
             g_unnamedOpens = 0;
             g_renames = 0;
             g_refuseUnnamed = refuse;
             PLMSetFileSystemCallsForTesting(&calls);
             PLMTransferTestEngine engine;
             const PLMTransferTaskSnapshot end = runOne(
                 engine,
                 engine->enqueueCopyURLs({url(tree.path("src/T"))}, url(tree.path("dst")), PLMTransferOverwrite::On));
             PLMSetFileSystemCallsForTesting(nullptr);
             EXPECT_EQ(end.status, PLMTransferStatusDone) << message(end);
             EXPECT_EQ(tree.read(QStringLiteral("dst/T/a.txt")), "a");
             EXPECT_EQ(tree.read(QStringLiteral("dst/T/sub/b.txt")), "b");
             EXPECT_EQ(tree.read(QStringLiteral("dst/T/c.txt")), "c");
             EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path("dst"))).isEmpty());
             // c.txt replaces an existing file from a hidden name either way:
             // a rename that may not replace, then one that does.
             EXPECT_EQ(g_unnamedOpens, refuse ? 0 : 3);
             EXPECT_EQ(g_renames, refuse ? 4 : 2);
         }
     }},

    // What someone else puts at a name between the copy's look and its
    // step is never replaced or written into: at the final name just before
    // the link or the rename (overwrite off), at the hidden name just before
    // the copy opens it.
    {"ANameTakenAtTheLastMomentIsKept", Privileges::Any,
     [] {
         const struct {
             const char *what;
             bool unnamed;
             const char *plantAt;
             bool copied;
         } cases[] = {
             {"final name, unnamed file", true, "a.txt", false},
             {"final name, hidden name", false, "a.txt", false},
             {"hidden name", false, "hidden", true},
         };
         for (const auto &c : cases) {
             SCOPED_TRACE(c.what);
             PLMTestTree tree;
             tree.file(QStringLiteral("src/a.txt"), "copied").folder(QStringLiteral("dst"));
             g_plantName = c.plantAt;
             g_plantings = 0;
             g_refuseUnnamed = !c.unnamed;
             PLMFileSystemCalls calls = PLMSystemFileSystemCalls();
             calls.openUnnamedFileAt = countedUnnamedOpen;
             calls.linkat = plantingLink;
             calls.renameat2 = plantingRename;
             calls.openFileAt = plantingOpen;
             PLMSetFileSystemCallsForTesting(&calls);
             PLMTransferTestEngine engine;
             const PLMTransferTaskSnapshot end
                 = runOne(engine,
                          engine->enqueueCopyURLs({url(tree.path("src/a.txt"))}, url(tree.path("dst")),
                                                  PLMTransferOverwrite::Off));
             PLMSetFileSystemCallsForTesting(nullptr);
             g_refuseUnnamed = false;
             ASSERT_EQ(g_plantings, 1);
             EXPECT_EQ(tree.read(QStringLiteral("dst/") + QString::fromLatin1(g_plantName)), "planted");
             if (c.copied) {
                 EXPECT_EQ(end.status, PLMTransferStatusDone) << message(end);
                 EXPECT_EQ(tree.read(QStringLiteral("dst/a.txt")), "copied");
             } else {
                 EXPECT_EQ(end.status, PLMTransferStatusFailed);
                 EXPECT_THAT(message(end), testing::HasSubstr("already exists"));
                 EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path("dst"))).isEmpty());
             }
         }
     }},

    // A cancel that comes while the new file is being linked to a hidden
    // name (its own name is taken) stops the copy before it replaces
    // anything: the old file stays, the new one goes.
    {"ACancelWhileTheNewFileIsPublishedReplacesNothing", Privileges::Any,
     [] {
         PLMTestTree tree;
         tree.file(QStringLiteral("src/a.txt"), "new").file(QStringLiteral("dst/a.txt"), "old");
         PLMTransferTestEngine engine;
         std::promise<QString> identifier;
         g_cancelled = identifier.get_future().share();
         g_cancelling = &engine.engine();
         PLMFileSystemCalls calls = PLMSystemFileSystemCalls();
         calls.linkat = cancellingLink;
         PLMSetFileSystemCallsForTesting(&calls);
         const auto tasks
             = engine->enqueueCopyURLs({url(tree.path("src/a.txt"))}, url(tree.path("dst")), PLMTransferOverwrite::On);
         identifier.set_value(tasks.first()->identifier());
         const PLMTransferTaskSnapshot end = runOne(engine, tasks);
         PLMSetFileSystemCallsForTesting(nullptr);
         g_cancelling = nullptr;
         EXPECT_TRUE(end.cancelled);
         EXPECT_NE(end.status, PLMTransferStatusDone) << message(end);
         EXPECT_EQ(tree.read(QStringLiteral("dst/a.txt")), "old");
         EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path("dst"))).isEmpty());
     }},

    // One lane fails while another is in the middle of a large file (its
    // reads stall on the FUSE mount until the failure has happened): that
    // lane stops within its chunk, and the large file never appears.
    {"OneLaneFailingStopsTheOthersWithinAFile", Privileges::Any,
     [] {
         PLMTestTree tree;
         tree.file(QStringLiteral("backing/T/a-big.bin"), qint64(16) << 20)
             .file(QStringLiteral("backing/T/b.txt"), "b")
             .folder(QStringLiteral("dst"));
         QString whyNot;
         const auto fuse = PLMTestFuseMount::mount(tree.path("backing"), tree.path("mnt"),
                                                   {.stallReadsName = QStringLiteral("a-big.bin")}, &whyNot);
         if (!fuse) {
             GTEST_SKIP() << whyNot.toStdString();
         }
         g_stalledMount = fuse.get();
         g_laneFailed = false;
         g_refuseUnnamed = true; // hidden names, which tell the files apart
         PLMFileSystemCalls calls = PLMSystemFileSystemCalls();
         calls.openUnnamedFileAt = countedUnnamedOpen;
         calls.openFileAt = failingOpenOnceStalled;
         PLMSetFileSystemCallsForTesting(&calls);
         PLMTransferTestEngine engine;
         const auto tasks
             = engine->enqueueCopyURLs({url(fuse->mountPoint() + QStringLiteral("/T"))}, url(tree.path("dst")));
         const bool failed = PLMWaitFor([] { return g_laneFailed.load(); });
         fuse->releaseStall();
         const PLMTransferTaskSnapshot end = runOne(engine, tasks);
         PLMSetFileSystemCallsForTesting(nullptr);
         g_refuseUnnamed = false;
         g_stalledMount = nullptr;
         ASSERT_TRUE(failed) << "the second lane never failed";
         EXPECT_EQ(end.status, PLMTransferStatusFailed);
         EXPECT_THAT(message(end), testing::HasSubstr("Input/output error"));
         EXPECT_FALSE(tree.exists(QStringLiteral("dst/T/a-big.bin")));
         EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path("dst"))).isEmpty());
     }},

    // Many leaves over several lanes, merged into a folder holding some of
    // them, a folder where a file comes and a file where a folder comes:
    // each conflict replaced once, whole, everything else kept.
    {"LanesReplaceEachConflictOnce", Privileges::Any,
     [] {
         PLMTestTree tree;
         for (int i = 0; i < 240; ++i) {
             const QString name = QStringLiteral("T/d%1/f%2").arg(i % 3).arg(i);
             tree.file(QStringLiteral("src/") + name, QByteArray(4096 + i, char('a' + i % 26)));
             if (i % 4 == 0) {
                 tree.file(QStringLiteral("dst/") + name, "old");
             }
         }
         tree.file(QStringLiteral("dst/T/d1/mine.txt"), "mine")
             .file(QStringLiteral("dst/T/d2/f5/inner"), "was a folder");
         tree.file(QStringLiteral("src/T/d0/sub/x"), "x");
         tree.file(QStringLiteral("dst/T/d0/sub"), "was a file");
         const QList<PLMTreeItem> source = PLMDescribeTree(native(tree.path("src/T")), false);
         PLMTransferTestEngine engine;
         const PLMTransferTaskSnapshot end = runOne(
             engine,
             engine->enqueueCopyURLs({url(tree.path("src/T"))}, url(tree.path("dst")), PLMTransferOverwrite::On));
         ASSERT_EQ(end.status, PLMTransferStatusDone) << message(end);
         QList<PLMTreeItem> copied = PLMDescribeTree(native(tree.path("dst/T")), false);
         const qsizetype mine = copied.indexOf(
             PLMTreeItem{"d1/mine.txt", PLMDescribeItem(native(tree.path("dst/T/d1/mine.txt")), false)});
         ASSERT_GE(mine, 0);
         copied.removeAt(mine);
         EXPECT_EQ(copied, source);
         EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path("dst"))).isEmpty());
     }},

    {"NoRenameNoReplaceAndNoHardLinks", Privileges::Any,
     [] {
         PLMFileSystemCalls calls = PLMSystemFileSystemCalls();
         calls.renameat2 = refuseNoReplace;
         calls.linkat = refuseLink;
         PLMSetFileSystemCallsForTesting(&calls);
         PLMTestTree tree;
         tree.file(QStringLiteral("src/T/a.txt"), "a").file(QStringLiteral("src/T/sub/b.txt"), "b");
         tree.file(QStringLiteral("dst/T/a.txt"), "old").folder(QStringLiteral("dst"));
         PLMTransferTestEngine engine;
         const PLMTransferTaskSnapshot end = runOne(
             engine,
             engine->enqueueCopyURLs({url(tree.path("src/T"))}, url(tree.path("dst")), PLMTransferOverwrite::On));
         PLMSetFileSystemCallsForTesting(nullptr);
         EXPECT_EQ(end.status, PLMTransferStatusDone) << message(end);
         EXPECT_EQ(tree.read(QStringLiteral("dst/T/a.txt")), "a");
         EXPECT_EQ(tree.read(QStringLiteral("dst/T/sub/b.txt")), "b");
         EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path("dst"))).isEmpty());
     }},

    // A FUSE file system without hard links and without RENAME_NOREPLACE or
    // RENAME_EXCHANGE: copies, replacements and moves into it and within it.
    {"FileSystemWithoutHardLinksOrNoReplace", Privileges::Any,
     [] {
         PLMTestTree tree;
         tree.file(QStringLiteral("src/T/a.txt"), "a").file(QStringLiteral("src/T/sub/b.txt"), "b");
         tree.file(QStringLiteral("src/one.txt"), "new one").file(QStringLiteral("src/Box/in.txt"), "in");
         tree.file(QStringLiteral("backing/one.txt"), "old one").file(QStringLiteral("backing/Box"), "a file");
         tree.folder(QStringLiteral("backing/inner")).folder(QStringLiteral("mnt"));
         QString whyNot;
         const auto fuse = PLMTestFuseMount::mount(tree.path("backing"), tree.path("mnt"),
                                                   {.noLinks = true, .noNoReplace = true}, &whyNot);
         if (!fuse) {
             GTEST_SKIP() << whyNot.toStdString();
         }
         const QUrl mounted = url(fuse->mountPoint());
         PLMTransferTestEngine engine;
         const auto copies = engine->enqueueCopyURLs(
             {url(tree.path("src/T")), url(tree.path("src/one.txt")), url(tree.path("src/Box"))}, mounted,
             PLMTransferOverwrite::On);
         ASSERT_TRUE(engine.waitForAll(copies));
         for (const auto &task : copies) {
             EXPECT_EQ(engine.last(task).status, PLMTransferStatusDone) << message(engine.last(task));
         }
         EXPECT_EQ(tree.read(QStringLiteral("mnt/T/sub/b.txt")), "b");
         EXPECT_EQ(tree.read(QStringLiteral("mnt/one.txt")), "new one");
         EXPECT_EQ(tree.read(QStringLiteral("mnt/Box/in.txt")), "in");

         const PLMTransferTaskSnapshot moved
             = runOne(engine,
                      engine->enqueueMoveURLs({url(fuse->mountPoint() + QStringLiteral("/T"))},
                                              url(fuse->mountPoint() + QStringLiteral("/inner"))));
         EXPECT_EQ(moved.status, PLMTransferStatusDone) << message(moved);
         EXPECT_EQ(tree.read(QStringLiteral("mnt/inner/T/a.txt")), "a");
         EXPECT_FALSE(tree.exists(QStringLiteral("mnt/T")));
         EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path("backing"))).isEmpty());
     }},

    // The rename is refused (or the move crosses volumes): copying first and
    // finding the source unremovable afterwards would leave the item twice.
    {"MoveOutOfAFolderWeMayNotChange", Privileges::Unprivileged,
     [] {
         PLMTestTree tree;
         tree.file(QStringLiteral("locked/a.txt"), "a").folder(QStringLiteral("dst"));
         tree.file(QStringLiteral("open/T/inner/b.txt"), "b").folder(QStringLiteral("open/T/inner"), {0555, {}});
         ::chmod(native(tree.path("locked")).constData(), 0555);
         QTemporaryDir otherVolume(QStringLiteral("/dev/shm/plm-failures-XXXXXX"));
         const bool crossing
             = otherVolume.isValid() && lstatOf(otherVolume.path()).st_dev != lstatOf(tree.path("dst")).st_dev;
         const struct {
             const char *source;
             QString destination;
         } cases[] = {
             {"locked/a.txt", tree.path("dst")},
             {"open/T", crossing ? otherVolume.path() : QString()},
         };
         PLMTransferTestEngine engine;
         for (const auto &c : cases) {
             SCOPED_TRACE(c.source);
             if (c.destination.isEmpty()) {
                 continue; // no second volume here
             }
             const PLMTransferTaskSnapshot end = runOne(
                 engine, engine->enqueueMoveURLs({url(tree.path(QLatin1String(c.source)))}, url(c.destination)));
             EXPECT_EQ(end.status, PLMTransferStatusFailed);
             EXPECT_THAT(message(end), testing::HasSubstr("can’t be moved"));
             EXPECT_TRUE(PLMDescribeTree(native(c.destination)).isEmpty());
         }
         EXPECT_EQ(tree.read(QStringLiteral("locked/a.txt")), "a");
         EXPECT_EQ(tree.read(QStringLiteral("open/T/inner/b.txt")), "b");
         ::chmod(native(tree.path("locked")).constData(), 0755);
         ::chmod(native(tree.path("open/T/inner")).constData(), 0755);
     }},

    // One folder that cannot be read fails the copy and is named, so that a
    // retry can leave it out (Skip) or leave out everything unreadable (Skip
    // All); a move that copies leaves the skipped items in the source.
    {"UnreadableItemsCanBeSkipped", Privileges::Unprivileged,
     [] {
         PLMTestTree tree;
         tree.file(QStringLiteral("src/T/a.txt"), "a").file(QStringLiteral("src/T/open/b.txt"), "b");
         tree.file(QStringLiteral("src/T/locked/x.txt"), "x").folder(QStringLiteral("src/T/locked"), {0, {}});
         tree.folder(QStringLiteral("dst")).folder(QStringLiteral("all"));
         PLMTransferTestEngine engine;
         const QUrl source = url(tree.path("src/T"));
         const PLMTransferTaskSnapshot failed
             = runOne(engine, engine->enqueueCopyURLs({source}, url(tree.path("dst"))));
         ASSERT_EQ(failed.status, PLMTransferStatusFailed);
         EXPECT_EQ(failed.unreadablePath, native(tree.path("src/T/locked")));

         PLMTransferSkips skipOne;
         skipOne.paths = {failed.unreadablePath};
         const PLMTransferTaskSnapshot skipped = runOne(
             engine, engine->enqueueCopyURLs({source}, url(tree.path("dst")), PLMTransferOverwrite::On, skipOne));
         EXPECT_EQ(skipped.status, PLMTransferStatusDone) << message(skipped);
         EXPECT_EQ(tree.read(QStringLiteral("dst/T/open/b.txt")), "b");
         EXPECT_FALSE(tree.exists(QStringLiteral("dst/T/locked")));

         tree.file(QStringLiteral("src/T/secret.txt"), "s", {0, {}});
         PLMTransferSkips skipAll;
         skipAll.unreadable = true;
         const PLMTransferTaskSnapshot all = runOne(
             engine, engine->enqueueCopyURLs({source}, url(tree.path("all")), PLMTransferOverwrite::Off, skipAll));
         EXPECT_EQ(all.status, PLMTransferStatusDone) << message(all);
         EXPECT_EQ(tree.read(QStringLiteral("all/T/a.txt")), "a");
         EXPECT_FALSE(tree.exists(QStringLiteral("all/T/locked")));
         EXPECT_FALSE(tree.exists(QStringLiteral("all/T/secret.txt")));

         QTemporaryDir otherVolume(QStringLiteral("/dev/shm/plm-failures-XXXXXX"));
         if (otherVolume.isValid() && lstatOf(otherVolume.path()).st_dev != lstatOf(tree.path("src")).st_dev) {
             const PLMTransferTaskSnapshot moved = runOne(
                 engine,
                 engine->enqueueMoveURLs({source}, url(otherVolume.path()), PLMTransferOverwrite::Off, skipAll));
             EXPECT_EQ(moved.status, PLMTransferStatusDone) << message(moved);
             EXPECT_FALSE(tree.exists(QStringLiteral("src/T/a.txt")));
             EXPECT_FALSE(tree.exists(QStringLiteral("src/T/open")));
             EXPECT_TRUE(tree.exists(QStringLiteral("src/T/secret.txt")));
             EXPECT_TRUE(tree.exists(QStringLiteral("src/T/locked")));
         }
         ::chmod(native(tree.path("src/T/locked")).constData(), 0755);
     }},

    // rename() between two names of one file succeeds and does nothing.
    {"MoveOntoItsOwnHardLink", Privileges::Any,
     [] {
         PLMTestTree tree;
         tree.file(QStringLiteral("src/a.txt"), "a").folder(QStringLiteral("dst"));
         ASSERT_EQ(::link(native(tree.path("src/a.txt")).constData(), native(tree.path("dst/a.txt")).constData()), 0);
         PLMTransferTestEngine engine;
         const PLMTransferTaskSnapshot end = runOne(
             engine,
             engine->enqueueMoveURLs({url(tree.path("src/a.txt"))}, url(tree.path("dst")), PLMTransferOverwrite::On));
         EXPECT_EQ(end.status, PLMTransferStatusFailed);
         EXPECT_THAT(message(end), testing::HasSubstr("same file"));
         EXPECT_EQ(tree.read(QStringLiteral("src/a.txt")), "a");
         EXPECT_EQ(tree.read(QStringLiteral("dst/a.txt")), "a");
     }},

    {"HardLinksInACopiedTreeStayLinked", Privileges::Any,
     [] {
         PLMTestTree tree;
         tree.file(QStringLiteral("src/T/a.txt"), "shared").file(QStringLiteral("src/T/alone.txt"), "alone");
         tree.folder(QStringLiteral("src/T/sub")).folder(QStringLiteral("dst"));
         ASSERT_EQ(
             ::link(native(tree.path("src/T/a.txt")).constData(), native(tree.path("src/T/sub/b.txt")).constData()), 0);
         PLMTransferTestEngine engine;
         const PLMTransferTaskSnapshot end
             = runOne(engine, engine->enqueueCopyURLs({url(tree.path("src/T"))}, url(tree.path("dst"))));
         ASSERT_EQ(end.status, PLMTransferStatusDone) << message(end);
         const struct stat a = lstatOf(tree.path("dst/T/a.txt"));
         const struct stat b = lstatOf(tree.path("dst/T/sub/b.txt"));
         EXPECT_EQ(a.st_ino, b.st_ino);
         EXPECT_EQ(a.st_nlink, 2u);
         EXPECT_NE(a.st_ino, lstatOf(tree.path("src/T/a.txt")).st_ino);
         EXPECT_EQ(lstatOf(tree.path("dst/T/alone.txt")).st_nlink, 1u);
         EXPECT_EQ(tree.read(QStringLiteral("dst/T/sub/b.txt")), "shared");
     }},

    // A copy into a folder removes nothing because of how names look: a
    // batch rename's hidden items (".plm-rename-<UUID>-<k>", from the
    // 100,000th item on shaped like a leftover copy) and names that look
    // like a killed copy's stay. What a killed run left is known only from
    // the journal of temporaries, swept at the next start.
    {"HiddenNamesNoJournalListsStay", Privileges::Any,
     [] {
         PLMTestTree tree;
         tree.file(QStringLiteral("src/new.txt"), "new").file(QStringLiteral("src/T/x.txt"), "x");
         const QString renaming
             = QStringLiteral("dst/.plm-rename-%1-100000").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
         tree.file(renaming + QStringLiteral("/inside.txt"), "being renamed")
             .file(QStringLiteral("dst/.plm-report.pdf-1f2e3d4c5b6a"), "looks like ours")
             .file(QStringLiteral("dst/T/.plm-x.txt-a1b2c3d4"), "looks like ours too");
         PLMTransferTestEngine engine;
         const auto tasks = engine->enqueueCopyURLs({url(tree.path("src/new.txt")), url(tree.path("src/T"))},
                                                    url(tree.path("dst")), PLMTransferOverwrite::On);
         ASSERT_TRUE(engine.waitForAll(tasks));
         EXPECT_EQ(engine.last(tasks.first()).status, PLMTransferStatusDone);
         EXPECT_EQ(tree.read(renaming + QStringLiteral("/inside.txt")), "being renamed");
         EXPECT_TRUE(tree.exists(QStringLiteral("dst/.plm-report.pdf-1f2e3d4c5b6a")));
         EXPECT_TRUE(tree.exists(QStringLiteral("dst/T/.plm-x.txt-a1b2c3d4")));
         EXPECT_EQ(tree.read(QStringLiteral("dst/new.txt")), "new");
         EXPECT_EQ(tree.read(QStringLiteral("dst/T/x.txt")), "x");
     }},

    // Overwriting sets the old item aside only when all of it can go: a
    // folder that cannot be emptied stays whole.
    {"ReplacingAFolderThatCannotBeRemoved", Privileges::Unprivileged,
     [] {
         PLMTestTree tree;
         tree.file(QStringLiteral("src/x"), "new file").file(QStringLiteral("dst/x/keep.txt"), "keep");
         tree.file(QStringLiteral("dst/x/locked/inside.txt"), "inside")
             .folder(QStringLiteral("dst/x/locked"), {0555, {}});
         PLMTransferTestEngine engine;
         const PLMTransferTaskSnapshot end = runOne(
             engine,
             engine->enqueueCopyURLs({url(tree.path("src/x"))}, url(tree.path("dst")), PLMTransferOverwrite::On));
         EXPECT_EQ(end.status, PLMTransferStatusFailed);
         EXPECT_THAT(message(end), testing::HasSubstr("“x” can’t be replaced"));
         EXPECT_EQ(tree.read(QStringLiteral("dst/x/keep.txt")), "keep");
         EXPECT_EQ(tree.read(QStringLiteral("dst/x/locked/inside.txt")), "inside");
         EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path("dst"))).isEmpty());
         ::chmod(native(tree.path("dst/x/locked")).constData(), 0755);
     }},

    // Without an atomic exchange the old item is set aside first; when the
    // new one then cannot take its place, the old one comes back.
    {"ReplacementWithoutExchange", Privileges::Any,
     [] {
         PLMFileSystemCalls calls = PLMSystemFileSystemCalls();
         calls.renameat2 = refuseExchange;
         PLMSetFileSystemCallsForTesting(&calls);
         const struct {
             const char *what;
             bool sourceIsFolder;
             int placingFailures;
         } cases[] = {
             {"folder over a file", true, 0},
             {"file over a folder", false, 0},
             {"folder over a file, placing fails", true, 1},
             {"file over a folder, placing fails", false, 1},
         };
         for (const auto &c : cases) {
             SCOPED_TRACE(c.what);
             PLMTestTree tree;
             if (c.sourceIsFolder) {
                 tree.file(QStringLiteral("src/x/new.txt"), "new").file(QStringLiteral("dst/x"), "old");
             } else {
                 tree.file(QStringLiteral("src/x"), "new").file(QStringLiteral("dst/x/old.txt"), "old");
             }
             g_placingFailures = c.placingFailures;
             PLMTransferTestEngine engine;
             const PLMTransferTaskSnapshot end = runOne(
                 engine,
                 engine->enqueueCopyURLs({url(tree.path("src/x"))}, url(tree.path("dst")), PLMTransferOverwrite::On));
             const bool replaced = c.placingFailures == 0;
             EXPECT_EQ(end.status, replaced ? PLMTransferStatusDone : PLMTransferStatusFailed) << message(end);
             const QString newItem = c.sourceIsFolder ? QStringLiteral("dst/x/new.txt") : QStringLiteral("dst/x");
             const QString oldItem = c.sourceIsFolder ? QStringLiteral("dst/x") : QStringLiteral("dst/x/old.txt");
             EXPECT_EQ(tree.read(replaced ? newItem : oldItem), replaced ? "new" : "old");
             EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path("dst"))).isEmpty());
         }
         PLMSetFileSystemCallsForTesting(nullptr);
     }},

    // A folder copied over a file fails half-way (a source file is replaced
    // after the capture): the file stays, the half-made folder goes.
    {"FailingFolderOverFileReplacement", Privileges::Any,
     [] {
         PLMTestTree tree;
         tree.file(QStringLiteral("src/x/a.txt"), "a").file(QStringLiteral("src/x/b.txt"), "b");
         tree.file(QStringLiteral("dst/x"), "old file");
         PLMTransferTestEngine engine;
         engine->setNetworkVolumeTest([&tree](const QString &) {
             tree.file(QStringLiteral("replacement"), "other");
             ::rename(native(tree.path("replacement")).constData(), native(tree.path("src/x/b.txt")).constData());
             return false;
         });
         const PLMTransferTaskSnapshot end = runOne(
             engine,
             engine->enqueueCopyURLs({url(tree.path("src/x"))}, url(tree.path("dst")), PLMTransferOverwrite::On));
         EXPECT_EQ(end.status, PLMTransferStatusFailed);
         EXPECT_THAT(message(end), testing::HasSubstr("“b.txt” was removed or replaced"));
         EXPECT_EQ(tree.read(QStringLiteral("dst/x")), "old file");
         EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path("dst"))).isEmpty());
     }},

    // The file captured is not the file copied: nothing of the newcomer is
    // written under the old one's name, the newcomer stays in the source.
    {"SourceFileReplacedMidTask", Privileges::Any,
     [] {
         PLMTestTree tree;
         tree.file(QStringLiteral("src/T/a.txt"), "a").file(QStringLiteral("src/T/b.txt"), "captured");
         tree.folder(QStringLiteral("dst"));
         PLMTransferTestEngine engine;
         engine->setNetworkVolumeTest([&tree](const QString &) {
             tree.file(QStringLiteral("replacement"), "newcomer");
             ::rename(native(tree.path("replacement")).constData(), native(tree.path("src/T/b.txt")).constData());
             return false;
         });
         const PLMTransferTaskSnapshot end
             = runOne(engine, engine->enqueueCopyURLs({url(tree.path("src/T"))}, url(tree.path("dst"))));
         EXPECT_EQ(end.status, PLMTransferStatusFailed);
         EXPECT_THAT(message(end), testing::HasSubstr("was removed or replaced"));
         EXPECT_EQ(tree.read(QStringLiteral("dst/T/a.txt")), "a");
         EXPECT_FALSE(tree.exists(QStringLiteral("dst/T/b.txt")));
         EXPECT_EQ(tree.read(QStringLiteral("src/T/b.txt")), "newcomer");
         EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path("dst"))).isEmpty());
     }},

    // Cancel while the copy waits in the middle of a file's data (reads past
    // its first chunk stall on the FUSE mount until released): the partial
    // file never appears at the destination and the source stays whole.
    {"CancelInsideAFile", Privileges::Any,
     [] {
         PLMTestTree tree;
         QByteArray content(4 * 1024 * 1024, '\0');
         for (qsizetype i = 0; i < content.size(); ++i) {
             content[i] = char(i * 7 % 251);
         }
         tree.file(QStringLiteral("backing/big.bin"), content).folder(QStringLiteral("dst"));
         QString whyNot;
         const auto fuse = PLMTestFuseMount::mount(tree.path("backing"), tree.path("mnt"),
                                                   {.stallReadsName = QStringLiteral("big.bin")}, &whyNot);
         if (!fuse) {
             GTEST_SKIP() << whyNot.toStdString();
         }
         PLMTransferTestEngine engine;
         const auto tasks
             = engine->enqueueCopyURLs({url(fuse->mountPoint() + QStringLiteral("/big.bin"))}, url(tree.path("dst")));
         ASSERT_EQ(tasks.size(), 1);
         ASSERT_TRUE(PLMWaitFor([&] { return fuse->stallReached(); })) << "the copy never read past the first chunk";
         engine->cancelTaskWithIdentifier(tasks.first()->identifier());
         fuse->releaseStall();
         const PLMTransferTaskSnapshot end = runOne(engine, tasks);
         EXPECT_TRUE(end.cancelled);
         EXPECT_NE(end.status, PLMTransferStatusDone) << message(end);
         EXPECT_FALSE(tree.exists(QStringLiteral("dst/big.bin")));
         EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path("dst"))).isEmpty());
         EXPECT_EQ(tree.read(QStringLiteral("backing/big.bin")), content);
     }},

    // A cancel that arrives once the item is in the Trash cannot undo that:
    // the task ends done and keeps where the item went.
    {"CancelAfterTheWorkFinished", Privileges::Any,
     [] {
         PLMTestTree tree;
         tree.file(QStringLiteral("doomed.txt"), "d").folder(QStringLiteral("Trash"));
         PLMTransferEngineConfiguration configuration = PLMTransferTestEngine::defaultConfiguration();
         configuration.moveToTrash = [] { return true; };
         PLMTransferTestEngine engine(configuration);
         PLMTransferEngine *live = &engine.engine();
         // The task may start before enqueueing returns: the handler waits
         // for the identifier rather than read it unset.
         std::promise<QString> identifier;
         std::shared_future<QString> known = identifier.get_future().share();
         engine->setTrashHandler([&tree, live, known](const QUrl &item) -> PLMResult<QUrl> {
             const QString inTrash = tree.path("Trash/doomed.txt");
             ::rename(native(item.toLocalFile()).constData(), native(inTrash).constData());
             live->cancelTaskWithIdentifier(known.get());
             return url(inTrash);
         });
         const auto tasks = engine->enqueueDeleteURLs({url(tree.path("doomed.txt"))});
         identifier.set_value(tasks.first()->identifier());
         const PLMTransferTaskSnapshot end = runOne(engine, tasks);
         EXPECT_EQ(end.status, PLMTransferStatusDone) << message(end);
         EXPECT_EQ(end.trashedURL, url(tree.path("Trash/doomed.txt")));
         EXPECT_TRUE(end.cancelled);
     }},
};

class PLMTransferFailures : public testing::TestWithParam<Row>
{
};

} // namespace

TEST_P(PLMTransferFailures, Row)
{
    const Row &row = GetParam();
    if (row.privileges == Privileges::Unprivileged && ::geteuid() == 0) {
        if (PLMIsUnprivilegedRerun()) {
            GTEST_SKIP() << "could not drop privileges";
        }
        EXPECT_EQ(PLMRunTestUnprivileged(QStringLiteral("Rows/PLMTransferFailures.Row/") + QLatin1String(row.name)), 0)
            << "the row failed as nobody (its output is above)";
        return;
    }
    row.run();
}

INSTANTIATE_TEST_SUITE_P(Rows, PLMTransferFailures, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });
