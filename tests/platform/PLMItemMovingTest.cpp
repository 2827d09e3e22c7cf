// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMItemMoving.h"

#include "platform/PLMErrorValue.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMTemporaryJournal.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

dev_t deviceOf(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : 0;
}

} // namespace

// A move across file systems whose source cannot be removed whole: while
// nothing of the source has gone the copy is taken back, and once anything
// has gone the copy stays, so that every file is still somewhere.
TEST(PLMItemMoving, MoveAcrossFileSystemsNeverLosesAFile)
{
    PLMTestTree destination;
    QTemporaryDir otherVolume(QStringLiteral("/dev/shm/plm-moving-XXXXXX"));
    if (!otherVolume.isValid() || deviceOf(otherVolume.path()) == deviceOf(destination.root())) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const QDir source(otherVolume.path());
    const auto write = [&](const QString &relative) {
        QFile file(source.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(relative.toUtf8());
    };
    // tmpfs lists in the order of creation (or its reverse): the locked file
    // is made in the middle so that half the files go before it is met.
    ASSERT_TRUE(source.mkpath(QStringLiteral("tree")));
    QStringList treeFiles;
    for (int i = 0; i < 20; ++i) {
        treeFiles << QStringLiteral("tree/f%1").arg(i, 2, 10, QLatin1Char('0'));
        write(treeFiles.last());
        if (i == 9) {
            treeFiles << QStringLiteral("tree/locked");
            write(treeFiles.last());
        }
    }
    write(QStringLiteral("single"));

    const struct {
        const char *item;
        QString locked;
        QStringList files; // below the item
        bool copyStays;    // part of the source has gone
    } cases[] = {
        {"single", QStringLiteral("single"), {QString()}, false},
        {"tree", QStringLiteral("tree/locked"), treeFiles, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        const QString from = source.filePath(QLatin1String(c.item));
        const QString to = destination.path(QLatin1String(c.item));
        const int refusal = PLMSetTestImmutable(source.filePath(c.locked), true);
        if (refusal != 0) {
            GTEST_SKIP() << "cannot make a file immutable here: " << std::strerror(refusal);
        }
        const PLMResult<void> moved = PLMMoveItemNoReplace(QFile::encodeName(from), QFile::encodeName(to));
        ASSERT_EQ(PLMSetTestImmutable(source.filePath(c.locked), false), 0);

        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().filePath(), from);
        EXPECT_EQ(QFile::exists(to), c.copyStays);
        EXPECT_TRUE(QFile::exists(source.filePath(c.locked)));
        int inSource = 0;
        for (const QString &file : c.files) {
            const QString relative = file.isEmpty() ? QString() : file.mid(file.indexOf(u'/'));
            const bool here = QFile::exists(from + relative);
            const bool there = QFile::exists(to + relative);
            EXPECT_TRUE(here || there) << qPrintable(file) << " is lost";
            EXPECT_TRUE(!c.copyStays || there) << qPrintable(file) << " is missing from the copy";
            inSource += here ? 1 : 0;
        }
        if (c.copyStays) {
            EXPECT_LT(inSource, c.files.size());
            EXPECT_TRUE(moved.error().localizedDescription().contains(to));
        }
    }
}

namespace {

// Where the racer plants an item of its own at the last moment: at the name
// a copy is about to commit to, or at the hidden name it is about to make.
std::atomic<int> g_plantings{0};
QByteArray g_plantAt;

void plant(int dirFd, const char *name)
{
    if (PLMPlantFile(dirFd, name)) {
        ++g_plantings;
    }
}

int plantingRename(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    if (g_plantAt == to) {
        plant(toDir, to);
    }
    return PLMSystemFileSystemCalls().renameat2(fromDir, from, toDir, to, flags);
}

int plantingOpen(int dirFd, const char *name, int flags, mode_t mode)
{
    if (QByteArray(name).startsWith(".plm-") && g_plantings == 0) {
        g_plantAt = name;
        plant(dirFd, name);
    }
    return PLMSystemFileSystemCalls().openFileAt(dirFd, name, flags, mode);
}

} // namespace

// What someone else puts at a name between the copy's look and its step
// stays theirs: the copy never replaces it, and never writes into it.
TEST(PLMItemMoving, CopyNoReplaceKeepsWhatAppearsAtTheLastMoment)
{
    const struct {
        const char *what;
        bool atFinalName;
    } cases[] = {
        {"the final name, taken before the commit", true},
        {"the hidden name, taken before the copy opens it", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PLMTestTree tree;
        tree.file("src/a.txt", "copied").folder("dst");
        g_plantings = 0;
        g_plantAt = c.atFinalName ? QByteArray("a.txt") : QByteArray();
        PLMFileSystemCalls calls = PLMSystemFileSystemCalls();
        calls.renameat2 = plantingRename;
        calls.openFileAt = c.atFinalName ? PLMSystemFileSystemCalls().openFileAt : plantingOpen;
        PLMSetFileSystemCallsForTesting(&calls);
        const PLMResult<void> copied = PLMCopyItemNoReplace(QFile::encodeName(tree.path("src/a.txt")),
                                                            QFile::encodeName(tree.path("dst/a.txt")));
        PLMSetFileSystemCallsForTesting(nullptr);

        ASSERT_EQ(g_plantings, 1);
        const QString planted = QStringLiteral("dst/") + QString::fromLatin1(g_plantAt);
        EXPECT_EQ(tree.read(planted), "planted");
        if (c.atFinalName) {
            ASSERT_FALSE(copied);
            EXPECT_EQ(PLMPOSIXCodeOfError(copied.error()), EEXIST);
            EXPECT_EQ(QDir(tree.path("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("a.txt")});
        } else {
            ASSERT_TRUE(copied) << qPrintable(copied.error().localizedDescription());
            EXPECT_EQ(tree.read("dst/a.txt"), "copied");
        }
    }
}

// A copy killed before its commit leaves its hidden item, and the journal of
// temporaries lists it, so that the next start removes it.
TEST(PLMItemMoving, ACopyKilledBeforeItsCommitIsSweptAtTheNextStart)
{
    for (const char *item : {"file.txt", "folder"}) {
        SCOPED_TRACE(item);
        PLMTestTree tree;
        tree.file("src/file.txt", "f").file("src/folder/inner/x.txt", "x").folder("dst");
        const QByteArray from = QFile::encodeName(tree.path(QStringLiteral("src/") + QLatin1String(item)));
        const QByteArray to = QFile::encodeName(tree.path(QStringLiteral("dst/") + QLatin1String(item)));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            static PLMFileSystemCalls calls = PLMSystemFileSystemCalls();
            calls.renameat2 = [](int, const char *, int, const char *, unsigned int) {
                ::kill(::getpid(), SIGKILL);
                return -1;
            };
            PLMSetFileSystemCallsForTesting(&calls);
            (void)PLMCopyItemNoReplace(from, to);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the copy never reached its commit";
        const QDir destination(tree.path("dst"));
        const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
        ASSERT_EQ(destination.entryList(all).size(), 1) << "the hidden copy is there";

        EXPECT_GE(PLMTemporaryJournal::sweep(), 1);
        EXPECT_TRUE(destination.entryList(all).isEmpty()) << qPrintable(destination.entryList(all).join(u' '));
    }
}
