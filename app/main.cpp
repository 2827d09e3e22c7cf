// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"
#include "app/PLMApplication.h"
#include "app/PLMApplicationCommands.h"
#include "app/PLMDBusService.h"
#include "core/PLMExternalURLs.h"
#include "platform/PLMStandardLocations.h"

#include <QDir>
#include <QIcon>

#include <climits>

#include <unistd.h>

int main(int argc, char **argv)
{
    PLMApplication app(argc, argv);
    PLMApplication::setApplicationName(QLatin1String(PLMApplicationName));
    PLMApplication::setApplicationDisplayName(QStringLiteral("Pelmar"));
    PLMApplication::setDesktopFileName(QLatin1String(PLMBundleIdentifier));
    // Without a desktop session (or with one whose theme lacks an icon) the
    // standard icons come from Breeze, which the program depends on.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("breeze"));
    }
    QIcon::setFallbackThemeName(QStringLiteral("breeze"));
    PLMApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.quillbay.pelmarfilemanager"),
                                                   QIcon::fromTheme(QStringLiteral("system-file-manager"))));

    // Names need not be UTF-8: the arguments are read from their bytes.
    QList<QByteArray> argumentBytes;
    for (int i = 1; i < argc; ++i) {
        argumentBytes.append(QByteArray(argv[i]));
    }
    char workingDirectory[PATH_MAX] = {};
    const QStringList arguments = PLMExternalArgumentsFromBytes(
        argumentBytes,
        ::getcwd(workingDirectory, sizeof workingDirectory) ? QByteArray(workingDirectory) : QByteArray());

    AppDelegate delegate;
    // A second launch hands its URLs, files and options to the running
    // instance and ends.
    if (!delegate.commands()->registerDBusService()
        && PLMDBusService::handOverToRunningInstance(arguments, QDir::currentPath())) {
        return 0;
    }
    delegate.setLaunchArguments(arguments);
    app.setDelegate(&delegate);
    return app.run();
}
