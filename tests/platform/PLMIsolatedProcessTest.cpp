// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMIsolatedProcess.h"

#include "platform/PLMDispatch.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs real commands through the isolated process runner and checks the single result a run must
// deliver: status, reason, output, error and what is left alive. Runs hands out a completion that
// stores results, its wait methods block until they arrive and linger for a surplus one, and the
// test then inspects what was stored. Where a command starts a grandchild that must die, it prints
// the pid so that the test can poll for its end. The last test calls the blocking variant from a
// worker thread and takes the result from its return value.
const QString kShell = QStringLiteral("/bin/sh");

// Collects every completion of one run, checking it arrives on the main thread.
struct Runs {
    // Held by shared pointer because the completion keeps its own reference: one that arrives
    // after the test has returned early still writes to live memory. Copies of a Runs share the
    // same results.
    std::shared_ptr<std::vector<PLMIsolatedProcessResult>> results
        = std::make_shared<std::vector<PLMIsolatedProcessResult>>();
    std::shared_ptr<bool> offMain = std::make_shared<bool>(false);

    PLMIsolatedProcessCompletion completion() const
    {
        // Captures the two pointers and not `this`, so the completion does not depend on the Runs
        // object or on its address.
        return [results = results, offMain = offMain](const PLMIsolatedProcessResult &result) {
            *offMain = *offMain || !PLMDispatch::isMainThread();
            results->push_back(result);
        };
    }

    // Waits for `count` completions, then briefly for a surplus one.
    void waitFor(size_t count = 1, std::chrono::milliseconds timeout = 10s) const
    {
        ASSERT_TRUE(PLMWaitFor([&] { return results->size() >= count; }, timeout));
        // False is the good outcome here, so a passing call always spends the full 300 ms. Time
        // measured around waitFor includes it.
        EXPECT_FALSE(PLMWaitFor([&] { return results->size() > count; }, 300ms));
        EXPECT_FALSE(*offMain);
    }

    // The same for runs that go on side by side.
    static void waitForEach(const std::vector<Runs> &runs, std::chrono::milliseconds timeout = 10s)
    {
        ASSERT_TRUE(PLMWaitFor(
            [&] { return std::all_of(runs.begin(), runs.end(), [](const Runs &r) { return !r.results->empty(); }); },
            timeout));
        // One pause of 300 ms covers all the runs, however many there are.
        EXPECT_FALSE(PLMWaitFor(
            [&] { return std::any_of(runs.begin(), runs.end(), [](const Runs &r) { return r.results->size() > 1; }); },
            300ms));
        for (const Runs &r : runs) {
            EXPECT_FALSE(*r.offMain);
        }
    }

    // Call this after a successful wait: front() on an empty vector is undefined.
    const PLMIsolatedProcessResult &only() const { return results->front(); }
};

QStringList script(const QString &line)
{
    return {QStringLiteral("-c"), line};
}

bool processIsGone(pid_t pid)
{
    // Signal 0 delivers nothing and just probes whether the pid exists.
    if (::kill(pid, 0) != 0) {
        return true;
    }
    // A zombie waiting for its reaper counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter follows the command name, which stands in parentheses, so ") Z " marks a
    // zombie. If the process vanishes before the file is opened this gives false, and the next
    // poll finds it gone through kill.
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

} // namespace

TEST(PLMRunIsolatedProcess, ExitStatusesAndSignals)
{
    struct Case {
        const char *line;
        int status;
        PLMProcessTerminationReason reason;
    };
    // In the third line $$ is the shell's own pid, so the shell itself dies of the signal and the
    // status is the signal's number instead of an exit code.
    const Case cases[] = {
        {"exit 0", 0, PLMProcessTerminationReason::Exit},
        {"exit 3", 3, PLMProcessTerminationReason::Exit},
        {"kill -TERM $$", SIGTERM, PLMProcessTerminationReason::Signal},
        // Standard input is the null device: cat ends at once.
        {"cat", 0, PLMProcessTerminationReason::Exit},
    };
    // Side by side: the wait for a surplus completion is shared.
    std::vector<Runs> runs(std::size(cases));
    for (size_t i = 0; i < runs.size(); ++i) {
        PLMRunIsolatedProcess(kShell, script(QString::fromUtf8(cases[i].line)), 5, runs[i].completion());
    }
    Runs::waitForEach(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.line);
        const auto &result = runs[i].only();
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.terminationStatus, c.status);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_GT(result.processIdentifier, 0);
        // Any status but zero also carries an error whose code repeats the status: 3 for "exit 3",
        // SIGTERM for the killed shell.
        if (c.status == 0) {
            EXPECT_FALSE(result.error);
        } else {
            ASSERT_TRUE(result.error);
            EXPECT_TRUE(result.error->is(PLMPOSIXErrorDomain, c.status));
            EXPECT_EQ(result.error->localizedDescription(),
                      QStringLiteral("The helper process could not complete the request."));
        }
    }
}

