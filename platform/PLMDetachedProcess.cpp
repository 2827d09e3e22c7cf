// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMDetachedProcess.h"

#include "platform/PLMChildProcess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What the grandchild reports through the pipe when a step fails.
struct StartFailure {
    int code = 0;
    bool inDirectory = false;
};

// Async-signal-safe only: this runs between fork and exec.
[[noreturn]] void report(int pipeFd, int code, bool inDirectory)
{
    const StartFailure failure{code, inDirectory};
    [[maybe_unused]] const ssize_t written = ::write(pipeFd, &failure, sizeof failure);
    ::_exit(127);
}

// Forks once or twice: with `orphan` the program is left to init at once
// (nobody reaps it); without, this process stays its parent until it ends.
// Returns the program's id (0 for an orphan) or why it could not start.
PLMResult<pid_t> startProgram(const PLMDetachedProcessRequest &request, bool orphan)
{
    // Everything the child needs is made before the fork: it may not allocate.
    const PLMExecStrings argv(QList<QByteArray>{request.executablePath} + request.arguments);
    QList<QByteArray> environment;
    for (const QString &entry : request.environment) {
        environment.append(entry.toUtf8());
    }
    const PLMExecStrings envp(environment);
    const QByteArray directory = request.workingDirectory;
    const bool discardOutput = request.discardOutput;
    const int standardOutput = request.standardOutput;
    const int standardError = request.standardError;

    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        return PLMErrorValue::fromErrno(errno);
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const int code = errno;
        ::close(status[0]);
        ::close(status[1]);
        return PLMErrorValue::fromErrno(code);
    }
    if (child == 0) {
        ::close(status[0]);
        // Threads of ours block signals; the program must not inherit that,
        // nor a signal we ignore.
        sigset_t mask;
        sigemptyset(&mask);
        ::sigprocmask(SIG_SETMASK, &mask, nullptr);
        for (int signal = 1; signal < NSIG; ++signal) {
            if (signal != SIGKILL && signal != SIGSTOP) {
                ::signal(signal, SIG_DFL);
            }
        }
        ::setsid();
        if (orphan) {
            // The second fork leaves the program to init: nobody has to reap it.
            const pid_t program = ::fork();
            if (program < 0) {
                report(status[1], errno, false);
            }
            if (program > 0) {
                ::_exit(0);
            }
        }
        if (!directory.isEmpty() && ::chdir(directory.constData()) != 0) {
            report(status[1], errno, true);
        }
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0) {
            report(status[1], errno, false);
        }
        ::dup2(null, STDIN_FILENO);
        if (discardOutput) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        if (standardOutput >= 0) {
            ::dup2(standardOutput, STDOUT_FILENO);
        }
        if (standardError >= 0) {
            ::dup2(standardError, STDERR_FILENO);
        }
        // The status pipe closes on exec too: an empty read means it started.
        ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(argv.data()[0], argv.data(), envp.data());
        report(status[1], errno, false);
    }
    ::close(status[1]);
    StartFailure failure;
    ssize_t count = 0;
    do {
        count = ::read(status[0], &failure, sizeof failure);
    } while (count < 0 && errno == EINTR);
    ::close(status[0]);
    if (orphan || count == ssize_t(sizeof failure)) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }
    }
    if (count != ssize_t(sizeof failure)) {
        return orphan ? pid_t(0) : child;
    }
    if (failure.inDirectory) {
        return PLMErrorValue::fromFileErrno(failure.code, QFile::decodeName(directory), PLMFileAccess::Read);
    }
    return PLMErrorValue::fromFileErrno(failure.code, QFile::decodeName(request.executablePath), PLMFileAccess::Read);
}

} // namespace

PLMOptionalError PLMStartDetachedProcess(const PLMDetachedProcessRequest &request)
{
    return startProgram(request, true).optionalError();
}

PLMResult<pid_t> PLMStartDetachedChild(const PLMDetachedProcessRequest &request)
{
    return startProgram(request, false);
}
