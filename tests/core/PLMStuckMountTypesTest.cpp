// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMMountDetection.h"

#include <gtest/gtest.h>

namespace {

// A FUSE file system whose daemon stops answering hangs every call like a
// dead server, so only FUSE types known to keep their data locally count as
// local; the others are listed through the helper.
struct Row {
    // Goes into the mount table as text and also serves as the test's name.
    const char *type;
    bool remote;
};

const Row kRows[] = {
    {"fuse", true},
    {"fuse.plm-test-fuse", true},
    {"fuse.someone-elses-fs", true},
    {"fuse.sshfs", true},
    {"fuse.rclone", true},
    {"fuseblk", false},
    {"fuse.ntfs-3g", false},
    {"fuse.fuse-overlayfs", false},
    {"fuse.lxcfs", false},
    {"fusectl", false},
    {"ext4", false},
    {"tmpfs", false},
    {"nfs4", true},
};

class PLMStuckMountTypes : public ::testing::TestWithParam<Row>
{
protected:
    // The table source is global, so it is cleared here to keep a made-up table from reaching
    // later tests.
    void TearDown() override { PLMSetMountTableSourceForTesting(std::nullopt); }
};

} // namespace

TEST_P(PLMStuckMountTypes, FileSystemTypeDecidesWhetherAMountMayHang)
{
    const Row &row = GetParam();
    // The root is ext4 and /mnt/m has the type under test, which is the word after the dash.
    const QByteArray table = QByteArrayLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:50 / /mnt/m rw - ")
        + QByteArray(row.type) + QByteArrayLiteral(" source rw\n");
    // The table is captured by value because the source stays installed until TearDown, after the
    // locals of the test body are gone.
    PLMSetMountTableSourceForTesting(
        PLMMountTableSource{[table]() -> std::optional<QByteArray> { return table; }, [] { return 1000.0; }});
    EXPECT_EQ(PLMFileSystemTypeIsNetwork(QString::fromLatin1(row.type)), row.remote);
    EXPECT_EQ(PLMURLIsOnRemoteFileSystem(QUrl::fromLocalFile(QStringLiteral("/mnt/m/folder/file"))), row.remote);
    // Falls under the ext4 root, so it stays local even in the rows where /mnt/m is remote.
    EXPECT_FALSE(PLMURLIsOnRemoteFileSystem(QUrl::fromLocalFile(QStringLiteral("/mnt/other"))));
}

INSTANTIATE_TEST_SUITE_P(Rows, PLMStuckMountTypes, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             std::string name = info.param.type;
                             for (char &c : name) {
                                 // GoogleTest names allow only letters, digits and underscores, so
                                 // fuse.ntfs-3g becomes fuse_ntfs_3g. Types that differ only in
                                 // punctuation would collide. The cast keeps negative char values
                                 // away from isalnum.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });
