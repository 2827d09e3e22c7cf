// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMMountDetection.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// Real lines in the kernel's format, escapes and optional fields included.
const QByteArray kFixture = QByteArrayLiteral("21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                              "22 21 0:20 / /proc rw,nosuid - proc proc rw\n"
                                              "23 21 0:21 / /sys rw shared:2 - sysfs sysfs rw\n"
                                              "24 23 0:22 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
                                              "25 21 0:5 / /dev rw - devtmpfs udev rw\n"
                                              "26 21 0:23 / /run rw - tmpfs tmpfs rw\n"
                                              "27 26 0:24 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                                              "28 21 8:2 / /boot rw - ext4 /dev/sda2 rw\n"
                                              "29 21 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
                                              "30 26 8:17 / /run/media/anna/USB\\040Stick rw - vfat /dev/sdb1 rw\n"
                                              "31 21 0:40 / /mnt/My\\040Share rw - cifs //server/share rw\n"
                                              "32 21 0:41 / /mnt/tab\\011name rw - nfs4 server:/export rw\n"
                                              "33 21 0:42 / /home/anna/remote rw - fuse.sshfs anna@host: rw\n"
                                              "34 21 8:3 / /data10 rw - ext4 /dev/sda3 rw\n"
                                              "35 21 8:4 / /data9 rw - xfs /dev/sda4 rw\n"
                                              "36 21 0:43 / /data9 rw - nfs host:/x rw\n" // mounted over the local one
                                              "37 21 0:44 / /misc rw - autofs systemd-1 rw\n"
                                              "garbage line\n");

// State shared by a test and the table source it installs: the test moves the clock and switches
// failure on, and the source counts how often it was read.
struct FixtureSource {
    // Counts failed reads too, as the source raises it before looking at the failure switch.
    int reads = 0;
    // Time in seconds, moved by hand so that no test has to sleep.
    double now = 1000;
    bool fail = false;
};

// Installs a source that serves the given text and returns its state. Both lambdas hold the state
// by shared pointer, so it stays valid even if the caller drops the result.
std::shared_ptr<FixtureSource> useSource(const QByteArray &text = kFixture)
{
    auto state = std::make_shared<FixtureSource>();
    // Installing a source must also discard the table read before. Each new state starts at time
    // 1000 again, so by its age alone the former table would still count as fresh.
    PLMSetMountTableSourceForTesting(PLMMountTableSource{[state, text]() -> std::optional<QByteArray> {
                                                             ++state->reads;
                                                             return state->fail ? std::nullopt : std::optional(text);
                                                         },
                                                         [state] { return state->now; }});
    return state;
}

class PLMMountDetection : public ::testing::Test
{
protected:
    // Brings back the machine's real mount table, which one test below reads without installing a
    // source.
    void TearDown() override { PLMSetMountTableSourceForTesting(std::nullopt); }
};

// Keeps the trailing slash that volume URLs carry, so expected lists are written as "/data9/".
QStringList paths(const QList<QUrl> &urls)
{
    QStringList result;
    for (const QUrl &url : urls) {
        result.append(url.toLocalFile());
    }
    return result;
}

} // namespace

TEST_F(PLMMountDetection, ParsesEscapesTypesAndOrder)
{
    const QList<PLMMountSnapshotEntry> entries = PLMParseMountInfo(kFixture);
    ASSERT_EQ(entries.size(), 16);
    for (qsizetype i = 1; i < entries.size(); ++i) {
        // Longer paths come first, so a walk from the front meets the innermost mount before those
        // around it. Equal lengths may stand in either order.
        EXPECT_GE(entries[i - 1].path.size(), entries[i].path.size());
    }
    EXPECT_EQ(entries.last().path, QStringLiteral("/"));
    // Returns a default entry for a missing path, so the type checks fail with a message instead
    // of reading past the end.
    auto find = [&](const QString &path) {
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.path == path; });
        return it == entries.end() ? PLMMountSnapshotEntry{} : *it;
    };
    EXPECT_EQ(find(QStringLiteral("/mnt/My Share")).type, QStringLiteral("cifs"));
    EXPECT_FALSE(find(QStringLiteral("/mnt/My Share")).isLocal);
    // The table writes the tab as the octal escape \011; the entry is found only if that was
    // decoded.
    EXPECT_FALSE(find(QStringLiteral("/mnt/tab\tname")).isLocal);
    EXPECT_FALSE(find(QStringLiteral("/home/anna/remote")).isLocal);
    EXPECT_TRUE(find(QStringLiteral("/run/media/anna/USB Stick")).isBrowsable);
    // A local xfs and then an nfs share are mounted on this path. The later mount hides the
    // earlier, so its type is the one that counts.
    EXPECT_EQ(find(QStringLiteral("/data9")).type, QStringLiteral("nfs"));
}