TEST(PLMRunIsolatedProcess, MissingProgramFailsAtOnce)
{
    Runs runs;
    QElapsedTimer clock;
    clock.start();
    PLMRunIsolatedProcess(QStringLiteral("/nonexistent/program"), {}, 5, runs.completion());
    runs.waitFor();
    // Well below the limit of 5 seconds, so the answer came from the failed launch and not from
    // the time-out.
    EXPECT_LT(clock.elapsed(), 2000);
    const auto &result = runs.only();
    EXPECT_FALSE(result.timedOut);
    // Status -1 with pid 0 describes a run that never had a process.
    EXPECT_EQ(result.terminationStatus, -1);
    EXPECT_EQ(result.processIdentifier, 0);
    EXPECT_EQ(result.reason, PLMProcessTerminationReason::NotStarted);
    ASSERT_TRUE(result.error);
    EXPECT_FALSE(result.error->localizedDescription().isEmpty());
}

TEST(PLMRunIsolatedProcess, HangingProgramIsKilledAtTheLimit)
{
    Runs runs;
    QElapsedTimer clock;
    clock.start();
    PLMRunIsolatedProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, 0.3, runs.completion());
    runs.waitFor(1, 3s);
    EXPECT_GE(clock.elapsed(), 290);
    const auto &result = runs.only();
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.terminationStatus, -1);
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->is(PLMURLErrorDomain, PLMURLErrorTimedOut));
    EXPECT_EQ(
        result.error->localizedDescription(),
        QStringLiteral("The system did not respond before Pelmar's safety timeout. Pelmar is still ready to use."));
    // Polled, so the process need not be gone yet at the moment the completion arrives.
    EXPECT_TRUE(PLMWaitFor([&] { return processIsGone(result.processIdentifier); }, 2s));
}

TEST(PLMRunIsolatedProcess, NoPositiveTimeOutMeansEightSeconds)
{
    std::vector<Runs> runs(2);
    // Zero and a negative limit must not count as already passed: both sleeps need 0.3 seconds and
    // still have to end by themselves with status 0.
    PLMRunIsolatedProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("0.3")}, 0.0, runs[0].completion());
    PLMRunIsolatedProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("0.3")}, -1.0, runs[1].completion());
    Runs::waitForEach(runs);
    for (const Runs &run : runs) {
        EXPECT_FALSE(run.only().timedOut);
        EXPECT_EQ(run.only().terminationStatus, 0);
    }
}

TEST(PLMRunIsolatedProcess, LimitPassedBeforeLaunchStartsNothing)
{
    PLMTestTree tree;
    Runs runs;
    // One nanosecond is positive, so it is taken as a real limit, yet it is over before the
    // launch. touch would create the marker, so its absence shows that nothing ran.
    PLMRunIsolatedProcess(QStringLiteral("/usr/bin/touch"), {tree.path(QStringLiteral("marker"))}, 1e-9,
                          runs.completion());
    runs.waitFor();
    EXPECT_TRUE(runs.only().timedOut);
    EXPECT_EQ(runs.only().processIdentifier, 0);
    EXPECT_FALSE(tree.exists(QStringLiteral("marker")));
}

TEST(PLMRunIsolatedProcess, ExitRightAtTheLimitCompletesOnce)
{
    // Many runs whose exit and time-out race; each must complete exactly once.
    Runs runs;
    constexpr size_t kRuns = 24;
    // All 24 runs share one Runs, so the wait below needs 24 completions and fails on a 25th.
    for (size_t i = 0; i < kRuns; ++i) {
        PLMRunIsolatedProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("0.2")}, 0.2, runs.completion());
    }
    runs.waitFor(kRuns, 5s);
    for (const auto &result : *runs.results) {
        // Either side may win the race, but the result must agree with itself: a time-out has
        // status -1 and an error, an exit in time has neither.
        EXPECT_EQ(result.timedOut, result.terminationStatus == -1);
        EXPECT_EQ(result.timedOut, result.error.has_value());
    }
}

