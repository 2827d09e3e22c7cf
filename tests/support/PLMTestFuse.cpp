// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestFuse.h"

#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// /proc/self/mountinfo escapes space, tab, newline and backslash as octal.
QString mountInfoPath(const QByteArray &field)
{
    // Works on bytes and decodes only at the end, since a character of the name may span several
    // bytes.
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        // A backslash with fewer than three characters after it, or with no octal number there, is
        // copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            // In "a\040b" the digits "040" give 32, a space. i then moves on by 3 and the loop's
            // own step passes the last digit.
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

} // namespace

// Compares paths as text. absoluteFilePath() does not resolve symbolic links, so a path that runs
// through one does not match the resolved path the kernel lists. False as well when the list
// cannot be opened.
bool PLMTestFuseMount::isMountPoint(const QString &path)
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The fifth field is the mount point. The size check also skips the empty piece after the
        // last newline.
        if (fields.size() > 4 && mountInfoPath(fields[4]) == wanted)
            return true;
    }
    return false;
}

// Each nullptr return fills *whyNot first, so whyNot must not be null. Once `result` exists, an
// early return also runs the destructor, which cleans up a half-made mount.
std::unique_ptr<PLMTestFuseMount> PLMTestFuseMount::mount(const QString &backing, const QString &mountPoint,
                                                          const Options &options, QString *whyNot)
{
    const QString program = QStringLiteral(PLM_TEST_FUSE_PROGRAM);
    if (program.isEmpty()) {
        *whyNot = QStringLiteral("libfuse3 was not found when the tests were built");
        return nullptr;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        *whyNot = QStringLiteral("/dev/fuse is not usable here");
        return nullptr;
    }
    QDir().mkpath(mountPoint);

    std::unique_ptr<PLMTestFuseMount> result(new PLMTestFuseMount);
    result->m_mountPoint = QFileInfo(mountPoint).absoluteFilePath();
    // "-f" keeps the fixture in the foreground, so m_process is the process that serves the mount
    // and its state tells whether the mount can still come.
    QStringList arguments{backing, result->m_mountPoint, QStringLiteral("-f")};
    // The kernel checks modes, so tests that drop privileges see them bite.
    QString fuseOptions = QStringLiteral("fsname=plmtest,subtype=plmtest,default_permissions,max_threads=64");
    // A FUSE mount is closed to users other than the one who mounted it, so a test that starts as
    // root and drops its privileges needs this.
    if (geteuid() == 0)
        fuseOptions += QStringLiteral(",allow_other");
    arguments << QStringLiteral("-o") << fuseOptions;
    if (options.noLinks)
        arguments << QStringLiteral("--no-links");
    if (options.noNoReplace)
        arguments << QStringLiteral("--no-noreplace");
    if (options.foldCase)
        arguments << QStringLiteral("--fold-case");
    if (!options.failListingName.isEmpty())
        arguments << QStringLiteral("--fail-listing=") + options.failListingName;
    if (!options.stallName.isEmpty() || !options.stallReadsName.isEmpty()) {
        // Outside the mount, so releasing never touches what stalls.
        result->m_releasePath = QDir::tempPath()
            + QStringLiteral("/plm-test-fuse-release-%1-%2")
                  .arg(getpid())
                  .arg(reinterpret_cast<quintptr>(result.get()));
        QFile::remove(result->m_releasePath);
        // Leftovers under these names would make stallReached() or stalledOn() answer true before
        // anything has stalled.
        QFile::remove(result->m_releasePath + QStringLiteral(".reached"));
        QFile::remove(result->m_releasePath + QStringLiteral(".stalled"));
        if (!options.stallName.isEmpty())
            arguments << QStringLiteral("--stall=") + options.stallName;
        if (!options.stallReadsName.isEmpty())
            arguments << QStringLiteral("--stall-reads=") + options.stallReadsName;
        arguments << QStringLiteral("--release=") + result->m_releasePath;
    }

    result->m_process = std::make_unique<QProcess>();
    result->m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    result->m_process->start(program, arguments);
    if (!result->m_process->waitForStarted(5000)) {
        *whyNot = QStringLiteral("the FUSE fixture did not start: ") + result->m_process->errorString();
        return nullptr;
    }
    const QString point = result->m_mountPoint;
    QProcess *process = result->m_process.get();
    // Stops early when the fixture exits, so a refused mount does not cost the full ten seconds.
    // The result is not needed, as the mount point is asked for again below.
    PLMWaitFor([&] { return isMountPoint(point) || process->state() == QProcess::NotRunning; },
               std::chrono::seconds(10));
    if (!isMountPoint(point)) {
        *whyNot = QStringLiteral("the FUSE fixture could not mount here (exit %1)").arg(process->exitCode());
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
        // With the path empty, the destructor's releaseStall() returns at once and makes no
        // release file.
        result->m_releasePath.clear();
        return nullptr;
    }
    return result;
}

// The file's existence is the signal, so it is left empty and stays until the destructor removes
// it.
void PLMTestFuseMount::releaseStall()
{
    if (m_releasePath.isEmpty())
        return;
    QFile file(m_releasePath);
    file.open(QIODevice::WriteOnly);
}

bool PLMTestFuseMount::stallReached() const
{
    return !m_releasePath.isEmpty() && QFile::exists(m_releasePath + QStringLiteral(".reached"));
}

bool PLMTestFuseMount::stalledOn(const QString &path) const
{
    if (m_releasePath.isEmpty())
        return false;
    QFile log(m_releasePath + QStringLiteral(".stalled"));
    if (!log.open(QIODevice::ReadOnly))
        return false;
    // Matches a whole line, byte for byte: "/a" is not found in a log that holds only "/a/b".
    return log.readAll().split('\n').contains(QFile::encodeName(path));
}

// The order matters: stalled calls are released first so that the fixture can end, then the mount
// is detached even if busy, and the signal files go only after the wait for the process.
PLMTestFuseMount::~PLMTestFuseMount()
{
    releaseStall();
    QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), m_mountPoint});
    // waitForFinished() is also false for a process that has already ended; kill() then does
    // nothing.
    if (m_process && !m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    if (!m_releasePath.isEmpty()) {
        QFile::remove(m_releasePath);
        QFile::remove(m_releasePath + QStringLiteral(".reached"));
        QFile::remove(m_releasePath + QStringLiteral(".stalled"));
    }
}