// Paths are compared by whole components, so "/Volumes/Shared" is not inside "/Volumes/Share". A
// trailing slash makes no difference, ".." is resolved first ("/a/../b/c" is "/b/c"), and an empty
// path or mount is never inside.
TEST_F(PLMMountDetection, PathOnMount)
{
    struct Case {
        const char *path;
        const char *mount;
        bool inside;
    };
    const Case cases[] = {
        {"/Volumes/Share/x", "/Volumes/Share", true},
        {"/Volumes/Share", "/Volumes/Share/", true},
        {"/Volumes/Shared", "/Volumes/Share", false},
        {"/anything", "/", true},
        {"", "/", false},
        {"/a", "", false},
        {"/a/../b/c", "/b", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMPathIsInsideMountPath(QString::fromUtf8(c.path), QString::fromUtf8(c.mount)), c.inside)
            << c.path << " on " << c.mount;
    }
}

// "/Volumes/Share/a/b" lies under both the local root and the nfs share, and the longer mount
// decides: remote. "/home" matches the root alone and is local.
TEST_F(PLMMountDetection, RemoteTestTakesTheLongestMount)
{
    useSource(QByteArrayLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                "2 1 0:40 / /Volumes/Share rw - nfs host:/x rw\n"
                                "3 1 8:2 / /Volumes/Shared rw - ext4 /dev/sda2 rw\n"));
    EXPECT_TRUE(PLMURLIsOnRemoteFileSystem(QUrl::fromLocalFile(QStringLiteral("/Volumes/Share/a/b"))));
    EXPECT_TRUE(PLMURLIsOnRemoteFileSystem(QUrl::fromLocalFile(QStringLiteral("/Volumes/Share"))));
    EXPECT_FALSE(PLMURLIsOnRemoteFileSystem(QUrl::fromLocalFile(QStringLiteral("/Volumes/Shared/x"))));
    EXPECT_FALSE(PLMURLIsOnRemoteFileSystem(QUrl::fromLocalFile(QStringLiteral("/home"))));
    // Only file URLs are looked up, even when the path of another URL happens to match a mount.
    EXPECT_FALSE(PLMURLIsOnRemoteFileSystem(QUrl(QStringLiteral("sftp://host/Volumes/Share/a"))));
    EXPECT_FALSE(PLMURLIsOnRemoteFileSystem(QUrl()));
}

TEST_F(PLMMountDetection, TableIsReadAtMostEveryTwoSeconds)
{
    auto source = useSource();
    PLMMountSnapshot();
    PLMMountSnapshot();
    EXPECT_EQ(source->reads, 1);
    source->now += 1.9;
    PLMMountSnapshot();
    EXPECT_EQ(source->reads, 1);
    // The table is now exactly two seconds old, which already counts as expired; at 1.9 seconds it
    // was still used.
    source->now += 0.1;
    PLMMountSnapshot();
    EXPECT_EQ(source->reads, 2);

    // A failed refresh keeps the old table.
    source->fail = true;
    source->now += 5;
    EXPECT_EQ(PLMMountSnapshot().size(), 16);
    // The failed attempt was made and counted, though its result was not used.
    EXPECT_EQ(source->reads, 3);
}

// A failure with no earlier table is not remembered: the three calls below each try again, and the
// fourth read succeeds without the clock moving.
TEST_F(PLMMountDetection, FailedFirstReadIsRetriedAtOnce)
{
    auto source = useSource();
    source->fail = true;
    EXPECT_TRUE(PLMMountSnapshot().isEmpty());
    EXPECT_TRUE(PLMNonBlockingMountedVolumeURLs().isEmpty());
    // Without a table a path counts as local, even one that the fixture puts on a network share.
    EXPECT_FALSE(PLMURLIsOnRemoteFileSystem(QUrl::fromLocalFile(QStringLiteral("/mnt/My Share/x"))));
    source->fail = false;
    EXPECT_EQ(PLMMountSnapshot().size(), 16);
    EXPECT_EQ(source->reads, 4);
}

