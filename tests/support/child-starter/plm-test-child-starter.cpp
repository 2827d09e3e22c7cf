// SPDX-License-Identifier: GPL-3.0-or-later
// A small program that starts a long child the way the application does,
// for the tests that its children never outlive it:
//
//   plm-test-child-starter isolated|command|tool killed|exits PID-FILE [grandchild]
//   plm-test-child-starter elevated killed|exits PID-FILE PKEXEC
//
// The child, `sh` that writes its own id (its process group) to PID-FILE and
// becomes `sleep 30` (with another `sleep 30` in its group when "grandchild"
// is given), is started from a thread that ends right after. Once the child
// has written its id and outlived that thread for a moment, "ready" is
// printed; then the program waits to be killed ("killed") or, once its
// standard input ends, returns from main ("exits"). "elevated" starts the
// child through the administrator-rights runner with PKEXEC standing in for
// pkexec.
#include "platform/PLMCommandRunner.h"
#include "platform/PLMIsolatedProcess.h"
#include "platform/PLMLongRunningProcess.h"
#include "providers/PLMElevationRunner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <thread>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(
            stderr,
            "usage: plm-test-child-starter isolated|command|tool|elevated killed|exits PID-FILE [grandchild|PKEXEC]\n");
        return 2;
    }
    const QString mode = arguments.at(1);
    const bool exits = arguments.at(2) == QLatin1String("exits");
    const QString pidFile = arguments.at(3);
    const bool grandchild = arguments.size() > 4 && arguments.at(4) == QLatin1String("grandchild");
    const QString pkexec = arguments.value(4);
    const QStringList script{
        QStringLiteral("-c"),
        QStringLiteral("echo $$ > \"$0\"; %1exec sleep 30").arg(grandchild ? QStringLiteral("sleep 30 & ") : QString()),
        pidFile};

    std::shared_ptr<PLMLongRunningProcess> tool;
    std::thread starter([&] {
        if (mode == QLatin1String("elevated")) {
            PLMPkexecElevationRunner(pkexec).run(QStringList{QStringLiteral("/bin/sh")} + script,
                                                 [](const PLMIsolatedProcessResult &) {});
        } else if (mode == QLatin1String("isolated")) {
            PLMRunIsolatedProcess(QStringLiteral("/bin/sh"), script, 60, [](const PLMIsolatedProcessResult &) {});
        } else if (mode == QLatin1String("command")) {
            QMetaObject::invokeMethod(&application, [script] {
                PLMCommandRunRequest request;
                request.executablePath = QStringLiteral("/bin/sh");
                request.arguments = script;
                PLMCommandRun::start(request, QCoreApplication::instance());
            });
        } else {
            PLMLongRunningProcess::Request request;
            request.executablePath = QStringLiteral("/bin/sh");
            request.arguments = script;
            PLMOptionalError error;
            tool = PLMLongRunningProcess::start(request, &error);
        }
    });
    starter.join();

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFileInfo(pidFile).size() == 0) {
            return;
        }
        poll.stop();
        QTimer::singleShot(300, [exits] {
            std::printf("ready\n");
            std::fflush(stdout);
            if (exits) {
                std::thread([] {
                    while (std::getchar() != EOF) { }
                    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit);
                }).detach();
            }
        });
    });
    poll.start(10);
    return application.exec();
}
