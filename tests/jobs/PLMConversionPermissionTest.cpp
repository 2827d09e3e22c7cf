// SPDX-License-Identifier: GPL-3.0-or-later
// Run as nobody (UNPRIVILEGED): an output folder without write permission.
#include "jobs/media/PLMConversionDestinations.h"
#include "jobs/media/PLMMediaConverter.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// Converts one 4x4 PNG into a folder of mode 0555, once per format in the table. Each conversion
// must fail with the code in its row, and the folder must still be empty after the last one, so a
// partly written output fails the test as surely as a wrong code.
TEST(PLMConversionPermissionTest, AReadOnlyOutputFolderGetsNothingAndSaysWhy)
{
    // Permission bits do not stop root, so with mode 0555 the writes would go through and the
    // expected failures would not come.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "runs as root: the folder would be writable";
    }
    PLMTestTree tree;
    tree.folder("in").folder("locked");
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(tree.path("in/a.png"), "PNG"));
    // The stub exits with 0 and writes nothing, so a failure for formats 100 and 200 cannot come
    // from the exit status of ffmpeg.
    tree.file("bin/ffmpeg", "#!/bin/sh\nexit 0\n", {0755, {}});
    // Mode 0555 keeps read and search, so the folder can still be listed at the end; only creating
    // entries in it is denied.
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path("locked")).constData(), 0555), 0);

    struct Case {
        int format;
        qint64 code;
    };
    // The image encoder's own code; ffmpeg's outputs give the folder's error.
    const Case cases[] = {{0, 1202}, {3, 1202}, {100, 513}, {200, 513}};
    PLMConversionDestinations destinations;
    for (const Case &c : cases) {
        PLMConversionRequest request;
        request.source = QUrl::fromLocalFile(tree.path("in/a.png"));
        request.directory = QUrl::fromLocalFile(tree.path("locked"));
        request.formatID = c.format;
        PLMConversionHooks hooks;
        hooks.destinations = &destinations;
        hooks.ffmpegPath = [path = tree.path("bin/ffmpeg")] { return std::optional<QString>(path); };
        const PLMConversionOutcome outcome = PLMConvertURL(request, hooks);
        EXPECT_FALSE(outcome.success) << c.format;
        // An ASSERT, since the next check dereferences the error.
        ASSERT_TRUE(outcome.error.has_value()) << c.format;
        EXPECT_EQ(outcome.error->code(), c.code)
            << c.format << ": " << outcome.error->localizedDescription().toStdString();
    }
    // Hidden entries count too, so a leftover temporary file with a leading dot would be found.
    EXPECT_TRUE(QDir(tree.path("locked")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    ::chmod(QFile::encodeName(tree.path("locked")).constData(), 0755);
}
