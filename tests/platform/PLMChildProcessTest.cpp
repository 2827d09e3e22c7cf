// SPDX-License-Identifier: GPL-3.0-or-later
// Children never outlive the program: started from a thread that has ended,
// a child lives on while the program does, and is gone within two seconds
// once the program is killed or returns from main.
#include "tests/support/PLMTestTree.h"
#include "tests/support/child-starter/PLMChildStarterRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The processes of group `group` that have not ended (zombies count as
// ended: only a reaper is missing).
QList<pid_t> livingMembersOf(pid_t group)
{
    QList<pid_t> members;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // state, ppid, pgrp
        if (fields.size() > 2 && fields.at(2).toInt() == group && fields.at(0) != "Z" && fields.at(0) != "X") {
            members.append(pid);
        }
    }
    return members;
}

TEST(PLMChildProcess, ChildrenEndWithTheProgramNotWithTheirStartingThread)
{
    const struct {
        const char *mode;
        const char *ending;
        bool grandchild; // kill -9 reaches the child only; an exit, its group
    } rows[] = {
        {"isolated", "killed", false}, {"command", "killed", false}, {"tool", "killed", false},
        {"isolated", "exits", true},   {"command", "exits", true},   {"tool", "exits", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.mode) + " " + row.ending);
        PLMTestTree tree;
        const QString pidFile = tree.path(QStringLiteral("pid"));
        QProcess program;
        QStringList arguments{QString::fromLatin1(row.mode), QString::fromLatin1(row.ending), pidFile};
        if (row.grandchild) {
            arguments.append(QStringLiteral("grandchild"));
        }
        const pid_t group = PLMStartChildStarter(program, arguments, pidFile);
        ASSERT_GT(group, 0);
        // The thread that started it has ended; the child has not.
        EXPECT_EQ(livingMembersOf(group).size(), row.grandchild ? 2 : 1);

        if (QLatin1String(row.ending) == QLatin1String("killed")) {
            ::kill(pid_t(program.processId()), SIGKILL);
        } else {
            program.closeWriteChannel();
        }
        ASSERT_TRUE(program.waitForFinished(10000));
        if (QLatin1String(row.ending) == QLatin1String("exits")) {
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        }
        QElapsedTimer clock;
        clock.start();
        while (!livingMembersOf(group).isEmpty() && clock.elapsed() < 2000) {
            ::usleep(20000);
        }
        const QList<pid_t> left = livingMembersOf(group);
        EXPECT_TRUE(left.isEmpty()) << left.size() << " left";
        for (const pid_t pid : left) {
            ::kill(pid, SIGKILL);
        }
    }
}

} // namespace
