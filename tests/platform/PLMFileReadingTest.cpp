// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFileReading.h"

#include "tests/support/PLMTestTree.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

// Reads files from a small tree through PLMReadRegularFile: first two that fit their limit, then a
// table of refusals, each checked for its code in the Cocoa error domain.
TEST(PLMReadRegularFile, ReadsWholeFilesUpToTheLimitAndNothingElse)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("small"), "hello").file(QStringLiteral("big"), 1000).folder(QStringLiteral("folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path(QStringLiteral("fifo"))).constData(), 0600), 0);

    // The limit is inclusive: 5 bytes pass with a limit of 5 and 1000 bytes with 1000, while the
    // table below asks for the same 1000 bytes with 999 and expects the too-large error.
    const auto small = PLMReadRegularFile(tree.path(QStringLiteral("small")), 5);
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(*small, QByteArray("hello"));
    EXPECT_EQ(PLMReadRegularFile(tree.path(QStringLiteral("big")), 1000)->size(), 1000);

    struct Case {
        const char *name;
        qint64 limit;
        qint64 code;
    };
    const Case failures[] = {
        {"big", 999, PLMFileReadTooLargeError},
        {"missing", 10, PLMFileReadNoSuchFileError},
        {"folder", 10, PLMFileReadUnknownError},
        {"fifo", 10, PLMFileReadUnknownError}, // refused without waiting for a writer
    };
    for (const Case &c : failures) {
        const auto result = PLMReadRegularFile(tree.path(QString::fromUtf8(c.name)), c.limit);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_TRUE(result.error().is(PLMCocoaErrorDomain, c.code)) << c.name << " gave " << result.error().code();
    }
}