TEST(PLMRunIsolatedProcess, GrandchildHoldingTheGroupIsKilled)
{
    // The child hangs and has a grandchild in its group: both go at the limit.
    Runs runs;
    // $! is the pid of the background sleep, printed so that the test can follow it. The wait
    // keeps the shell itself alive until the limit.
    PLMRunIsolatedProcessCapturingOutput(kShell, script(QStringLiteral("sleep 30 & echo $!; wait")), 0.4, 0,
                                         runs.completion());
    runs.waitFor(1, 3s);
    const auto &result = runs.only();
    EXPECT_TRUE(result.timedOut);
    const pid_t grandchild = result.standardOutput.trimmed().toInt();
    // Text that is no number converts to 0, and kill with pid 0 addresses the test's own process
    // group, which would never look gone.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(PLMWaitFor([&] { return processIsGone(grandchild); }, 2s));
}

TEST(PLMRunIsolatedProcessCapturingOutput, GrandchildKeepingThePipesDoesNotHoldTheCompletion)
{
    // The child exits at once; its grandchild keeps standard output open.
    Runs runs;
    QElapsedTimer clock;
    clock.start();
    // The background sleep inherits standard output, so the pipe reaches no end of file for 30
    // seconds. A runner that waited for that end would break the bound of 2000 ms below.
    PLMRunIsolatedProcessCapturingOutput(kShell, script(QStringLiteral("echo started; sleep 30 & exit 0")), 0.5, 0,
                                         runs.completion());
    runs.waitFor(1, 3s);
    EXPECT_LT(clock.elapsed(), 2000);
    const auto &result = runs.only();
    // The child's own exit decides the result: the pipe still being open does not turn it into a
    // time-out.
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.standardOutput, QByteArray("started\n"));
}

TEST(PLMRunIsolatedProcessCapturingOutput, OutputIsCutPerStream)
{
    struct Case {
        std::uint64_t limit;
        qsizetype expected;
    };
    // A limit of 0 selects the default of 1,048,576 bytes, and another value is used as given.
    const Case cases[] = {{0, 1'048'576}, {10, 10}};
    std::vector<Runs> runs(std::size(cases));
    for (size_t i = 0; i < runs.size(); ++i) {
        // Both streams exceed the cap, with 2,000,000 and 1,500,000 bytes. The runner has to go on
        // draining them after it stops storing: otherwise head would block on a full pipe and the
        // shell would not reach its exit. Each stream has a cap of its own, so long output does
        // not use up the share of the errors.
        PLMRunIsolatedProcessCapturingOutput(
            kShell, script(QStringLiteral("head -c 2000000 /dev/zero; head -c 1500000 /dev/zero >&2; exit 0")), 10,
            cases[i].limit, runs[i].completion());
    }
    Runs::waitForEach(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case &c = cases[i];
        const auto &result = runs[i].only();
        EXPECT_EQ(result.terminationStatus, 0);
        EXPECT_EQ(result.standardOutput.size(), c.expected);
        EXPECT_EQ(result.standardError.size(), c.expected);
    }
}

TEST(PLMRunIsolatedProcessCapturingOutput, ErrorMessageFromStandardError)
{
    struct Case {
        const char *line;
        QString message;
    };
    // Trimmed standard error becomes the message, so "  disk full\n" gives "disk full". The
    // general message stands in when the text is empty, is only white space, or is not valid
    // UTF-8, as with the bytes \377\376. The doubled backslashes leave the escapes for printf to
    // expand.
    const Case cases[] = {
        {"printf '  disk full\\n' >&2; exit 1", QStringLiteral("disk full")},
        {"exit 1", QStringLiteral("The helper process could not complete the request.")},
        {"printf ' \\n\\t' >&2; exit 2", QStringLiteral("The helper process could not complete the request.")},
        {"printf '\\377\\376' >&2; exit 2", QStringLiteral("The helper process could not complete the request.")},
    };
    std::vector<Runs> runs(std::size(cases));
    for (size_t i = 0; i < runs.size(); ++i) {
        PLMRunIsolatedProcessCapturingOutput(kShell, script(QString::fromUtf8(cases[i].line)), 5, 0,
                                             runs[i].completion());
    }
    Runs::waitForEach(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].line);
        ASSERT_TRUE(runs[i].only().error);
        EXPECT_EQ(runs[i].only().error->localizedDescription(), cases[i].message);
    }
}

