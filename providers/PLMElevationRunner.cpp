// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMElevationRunner.h"

namespace {

// The authentication dialog may stay open a while and a removal may be long;
// the limit only guards against a run that never ends.
constexpr double kElevatedTimeoutSeconds = 3600;
constexpr std::uint64_t kMessageLimit = 64 * 1024;

// Runs "$@" with standard input from /dev/null while a subshell reads the
// pipe kept on descriptor 3; the pipe's end kills the command. The command's
// exit status is the script's.
constexpr char kWatcher[] = "exec 3<&0 </dev/null\n"
                            "\"$@\" 3<&- &\n"
                            "command=$!\n"
                            "(read -r _ <&3; kill -KILL \"$command\") 2>/dev/null &\n"
                            "watcher=$!\n"
                            "exec 3<&-\n"
                            "wait \"$command\"\n"
                            "status=$?\n"
                            "kill \"$watcher\" 2>/dev/null\n"
                            "exit \"$status\"\n";

} // namespace

PLMPkexecElevationRunner::PLMPkexecElevationRunner(QString pkexec) : m_pkexec(std::move(pkexec))
{
}

void PLMPkexecElevationRunner::run(const QStringList &command, PLMIsolatedProcessCompletion completion)
{
    const QStringList arguments
        = QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QLatin1String(kWatcher), QStringLiteral("sh")}
        + command;
    PLMIsolatedProcessOptions options;
    options.lifelineInput = true;
    PLMRunIsolatedProcessCapturingOutput(m_pkexec, arguments, kElevatedTimeoutSeconds, kMessageLimit,
                                         std::move(completion), std::move(options));
}
