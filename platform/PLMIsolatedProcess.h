// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"
#include "platform/PLMErrorValue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>

// Runs a program that may hang (a listing on a dead network mount, an open
// request, a tool) in a child process under a kill-on-time-out watchdog.
//
// Contract of both functions:
// - They return at once, from any thread. The completion runs exactly once,
//   always on the main queue, at the latest a short grace after the limit,
//   whatever the order of exit, time-out, cancellation and launch failure.
// - The child gets an argument vector (no shell; the program's own path is
//   argv[0]), the caller's environment, standard input from /dev/null, its own
//   process group, an empty signal mask and default signal actions, and no
//   other descriptor of ours. It starts through PLMStartChildProcess, so it
//   dies with the program, however the program ends.
// - The watchdog signals through a pidfd, and the process group is killed
//   while the child is still unreaped, so no reused process id is ever hit.
//   The kill reaches the whole group, so grandchildren holding the output
//   pipes cannot hold the completion back; reading stops a short grace after
//   the kill in any case.
// - Each run has its own thread, which launches, waits and reads: no pool
//   worker is blocked and no run can starve another.
//
// Results: exit 0 gives no error; another exit status (or the number of the
// signal that ended the child, with `reason` Signal) gives a PLMPOSIXErrorDomain
// error with that code; a child that could not be started gives status -1 and
// the launch error; a time-out gives `timedOut`, status -1 and
// PLMIsolatedProcessTimeoutError(); a cancelled token gives status -1 and the
// user-cancelled error (PLMCocoaErrorDomain 3072).

enum class PLMProcessTerminationReason { NotStarted, Exit, Signal };

struct PLMIsolatedProcessResult {
    pid_t processIdentifier = 0; // as launched; 0 when never started
    bool timedOut = false;
    int terminationStatus = -1;
    PLMProcessTerminationReason reason = PLMProcessTerminationReason::NotStarted;
    PLMOptionalError error;
    // Only the capturing variant fills these, each cut to its limit.
    QByteArray standardOutput;
    QByteArray standardError;
};

using PLMIsolatedProcessCompletion = std::function<void(const PLMIsolatedProcessResult &result)>;

struct PLMIsolatedProcessOptions {
    // Cancelling kills the process group and completes with the
    // user-cancelled error (unless the run already finished).
    std::optional<PLMCancellationToken> cancellation;
    // Standard input is a pipe whose writing end only the run holds: closed
    // when the run ends (exit, time-out, cancellation) and, by the kernel,
    // when the program ends however it ends. A child that our signals cannot
    // reach (one that runs with other rights) reads it and ends at its end.
    bool lifelineInput = false;
};

inline constexpr double kPLMIsolatedProcessDefaultTimeout = 8.0;
inline constexpr std::uint64_t kPLMIsolatedProcessDefaultOutputLimit = 1'048'576;
inline constexpr char kPLMHelperProcessFailedMessage[] = "The helper process could not complete the request.";

// Standard output and error go to /dev/null. `timeoutSeconds` <= 0 means 8.
void PLMRunIsolatedProcess(const QString &executablePath, const QStringList &arguments, double timeoutSeconds,
                           PLMIsolatedProcessCompletion completion, PLMIsolatedProcessOptions options = {});

// Captures standard output and error, each to its first `maximumOutputBytes`
// (0 means 1 MiB); the rest is read and dropped, so the child never blocks on
// a full pipe. A non-zero exit's error message is the captured standard error,
// decoded as UTF-8 and trimmed, else kPLMHelperProcessFailedMessage.
void PLMRunIsolatedProcessCapturingOutput(const QString &executablePath, const QStringList &arguments,
                                          double timeoutSeconds, std::uint64_t maximumOutputBytes,
                                          PLMIsolatedProcessCompletion completion,
                                          PLMIsolatedProcessOptions options = {});

// The capturing run on the calling thread, which it blocks until the run
// ends (a short grace after the limit at most) and which gets the result: for
// a worker of a serial queue of its own with nothing else to do meanwhile.
// Never on the main thread. A child killed at the limit or on cancellation is
// reaped on a thread of its own, so a child stuck in the kernel never holds
// the caller.
PLMIsolatedProcessResult PLMRunIsolatedProcessCapturingOutputAndWait(const QString &executablePath,
                                                                     const QStringList &arguments,
                                                                     double timeoutSeconds,
                                                                     std::uint64_t maximumOutputBytes,
                                                                     PLMIsolatedProcessOptions options = {});

// A new time-out error (PLMURLErrorDomain, -1001) telling the user that the
// program is still ready to use.
PLMErrorValue PLMIsolatedProcessTimeoutError();
