// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMLongRunningProcess.h"

#include "tests/support/PLMTestTree.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kShell = QStringLiteral("/bin/sh");

// Runs a script with a fixed environment of two entries, so nothing set for the test run leaks in.
// Without input the request carries std::nullopt, and without a directory an empty one. A launch
// error is recorded here, but callers must still check the pointer before they use it.
std::shared_ptr<PLMLongRunningProcess> startScript(const QString &script,
                                                   std::optional<QByteArray> input = std::nullopt,
                                                   const QByteArray &directory = QByteArray())
{
    PLMOptionalError error;
    auto process = PLMLongRunningProcess::start({kShell,
                                                 {QStringLiteral("-c"), script},
                                                 {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("ONLY=this")},
                                                 directory,
                                                 std::move(input)},
                                                &error);
    EXPECT_FALSE(error);
    return process;
}

// Runs to the end, gathering the output.
QByteArray finish(PLMLongRunningProcess &process, double limit = 10)
{
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    // Output is taken on each pass, so a tool that writes a lot is not held up by a reader that
    // waits for its end.
    while (!process.waitForExit(0.1)) {
        output += process.takeOutput();
        // Past the limit (seconds, against a clock in milliseconds) the test is marked as failed
        // and the tool told to end. The loop still goes on until the exit is seen, so the caller
        // gets back a process that has finished.
        if (clock.elapsed() > limit * 1000) {
            ADD_FAILURE() << "still running";
            process.terminate();
        }
    }
    // Picks up what arrived between the last pass and the exit.
    return output + process.takeOutput();
}

// Reads the one-letter state of a process from Linux's /proc, for processes that are not children
// of this one and cannot be waited for. The letters used below are T for stopped, Z for ended but
// not yet reaped and X for dead; '?' means the entry could not be read, as when the process is
// gone.
char stateOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return '?';
    }
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or ")", so the last one is
    // looked for. In "12 (a) b) S 1" the state is two characters after it: S.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() ? '?' : line.at(close + 2);
}

} // namespace

