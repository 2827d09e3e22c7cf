// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMElevationRunner.h"

namespace {

constexpr char kPkexec[] = "/usr/bin/pkexec";
// The authentication dialog may stay open a while and a removal may be long;
// the limit only guards against a run that never ends.
constexpr double kElevatedTimeoutSeconds = 3600;
constexpr std::uint64_t kMessageLimit = 64 * 1024;

} // namespace

void PLMPkexecElevationRunner::run(const QStringList &command, PLMIsolatedProcessCompletion completion)
{
    PLMRunIsolatedProcessCapturingOutput(QLatin1String(kPkexec), command, kElevatedTimeoutSeconds, kMessageLimit,
                                         std::move(completion));
}
