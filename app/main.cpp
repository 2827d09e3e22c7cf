// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"
#include "app/PLMAboutWindowController.h"
#include "app/PLMApplication.h"
#include "app/PLMApplicationCommands.h"
#include "app/PLMCommandLine.h"
#include "app/PLMDBusService.h"
#include "app/PLMWindowFeatures.h"
#include "core/PLMExternalURLs.h"
#include "features/rootrestart/PLMRestartAsRoot.h"
#include "platform/PLMHugePages.h"
#include "platform/PLMStandardLocations.h"
#include "ui/PLMFeatureTheme.h"

#include <QDir>
#include <QIcon>

#include <climits>
#include <cstdio>

#include <unistd.h>

namespace {

// Prints the answer; true when the program ends with its exit code.
bool answered(const PLMCommandLineAnswer &answer)
{
    if (!answer.exitCode) {
        return false;
    }
    std::fputs(answer.output.toLocal8Bit().constData(), stdout);
    std::fputs(answer.error.toLocal8Bit().constData(), stderr);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    PLMMapLargeAllocations();
    PLMInstallWindowFeatures();
    QStringList arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.append(QString::fromLocal8Bit(argv[index]));
    }
    const PLMCommandLineAnswer early = PLMAnswerCommandLine(arguments, PLMAboutWindowController::version());
    if (answered(early)) {
        return *early.exitCode;
    }

    PLMApplication app(argc, argv);
    // Started by Restart as Root: the display is there, the old instance
    // may end.
    PLMAnnounceRootRestartStart();
    PLMApplication::setApplicationName(QLatin1String(PLMApplicationName));
    PLMApplication::setApplicationVersion(PLMAboutWindowController::version());
    PLMApplication::setApplicationDisplayName(QStringLiteral("Pelmar"));
    PLMApplication::setDesktopFileName(QLatin1String(PLMBundleIdentifier));
    PLMUseStandardIconTheme();
    PLMApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.quillbay.pelmarfilemanager"),
                                                   QIcon::fromTheme(QStringLiteral("system-file-manager"))));

    // Names need not be UTF-8: what is opened is read from the bytes.
    QList<QByteArray> argumentBytes;
    for (int i = 1; i < argc; ++i) {
        argumentBytes.append(QByteArray(argv[i]));
    }
    char workingDirectory[PATH_MAX] = {};
    const QStringList launchArguments = PLMExternalArgumentsFromBytes(
        argumentBytes,
        ::getcwd(workingDirectory, sizeof workingDirectory) ? QByteArray(workingDirectory) : QByteArray());

    AppDelegate delegate;
    // A second launch hands its URLs, files and options to the running
    // instance and ends.
    if (!delegate.commands()->registerDBusService()
        && PLMDBusService::handOverToRunningInstance(launchArguments, QDir::currentPath())) {
        return 0;
    }
    delegate.setLaunchArguments(launchArguments);
    app.setDelegate(&delegate);
    return app.run();
}
