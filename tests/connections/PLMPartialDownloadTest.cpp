// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMPartialDownload.h"

#include "platform/PLMTemporaryJournal.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks that a download leaves either the new file or the old one, with nothing beside it. This
// helper lists hidden entries too, since the unfinished bytes lie in the destination's own folder
// and a plain listing would miss them. Each case starts from a fresh tree with an old file, ends
// the download in its own way and then compares the folder and the contents.
QStringList everything(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// The bytes wait under a hidden name: committed, they replace the
// destination; discarded or failed, nothing is left; a run killed part way
// leaves a half file that the next start removes.
TEST(PLMPartialDownload, AHalfFileNeverOutlivesItsDownload)
{
    enum class End { Commit, Discard, Killed };
    const struct {
        const char *what;
        End end;
        QStringList left;
        QByteArray contents;
    } cases[] = {
        {"committed", End::Commit, {QStringLiteral("file")}, "new"},
        {"discarded", End::Discard, {QStringLiteral("file")}, "old"},
        {"killed", End::Killed, {QStringLiteral("file")}, "old"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PLMTestTree tree;
        tree.file(QStringLiteral("dst/file"), "old");
        const QByteArray destination = QFile::encodeName(tree.path(QStringLiteral("dst/file")));
        if (c.end == End::Killed) {
            // SIGKILL lets no destructor run, so the half file really stays behind. It needs a
            // process of its own, or the test program would die with it.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                PLMPartialDownload download(destination);
                // The child leaves through _exit so that it does not run on into the rest of the
                // tests. Status 2 means that the open or the write failed, 3 that the kill did not
                // end it.
                if (download.open() != PLMPartialDownload::Failure::None || !download.write("ne", 2)) {
                    ::_exit(2);
                }
                ::kill(::getpid(), SIGKILL);
                ::_exit(3);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not start: " << WEXITSTATUS(status);
            // The two entries are the old file, still in place, and the half file.
            ASSERT_EQ(everything(tree.path(QStringLiteral("dst"))).size(), 2) << "the half file is there";
            // The parent sweeps in place of the next start. The count is a lower bound because
            // leftovers of other runs may be removed as well.
            EXPECT_GE(PLMTemporaryJournal::sweep(), 1);
        } else {
            PLMPartialDownload download(destination);
            ASSERT_EQ(download.open(), PLMPartialDownload::Failure::None);
            ASSERT_TRUE(download.write("new", 3));
            if (c.end == End::Commit) {
                EXPECT_EQ(download.commit(), 0);
            } else {
                download.discard();
            }
        }
        EXPECT_EQ(everything(tree.path(QStringLiteral("dst"))), c.left);
        EXPECT_EQ(tree.read(QStringLiteral("dst/file")), c.contents);
    }
}
