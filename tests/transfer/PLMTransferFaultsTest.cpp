// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/transfer/PLMTransferTestSupport.h"
#include "transfer/PLMTransferTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// These tests put copies by the transfer engine under bad conditions: a full disk, link loops,
// cancellation and a killed process. Each builds its own source tree, enqueues a copy and then
// judges the destination folder by what is on disk. Two scenarios need a separate process, so an
// outer test starts this binary again through runSelf with a gtest filter and an environment
// variable. The inner test skips itself when its variable is empty, which keeps it from running as
// part of a plain run of the whole suite.
constexpr char kMountNamespaceVariable[] = "PLM_TRANSFER_IN_MOUNT_NAMESPACE";
// Both kill variables carry paths, not flags. KillChild looks only at the source one to decide
// whether to run, so the two have to be set together.
constexpr char kKillSourceVariable[] = "PLM_TRANSFER_KILL_SOURCE";
constexpr char kKillDestinationVariable[] = "PLM_TRANSFER_KILL_DESTINATION";

QUrl url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Runs one test of this binary again in a child process; its exit status.
int runSelf(const QString &program, QStringList arguments, const QString &filter,
            const QList<QPair<QString, QString>> &environment, const std::function<void(QProcess &)> &whileRunning = {})
{
    QProcess process;
    // setProcessEnvironment replaces the child's whole environment, so the parent's variables are
    // the starting point and the extra ones are added or overwritten by name.
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : environment) {
        variables.insert(name, value);
    }
    process.setProcessEnvironment(variables);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The caller's arguments come first so that a wrapper program gets its own options before the
    // command it runs, as in "unshare -m --propagation private -- <this binary>
    // --gtest_filter=...".
    arguments << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=") + filter;
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        return -1;
    }
    // The callback runs between start and the final wait, while the child is alive. It may end the
    // child itself; the wait below then has nothing left to wait for.
    if (whileRunning) {
        whileRunning(process);
    }
    process.waitForFinished(120000);
    // A child ended by a signal has no exit code of its own and is reported as -2, as a failed
    // start is -1. Both lie outside the range of real exit codes, so comparing with 0 catches
    // them.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

// Whether process `pid` holds a file open below `folder` that has no name
// there yet (an unnamed file, or one whose name is gone).
bool holdsUnnamedFileIn(qint64 pid, const QByteArray &folder)
{
    // Linux shows each open descriptor here as a link to its file. If the process is already gone
    // the folder cannot be opened, and the answer is false.
    const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *listing = ::opendir(fds.constData());
    if (!listing) {
        return false;
    }
    bool found = false;
    while (const dirent *entry = ::readdir(listing)) {
        char target[4096];
        // readlinkat adds no terminating zero, so the length bounds the string. For "." and "..",
        // which are not links, it returns -1 and the path becomes empty, matching nothing.
        const ssize_t length = ::readlinkat(::dirfd(listing), entry->d_name, target, sizeof target);
        const QByteArray path(target, length > 0 ? length : 0);
        // The added slash keeps a sibling such as "dst2" from matching "dst". The kernel appends "
        // (deleted)" to the target of a descriptor whose file has no name.
        found = found || (path.startsWith(QByteArray(folder + '/')) && path.endsWith(" (deleted)"));
    }
    ::closedir(listing);
    return found;
}

} // namespace

// A full disk: a 1 MiB tmpfs, mounted in a mount namespace of its own. The
// copy fails with the system's words and leaves no file under a final name.
TEST(PLMTransferFaults, DiskFull)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    // With private propagation the inner test's mount does not spread to the rest of the system,
    // and it vanishes with the namespace even if an assertion there returns before umount.
    const int status = runSelf(
        QStringLiteral("unshare"),
        {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("--")},
        QStringLiteral("PLMTransferFaults.DiskFullInside"),
        {{QLatin1String(kMountNamespaceVariable), QStringLiteral("1")}});
    EXPECT_EQ(status, 0);
}

