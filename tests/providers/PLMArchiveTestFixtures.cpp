// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/providers/PLMArchiveTestFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

// Supports archive tests in three ways: it runs Python scripts that build crafted archives, reruns
// chosen tests inside a private mount namespace, and flattens a folder tree into sorted lines that
// can be compared as bytes. Problems are recorded with gtest rather than handed back, so a caller
// that gets an empty result is already marked as failed or skipped, or its tests already ran in
// the child process.
const char *const kPLMTarMemberHelper = R"(
import io, tarfile
def add(t, name, data=b'', kind=tarfile.REGTYPE, mode=0o644, link='', uid=0, gid=0, uname='root', gname='root'):
    i = tarfile.TarInfo(name); i.type = kind; i.mode = mode; i.linkname = link
    i.uid, i.gid, i.uname, i.gname, i.mtime = uid, gid, uname, gname, 1600000000
    i.size = len(data) if kind == tarfile.REGTYPE else 0
    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
)";

// The helper and the script are joined into one -c program, so a script can call add() directly
// and finds `arguments` from sys.argv[1] on.
QString PLMRunArchiveScript(const char *script, const QStringList &arguments)
{
    QProcess process;
    // The system's python3, as the server fixtures use: a python3 found first
    // on PATH may be a version manager's shim that takes seconds to start.
    process.start("/usr/bin/python3",
                  QStringList{"-c", QString::fromUtf8(kPLMTarMemberHelper) + QString::fromUtf8(script)} + arguments);
    // A python3 that cannot be started ends here too, because waitForFinished() then returns
    // false. After the 120 seconds, leaving the function destroys `process`, which kills the
    // child.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        ADD_FAILURE() << "python3: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QByteArray PLMSmallVolumeOrRunInside(const char *variable, const char *filter)
{
    // A set variable marks the child run. Without this early return the child would start itself
    // again without end.
    const QByteArray mountPoint = qgetenv(variable);
    if (!mountPoint.isEmpty()) {
        return mountPoint;
    }
    if (::geteuid() != 0) {
        // GTEST_SKIP() returns without a value, so it needs a void function around it. The lambda
        // is that function, and the line below leaves this one.
        [] { GTEST_SKIP() << "mounting a small volume needs root"; }();
        return {};
    }
    // Declared before `child` and so destroyed after it: on a timeout the child is killed before
    // its folder is removed.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        ADD_FAILURE() << "no temporary folder";
        return {};
    }
    QDir().mkpath(dir.path() + "/volume");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable, dir.path() + "/volume");
    child.setProcessEnvironment(environment);
    child.setStandardInputFile(QProcess::nullDevice());
    // Private propagation keeps whatever the child mounts out of this process's namespace, so
    // nothing has to be unmounted here.
    child.start("unshare",
                QStringList{"-m", "--propagation", "private", "--", QCoreApplication::applicationFilePath(),
                            QStringLiteral("--gtest_filter=%1").arg(QLatin1String(filter))});
    if (!child.waitForFinished(180000)) {
        ADD_FAILURE() << "the run inside the mount namespace did not end";
        return {};
    }
    const QString output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
    // A refused unshare and a failed test both end with a non-zero exit code, so the text decides.
    // This has to come before the exit code check, or a missing permission would count as a
    // failure.
    if (output.contains("unshare failed") || output.contains("Operation not permitted")) {
        [&output] { GTEST_SKIP() << "unshare is not permitted here: " << output.toStdString(); }();
        return {};
    }
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    return {};
}

QList<QByteArray> PLMArchiveTreeBytes(const QByteArray &folder, const QByteArray &prefix)
{
    QList<QByteArray> items;
    DIR *dir = ::opendir(folder.constData());
    if (!dir) {
        // Takes the place of the contents, so a folder that cannot be opened does not compare
        // equal to an empty one.
        return {"<unreadable>"};
    }
    while (const dirent *d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        const QByteArray path = folder + '/' + name;
        struct stat st;
        // lstat() does not follow links, so a link to a folder is listed as a link and a link to a
        // parent cannot make the walk endless.
        if (::lstat(path.constData(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            items.append(prefix + name + '/');
            items += PLMArchiveTreeBytes(path, prefix + name + '/');
        } else if (S_ISLNK(st.st_mode)) {
            // Zero-filled and read one byte short, because readlink() does not terminate what it
            // writes.
            char target[4096] = {};
            (void)::readlink(path.constData(), target, sizeof target - 1);
            items.append(prefix + name + " -> " + target);
        } else if (S_ISREG(st.st_mode)) {
            QByteArray contents(st.st_size, '\0');
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            // Cut to the bytes that were read: a failed open() or a read() of -1 gives empty
            // contents.
            contents.truncate(fd < 0 ? 0 : std::max<ssize_t>(::read(fd, contents.data(), contents.size()), 0));
            if (fd >= 0) {
                ::close(fd);
            }
            items.append(prefix + name + " = " + contents);
        } else {
            // Pipes, sockets and device nodes are named but not opened, since opening a pipe for
            // reading can block.
            items.append(prefix + name + " (special)");
        }
    }
    ::closedir(dir);
    // readdir() has no defined order. The outermost call sorts the whole list once more, after the
    // subfolders' lines have been added.
    std::sort(items.begin(), items.end());
    return items;
}