// After the root, volumes follow by their last component, ignoring case and reading digits as
// numbers: data9, data10, My Share, remote. Besides kernel file systems, /boot and the snap image
// are left out, although they sit on ordinary device types.
TEST_F(PLMMountDetection, VolumesLeaveOutSystemMountsAndPutRootFirst)
{
    useSource();
    EXPECT_EQ(paths(PLMNonBlockingMountedVolumeURLs()),
              (QStringList{QStringLiteral("/"), QStringLiteral("/data9/"), QStringLiteral("/data10/"),
                           QStringLiteral("/mnt/My Share/"), QStringLiteral("/home/anna/remote/"),
                           QStringLiteral("/mnt/tab\tname/"), QStringLiteral("/run/media/anna/USB Stick/")}));
}

// A tmpfs is offered only strictly below /mnt, /media or the home folder: "/mnt/ram" is, "/mnt"
// itself and "/mntx/ram" are not. The place alone is not enough, as proc and ramfs under /mnt stay
// out.
TEST_F(PLMMountDetection, TheUsersOwnTmpfsIsAVolumeTheSystemsIsNot)
{
    // Taken from the running user, so the rows hold on any machine; cleaning removes a trailing
    // slash before the subfolders are appended.
    const QByteArray home = QDir::cleanPath(QDir::homePath()).toUtf8();
    struct Case {
        QByteArray mountPoint;
        const char *type;
        bool offered;
    };
    const QList<Case> cases = {
        {"/mnt/ram", "tmpfs", true},        {"/media/scratch", "tmpfs", true},  {home + "/cache", "tmpfs", true},
        {home + "/a/b", "tmpfs", true},     {"/mnt", "tmpfs", false},           {home, "tmpfs", false},
        {"/mntx/ram", "tmpfs", false},      {"/tmp", "tmpfs", false},           {"/dev/shm", "tmpfs", false},
        {"/run/user/1000", "tmpfs", false}, {"/sys/fs/cgroup", "tmpfs", false}, {"/mnt/proc", "proc", false},
        {"/mnt/ramfs", "ramfs", false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.mountPoint.toStdString());
        useSource("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:30 / " + row.mountPoint + " rw - " + row.type
                  + " tmpfs rw\n");
        const QStringList volumes = paths(PLMNonBlockingMountedVolumeURLs());
        // The slash matches the form of volume paths, and whole entries are compared, so "/mnt/"
        // is not mistaken for "/mnt/ram/".
        EXPECT_EQ(volumes.contains(QString::fromUtf8(row.mountPoint) + u'/'), row.offered)
            << volumes.join(u',').toStdString();
    }
}

// The name comes from the last component of the path, so the folder need not exist; the root has
// none and gets a fixed name.
TEST_F(PLMMountDetection, DisplayNames)
{
    EXPECT_EQ(PLMNonBlockingVolumeDisplayName(QUrl::fromLocalFile(QStringLiteral("/"))), QStringLiteral("File System"));
    EXPECT_EQ(PLMNonBlockingVolumeDisplayName(QUrl::fromLocalFile(QStringLiteral("/media/Backup/"))),
              QStringLiteral("Backup"));
}

// Runs on the real table, so it checks only what should hold on any Linux machine.
TEST_F(PLMMountDetection, TheMachinesOwnTable)
{
    const QList<PLMMountSnapshotEntry> entries = PLMMountSnapshot();
    ASSERT_FALSE(entries.isEmpty());
    const QList<QUrl> volumes = PLMNonBlockingMountedVolumeURLs();
    // Stops here if the list is empty, because first() below needs an element.
    ASSERT_FALSE(volumes.isEmpty());
    EXPECT_EQ(volumes.first().toLocalFile(), QStringLiteral("/"));
    for (const QString &path : paths(volumes)) {
        // Volume paths end in a slash, so "/sys/" also catches the mount point itself.
        EXPECT_FALSE(path.startsWith(QLatin1String("/proc")) || path.startsWith(QLatin1String("/sys/")))
            << path.toStdString();
    }
    EXPECT_FALSE(PLMURLIsOnRemoteFileSystem(QUrl::fromLocalFile(QStringLiteral("/proc/self"))));
}

// The paths don't exist, so an icon can come only from the name and the folder flag. QPixmap needs
// a running QGuiApplication.
TEST_F(PLMMountDetection, IconsFromNamesAtTheRequestedSize)
{
    for (const auto &[name, isDirectory] : {std::pair{"report.pdf", false}, {"Makefile", false}, {"folder", true}}) {
        const QPixmap icon = PLMIconForURLWithoutFileAccess(
            QUrl::fromLocalFile(QStringLiteral("/nonexistent/") + QLatin1String(name)), isDirectory, 32);
        EXPECT_EQ(icon.width(), 32) << name;
        EXPECT_EQ(icon.height(), 32) << name;
    }
}
