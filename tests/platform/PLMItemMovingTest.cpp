// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMItemMoving.h"

#include "platform/PLMErrorValue.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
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
