// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMDetachedProcess.h"

#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the file's bytes, or an empty array while it can't be opened, which the polling below
// takes to mean that the script has not finished yet.
QByteArray readAll(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    // QFile would lose a byte that is not UTF-8: opened by the descriptor.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // Until the QFile has opened on the descriptor, closing it is still this function's job.
        if (fd >= 0) {
            ::close(fd);
        }
        return {};
    }
    return file.readAll();
}

TEST(PLMDetachedProcess, StartsInTheFolderByBytesWithArgumentsAsGivenAndOnItsOwn)
{
    PLMTestTree tree;
    // Symlinks are resolved up front because the script prints its folder with `pwd -P`, and the
    // log is compared byte for byte.
    const QByteArray root = QFile::encodeName(QFileInfo(tree.root()).canonicalFilePath());
    // The folder name mixes a non-UTF-8 byte, a space, a quote and a dollar sign, so any
    // re-encoding or shell expansion on the way would change it.
    const QByteArray folder = root + "/odd\xff it's $x";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QByteArray log = root + "/log";
    // Written beside and moved in whole, so a partial log is never read.
    PLMDetachedProcessRequest request;
    request.executablePath = "/bin/sh";
    // After `-c` and the script, `log` becomes `$0` and the rest become `$@`; printf repeats its
    // format for each, giving `[a b][c\xfe]`. Field 6 of /proc/PID/stat is the session id, so "own
    // session" appears when it differs from the test's. The closing echo succeeds either way, so
    // the mv still runs.
    request.arguments
        = {"-c",
           "{ pwd -P; printf '[%s]' \"$@\"; echo; readlink /proc/$$/fd/0; "
           "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" != \"$OURS\" ] && echo own session; echo \"$ONLY\"; } > \"$0.new\" "
           "&& mv \"$0.new\" \"$0\"",
           log, "a b", "c\xfe"};
    // PATH is needed because the script calls readlink, cut and mv by bare name.
    request.environment = {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("ONLY=this"),
                           QStringLiteral("OURS=%1").arg(::getsid(0))};
    request.workingDirectory = folder;
    EXPECT_FALSE(PLMStartDetachedProcess(request));
    ASSERT_TRUE(PLMWaitFor([&] { return !readAll(log).isEmpty(); }));
    EXPECT_EQ(readAll(log), folder + "\n[a b][c\xfe]\n/dev/null\nown session\nthis\n");
}

TEST(PLMDetachedProcess, WhatCannotStartIsReported)
{
    PLMTestTree tree;
    tree.file("plain", "#!/bin/sh\n", {.mode = 0644});
    const QByteArray root = QFile::encodeName(tree.root());
    struct Case {
        const char *name;
        QByteArray program;
        QByteArray folder;
        QByteArray reportedPath;
    };
    // Each row has one thing wrong, and the reported path must name that one: the program in the
    // first two, the folder in the third.
    const Case cases[] = {
        {"missing program", root + "/none", root, root + "/none"},
        {"program that is not executable", root + "/plain", root, root + "/plain"},
        {"missing folder", "/bin/true", root + "/gone\xff", root + "/gone\xff"},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        PLMDetachedProcessRequest request;
        request.executablePath = entry.program;
        request.workingDirectory = entry.folder;
        const PLMOptionalError error = PLMStartDetachedProcess(request);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->filePath(), QFile::decodeName(entry.reportedPath));
    }
}

} // namespace