TEST(PLMTransferFaults, DiskFullInside)
{
    // Run directly, the test would mount over a folder in the namespace shared with other
    // processes, so it insists on the variable that only DiskFull sets.
    if (qEnvironmentVariableIsEmpty(kMountNamespaceVariable)) {
        GTEST_SKIP() << "runs inside the mount namespace of DiskFull";
    }
    PLMTestTree tree;
    // big.bin has 3,145,728 bytes and the tmpfs holds 1,048,576, so it cannot fit whatever is
    // copied first. small.txt would fit; whether it arrives is left open.
    tree.file(QStringLiteral("src/small.txt"), "small")
        .file(QStringLiteral("src/big.bin"), 3 * 1024 * 1024)
        .folder(QStringLiteral("full"));
    // This must stop the test on failure: without the mount the copy would land on the ordinary
    // disk and succeed.
    ASSERT_EQ(::mount("tmpfs", native(tree.path(QStringLiteral("full"))).constData(), "tmpfs", 0, "size=1m"), 0);
    PLMTransferTestEngine engine;
    const auto tasks
        = engine->enqueueCopyURLs({url(tree.path(QStringLiteral("src")))}, url(tree.path(QStringLiteral("full"))));
    ASSERT_TRUE(engine.waitForAll(tasks));
    const PLMTransferTaskSnapshot end = engine.last(tasks.first());
    EXPECT_EQ(end.status, PLMTransferStatusFailed);
    // This is the system's text for ENOSPC. A missing message becomes an empty string, which fails
    // the check instead of being dereferenced.
    EXPECT_TRUE(end.errorMessage.value_or(QString()).contains(QStringLiteral("No space left on device")))
        << end.errorMessage.value_or(QString()).toStdString();
    EXPECT_FALSE(tree.exists(QStringLiteral("full/src/big.bin")));
    EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path(QStringLiteral("full")))).isEmpty());
    EXPECT_EQ(tree.read(QStringLiteral("src/big.bin")).size(), 3 * 1024 * 1024);
    ::umount(native(tree.path(QStringLiteral("full"))).constData());
}

// Links are copied as links, never followed: loops and links to a parent
// copy as they are.
TEST(PLMTransferFaults, LinkLoopsAreCopiedAsLinks)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("src/a"), "a")
        .link(QStringLiteral("src/loop1"), QStringLiteral("loop2"))
        .link(QStringLiteral("src/loop2"), QStringLiteral("loop1"))
        .link(QStringLiteral("src/up"), QStringLiteral(".."))
        .folder(QStringLiteral("dst"));
    PLMTransferTestEngine engine;
    const auto tasks
        = engine->enqueueCopyURLs({url(tree.path(QStringLiteral("src")))}, url(tree.path(QStringLiteral("dst"))));
    ASSERT_TRUE(engine.waitForAll(tasks));
    ASSERT_EQ(engine.last(tasks.first()).status, PLMTransferStatusDone);
    EXPECT_EQ(PLMDescribeTree(native(tree.path(QStringLiteral("dst/src")))),
              PLMDescribeTree(native(tree.path(QStringLiteral("src")))));
}

// Cancelling at different moments of a tree copy: the task ends cancelled,
// every item under a final name is complete, nothing hidden is left, and the
// source is untouched.
TEST(PLMTransferFaults, CancellationLeavesOnlyCompleteItems)
{
    PLMTestTree tree;
    for (int i = 0; i < 40; ++i) {
        // Files spread over four folders and each has its own size: f37 goes to d1 (37 % 4) with
        // 262,144 + 37 = 262,181 bytes.
        tree.file(QStringLiteral("src/d%1/f%2").arg(i % 4).arg(i), 256 * 1024 + i);
    }
    const QList<PLMTreeItem> source = PLMDescribeTree(native(tree.path(QStringLiteral("src"))), false);
    for (int cancelAt = 1; cancelAt <= 4; ++cancelAt) {
        SCOPED_TRACE(cancelAt);
        const QString folder = QStringLiteral("dst%1").arg(cancelAt);
        tree.folder(folder);
        PLMTransferTestEngine engine;
        QString identifier;
        int seen = 0;
        // The identifier exists only after the enqueue call below returns, so the handler captures
        // it by reference. The equality test makes it cancel once, at update number cancelAt.
        QObject::connect(&engine.engine(), &PLMTransferEngine::taskDidUpdate, [&] {
            if (++seen == cancelAt) {
                engine->cancelTaskWithIdentifier(identifier);
            }
        });
        const auto tasks = engine->enqueueCopyURLs({url(tree.path(QStringLiteral("src")))}, url(tree.path(folder)));
        identifier = tasks.first()->identifier();
        ASSERT_TRUE(engine.waitForAll(tasks));
        const PLMTransferStatus status = engine.last(tasks.first()).status;
        // Done is accepted too, because the copy may finish before the cancellation takes hold.
        EXPECT_TRUE(status == PLMTransferStatusCancelled || status == PLMTransferStatusDone);
        const QByteArray copy = native(tree.path(folder + QStringLiteral("/src")));
        // A cancelled copy may hold any part of the source, so each item found is looked up there
        // instead of comparing whole lists.
        for (const PLMTreeItem &item : PLMDescribeTree(copy, false)) {
            EXPECT_TRUE(source.contains(item)) << item.relativePath.toStdString();
        }
        EXPECT_TRUE(PLMHiddenTemporaries(native(tree.path(folder))).isEmpty());
    }
    EXPECT_EQ(PLMDescribeTree(native(tree.path(QStringLiteral("src"))), false), source);
}