TEST(PLMRunIsolatedProcessCapturingOutput, TimeOutKeepsWhatWasRead)
{
    Runs runs;
    // exec lets sleep take over the shell's process after the echo, so the run hangs without a
    // grandchild.
    PLMRunIsolatedProcessCapturingOutput(kShell, script(QStringLiteral("echo partial; exec sleep 30")), 0.3, 0,
                                         runs.completion());
    runs.waitFor(1, 3s);
    const auto &result = runs.only();
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.terminationStatus, -1);
    // Output read before the limit is delivered along with the time-out error, not dropped.
    EXPECT_EQ(result.standardOutput, QByteArray("partial\n"));
    EXPECT_TRUE(result.error && result.error->is(PLMURLErrorDomain, PLMURLErrorTimedOut));
}

TEST(PLMRunIsolatedProcess, CancellationKillsTheGroup)
{
    PLMTestTree tree;
    const QString marker = tree.path(QStringLiteral("started"));
    PLMCancellationToken token;
    Runs runs;
    // "$0" is the marker: it appears once the grandchild's pid is written.
    PLMRunIsolatedProcessCapturingOutput(
        kShell, {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $!; : > \"$0\"; wait"), marker}, 30, 0,
        runs.completion(), {token});
    ASSERT_TRUE(PLMWaitFor([&] { return QFile::exists(marker); }));
    token.cancel();
    runs.waitFor(1, 3s);
    const auto &result = runs.only();
    // A cancelled run has status -1 like a timed-out one; timedOut and the error tell them apart.
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.terminationStatus, -1);
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->is(PLMCocoaErrorDomain, PLMUserCancelledError));
    const pid_t grandchild = result.standardOutput.trimmed().toInt();
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(PLMWaitFor([&] { return processIsGone(grandchild); }, 2s));

    // A token cancelled before the run starts nothing.
    Runs cancelled;
    const QString second = tree.path(QStringLiteral("second"));
    // The token stays cancelled after its first use, so this run meets it already cancelled.
    PLMRunIsolatedProcess(QStringLiteral("/usr/bin/touch"), {second}, 5, cancelled.completion(), {token});
    cancelled.waitFor();
    EXPECT_EQ(cancelled.only().processIdentifier, 0);
    EXPECT_TRUE(cancelled.only().error && cancelled.only().error->is(PLMCocoaErrorDomain, PLMUserCancelledError));
    EXPECT_FALSE(QFile::exists(second));
}

// The waiting run answers on the calling worker: output and status, a
// refusal's message, the limit and a cancellation each end it promptly.
TEST(PLMRunIsolatedProcessCapturingOutputAndWait, AnswersOnTheCallingThread)
{
    struct Case {
        const char *line;
        double limit;
        bool cancel;
        int status;
        QByteArray output;
        const char *errorDomain; // nullptr: no error
    };
    // The four rows end in different ways: a clean exit, a failure with a message, the time limit
    // and a cancellation.
    const Case cases[] = {
        {"echo page; exit 0", 5, false, 0, "page\n", nullptr},
        {"echo broken >&2; exit 3", 5, false, 3, "", PLMPOSIXErrorDomain},
        {"echo partial; exec sleep 30", 0.3, false, -1, "partial\n", PLMURLErrorDomain},
        {"exec sleep 30", 30, true, -1, "", PLMCocoaErrorDomain},
    };
    for (const Case &c : cases) {
        PLMCancellationToken token;
        PLMIsolatedProcessResult result;
        QElapsedTimer timer;
        timer.start();
        // The call blocks its thread, so a worker makes it and this thread stays free to cancel.
        std::thread worker([&] {
            result = PLMRunIsolatedProcessCapturingOutputAndWait(kShell, script(QLatin1String(c.line)), c.limit, 0,
                                                                 {token});
        });
        if (c.cancel) {
            // The pause gives the worker time to get the command running before the cancel.
            std::this_thread::sleep_for(300ms);
            token.cancel();
        }
        // The result is written by the worker without a lock, so it may be read only after the
        // join.
        worker.join();
        // Below the 5 and 30 second limits of the other rows, so a cancel that had no effect would
        // show up here.
        EXPECT_LT(timer.elapsed(), 3000) << c.line;
        EXPECT_EQ(result.terminationStatus, c.status) << c.line;
        if (!c.cancel) { // a cancel may come before the echo
            EXPECT_EQ(result.standardOutput, c.output) << c.line;
        }
        if (c.errorDomain == nullptr) {
            EXPECT_FALSE(result.error) << c.line;
        } else {
            ASSERT_TRUE(result.error) << c.line;
            EXPECT_EQ(result.error->domain(), QLatin1String(c.errorDomain)) << c.line;
        }
        // The waiting variant also takes its message from standard error, with the line end
        // trimmed.
        if (c.status == 3) {
            EXPECT_EQ(result.error->localizedDescription(), QStringLiteral("broken")) << c.line;
        }
    }
}
