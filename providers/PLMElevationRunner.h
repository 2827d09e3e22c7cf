// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMIsolatedProcess.h"

#include <QStringList>

// Runs one fixed argument vector (absolute program path first) with
// administrator rights. The system asks for the credentials itself; we never
// see them. The completion runs once on the main queue with the run's result,
// standard error captured.
class PLMElevationRunner
{
public:
    virtual ~PLMElevationRunner() = default;
    virtual void run(const QStringList &command, PLMIsolatedProcessCompletion completion) = 0;
};

// Through polkit: /usr/bin/pkexec followed by the command, no shell. pkexec
// exits 126 when the authentication dialog was dismissed and 127 when the
// user is not authorised; its message is on standard error.
class PLMPkexecElevationRunner final : public PLMElevationRunner
{
public:
    void run(const QStringList &command, PLMIsolatedProcessCompletion completion) override;
};
