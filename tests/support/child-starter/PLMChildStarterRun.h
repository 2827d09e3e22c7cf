// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/types.h>

// Starts plm-test-child-starter (its path in PLM_TEST_CHILD_STARTER, defined
// by the test's target) with `arguments` in `program`, waits for its
// "ready" and returns the id the child wrote to `pidFile` (the third
// argument); 0, with a failure recorded, when it never got there.
inline pid_t PLMStartChildStarter(QProcess &program, const QStringList &arguments, const QString &pidFile)
{
    program.start(QStringLiteral(PLM_TEST_CHILD_STARTER), arguments);
    if (!program.waitForStarted()) {
        ADD_FAILURE() << "the child starter did not start";
        return 0;
    }
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (!said.contains("ready\n") && clock.elapsed() < 20000) {
        program.waitForReadyRead(100);
        said += program.readAllStandardOutput();
    }
    if (!said.contains("ready\n")) {
        ADD_FAILURE() << program.readAllStandardError().toStdString();
        return 0;
    }
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no id in " << pidFile.toStdString();
        return 0;
    }
    return pid_t(file.readAll().trimmed().toInt());
}
