// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMChildProcess.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <linux/close_range.h>
#include <mutex>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

extern char **environ;

namespace {

struct ForkTask {
    std::function<pid_t()> fork;
    pid_t result = 0;
    bool done = false;
    std::condition_variable finished;
};

// Forks every child, so that their parent-death signal fires only when the
// program ends: this thread never returns, and a process ends with it.
class Spawner
{
public:
    void startThread()
    {
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error &) {
            const std::lock_guard guard(m_lock);
            m_failed = true;
        }
    }

    pid_t fork(std::function<pid_t()> forkChild)
    {
        ForkTask task;
        task.fork = std::move(forkChild);
        std::unique_lock guard(m_lock);
        if (m_closed) {
            return -ECANCELED;
        }
        if (m_failed) {
            return -EAGAIN;
        }
        m_tasks.push_back(&task);
        m_wake.notify_one();
        task.finished.wait(guard, [&task] { return task.done; });
        return task.result;
    }

    void reaping(pid_t pid)
    {
        const std::lock_guard guard(m_lock);
        m_groups.erase(pid);
    }

    void killAll()
    {
        const std::lock_guard guard(m_lock);
        m_closed = true;
        // Every leader here is unreaped, so its id still names its group.
        for (const pid_t pid : m_groups) {
            killGroup(pid);
        }
    }

private:
    static void killGroup(pid_t pid)
    {
        ::kill(-pid, SIGKILL);
        // Before it made its group, the child is in ours.
        ::kill(pid, SIGKILL);
    }

    [[noreturn]] void run()
    {
        for (;;) {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return !m_tasks.empty(); });
            ForkTask *task = m_tasks.front();
            m_tasks.pop_front();
            guard.unlock();
            const pid_t pid = task->fork();
            guard.lock();
            if (pid > 0) {
                m_groups.insert(pid);
                if (m_closed) {
                    killGroup(pid);
                }
            }
            task->result = pid;
            task->done = true;
            task->finished.notify_one();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<ForkTask *> m_tasks;
    std::unordered_set<pid_t> m_groups;
    bool m_closed = false;
    bool m_failed = false;
};

// Never destroyed: a worker may start or reap a child while the program
// exits. A forked copy of this process has no spawner thread and starts its
// own.
std::atomic<Spawner *> currentSpawner{nullptr};

void forgetSpawnerInForkedChild()
{
    currentSpawner.store(nullptr, std::memory_order_relaxed);
}

void killGroupsAtExit()
{
    PLMKillChildProcessGroups();
}

Spawner *spawner()
{
    [[maybe_unused]] static const bool hooked = [] {
        ::pthread_atfork(nullptr, nullptr, forgetSpawnerInForkedChild);
        std::atexit(killGroupsAtExit);
        return true;
    }();
    Spawner *current = currentSpawner.load(std::memory_order_acquire);
    if (current != nullptr) {
        return current;
    }
    auto *fresh = new Spawner;
    if (!currentSpawner.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) {
        delete fresh;
        return current;
    }
    fresh->startThread();
    return fresh;
}

} // namespace

PLMExecStrings::PLMExecStrings(const QList<QByteArray> &strings) : m_strings(strings.cbegin(), strings.cend())
{
    for (QByteArray &bytes : m_strings) {
        m_pointers.push_back(bytes.data());
    }
    m_pointers.push_back(nullptr);
}

pid_t PLMStartChildProcess(const PLMChildLaunch &launch)
{
    const PLMExecStrings argv(QList<QByteArray>{launch.program} + launch.arguments);
    const PLMExecStrings envp(launch.environment.value_or(QList<QByteArray>()));

    // The child tells why it could not run the program on this pipe; its end
    // closes on exec.
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return -errno;
    }
    // Everything the child uses is made before the fork: between fork and exec
    // it makes only async-signal-safe calls.
    const pid_t parent = ::getpid();
    const char *terminal = launch.controllingTerminal.isEmpty() ? nullptr : launch.controllingTerminal.constData();
    const char *folder = launch.workingDirectory.isEmpty() ? nullptr : launch.workingDirectory.constData();
    const bool ownSession = launch.ownSession || terminal != nullptr;
    const int standard[3] = {launch.standardInput, launch.standardOutput, launch.standardError};
    const int reportFd = report[1];
    char *const *environment = launch.environment ? envp.data() : environ;
    char *const *arguments = argv.data();

    const pid_t pid = spawner()->fork([&]() -> pid_t {
        const pid_t child = ::fork();
        if (child != 0) {
            return child > 0 ? child : -errno;
        }
        const auto failInChild = [reportFd](int code) {
            (void)!::write(reportFd, &code, sizeof code);
            ::_exit(127);
        };
        // Killed with the program, however it ends. This thread lives as
        // long as the program, so the signal never comes earlier.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
            failInChild(ECHILD);
        }
        // A process group of its own (a session leader leads its group too).
        if (ownSession ? ::setsid() < 0 : ::setpgid(0, 0) != 0) {
            failInChild(errno);
        }
        // Threads of ours block signals and may ignore some: the child starts
        // with neither.
        struct sigaction defaults {
        };
        defaults.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) {
            if (signal != SIGKILL && signal != SIGSTOP) {
                ::sigaction(signal, &defaults, nullptr);
            }
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (terminal != nullptr) {
            // Opened after setsid() and without O_NOCTTY: it becomes the
            // controlling terminal.
            const int fd = ::open(terminal, O_RDWR);
            if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0 || ::dup2(STDIN_FILENO, STDOUT_FILENO) < 0
                || ::dup2(STDIN_FILENO, STDERR_FILENO) < 0) {
                failInChild(errno);
            }
        } else {
            // A program started without standard descriptors may have been
            // given one of those numbers: moved up first, so that no dup2
            // overwrites another's source or keeps close-on-exec.
            int given[3];
            for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
                given[target] = standard[target];
                if (given[target] >= 0 && given[target] <= STDERR_FILENO) {
                    given[target] = ::fcntl(standard[target], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
                    if (given[target] < 0) {
                        failInChild(errno);
                    }
                }
            }
            for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
                const int fd = given[target] >= 0 ? given[target]
                                                  : ::open("/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
                if (fd < 0 || ::dup2(fd, target) < 0) {
                    failInChild(errno);
                }
            }
        }
        // Nothing else of ours reaches the program.
        if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = STDERR_FILENO + 1; fd < 4096; ++fd) {
                if (fd != reportFd) {
                    ::close(fd);
                }
            }
        }
        // The folder by its bytes: a name that is not UTF-8 stays as it is.
        if (folder != nullptr && ::chdir(folder) != 0) {
            failInChild(errno);
        }
        ::execve(arguments[0], arguments, environment);
        failInChild(errno);
        return 0;
    });
    ::close(report[1]);
    if (pid <= 0) {
        ::close(report[0]);
        return pid < 0 ? pid : -ECHILD;
    }
    int childError = 0;
    ssize_t count;
    do {
        count = ::read(report[0], &childError, sizeof childError);
    } while (count < 0 && errno == EINTR);
    ::close(report[0]);
    if (count == ssize_t(sizeof childError)) {
        PLMChildProcessReaping(pid);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        return -(childError != 0 ? childError : ECHILD);
    }
    return pid;
}

void PLMChildProcessReaping(pid_t pid)
{
    if (Spawner *current = currentSpawner.load(std::memory_order_acquire)) {
        current->reaping(pid);
    }
}

void PLMKillChildProcessGroups()
{
    if (Spawner *current = currentSpawner.load(std::memory_order_acquire)) {
        current->killAll();
    }
}
