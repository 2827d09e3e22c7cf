// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMIsolatedProcess.h"

#include "platform/PLMChildProcess.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMFileDescriptor.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

// glibc's wrappers lack C linkage in C++; the system calls are stable.
int openPidFd(pid_t pid)
{
    // Gives -1 with errno set on failure. The descriptor becomes readable when the child exits,
    // which is what watch() polls for.
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

void signalPidFd(int pidFd, int signal)
{
    ::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0);
}

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long output is still read after the kill; a grandchild outside the
// group may keep the pipes open for ever.
constexpr auto kReadGraceAfterKill = 250ms;

// The deadline is a point in time fixed before the thread is made, so a slow thread start counts
// against the timeout.
struct RunRequest {
    QString executablePath;
    QStringList arguments;
    Clock::time_point deadline;
    bool capture = false;
    // Applies to each stream by itself, and only when `capture` is set.
    std::uint64_t outputLimit = 0;
    PLMIsolatedProcessCompletion completion;
    PLMIsolatedProcessOptions options;
};

// Keeps the first `limit` bytes of a stream and drops the rest.
class CappedBuffer
{
public:
    explicit CappedBuffer(std::uint64_t limit) : m_limit(limit) { }
    void append(const char *data, size_t size)
    {
        // With a limit of 10 and 8 bytes held, a chunk of 5 adds 2. The inner minimum keeps the
        // unsigned subtraction from wrapping. The caller still drains the pipe past the limit, so
        // a talkative child is not stopped by a full pipe.
        const auto room = m_limit - std::min<std::uint64_t>(m_limit, std::uint64_t(m_bytes.size()));
        m_bytes.append(data, qsizetype(std::min<std::uint64_t>(room, size)));
    }
    QByteArray take() { return std::move(m_bytes); }

private:
    std::uint64_t m_limit;
    QByteArray m_bytes;
};

struct OutputPipe {
    PLMFileDescriptor readEnd;
    CappedBuffer buffer;
};

// An empty completion is allowed: the run then takes its course and nobody is told.
void deliver(PLMIsolatedProcessCompletion completion, PLMIsolatedProcessResult result, bool here)
{
    if (!completion) {
        return;
    }
    if (here) {
        completion(result);
        return;
    }
    PLMDispatch::async([completion = std::move(completion), result = std::move(result)] { completion(result); });
}

// Waits for the child to be gone and returns its wait status.
siginfo_t reapChild(pid_t pid)
{
    // Called before the wait, while the id still belongs to this child; once waitid() has
    // collected it, the system may give the id to another process.
    PLMChildProcessReaping(pid);
    siginfo_t info{};
    while (waitid(P_PID, id_t(pid), &info, WEXITED) != 0 && errno == EINTR) { }
    return info;
}

PLMErrorValue cancelledError()
{
    return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMUserCancelledError,
                         QStringLiteral("Operation cancelled."));
}

// `status` is the exit code, or the signal's number for a child ended by a signal; it becomes the
// code of the error.
PLMErrorValue exitError(int status, const QByteArray &standardError, bool useStandardError)
{
    QString message;
    if (useStandardError) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(standardError);
        // Output that is not valid UTF-8 is not shown; like blank output, it leaves the general
        // message.
        if (!decoder.hasError()) {
            message = text.trimmed();
        }
    }
    if (message.isEmpty()) {
        message = QLatin1String(kPLMHelperProcessFailedMessage);
    }
    return PLMErrorValue(QLatin1String(PLMPOSIXErrorDomain), status, message);
}

// Returns the child's id, or minus the errno of the failed launch.
pid_t spawn(const RunRequest &request, int inputFd, int outputFd, int errorFd)
{
    PLMChildLaunch launch;
    launch.standardInput = inputFd;
    launch.program = QFile::encodeName(request.executablePath);
    for (const QString &argument : request.arguments) {
        launch.arguments.append(argument.toUtf8());
    }
    launch.standardOutput = outputFd;
    launch.standardError = errorFd;
    return PLMStartChildProcess(launch);
}

// One run, on its own thread, from launch to delivery and reaping.
class Run
{
public:
    // `here`: the completion runs on the running thread, not the main queue.
    explicit Run(RunRequest request, bool here = false) : m_request(std::move(request)), m_here(here) { }

