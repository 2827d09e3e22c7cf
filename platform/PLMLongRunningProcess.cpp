// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMLongRunningProcess.h"

#include "platform/PLMChildProcess.h"
#include "platform/PLMTestAdjustable.h"

#include <QFile>
#include <algorithm>
#include <optional>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constinit PLMTestAdjustable<double> killAfterTerminateSeconds{2.0};

// How long output is still read after the leader is gone.
constexpr double kReadGraceSeconds = 0.25;
// A fast writer blocks whenever the pipe is full and waits for this side to
// be scheduled: a larger pipe means far fewer of those round trips.
constexpr int kOutputPipeSize = 1024 * 1024;
// Output is read straight into the collected bytes, this much room at a time.
constexpr qsizetype kReadSize = 256 * 1024;
// A wait ends early once this much output is collected: a flood is taken in
// bounded pieces, read into the same memory each time.
constexpr qsizetype kCollectedOutputLimit = 4 * kReadSize;

// A child that stops reading its input must not end this process: the
// write's SIGPIPE is held back for this thread, and taken back when the write
// raised it, so the write only fails with EPIPE.
ssize_t writeWithoutBrokenPipeSignal(int fd, const char *data, size_t length)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t count = ::write(fd, data, length);
    const int writeError = errno;
    if (count < 0 && writeError == EPIPE && !alreadyPending) {
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) { }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeError;
    return count;
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void closeFd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// A new pseudo-terminal without echo: its master side (close-on-exec), and
// the path of its other side in *name; minus errno on failure.
int openTerminal(std::optional<QByteArray> *name)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        return -errno;
    }
    char path[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, path, sizeof path) != 0) {
        const int code = errno;
        ::close(master);
        return -code;
    }
    // Echo off before the tool starts: a secret typed ahead of its own
    // setting never comes back as output. No CR added to line ends.
    const int other = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (other < 0 || ::tcgetattr(other, &settings) != 0) {
        const int code = other < 0 ? errno : ENOTTY;
        if (other >= 0) {
            ::close(other);
        }
        ::close(master);
        return -code;
    }
    settings.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
    settings.c_oflag &= ~tcflag_t(ONLCR);
    const winsize size{24, 80, 0, 0};
    ::tcsetattr(other, TCSANOW, &settings);
    ::ioctl(other, TIOCSWINSZ, &size);
    // The settings stay with the terminal while its master side is open.
    ::close(other);
    *name = QByteArray(path);
    return master;
}

// Whether `tail`, the output since the last answer, ends in a prompt for a
// password: its last line names one and ends in a colon (blanks after it
// allowed).
bool endsInPasswordPrompt(const QByteArray &tail)
{
    QByteArray line = tail;
    while (!line.isEmpty() && (line.endsWith(' ') || line.endsWith('\t'))) {
        line.chop(1);
    }
    if (!line.endsWith(':')) {
        return false;
    }
    const qsizetype lineStart = std::max(line.lastIndexOf('\n'), line.lastIndexOf('\r')) + 1;
    return line.mid(lineStart).toLower().contains("password");
}

} // namespace

