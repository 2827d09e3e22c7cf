// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMCopyFile.h"

#include "tests/support/PLMTestTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray patterned(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        data[i] = char((i * 7 + i / 4096) & 0xff);
    }
    return data;
}

QByteArray contentOf(int fd)
{
    QByteArray data;
    char chunk[65536];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, chunk, sizeof chunk, offset);
        if (got <= 0) {
            return data;
        }
        data.append(chunk, got);
        offset += got;
    }
}

enum class DataPath { Blocks, Range };

} // namespace

// Content across block boundaries by both data paths: read/write (as between
// file systems) and copy_file_range, with one state (and buffer) reused from
// file to file and every byte reported once. A stat that undercounts the file
// (it grew after the stat; a /proc file reports 0) must not end the copy early.
TEST(PLMCopyFile, DataByEveryPathAndSize)
{
    constexpr qsizetype kBlock = 128 * 1024;
    struct Case {
        qsizetype size;
        qsizetype reportedSize; // st_size as the caller saw it
    };
    const Case cases[] = {
        {3 * kBlock + 1234, 3 * kBlock + 1234},
        {0, 0},
        {1, 1},
        {kBlock - 1, kBlock - 1},
        {kBlock, kBlock},
        {kBlock + 1, kBlock + 1},
        {2 * kBlock, 2 * kBlock},
        {5000, 0},             // a /proc file
        {5000, 4096},          // grew after its stat
        {kBlock + 10, kBlock}, // grew past a block
    };
    PLMTestTree tree;
    for (const DataPath path : {DataPath::Blocks, DataPath::Range}) {
        PLMCopyDataState state;
        state.cloneRefused = true;
        state.copyRangeRefused = path == DataPath::Blocks;
        int index = 0;
        for (const Case &test : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "path " << int(path) << " size " << test.size << " reported " << test.reportedSize);
            const QString name = QStringLiteral("f%1-%2").arg(int(path)).arg(index++);
            const QByteArray content = patterned(test.size);
            tree.file(name, content);
            const int source = ::open(QFile::encodeName(tree.path(name)).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(source, 0);
            const int destination = ::open(QFile::encodeName(tree.path(name + QStringLiteral(".copy"))).constData(),
                                           O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(destination, 0);
            struct stat info;
            ASSERT_EQ(::fstat(source, &info), 0);
            info.st_size = test.reportedSize;
            quint64 reported = 0;
            const PLMResult<void> copied
                = PLMCopyFileData(source, info, destination, state, [&reported](quint64 bytes) {
                      reported += bytes;
                      return true;
                  });
            EXPECT_TRUE(copied) << (copied ? std::string() : copied.error().localizedDescription().toStdString());
            EXPECT_EQ(contentOf(destination), content);
            EXPECT_EQ(reported, quint64(test.size));
            ::close(source);
            ::close(destination);
        }
    }
}

// Cancellation between blocks: the copy stops with ECANCELED after the block
// in hand, by either path, and asks before writing anything. The file is
// larger than copy_file_range's first chunk.
TEST(PLMCopyFile, CancellationBetweenBlocks)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("big"), patterned(9 * 1024 * 1024 + 5));
    for (const DataPath path : {DataPath::Blocks, DataPath::Range}) {
        for (const int allowedCalls : {0, 1, 2}) {
            SCOPED_TRACE(::testing::Message() << "path " << int(path) << " calls " << allowedCalls);
            PLMCopyDataState state;
            state.cloneRefused = true;
            state.copyRangeRefused = path == DataPath::Blocks;
            const int source
                = ::open(QFile::encodeName(tree.path(QStringLiteral("big"))).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(source, 0);
            const QByteArray target = QFile::encodeName(tree.path(QStringLiteral("big.copy")));
            ::unlink(target.constData());
            const int destination = ::open(target.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(destination, 0);
            struct stat info;
            ASSERT_EQ(::fstat(source, &info), 0);
            int calls = 0;
            const PLMResult<void> copied = PLMCopyFileData(
                source, info, destination, state, [&calls, allowedCalls](quint64) { return calls++ < allowedCalls; });
            ASSERT_FALSE(copied);
            EXPECT_TRUE(copied.error().is(PLMPOSIXErrorDomain, ECANCELED));
            struct stat written;
            ASSERT_EQ(::fstat(destination, &written), 0);
            EXPECT_LT(written.st_size, info.st_size);
            if (allowedCalls == 0) {
                EXPECT_EQ(written.st_size, 0);
            }
            ::close(source);
            ::close(destination);
        }
    }
}
