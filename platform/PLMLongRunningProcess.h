// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>

// A tool that runs as long as it needs (an archiver, a command-bar agent),
// driven by a worker thread that polls it. Unlike PLMRunIsolatedProcess there
// is no time-out and no thread of its own: the caller's worker calls
// waitForExit() in a loop, reads the output collected meanwhile and reports
// progress between calls.
//
// The child starts through PLMStartChildProcess, so it dies with the program
// however the program ends, from whatever thread it was started. It gets an
// argument vector (no shell; argv[0] is the program's path),
// the given environment, the given working folder, standard output and error
// on one pipe, standard input from the given bytes (written as the child reads
// them, then closed) or /dev/null, its own process group, an empty signal mask
// and default signal actions, and no other descriptor of ours.
//
// Signals go to the whole group and only while the leader is unreaped, so a
// reused process id is never hit. isRunning, pause, resume and terminate may
// be called from any thread while the one worker thread calls waitForExit
// and takeOutput.
//
// A tool that reads a secret from its terminal only (rar) runs on a
// pseudo-terminal instead: standard input, output and error are the terminal,
// the child leads a session of its own with it as controlling terminal, echo
// is off from the start, and the secret goes to the terminal only when the
// output ends in a prompt naming a password; never in the arguments or the
// environment.
class PLMLongRunningProcess
{
public:
    struct Request {
        QString executablePath;
        QStringList arguments;
        // "NAME=value" entries; the whole environment of the child.
        QStringList environment;
        QByteArray workingDirectory;             // local path bytes; empty: ours
        std::optional<QByteArray> standardInput; // not with terminalSecret
        // The answer to the tool's password prompts on its terminal, given at
        // most `terminalAnswers` times; a further prompt terminates the tool
        // and promptRefused() tells.
        std::optional<QByteArray> terminalSecret;
        int terminalAnswers = 1;
        // Given after `arguments` as they are: file names need not be UTF-8.
        QList<QByteArray> byteArguments;
        // A session of its own, with no controlling terminal a tool could
        // ask a person on (a terminalSecret run has one anyway).
        bool ownSession = false;
        // Standard error on a pipe of its own (takeErrorOutput); not with
        // terminalSecret.
        bool separateErrorOutput = false;
        // How long after terminate() the group gets SIGKILL; none:
        // PLMLongRunningProcessKillDelaySeconds().
        std::optional<double> killDelaySeconds;
    };

    // Launches, or returns the launch error.
    static std::shared_ptr<PLMLongRunningProcess> start(const Request &request, PLMOptionalError *error);

    ~PLMLongRunningProcess();
    PLMLongRunningProcess(const PLMLongRunningProcess &) = delete;
    PLMLongRunningProcess &operator=(const PLMLongRunningProcess &) = delete;

    pid_t processGroup() const { return m_pid; }

    // Feeds standard input and collects output for up to `seconds`, less
    // once a megabyte of output waits; true once the leader has exited, been
    // reaped and the output has ended (or a short grace passed, for a stray
    // grandchild holding the pipe). The rest of the group is killed when the
    // leader exits. A terminate() older than two seconds becomes SIGKILL
    // here.
    bool waitForExit(double seconds);
    // Output collected since the last call.
    QByteArray takeOutput();
    // The same into `output`, whose room (bytes an earlier call gave, no
    // longer needed) the next output is read into.
    void takeOutput(QByteArray &output);
    // Standard error collected since the last call, with separateErrorOutput.
    QByteArray takeErrorOutput();

    bool isRunning() const;
    // SIGSTOP / SIGCONT to the group; false when it has already exited.
    bool pause();
    bool resume();
    // SIGCONT and SIGTERM to the group, SIGKILL two seconds later.
    void terminate();

    // After waitForExit() returned true: the exit status, or the signal's
    // number when `signalled`.
    int terminationStatus() const { return m_status; }
    bool signalled() const { return m_signalled; }
    // The tool asked for its terminal secret more often than allowed: the
    // secret was not accepted. Valid after waitForExit() returned true.
    bool promptRefused() const { return m_promptRefused; }

private:
    PLMLongRunningProcess() = default;
    bool signalGroup(int signal);
    void reapLocked();
    void answerPrompt(const char *bytes, qsizetype count);
    // Reads what `fd` has into `into` until it holds `limit` bytes; closes
    // it at its end. With `answerPrompts`, each read is looked at for the
    // terminal's password prompt.
    void readAvailable(int &fd, QByteArray &into, qsizetype limit, bool answerPrompts);

    pid_t m_pid = 0;
    int m_pidFd = -1;
    int m_outputFd = -1;
    int m_errorFd = -1;
    QByteArray m_errorOutput;
    std::optional<double> m_killDelay;
    int m_inputFd = -1;
    QByteArray m_input;
    qsizetype m_inputWritten = 0;
    QByteArray m_output;
    bool m_terminal = false;
    QByteArray m_secret;
    int m_answersLeft = 0;
    QByteArray m_sincePrompt; // the end of the output since the last answer
    bool m_promptRefused = false;
    int m_status = -1;
    bool m_signalled = false;
    bool m_reaped = false;
    std::optional<double> m_leaderGoneAt;    // monotonic seconds
    std::optional<double> m_terminateSentAt; // monotonic seconds
    mutable std::mutex m_lock;               // guards the reaping against signals
};

// How long after terminate() the group gets SIGKILL: 2 seconds unless a test
// of the kill set a shorter delay (std::nullopt restores it). Any thread.
double PLMLongRunningProcessKillDelaySeconds();
void PLMSetLongRunningProcessKillDelayForTesting(std::optional<double> seconds);