// A process copying with the engine (four lanes at once) is killed midway:
// the destination holds complete files under final names and at most hidden
// temporaries.
TEST(PLMTransferFaults, KilledProcessLeavesNoPartialFile)
{
    PLMTestTree tree;
    tree.folder(QStringLiteral("src")).folder(QStringLiteral("dst"));
    QByteArray block(1024 * 1024, 'x');
    for (int i = 0; i < 12; ++i) {
        QFile file(tree.path(QStringLiteral("src/f%1").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int mebibyte = 0; mebibyte < 16; ++mebibyte) {
            // Marks every mebibyte: f2 gets 2, 3, ... 17 and f3 gets 3, 4, ... 18. Blocks that are
            // swapped within a file, or files mistaken for each other, therefore differ.
            block[0] = char(i + mebibyte);
            ASSERT_EQ(file.write(block), block.size());
        }
    }
    const QByteArray destination = native(tree.path(QStringLiteral("dst")));
    bool killed = false;
    runSelf(QCoreApplication::applicationFilePath(), {}, QStringLiteral("PLMTransferFaults.KillChild"),
            {{QLatin1String(kKillSourceVariable), tree.path(QStringLiteral("src"))},
             {QLatin1String(kKillDestinationVariable), tree.path(QStringLiteral("dst"))}},
            [&](QProcess &process) {
                // Mid-file: a file being written has no name yet, or a hidden one.
                PLMWaitFor(
                    [&] {
                        // A folder listing cannot show an unnamed file, so that case is looked for
                        // among the child's open descriptors.
                        return holdsUnnamedFileIn(process.processId(), destination)
                            || !PLMHiddenTemporaries(destination).isEmpty();
                    },
                    std::chrono::seconds(60));
                // SIGKILL cannot be caught, so the child gets no chance to clean up. That is why
                // hidden temporaries are tolerated below.
                process.kill();
                // Waiting for the end makes sure nobody still writes to the destination when it is
                // inspected.
                killed = process.waitForFinished(10000);
            });
    ASSERT_TRUE(killed);
    const QList<PLMTreeItem> source = PLMDescribeTree(native(tree.path(QStringLiteral("src"))), false);
    int complete = 0;
    for (const PLMTreeItem &item : PLMDescribeTree(destination + "/src", false)) {
        // The source is flat, so a leftover temporary stands directly in dst/src and its relative
        // path starts with its own name.
        if (item.relativePath.startsWith(".plm-")) {
            continue;
        }
        EXPECT_TRUE(source.contains(item)) << item.relativePath.toStdString();
        ++complete;
    }
    // With 12 source files at most 11 may be complete; otherwise the kill came too late and the
    // test would have shown nothing.
    EXPECT_LT(complete, source.size());
}

TEST(PLMTransferFaults, KillChild)
{
    if (qEnvironmentVariableIsEmpty(kKillSourceVariable)) {
        GTEST_SKIP() << "runs as the child of KilledProcessLeavesNoPartialFile";
    }
    PLMTransferTestEngine engine;
    const auto tasks = engine->enqueueCopyURLs({url(qEnvironmentVariable(kKillSourceVariable))},
                                               url(qEnvironmentVariable(kKillDestinationVariable)));
    // The result is not checked, since the parent is expected to kill this process during the
    // wait.
    engine.waitForAll(tasks);
}
