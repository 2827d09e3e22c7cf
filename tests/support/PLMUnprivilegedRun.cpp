// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMUnprivilegedRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Runs chosen tests of this binary again as an unprivileged user. A probe first asks whether that
// user may execute the binary, and if not, a copy under /tmp takes its place. Probe and test run
// share one helper, so both get the same dropped privileges and environment. A variable in that
// environment marks the child as the re-run.
constexpr char kRerunVariable[] = "PLM_TEST_UNPRIVILEGED_RERUN";
const QStringList kDropPrivileges{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups"), QStringLiteral("--inh-caps=-all"),
                                  QStringLiteral("--")};

int run(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QStringLiteral("/"));
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // The "--" that ends the setpriv options keeps a following "-x" or "--gtest_filter" from being
    // read as one of them.
    process.start(QStringLiteral("setpriv"), kDropPrivileges + arguments);
    if (!process.waitForStarted() || !process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    // A crashed child has no meaningful exit code, so it counts as -1, like one that did not start
    // or ran past 240 seconds.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

int PLMRunTestUnprivileged(const QString &filter)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kRerunVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QString binary = QCoreApplication::applicationFilePath();
    // A build folder nobody cannot reach: run a copy from a folder it can.
    QTemporaryDir copy(QStringLiteral("/tmp/pelmar-unprivileged-XXXXXX"));
    // A setpriv that fails also lands here, not just a binary out of reach.
    if (run({QStringLiteral("test"), QStringLiteral("-x"), binary}, environment) != 0) {
        const QString copied = copy.path() + QLatin1Char('/') + QFileInfo(binary).fileName();
        // QTemporaryDir gives access to its owner only, so others get read and search rights.
        if (!copy.isValid() || !QFile::copy(binary, copied)
            || !QFile::setPermissions(copy.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther)) {
            return -1;
        }
        binary = copied;
    }
    return run({binary, QStringLiteral("--gtest_filter=") + filter}, environment);
}

bool PLMIsUnprivilegedRerun()
{
    return !qEnvironmentVariableIsEmpty(kRerunVariable);
}