std::shared_ptr<PLMLongRunningProcess> PLMLongRunningProcess::start(const Request &request, PLMOptionalError *error)
{
    auto fail = [error](int code, const QString &path) {
        if (error) {
            *error = path.isEmpty() ? PLMErrorValue::fromErrno(code)
                                    : PLMErrorValue::fromFileErrno(code, path, PLMFileAccess::Read);
        }
        return std::shared_ptr<PLMLongRunningProcess>();
    };
    const bool terminal = request.terminalSecret.has_value();
    // output[0] is what we read; with a terminal it is its master side,
    // which also takes the answers.
    int output[2] = {-1, -1};
    QByteArray terminalName;
    if (terminal) {
        std::optional<QByteArray> name;
        const int master = openTerminal(&name);
        if (master < 0) {
            return fail(-master, {});
        }
        output[0] = master;
        terminalName = *name;
    } else if (pipe2(output, O_CLOEXEC) != 0) {
        return fail(errno, {});
    } else {
        // Beyond the system's limit for unprivileged users this fails and the
        // pipe keeps its size.
        ::fcntl(output[0], F_SETPIPE_SZ, kOutputPipeSize);
    }
    int input[2] = {-1, -1};
    if (!terminal && request.standardInput && pipe2(input, O_CLOEXEC) != 0) {
        const int code = errno;
        ::close(output[0]);
        ::close(output[1]);
        return fail(code, {});
    }
    int errorOutput[2] = {-1, -1};
    if (!terminal && request.separateErrorOutput && pipe2(errorOutput, O_CLOEXEC) != 0) {
        const int code = errno;
        for (const int fd : {output[0], output[1], input[0], input[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return fail(code, {});
    }

    PLMChildLaunch launch;
    launch.program = QFile::encodeName(request.executablePath);
    for (const QString &argument : request.arguments) {
        launch.arguments.append(argument.toUtf8());
    }
    launch.arguments.append(request.byteArguments);
    QList<QByteArray> environment;
    for (const QString &entry : request.environment) {
        environment.append(entry.toUtf8());
    }
    launch.environment = environment;
    launch.workingDirectory = request.workingDirectory;
    launch.ownSession = request.ownSession;
    if (terminal) {
        launch.controllingTerminal = terminalName;
    } else {
        launch.standardInput = input[0];
        launch.standardOutput = output[1];
        launch.standardError = errorOutput[1] >= 0 ? errorOutput[1] : output[1];
    }
    const pid_t pid = PLMStartChildProcess(launch);
    if (output[1] >= 0) {
        ::close(output[1]);
    }
    if (errorOutput[1] >= 0) {
        ::close(errorOutput[1]);
    }
    if (input[0] >= 0) {
        ::close(input[0]);
    }
    if (pid < 0) {
        ::close(output[0]);
        if (input[1] >= 0) {
            ::close(input[1]);
        }
        if (errorOutput[0] >= 0) {
            ::close(errorOutput[0]);
        }
        return fail(-pid, request.executablePath);
    }

    std::shared_ptr<PLMLongRunningProcess> process(new PLMLongRunningProcess);
    process->m_pid = pid;
    process->m_outputFd = output[0];
    ::fcntl(output[0], F_SETFL, O_NONBLOCK);
    if (errorOutput[0] >= 0) {
        process->m_errorFd = errorOutput[0];
        ::fcntl(errorOutput[0], F_SETFL, O_NONBLOCK);
    }
    process->m_killDelay = request.killDelaySeconds;
    if (input[1] >= 0) {
        process->m_inputFd = input[1];
        ::fcntl(input[1], F_SETFL, O_NONBLOCK);
        process->m_input = *request.standardInput;
    }
    if (terminal) {
        process->m_terminal = true;
        process->m_secret = *request.terminalSecret;
        process->m_answersLeft = std::max(0, request.terminalAnswers);
    }
    process->m_pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    return process;
}

PLMLongRunningProcess::~PLMLongRunningProcess()
{
    {
        std::lock_guard guard(m_lock);
        if (!m_reaped && m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            reapLocked();
        }
    }
    closeFd(m_pidFd);
    closeFd(m_outputFd);
    closeFd(m_errorFd);
    closeFd(m_inputFd);
    m_secret.fill('\0');
}

void PLMLongRunningProcess::reapLocked()
{
    PLMChildProcessReaping(m_pid);
    siginfo_t info{};
    if (::waitid(P_PID, id_t(m_pid), &info, WEXITED) == 0) {
        m_signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
        m_status = info.si_status;
    }
    m_reaped = true;
}

bool PLMLongRunningProcess::waitForExit(double seconds)
{
    const double deadline = now() + std::max(0.0, seconds);
    for (;;) {
        {
            std::lock_guard guard(m_lock);
            if (m_terminateSentAt && !m_reaped
                && now() - *m_terminateSentAt >= m_killDelay.value_or(PLMLongRunningProcessKillDelaySeconds())) {
                ::kill(-m_pid, SIGKILL);
            }
            if (!m_leaderGoneAt && !m_reaped) {
                siginfo_t info{};
                // Looks without reaping: the group may still be signalled.
                if (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid) {
                    ::kill(-m_pid, SIGKILL);
                    reapLocked();
                    m_leaderGoneAt = now();
                    closeFd(m_inputFd);
                }
            }
        }
        if (m_leaderGoneAt && ((m_outputFd < 0 && m_errorFd < 0) || now() - *m_leaderGoneAt >= kReadGraceSeconds)) {
            // What the pipes still hold is drained: its writers are gone,
            // so it is at most a pipe's size each, unless a writer left the
            // group.
            readAvailable(m_outputFd, m_output, m_output.size() + 2 * kOutputPipeSize, false);
            readAvailable(m_errorFd, m_errorOutput, m_errorOutput.size() + 2 * kOutputPipeSize, false);
            closeFd(m_outputFd);
            closeFd(m_errorFd);
            return true;
        }
        const double left = deadline - now();
        if (left <= 0) {
            return false;
        }
        std::vector<pollfd> fds;
        if (m_outputFd >= 0) {
            fds.push_back({m_outputFd, POLLIN, 0});
        }
        if (m_errorFd >= 0) {
            fds.push_back({m_errorFd, POLLIN, 0});
        }
        if (m_inputFd >= 0) {
            fds.push_back({m_inputFd, POLLOUT, 0});
        }
        if (m_pidFd >= 0 && !m_leaderGoneAt) {
            fds.push_back({m_pidFd, POLLIN, 0});
        }
        // Short slices keep the terminate escalation and a missing pidfd
        // on time.
        const int sliceMs = int(std::clamp(left, 0.001, 0.05) * 1000);
        ::poll(fds.data(), nfds_t(fds.size()), sliceMs);
        readAvailable(m_outputFd, m_output, kCollectedOutputLimit, m_terminal);
        while (m_inputFd >= 0) {
            if (m_inputWritten >= m_input.size()) {
                closeFd(m_inputFd);
                break;
            }
            const ssize_t count = writeWithoutBrokenPipeSignal(m_inputFd, m_input.constData() + m_inputWritten,
                                                               size_t(m_input.size() - m_inputWritten));
            if (count > 0) {
                m_inputWritten += count;
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno == EAGAIN) {
                break;
            }
            // The child closed its end: it has read all it wants.
            closeFd(m_inputFd);
        }
        if (m_errorFd >= 0 && m_errorOutput.size() < kCollectedOutputLimit) {
            readAvailable(m_errorFd, m_errorOutput, kCollectedOutputLimit, false);
        }
        if (m_output.size() + m_errorOutput.size() >= kCollectedOutputLimit) {
            return false;
        }
    }
}

void PLMLongRunningProcess::readAvailable(int &fd, QByteArray &into, qsizetype limit, bool answerPrompts)
{
    while (fd >= 0) {
        const qsizetype before = into.size();
        into.resize(before + kReadSize);
        const ssize_t count = ::read(fd, into.data() + before, size_t(kReadSize));
        into.resize(before + std::max<qsizetype>(count, 0));
        if (count > 0) {
            if (answerPrompts) {
                answerPrompt(into.constData() + before, count);
            }
            if (into.size() >= limit) {
                return;
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A terminal whose other side every process closed reads as EIO:
        // the end of the output, like a pipe's 0.
        if (count == 0 || (count < 0 && errno != EAGAIN)) {
            closeFd(fd);
        }
        return;
    }
}

QByteArray PLMLongRunningProcess::takeErrorOutput()
{
    return std::exchange(m_errorOutput, QByteArray());
}

void PLMLongRunningProcess::answerPrompt(const char *bytes, qsizetype count)
{
    constexpr qsizetype kTailBytes = 512;
    m_sincePrompt.append(bytes, count);
    if (m_sincePrompt.size() > kTailBytes) {
        m_sincePrompt.remove(0, m_sincePrompt.size() - kTailBytes);
    }
    if (!endsInPasswordPrompt(m_sincePrompt)) {
        return;
    }
    m_sincePrompt.clear();
    if (m_answersLeft == 0) {
        // Asked once more than it should be: the secret was refused, and the
        // tool would wait for a person forever.
        m_promptRefused = true;
        terminate();
        return;
    }
    --m_answersLeft;
    const QByteArray line = m_secret + '\n';
    qsizetype written = 0;
    while (written < line.size() && m_outputFd >= 0) {
        const ssize_t sent = ::write(m_outputFd, line.constData() + written, size_t(line.size() - written));
        if (sent > 0) {
            written += sent;
        } else if (sent < 0 && errno == EAGAIN) {
            pollfd ready{m_outputFd, POLLOUT, 0};
            ::poll(&ready, 1, 50);
        } else if (!(sent < 0 && errno == EINTR)) {
            break;
        }
    }
}

QByteArray PLMLongRunningProcess::takeOutput()
{
    return std::exchange(m_output, QByteArray());
}

void PLMLongRunningProcess::takeOutput(QByteArray &output)
{
    std::swap(output, m_output);
    // Keeps the room of the caller's spent bytes.
    m_output.resize(0);
}

bool PLMLongRunningProcess::isRunning() const
{
    std::lock_guard guard(m_lock);
    return !m_reaped;
}

bool PLMLongRunningProcess::signalGroup(int signal)
{
    std::lock_guard guard(m_lock);
    if (m_reaped) {
        return false;
    }
    // The leader is unreaped, so its id still names this group.
    return ::kill(-m_pid, signal) == 0;
}

bool PLMLongRunningProcess::pause()
{
    return signalGroup(SIGSTOP);
}

bool PLMLongRunningProcess::resume()
{
    return signalGroup(SIGCONT);
}

void PLMLongRunningProcess::terminate()
{
    std::lock_guard guard(m_lock);
    if (m_reaped) {
        return;
    }
    // A stopped tool only acts on SIGTERM once continued.
    ::kill(-m_pid, SIGTERM);
    ::kill(-m_pid, SIGCONT);
    if (!m_terminateSentAt) {
        m_terminateSentAt = now();
    }
}

double PLMLongRunningProcessKillDelaySeconds()
{
    return killAfterTerminateSeconds.value();
}

void PLMSetLongRunningProcessKillDelayForTesting(std::optional<double> seconds)
{
    killAfterTerminateSeconds.setForTesting(seconds);
}
