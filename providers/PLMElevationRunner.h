// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMIsolatedProcess.h"

#include <QString>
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

// Through polkit: pkexec followed by the command, no shell of the user's.
// pkexec exits 126 when the authentication dialog was dismissed and 127 when
// the user is not authorised; its message is on standard error.
//
// Once authorised the command runs as root: the parent-death signal does not
// survive pkexec's exec and our signals no longer reach it. So it runs under
// a small /bin/sh watcher (the command and its arguments stay the script's
// positional arguments, never its text) that reads our end of a pipe and
// kills the command when that ends: when the run ends, times out, or the
// program goes, however it goes.
class PLMPkexecElevationRunner final : public PLMElevationRunner
{
public:
    // `pkexec`: the program that grants the rights; tests give a stand-in.
    explicit PLMPkexecElevationRunner(QString pkexec = QStringLiteral("/usr/bin/pkexec"));
    void run(const QStringList &command, PLMIsolatedProcessCompletion completion) override;

private:
    QString m_pkexec;
};
