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
#include <sched.h>
#include <sys/mman.h>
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

// What the child needs, made before it starts.
struct ChildSetup {
    pid_t parent = 0;
    bool ownSession = false;
    const char *terminal = nullptr;
    const char *folder = nullptr;
    int standard[3] = {-1, -1, -1};
    int reportFd = -1;
    char *const *arguments = nullptr;
    char *const *environment = nullptr;
};

// The child shares our memory until its exec: it calls nothing but the
// kernel (no library function that could take a lock or touch our state) and
// is not instrumented by the sanitizers, whose bookkeeping is ours.
#define PLM_CHILD_CODE __attribute__((no_sanitize("address", "undefined")))

PLM_CHILD_CODE long childCall(long number, long a = 0, long b = 0, long c = 0, long d = 0)
{
    long result;
    // On x86-64 and AArch64, system calls without the library's errno.
#if defined(__x86_64__)
    register long r10 asm("r10") = d;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
#elif defined(__aarch64__)
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
    result = x0;
#else
    // Elsewhere through the library's stub: its errno is the waiting
    // thread's, which reads it only when the start failed.
    result = ::syscall(number, a, b, c, d);
    if (result == -1) {
        result = -errno;
    }
#endif
    return result;
}

[[noreturn]] PLM_CHILD_CODE void failInChild(int reportFd, long code)
{
    const int value = int(code);
    childCall(SYS_write, reportFd, long(&value), sizeof value);
    for (;;) {
        childCall(SYS_exit_group, 127);
    }
}

// Makes `fd` descriptor `target`, without close-on-exec.
PLM_CHILD_CODE long moveDescriptor(int fd, int target)
{
    return fd == target ? childCall(SYS_fcntl, fd, F_SETFD, 0) : childCall(SYS_dup3, fd, target, 0);
}

PLM_CHILD_CODE int runChild(void *argument)
{
    const ChildSetup &setup = *static_cast<const ChildSetup *>(argument);
    const int report = setup.reportFd;
    // Killed with the program, however it ends. The spawner thread lives as
    // long as the program, so the signal never comes earlier.
    if (childCall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL) != 0 || childCall(SYS_getppid) != setup.parent) {
        failInChild(report, ECHILD);
    }
    // A process group of its own (a session leader leads its group too).
    if (const long result = setup.ownSession ? childCall(SYS_setsid) : childCall(SYS_setpgid, 0, 0); result < 0) {
        failInChild(report, -result);
    }
    // Threads of ours block signals and may ignore some: the child starts
    // with neither. The kernel's sigaction: handler, flags, restorer, mask.
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } defaults = {SIG_DFL, 0, nullptr, 0};
    for (int signal = 1; signal <= 64; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            childCall(SYS_rt_sigaction, signal, long(&defaults), 0, sizeof defaults.mask);
        }
    }
    const unsigned long none = 0;
    childCall(SYS_rt_sigprocmask, SIG_SETMASK, long(&none), 0, sizeof none);
    if (setup.terminal != nullptr) {
        // Opened after setsid() and without O_NOCTTY: it becomes the
        // controlling terminal.
        const long fd = childCall(SYS_openat, AT_FDCWD, long(setup.terminal), O_RDWR);
        if (fd < 0) {
            failInChild(report, -fd);
        }
        for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
            if (const long result = moveDescriptor(int(fd), target); result < 0) {
                failInChild(report, -result);
            }
        }
    } else {
        // A program started without standard descriptors may have been
        // given one of those numbers: moved up first, so that no move
        // overwrites another's source.
        int given[3];
        for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
            given[target] = setup.standard[target];
            if (given[target] >= 0 && given[target] <= STDERR_FILENO) {
                const long moved = childCall(SYS_fcntl, setup.standard[target], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
                if (moved < 0) {
                    failInChild(report, -moved);
                }
                given[target] = int(moved);
            }
        }
        for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
            long fd = given[target];
            if (fd < 0) {
                fd = childCall(SYS_openat, AT_FDCWD, long("/dev/null"),
                               (target == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            }
            if (fd < 0) {
                failInChild(report, -fd);
            }
            if (const long result = moveDescriptor(int(fd), target); result < 0) {
                failInChild(report, -result);
            }
        }
    }
    // Nothing else of ours reaches the program.
    if (childCall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = STDERR_FILENO + 1; fd < 4096; ++fd) {
            if (fd != report) {
                childCall(SYS_close, fd);
            }
        }
    }
    // The folder by its bytes: a name that is not UTF-8 stays as it is.
    if (setup.folder != nullptr) {
        if (const long result = childCall(SYS_chdir, long(setup.folder)); result < 0) {
            failInChild(report, -result);
        }
    }
    const long result = childCall(SYS_execve, long(setup.arguments[0]), long(setup.arguments), long(setup.environment));
    failInChild(report, -result);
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
    // Everything the child uses is made before it starts: it shares our
    // memory until its exec and makes system calls only.
    ChildSetup setup;
    setup.parent = ::getpid();
    setup.terminal = launch.controllingTerminal.isEmpty() ? nullptr : launch.controllingTerminal.constData();
    setup.folder = launch.workingDirectory.isEmpty() ? nullptr : launch.workingDirectory.constData();
    setup.ownSession = launch.ownSession || setup.terminal != nullptr;
    setup.standard[0] = launch.standardInput;
    setup.standard[1] = launch.standardOutput;
    setup.standard[2] = launch.standardError;
    setup.reportFd = report[1];
    setup.environment = launch.environment ? envp.data() : environ;
    setup.arguments = argv.data();

    const pid_t pid = spawner()->fork([&setup]() -> pid_t {
        // The child runs on a stack of its own while this thread waits for
        // its exec (CLONE_VFORK): nothing of our address space is copied, so
        // the start costs the same however large the program has grown.
        constexpr size_t kStackSize = 64 * 1024;
        void *stack
            = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (stack == MAP_FAILED) {
            return -errno;
        }
        // No handler of ours may run in the child while it shares our memory:
        // every signal stays blocked until it has reset their actions.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        const pid_t child
            = ::clone(runChild, static_cast<char *>(stack) + kStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
        const int error = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ::munmap(stack, kStackSize);
        return child > 0 ? child : -error;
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
