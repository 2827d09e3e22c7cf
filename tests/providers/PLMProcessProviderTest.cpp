// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMProcessProvider.h"
#include "tests/providers/PLMProviderTestSupport.h"

#include <QProcess>
#include <QUrlQuery>

#include <unistd.h>

namespace {

// Tests the process provider against a real process, a sleep command started and ended by this
// helper. The tests find it in a listing, build its URL from its process number, and try to
// terminate it with wrong and right URLs. A process URL carries a start value beside the number,
// and termination depends on both matching. The last test covers operations that are refused at
// once.
struct Sleeper {
    QProcess process;
    Sleeper()
    {
        process.setStandardInputFile(QProcess::nullDevice());
        process.start("sleep", {"60"});
        EXPECT_TRUE(process.waitForStarted());
    }
    ~Sleeper()
    {
        // Harmless if a test has already ended the process; the wait then lets QProcess collect it
        // before it is destroyed.
        process.kill();
        process.waitForFinished();
    }
};

TEST(ProcessProvider, ListsProcessesWithTheirStartTime)
{
    Sleeper sleeper;
    PLMProcessProvider provider;
    PLMListingResult first = PLMListAndWait(provider, PLMProcessProvider::processesURL());
    ASSERT_FALSE(first.error);
    PLMItemRef row;
    for (const PLMItemRef &item : first.items) {
        // Holds for every row, as this is the first listing by a new provider.
        EXPECT_EQ(item->processCPUPercent(), 0.0);
        // For process rows the storage class carries the process number as text, which is how the
        // row is found.
        if (item->storageClass() == QString::number(sleeper.process.processId())) {
            row = item;
        }
    }
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "sleep");
    EXPECT_EQ(row->localizedKind, "process");
    EXPECT_EQ(row->url, PLMProcessProvider::URLForProcess(sleeper.process.processId()));
    EXPECT_TRUE(QUrlQuery(row->url).hasQueryItem("start"));
    EXPECT_TRUE(row->processExecutablePath().value_or("").endsWith("/sleep"));
    EXPECT_TRUE(row->restoreStatus().has_value());
    EXPECT_GT(row->size, 0u);
    EXPECT_TRUE(row->createdDate.isValid());
}

TEST(ProcessProvider, TerminateChecksTheProcessIdentity)
{
    Sleeper sleeper;
    PLMProcessProvider provider;
    const QUrl url = PLMProcessProvider::URLForProcess(sleeper.process.processId());
    ASSERT_FALSE(url.isEmpty());

    QUrl reused = url;
    // One more than the real start value stands for a later process that was given the same
    // number.
    reused.setQuery(QStringLiteral("start=%1").arg(QUrlQuery(url).queryItemValue("start").toULongLong() + 1));
    QUrl unidentified = url;
    unidentified.setQuery(QString());
    for (const QUrl &wrong : {reused, unidentified}) {
        PLMOptionalError error = PLMWaitForError([&](auto done) { provider.deleteURLs({wrong}, done); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 704);
        EXPECT_TRUE(error->localizedDescription().startsWith(
            QStringLiteral("Could not terminate pid %1: ").arg(sleeper.process.processId())));
    }
    EXPECT_EQ(sleeper.process.state(), QProcess::Running);

    PLMOptionalError self = PLMWaitForError([&](auto done) {
        // The test's own process comes first and is refused with 703. The sleeper after it must
        // still be terminated, so one refusal doesn't end the batch.
        provider.deleteURLs({PLMProcessProvider::URLForProcess(::getpid()), url}, done);
    });
    ASSERT_TRUE(self) << "the first failure is reported, the second process still signalled";
    EXPECT_EQ(self->code(), 703);
    // The event loop spun while waiting may already have seen it end, and
    // waitForFinished() answers false for a process that has finished.
    EXPECT_TRUE(sleeper.process.state() == QProcess::NotRunning || sleeper.process.waitForFinished(5000));
    // QProcess reports CrashExit for a process ended by a signal, which rules out that sleep
    // simply ran out.
    EXPECT_EQ(sleeper.process.exitStatus(), QProcess::CrashExit);
}

TEST(ProcessProvider, RefusalsComeAtOnce)
{
    PLMProcessProvider provider;
    int called = 0;
    provider.createDirectoryNamed("x", PLMProcessProvider::processesURL(), [&](PLMOptionalError error) {
        ++called;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 701);
    });
    provider.renameURL(PLMProcessProvider::processesURL(), "x", [&](PLMOptionalError error) {
        ++called;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 702);
    });
    // No event loop runs between the calls and this line, so both completions must have been
    // called before their methods returned.
    EXPECT_EQ(called, 2);
    EXPECT_TRUE(provider.canHandleURL(QUrl("plm-process://processes/12")));
    EXPECT_FALSE(provider.canHandleURL(QUrl("file:///proc")));
}

} // namespace