TEST(PLMLongRunningProcess, ExitStatusOutputAndEnvironment)
{
    struct Case {
        const char *script;
        // The exit code or, when signalled is true, the number of the signal.
        int status;
        bool signalled;
        QByteArray output;
    };
    // Standard error arrives in the same stream as the output, in the order written. In the last
    // row PWD is added by the shell, and starting in "/" keeps its value the same on every
    // machine.
    const Case cases[] = {
        {"echo out; echo err >&2; exit 0", 0, false, "out\nerr\n"},
        {"exit 3", 3, false, ""},
        {"kill -TERM $$", SIGTERM, true, ""},
        // The environment is the one given, nothing of ours.
        {"env | sort", 0, false, "ONLY=this\nPATH=/usr/bin:/bin\nPWD=/\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        auto process = startScript(QString::fromUtf8(c.script), std::nullopt, "/");
        ASSERT_TRUE(process);
        const QByteArray output = finish(*process);
        EXPECT_EQ(process->terminationStatus(), c.status);
        EXPECT_EQ(process->signalled(), c.signalled);
        EXPECT_EQ(output, c.output);
        EXPECT_FALSE(process->isRunning());
        // Once the tool has ended there is nothing to pause, and the call must say so.
        EXPECT_FALSE(process->pause());
    }
}

TEST(PLMLongRunningProcess, StandardInputLargerThanAPipeIsFedWhileReading)
{
    // More than a pipe holds: the writer must follow the reader.
    QByteArray input;
    // About 429 kB in all: 40000 times six fixed characters plus 188890 digits. A Linux pipe holds
    // 64 KiB by default, so writing it in one go before reading would block.
    for (int i = 0; i < 40000; ++i) {
        input += "line " + QByteArray::number(i) + '\n';
    }
    auto process = startScript(QStringLiteral("wc -l"), input);
    ASSERT_TRUE(process);
    EXPECT_EQ(finish(*process).trimmed(), "40000");

    // A child that ends without reading leaves the rest unwritten; this
    // process goes on (the broken pipe is no signal here).
    auto deaf = startScript(QStringLiteral("exit 3"), input + input + input);
    ASSERT_TRUE(deaf);
    finish(*deaf);
    EXPECT_EQ(deaf->terminationStatus(), 3);

    // Without bytes, standard input is empty.
    auto empty = startScript(QStringLiteral("wc -c"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(finish(*empty).trimmed(), "0");
}

TEST(PLMLongRunningProcess, FloodIsCollectedInBoundedPieces)
{
    // A writer faster than the reader: one long wait must not gather the
    // whole flood in memory.
    constexpr qsizetype kTotal = 24 * 1024 * 1024;
    // The zero bytes are turned into "y" so that the content can be checked as well as the length.
    // The doubled backslash reaches tr as \0.
    auto process = startScript(QStringLiteral("head -c %1 /dev/zero | tr '\\0' y").arg(kTotal));
    ASSERT_TRUE(process);
    QByteArray bytes;
    qsizetype total = 0;
    qsizetype largest = 0;
    bool exited = false;
    QElapsedTimer clock;
    clock.start();
    while (!exited && clock.elapsed() < 30000) {
        // The wait may last five seconds, long enough for the whole flood to arrive if nothing
        // limited what is collected.
        exited = process->waitForExit(5);
        // This form must replace what the array held, since its size is added to the total on each
        // pass.
        process->takeOutput(bytes);
        largest = std::max(largest, bytes.size());
        total += bytes.size();
        EXPECT_EQ(bytes.count('y'), bytes.size());
    }
    ASSERT_TRUE(exited);
    // Nothing is read after the loop, so an exit may be reported only when the remaining output
    // fits in the one take that follows it.
    EXPECT_EQ(total, kTotal);
    // 2 MiB is a twelfth of the flood, so gathering it in a single piece fails here.
    EXPECT_LE(largest, 2 * 1024 * 1024);
}

TEST(PLMLongRunningProcess, WorkingFolderIsEnteredByItsBytes)
{
    // Not UTF-8: a round trip through text would make it U+FFFD.
    PLMTestTree tree;
    // The odd byte is appended after the encoding, as bytes, and does not pass through a QString.
    const QByteArray folder = QFile::encodeName(tree.root()) + "/odd\xff name";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    auto process = startScript(QStringLiteral("pwd -P"), std::nullopt, folder);
    ASSERT_TRUE(process);
    // pwd -P prints the path with links resolved, so the root is resolved too. The odd name is
    // again added afterwards, because QFileInfo works on text.
    const QByteArray real = QFile::encodeName(QFileInfo(tree.root()).canonicalFilePath()) + "/odd\xff name";
    EXPECT_EQ(finish(*process), real + '\n');
}

// A program that cannot be started gives a null pointer and an error at once, not a process that
// ends with a failure status.
TEST(PLMLongRunningProcess, MissingProgramIsALaunchError)
{
    PLMOptionalError error;
    auto process
        = PLMLongRunningProcess::start({QStringLiteral("/nonexistent/tool"), {}, {}, {}, std::nullopt}, &error);
    EXPECT_FALSE(process);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMFileReadNoSuchFileError);
}

// A tool never outlives the program, however the program ends: here a
// forked copy of this test, killed with SIGKILL while its tool runs; the tool
// is gone within two seconds.
TEST(PLMLongRunningProcess, ToolsDieWithAKilledProgram)
{
    // The forked copy is about to be killed, so it passes the tool's process id to the test
    // through this pipe.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    // This branch does not return into the test framework. SIGKILL ends the copy before any
    // destructor runs, so the tool cannot be cleaned up by its owner.
    if (program == 0) {
        PLMOptionalError error;
        // Thirty seconds is far beyond the two allowed below, so the tool cannot seem to be gone
        // by ending normally.
        const auto tool = PLMLongRunningProcess::start(
            {QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, {}, {}, std::nullopt}, &error);
        // If the start failed, 0 is sent and the check for a positive id fails in the parent.
        const pid_t pid = tool ? tool->processGroup() : 0;
        (void)!::write(report[1], &pid, sizeof pid);
        ::kill(::getpid(), SIGKILL);
    }
    ::close(report[1]);
    pid_t tool = 0;
    // The parent has closed its own writing end by now. If the copy died before it wrote, the read
    // returns 0 and does not block.
    ASSERT_EQ(::read(report[0], &tool, sizeof tool), ssize_t(sizeof tool));
    ::close(report[0]);
    ASSERT_GT(tool, 0);
    int status = 0;
    // Waits until the copy is really dead, so that the two seconds count from there.
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    // A zombie counts as gone: it no longer runs, and when it is reaped is up to its new parent.
    const auto gone = [tool] {
        const char state = stateOf(tool);
        return state == '?' || state == 'Z' || state == 'X';
    };
    QElapsedTimer clock;
    clock.start();
    while (!gone() && clock.elapsed() < 2000) {
        ::usleep(20000);
    }
    EXPECT_TRUE(gone());
    if (!gone()) {
        ::kill(tool, SIGKILL);
    }
}

TEST(PLMLongRunningProcess, PauseResumeAndTerminateReachTheWholeGroup)
{
    PLMTestTree tree;
    const QString pidFile = tree.path(QStringLiteral("child"));
    // The tool and its grandchild ignore SIGTERM: only the kill, two seconds
    // later by default, ends them. A shorter delay shows the same end.
    EXPECT_EQ(PLMLongRunningProcessKillDelaySeconds(), 2.0);
    PLMSetLongRunningProcessKillDelayForTesting(0.5);
    // The delay is shared by the whole test program. The guard restores it even when an ASSERT
    // leaves the test early.
    const auto restoreKillDelay = qScopeGuard([] { PLMSetLongRunningProcessKillDelayForTesting(std::nullopt); });
    // "$!" is the id of the background sleep, written to the file for the test to read. A signal
    // ignored by the shell stays ignored in the programs it starts, so the sleep outlasts SIGTERM
    // as well.
    auto process = startScript(
        QStringLiteral("trap '' TERM; sleep 30 & echo $! > %1; while :; do sleep 0.05; done").arg(pidFile));
    ASSERT_TRUE(process);
    pid_t child = 0;
    QElapsedTimer clock;
    clock.start();
    while (child == 0 && clock.elapsed() < 5000) {
        process->waitForExit(0.05);
        QFile file(pidFile);
        if (file.open(QIODevice::ReadOnly)) {
            // A file that exists but is still empty reads as 0, and the loop tries again.
            child = pid_t(file.readAll().trimmed().toInt());
        }
    }
    ASSERT_GT(child, 0);

    ASSERT_TRUE(process->pause());
    clock.restart();
    // The signal takes effect a moment after pause() returns, so the state is polled. Looking at
    // the grandchild shows that the whole group was stopped, not just the shell.
    while (stateOf(child) != 'T' && clock.elapsed() < 5000) {
        process->waitForExit(0.02);
    }
    EXPECT_EQ(stateOf(child), 'T');
    ASSERT_TRUE(process->resume());
    clock.restart();
    while (stateOf(child) == 'T' && clock.elapsed() < 5000) {
        process->waitForExit(0.02);
    }
    EXPECT_NE(stateOf(child), 'T');

    // A paused tool is terminated too.
    process->pause();
    clock.restart();
    process->terminate();
    finish(*process);
    // The kill is due after 500 ms; 50 ms are allowed for timing. An earlier end would mean that
    // SIGTERM had worked after all.
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_LT(clock.elapsed(), 4500);
    EXPECT_FALSE(process->isRunning());
    clock.restart();
    // The grandchild belongs to the shell, so its end is not part of what the process reports and
    // is polled for separately.
    while (stateOf(child) != '?' && stateOf(child) != 'Z' && clock.elapsed() < 5000) {
        process->waitForExit(0.02);
    }
    EXPECT_TRUE(stateOf(child) == '?' || stateOf(child) == 'Z');
}

// A tool that asks on its terminal gets the secret only at a password prompt,
// never echoed back, and only as often as allowed.
TEST(PLMLongRunningProcess, TerminalSecretAnswersOnlyPasswordPrompts)
{
    struct Case {
        const char *name;
        const char *script; // bash
        // How many prompts may be answered before the next one is refused.
        int answers;
        QByteArray output;
        bool refused;
    };
    // In the last row two prompts are answered and the third is not: the output stops right after
    // it and the tool is ended. In the two rows with "read -t 1" the empty brackets show that
    // nothing was typed during that second. The first row reads from /dev/tty, which works only if
    // the tool has a controlling terminal.
    const Case cases[] = {
        {"asked twice on the controlling terminal",
         "printf 'Enter password (will not be echoed): '; read -r a < /dev/tty; printf 'Reenter password: ';"
         " read -r b < /dev/tty; echo \"[$a] [$b]\"",
         2, "Enter password (will not be echoed): Reenter password: [pass word] [pass word]\n", false},
        {"no echo even when the tool leaves it on", "printf 'Password: '; read -r a; echo done", 1, "Password: done\n",
         false},
        {"no prompt, no answer", "read -r -t 1 a; echo \"[$a]\"", 2, "[]\n", false},
        {"a prompt for something else", "printf 'Name: '; read -r -t 1 a; echo \"[$a]\"", 2, "Name: []\n", false},
        {"asked again after the last answer",
         "while :; do printf 'Password: '; read -r a; echo 'The specified password is incorrect.'; done", 2,
         "Password: The specified password is incorrect.\nPassword: The specified password is incorrect.\nPassword: ",
         true},
    };
    // The tools run side by side, each polled at least ten times a second, so
    // the second in which no answer may come passes once for all of them.
    std::vector<std::shared_ptr<PLMLongRunningProcess>> processes;
    for (const Case &c : cases) {
        PLMLongRunningProcess::Request request{
            QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QString::fromUtf8(c.script)}, {}, {}, {}};
        // The space shows that the secret arrives whole.
        request.terminalSecret = QByteArray("pass word");
        request.terminalAnswers = c.answers;
        PLMOptionalError error;
        processes.push_back(PLMLongRunningProcess::start(request, &error));
        ASSERT_TRUE(processes.back()) << c.name << ": " << error->localizedDescription().toStdString();
    }
    std::vector<QByteArray> outputs(processes.size());
    std::vector<bool> exited(processes.size(), false);
    QElapsedTimer clock;
    clock.start();
    while (std::count(exited.begin(), exited.end(), false) > 0 && clock.elapsed() < 10'000) {
        for (size_t i = 0; i < processes.size(); ++i) {
            if (!exited[i]) {
                // Five tools at 0.02 seconds make a round of at most about a tenth of a second.
                exited[i] = processes[i]->waitForExit(0.02);
                outputs[i] += processes[i]->takeOutput();
            }
        }
    }
    for (size_t i = 0; i < processes.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        if (!exited[i]) {
            ADD_FAILURE() << "still running";
            processes[i]->terminate();
            (void)finish(*processes[i]);
        }
        EXPECT_EQ(outputs[i], c.output);
        EXPECT_EQ(processes[i]->promptRefused(), c.refused);
        // A refused tool is ended by a signal and has no exit code to check. The others end with
        // echo, so they give 0 even after a read that timed out.
        if (c.refused) {
            EXPECT_TRUE(processes[i]->signalled());
        } else {
            EXPECT_EQ(processes[i]->terminationStatus(), 0);
        }
    }
}

TEST(PLMLongRunningProcess, StandardErrorOnAPipeOfItsOwn)
{
    PLMLongRunningProcess::Request request;
    request.executablePath = QStringLiteral("/bin/sh");
    // The pause between the two halves makes it likely that they arrive in separate reads. How the
    // two streams interleave is not checked, just that neither holds text of the other.
    request.arguments = {QStringLiteral("-c"),
                         QStringLiteral("printf out1; printf err1 >&2; sleep 0.2; printf out2; printf err2 >&2")};
    request.environment = {QStringLiteral("PATH=/usr/bin:/bin")};
    request.separateErrorOutput = true;
    PLMOptionalError error;
    auto process = PLMLongRunningProcess::start(request, &error);
    ASSERT_TRUE(process) << error->localizedDescription().toStdString();
    QByteArray output;
    QByteArray errors;
    while (!process->waitForExit(0.1)) {
        output += process->takeOutput();
        errors += process->takeErrorOutput();
    }
    // Both streams need a last take after the exit, or the second halves could be missed.
    output += process->takeOutput();
    errors += process->takeErrorOutput();
    EXPECT_EQ(output, "out1out2");
    EXPECT_EQ(errors, "err1err2");
    EXPECT_EQ(process->terminationStatus(), 0);
}

TEST(PLMLongRunningProcess, AKillDelayOfItsOwn)
{
    PLMLongRunningProcess::Request request;
    request.executablePath = QStringLiteral("/bin/sh");
    request.arguments
        = {QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo ready; while :; do sleep 0.05; done")};
    request.environment = {QStringLiteral("PATH=/usr/bin:/bin")};
    request.killDelaySeconds = 0.5;
    PLMOptionalError error;
    auto process = PLMLongRunningProcess::start(request, &error);
    ASSERT_TRUE(process);
    // "ready" is printed after the trap is set. Terminating sooner could end the shell by SIGTERM,
    // and the status checked below would be wrong.
    while (!process->takeOutput().contains("ready")) {
        process->waitForExit(0.05);
    }
    QElapsedTimer clock;
    clock.start();
    process->terminate();
    finish(*process);
    EXPECT_TRUE(process->signalled());
    EXPECT_EQ(process->terminationStatus(), SIGKILL);
    // Less than the default of two seconds, so the delay given in the request must have been the
    // one used.
    EXPECT_LT(clock.elapsed(), 1900);
}