    // Each way through here calls finish() once: the two early returns do it themselves, launch()
    // does it before it returns false, and otherwise report() does.
    void execute()
    {
        // Registered before the launch so that a cancel at any moment is seen
        // by poll(); the registration goes before the descriptor it writes to.
        PLMFileDescriptor cancelFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        PLMCancellationToken::Registration registration;
        if (m_request.options.cancellation) {
            const int fd = cancelFd.get();
            registration = m_request.options.cancellation->onCancel([fd] {
                const uint64_t one = 1;
                [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
            });
        }
        // Catches a cancel made before the run began, so nothing is launched. One that comes after
        // this check makes the eventfd readable and is seen by the first poll().
        if (isCancelled()) {
            finish(failedBeforeStart(cancelledError()));
            return;
        }
        // The time may be used up before the launch, for example when the thread was slow to
        // start.
        if (Clock::now() >= m_request.deadline) {
            PLMIsolatedProcessResult result = failedBeforeStart(PLMIsolatedProcessTimeoutError());
            result.timedOut = true;
            finish(std::move(result));
            return;
        }
        if (!launch()) {
            return;
        }
        watch(cancelFd.get());
        report();
    }

    // For a run whose thread could not be made.
    void failToStart(PLMErrorValue error) { finish(failedBeforeStart(std::move(error))); }

private:
    bool isCancelled() const { return m_request.options.cancellation && m_request.options.cancellation->isCancelled(); }

    static PLMIsolatedProcessResult failedBeforeStart(PLMErrorValue error)
    {
        PLMIsolatedProcessResult result;
        result.error = std::move(error);
        return result;
    }

    // Moves the completion out of the request, so a run may be finished only once.
    void finish(PLMIsolatedProcessResult result)
    {
        deliver(std::move(m_request.completion), std::move(result), m_here);
    }

    // Returns false only after the failure was delivered. The child's ends of the pipes are
    // locals, closed here on return: if this process kept a writing end, the reading end would
    // never see the end of the output.
    bool launch()
    {
        PLMFileDescriptor outputWrite;
        PLMFileDescriptor errorWrite;
        if (m_request.capture) {
            int output[2];
            int error[2];
            // Close-on-exec keeps a child launched by another thread at the same moment from
            // inheriting these ends and holding them open.
            if (pipe2(output, O_CLOEXEC) != 0) {
                finish(failedBeforeStart(PLMErrorValue::fromErrno(errno)));
                return false;
            }
            // Owned at once, so that a later failure in this method leaks no descriptor. The order
            // matters: report() takes the first entry as standard output.
            m_output.emplace_back(OutputPipe{PLMFileDescriptor(output[0]), CappedBuffer(m_request.outputLimit)});
            outputWrite.reset(output[1]);
            if (pipe2(error, O_CLOEXEC) != 0) {
                finish(failedBeforeStart(PLMErrorValue::fromErrno(errno)));
                return false;
            }
            m_output.emplace_back(OutputPipe{PLMFileDescriptor(error[0]), CappedBuffer(m_request.outputLimit)});
            errorWrite.reset(error[1]);
        }
        PLMFileDescriptor lifelineRead;
        // Nothing is written to this pipe. The child's standard input reaches its end when the
        // writing end here closes, which the kernel also does if this process dies.
        if (m_request.options.lifelineInput) {
            int lifeline[2];
            if (pipe2(lifeline, O_CLOEXEC) != 0) {
                finish(failedBeforeStart(PLMErrorValue::fromErrno(errno)));
                return false;
            }
            lifelineRead.reset(lifeline[0]);
            m_lifeline.reset(lifeline[1]);
        }
        const pid_t pid = spawn(m_request, lifelineRead.get(), outputWrite.get(), errorWrite.get());
        if (pid < 0) {
            finish(
                failedBeforeStart(PLMErrorValue::fromFileErrno(-pid, m_request.executablePath, PLMFileAccess::Read)));
            return false;
        }
        m_pid = pid;
        // The child is not reaped yet, so the id still names it and no other process.
        m_pidFd.reset(openPidFd(m_pid));
        if (!m_pidFd.isValid()) {
            // Without a pidfd the child cannot be watched safely: end it now,
            // while it is still ours and unreaped.
            const int error = errno;
            ::kill(m_pid, SIGKILL);
            // The child was just killed; collecting it here keeps it from staying behind as a
            // zombie.
            reap();
            finish(failedBeforeStart(PLMErrorValue::fromErrno(error)));
            return false;
        }
        return true;
    }

    // Kills the child and its group. The child is not reaped yet, so its
    // process id, which names the group, cannot have been reused.
    void killGroup()
    {
        m_lifeline.reset();
        // Sent to the child itself as well as to the group below, so it does not depend on the
        // group being there.
        signalPidFd(m_pidFd.get(), SIGKILL);
        ::kill(-m_pid, SIGKILL);
        m_killed = true;
        // From here on watch() waits for this moment instead of the request's deadline.
        m_graceDeadline = Clock::now() + kReadGraceAfterKill;
    }

    // Without capture there are no pipes, so this is false and the child's exit alone ends
    // watch().
    bool outputOpen() const
    {
        for (const OutputPipe &pipe : m_output) {
            if (pipe.readEnd.isValid()) {
                return true;
            }
        }
        return false;
    }

    void readFrom(OutputPipe &pipe)
    {
        char chunk[65536];
        for (;;) {
            const ssize_t count = ::read(pipe.readEnd.get(), chunk, sizeof chunk);
            if (count > 0) {
                pipe.buffer.append(chunk, size_t(count));
                if (size_t(count) < sizeof chunk) {
                    return;
                }
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            // End of output or a read error: closing the end is what tells outputOpen() that this
            // stream is done.
            pipe.readEnd.reset();
            return;
        }
    }

    // Runs until the child has exited and its pipes are closed, or until the grace after a kill is
    // over. The child is never reaped in here, which keeps its id valid for killGroup().
    void watch(int cancelFd)
    {
        for (;;) {
            // The exit alone is not enough: its last output may still lie in the pipes.
            if (m_exited && !outputOpen()) {
                return;
            }
            const Clock::time_point until = m_killed ? m_graceDeadline : m_request.deadline;
            const auto now = Clock::now();
            if (now >= until) {
                if (m_killed) {
                    return;
                }
                // If the child has exited and only a descendant holds the pipes open, this is no
                // timeout: the group is killed, and the child's own exit status is still reported.
                m_timedOut = !m_exited;
                killGroup();
                continue;
            }
            std::vector<pollfd> fds;
            // poll() skips negative descriptors, so the places stay fixed: 0 the child, 1 the
            // cancel, 2 and up the pipes. The pidfd of an exited child stays readable and would
            // make the loop spin.
            fds.push_back({m_exited ? -1 : m_pidFd.get(), POLLIN, 0});
            // The eventfd is never read, so it stays readable after a cancel. Left in after the
            // kill, it would call killGroup() each round and push the grace deadline on for ever.
            fds.push_back({m_killed ? -1 : cancelFd, POLLIN, 0});
            for (const OutputPipe &pipe : m_output) {
                fds.push_back({pipe.readEnd.get(), POLLIN, 0});
            }
            // Rounded up: with 0.4 ms left, rounding down would give a wait of 0 and a busy loop
            // until the deadline.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
            // A longer wait is split: 90 seconds become one of 60 and one of 30. After an
            // interrupted call the remaining time is worked out afresh.
            if (::poll(fds.data(), fds.size(), int(std::min<long long>(wait, 60'000))) < 0) {
                continue;
            }
            if (fds[0].revents != 0) {
                m_exited = true;
            }
            if (fds[1].revents != 0) {
                // The exit is looked at first, so a cancel seen in the same round as the exit does
                // not turn a finished run into a cancelled one.
                m_cancelled = !m_exited;
                killGroup();
            }
            for (size_t i = 0; i < m_output.size(); ++i) {
                // Any event counts, not only data: a hang-up must lead to the read that finds the
                // end and closes the pipe.
                if (fds[i + 2].revents != 0 && m_output[i].readEnd.isValid()) {
                    readFrom(m_output[i]);
                }
            }
        }
    }

    siginfo_t reap() { return reapChild(m_pid); }

    // Builds the result from what watch() left in the flags and buffers. A run that timed out or
    // was cancelled still carries the output read so far.
    void report()
    {
        m_lifeline.reset();
        PLMIsolatedProcessResult result;
        result.processIdentifier = m_pid;
        for (size_t i = 0; i < m_output.size(); ++i) {
            (i == 0 ? result.standardOutput : result.standardError) = m_output[i].buffer.take();
        }
        if (m_timedOut || m_cancelled) {
            // A child killed in an uninterruptible wait may take long to go:
            // answer first, reap afterwards on this thread.
            result.timedOut = m_timedOut;
            result.error = m_timedOut ? PLMIsolatedProcessTimeoutError() : cancelledError();
            finish(std::move(result));
            if (m_here) {
                // The caller has its answer and goes on; the reaping does not
                // hold it.
                try {
                    // Takes the id by value, since the Run may be gone before the child is. If no
                    // thread can be made, the reaping below is done on this one after all.
                    std::thread([pid = m_pid] { reapChild(pid); }).detach();
                    return;
                } catch (const std::system_error &) {
                }
            }
            reap();
            return;
        }
        // Without a timeout or cancel, watch() has seen the child exit, so this does not wait
        // long. It must come before the answer, which needs the status.
        const siginfo_t info = reap();
        // The exit code or the signal's number; `reason` tells which.
        result.terminationStatus = info.si_status;
        result.reason
            = info.si_code == CLD_EXITED ? PLMProcessTerminationReason::Exit : PLMProcessTerminationReason::Signal;
        // An exit code other than 0 is an error too. Only a capturing run has standard error to
        // take the message from.
        if (info.si_code != CLD_EXITED || info.si_status != 0) {
            result.error = exitError(info.si_status, result.standardError, m_request.capture);
        }
        finish(std::move(result));
    }

    RunRequest m_request;
    pid_t m_pid = 0;
    PLMFileDescriptor m_pidFd;
    std::vector<OutputPipe> m_output; // standard output, then standard error
    PLMFileDescriptor m_lifeline;     // the writing end of lifelineInput's pipe
    // Seen by poll(), but not reaped yet.
    bool m_exited = false;
    bool m_killed = false;
    // At most one of this and m_cancelled is set: each is decided just before killGroup(), which
    // runs once.
    bool m_timedOut = false;
    bool m_cancelled = false;
    // Holds a meaningful time only once m_killed is set.
    Clock::time_point m_graceDeadline;
    bool m_here = false;
};

Clock::time_point deadlineFor(double timeoutSeconds)
{
    // Zero, negative and NaN timeouts get the default. The cap of 1e7 seconds, about 115 days,
    // keeps the conversion to clock ticks from overflowing.
    const double seconds = timeoutSeconds > 0 ? std::min(timeoutSeconds, 1e7) : kPLMIsolatedProcessDefaultTimeout;
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void start(RunRequest request)
{
    // Shared, so that the run outlives a failed thread start and can still report it; otherwise
    // the thread's copy keeps it alive until execute() returns.
    auto run = std::make_shared<Run>(std::move(request));
    try {
        std::thread([run] { run->execute(); }).detach();
    } catch (const std::system_error &error) {
        run->failToStart(PLMErrorValue::fromErrno(error.code().value()));
    }
}

} // namespace

PLMErrorValue PLMIsolatedProcessTimeoutError()
{
    return PLMErrorValue(
        QLatin1String(PLMURLErrorDomain), PLMURLErrorTimedOut,
        QStringLiteral("The system did not respond before Pelmar's safety timeout. Pelmar is still ready to use."));
}

// Returns without waiting for the child. No output is captured, so a failed exit carries the
// general message.
void PLMRunIsolatedProcess(const QString &executablePath, const QStringList &arguments, double timeoutSeconds,
                           PLMIsolatedProcessCompletion completion, PLMIsolatedProcessOptions options)
{
    start(RunRequest{executablePath, arguments, deadlineFor(timeoutSeconds), false, 0, std::move(completion),
                     std::move(options)});
}

void PLMRunIsolatedProcessCapturingOutput(const QString &executablePath, const QStringList &arguments,
                                          double timeoutSeconds, std::uint64_t maximumOutputBytes,
                                          PLMIsolatedProcessCompletion completion, PLMIsolatedProcessOptions options)
{
    // 0 means the default limit, not unlimited.
    const std::uint64_t limit = maximumOutputBytes > 0 ? maximumOutputBytes : kPLMIsolatedProcessDefaultOutputLimit;
    start(RunRequest{executablePath, arguments, deadlineFor(timeoutSeconds), true, limit, std::move(completion),
                     std::move(options)});
}

PLMIsolatedProcessResult PLMRunIsolatedProcessCapturingOutputAndWait(const QString &executablePath,
                                                                     const QStringList &arguments,
                                                                     double timeoutSeconds,
                                                                     std::uint64_t maximumOutputBytes,
                                                                     PLMIsolatedProcessOptions options)
{
    const std::uint64_t limit = maximumOutputBytes > 0 ? maximumOutputBytes : kPLMIsolatedProcessDefaultOutputLimit;
    PLMIsolatedProcessResult answer;
    // The completion may hold a reference to the local `answer` because `here` is true: it runs
    // inside execute(), on this thread, before the return below.
    Run run(RunRequest{executablePath, arguments, deadlineFor(timeoutSeconds), true, limit,
                       [&answer](const PLMIsolatedProcessResult &result) { answer = result; }, std::move(options)},
            true);
    run.execute();
    return answer;
}
