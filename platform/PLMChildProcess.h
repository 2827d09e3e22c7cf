// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

#include <sys/types.h>

#include <optional>
#include <vector>

// The one way the program starts a child it owns (tools, archivers, commands,
// watchdog runs); detached programs the user opens go through
// PLMDetachedProcess instead.
//
// A child never outlives the program:
// - It is started on one spawner thread that lives as long as the process
//   and asks for SIGKILL when its parent goes (PR_SET_PDEATHSIG). That signal
//   follows the thread that started it, so a child started from a pool
//   worker that then returns is not killed early, and kill -9 of the program
//   still ends it. It shares our memory until its exec (no copy of the
//   program's pages), making system calls only.
// - It leads a process group of its own, and at exit (return from main,
//   exit()) every group whose leader is not reaped yet is killed, with what
//   the child started.
//
// The child gets an argument vector (no shell; argv[0] is the program's path),
// an empty signal mask and default signal actions, and no descriptor of ours
// beyond the three given.
struct PLMChildLaunch {
    QByteArray program;          // path bytes, also argv[0]
    QList<QByteArray> arguments; // argv[1…], bytes as they are
    // "NAME=value" entries, the whole environment; std::nullopt: ours.
    std::optional<QList<QByteArray>> environment;
    QByteArray workingDirectory; // path bytes; empty: ours
    // Standard input, output and error; -1 is /dev/null.
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;
    // A session of its own instead of only a group: no controlling terminal
    // a tool could ask a person on.
    bool ownSession = false;
    // With ownSession: a terminal opened as the session's controlling
    // terminal and made standard input, output and error.
    QByteArray controllingTerminal;
};

// A null-terminated array of byte strings as execve takes it (argv, envp),
// made before a fork: the child may not allocate.
class PLMExecStrings
{
public:
    explicit PLMExecStrings(const QList<QByteArray> &strings);
    PLMExecStrings(const PLMExecStrings &) = delete;
    PLMExecStrings &operator=(const PLMExecStrings &) = delete;
    char *const *data() const { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_strings;
    std::vector<char *> m_pointers;
};

// Starts the child and returns its process id (which names its group), or
// minus the errno of the failed launch, as the child met it (a missing
// program, a working folder it could not enter). Any thread; waits for the
// exec, not for the child.
pid_t PLMStartChildProcess(const PLMChildLaunch &launch);

// Call before reaping a child PLMStartChildProcess started: from then on its
// id may be reused, and its group is no longer killed at exit.
void PLMChildProcessReaping(pid_t pid);

// Kills the group of every child not yet reaped and refuses later starts
// (ECANCELED). Runs at exit by itself; any thread.
void PLMKillChildProcessGroups();
