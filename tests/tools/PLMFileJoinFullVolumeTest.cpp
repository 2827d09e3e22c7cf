// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting and joining onto a small full volume: a tmpfs of 1 MiB mounted in
// a mount namespace of its own (`unshare -m`), so that nothing outside sees
// it. The test runs itself again inside that namespace; without root it is
// skipped.
#include "jobs/filetools/PLMFileJoinEngine.h"

#include "tests/support/PLMTestTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// This variable tells the two runs of the binary apart. When it is unset or empty, the test starts
// itself again in a new namespace; when it is set, it holds the mount point and the real checks
// run.
constexpr char kVolumeVariable[] = "PLM_TEST_FULL_VOLUME";
constexpr qint64 kKiB = 1024;

// Hidden files are listed too, so a leftover temporary with a leading dot fails the comparison.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Fills the volume until a write fails.
void fill(const QString &path)
{
    QFile filler(path);
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(64 * kKiB, 'f');
    // The flush matters: without it a block could sit in QFile's buffer, and the lack of space
    // would show only later. The filler is left in place, so the caller has to remove it.
    while (filler.write(block) == block.size() && filler.flush()) { }
}

} // namespace

TEST(PLMFileJoinFullVolume, NoSpaceFailsEarlyOrOnWriteAndLeavesNothing)
{
    const QString volume = qEnvironmentVariable(kVolumeVariable);
    if (volume.isEmpty()) {
        // Only the outer run gets here, so the inner run is never skipped by this test.
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) {
            GTEST_SKIP() << "mounting a tmpfs needs root and unshare";
        }
        PLMTestTree mountPoint;
        QProcess self;
        self.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kVolumeVariable), mountPoint.root());
        self.setProcessEnvironment(environment);
        // After the script, the second "sh" becomes $0, the mount point $1 and this binary $2.
        // Private propagation keeps the mount out of the parent namespace, and exec makes the exit
        // code that of the inner test. The filter repeats the suite name and must follow it when
        // it is renamed.
        self.start(QStringLiteral("unshare"),
                   {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                    QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("mount -t tmpfs -o size=1m tmpfs \"$1\" && exec \"$2\" "
                                   "--gtest_filter=PLMFileJoinFullVolume.*"),
                    QStringLiteral("sh"), mountPoint.root(), QCoreApplication::applicationFilePath()});
        ASSERT_TRUE(self.waitForFinished(120000));
        EXPECT_EQ(self.exitCode(), 0) << self.readAll().toStdString();
        return;
    }

    PLMTestTree tree;
    // 2 MiB can never fit on the 1 MiB volume, so "big" tests the refusal up front. 768 KiB does
    // fit while the volume is empty, so "small" gets past that and can fail only once the space is
    // taken.
    tree.file("big", 2 * 1024 * kKiB).file("small", 768 * kKiB).folder("parts");
    const QUrl target = QUrl::fromLocalFile(volume);
    const auto expectNothingLeft = [&volume](const char *what) { EXPECT_EQ(entries(volume), QStringList()) << what; };

    // Known to be too large before anything is written.
    PLMResult<QList<QUrl>> split = PLMFileJoinEngine::splitFileAtURL(QUrl::fromLocalFile(tree.path("big")), target,
                                                                     QStringLiteral("big"), 512 * kKiB, 0);
    ASSERT_FALSE(split);
    EXPECT_TRUE(split.error().is(PLMFileJoinErrorDomain, 36));
    expectNothingLeft("split too large");

    // The same split into a folder off the volume succeeds and gives four parts of 512 KiB, the
    // input for the join.
    ASSERT_TRUE(PLMFileJoinEngine::splitFileAtURL(QUrl::fromLocalFile(tree.path("big")),
                                                  QUrl::fromLocalFile(tree.path("parts")), QStringLiteral("big"),
                                                  512 * kKiB, 0));
    const PLMResult<PLMFileJoinPlan> plan
        = PLMFileJoinEngine::planForSelectedURLs({QUrl::fromLocalFile(tree.path("parts/big.001"))});
    ASSERT_TRUE(plan);
    const PLMResult<void> joined = PLMFileJoinEngine::joinPlan(*plan, QUrl::fromLocalFile(volume + "/big"));
    ASSERT_FALSE(joined);
    EXPECT_TRUE(joined.error().is(PLMFileJoinErrorDomain, 13));
    expectNothingLeft("join too large");

    // Space taken while the work runs: the write fails, and only the filler
    // stays.
    const QString filler = volume + QStringLiteral("/filler");
    bool filled = false;
    // The engine may report progress many times; the flag keeps the filler from being opened, and
    // so truncated, again.
    const auto fillOnce = [&](const QUrl &, double) {
        if (!filled) {
            filled = true;
            fill(filler);
        }
    };
    split = PLMFileJoinEngine::splitFileAtURL(QUrl::fromLocalFile(tree.path("small")), target, QStringLiteral("small"),
                                              256 * kKiB, 0, fillOnce);
    ASSERT_FALSE(split);
    // An error from another domain shows that the write itself failed, not the engine's own check
    // of the size.
    EXPECT_FALSE(split.error().domain() == QLatin1String(PLMFileJoinErrorDomain))
        << split.error().localizedDescription().toStdString();
    EXPECT_EQ(entries(volume), QStringList{"filler"});
    // The volume has to be empty again, or the next join would be refused before it writes.
    QFile::remove(filler);

    ASSERT_TRUE(PLMFileJoinEngine::splitFileAtURL(QUrl::fromLocalFile(tree.path("small")),
                                                  QUrl::fromLocalFile(tree.path("parts")), QStringLiteral("small"),
                                                  256 * kKiB, 0));
    const PLMResult<PLMFileJoinPlan> smallPlan
        = PLMFileJoinEngine::planForSelectedURLs({QUrl::fromLocalFile(tree.path("parts/small.001"))});
    ASSERT_TRUE(smallPlan);
    // Without this reset the callback would do nothing and the join would have room to succeed.
    filled = false;
    const PLMResult<void> smallJoin
        = PLMFileJoinEngine::joinPlan(*smallPlan, QUrl::fromLocalFile(volume + "/small"), fillOnce);
    ASSERT_FALSE(smallJoin);
    EXPECT_EQ(entries(volume), QStringList{"filler"});
    QFile::remove(filler);
}
