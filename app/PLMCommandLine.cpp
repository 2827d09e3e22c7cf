// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMCommandLine.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr char kProgram[] = "PelmarFileManager";

// The options the running program acts on (PLMExternalEntryPoints).
const char *const kLaunchOptions[] = {"--new-window", "--command-palette", "--toggle-collect-shelf"};

QString helpText()
{
    return QStringLiteral("Usage: %1 [OPTION]... [FOLDER | FILE | URL]...\n"
                          "A fast, keyboard-driven, two-pane file manager.\n"
                          "\n"
                          "Two folders open in the left and the right pane, more as tabs; files open\n"
                          "with their applications. A second start hands its arguments to the running\n"
                          "program.\n"
                          "\n"
                          "Options:\n"
                          "  --new-window            open another window\n"
                          "  --command-palette       show the command palette\n"
                          "  --toggle-collect-shelf  show or hide the Collect Shelf\n"
                          "  -h, --help              show this help and exit\n"
                          "  -v, --version           show the version and exit\n"
                          "  --                      every argument after it is a path\n")
        .arg(QLatin1String(kProgram));
}

} // namespace

PLMCommandLineAnswer PLMAnswerCommandLine(const QStringList &arguments, const QString &version,
                                          PLMUnknownOptions unknown)
{
    for (const QString &argument : arguments) {
        if (argument == u"--") {
            break;
        }
        if (!argument.startsWith(u'-')) {
            continue;
        }
        if (argument == u"-h" || argument == u"--help") {
            return {0, helpText(), {}};
        }
        if (argument == u"-v" || argument == u"--version") {
            return {0, QStringLiteral("%1 %2\n").arg(QLatin1String(kProgram), version), {}};
        }
        const bool known = std::any_of(std::begin(kLaunchOptions), std::end(kLaunchOptions),
                                       [&](const char *option) { return argument == QLatin1String(option); });
        if (!known && unknown == PLMUnknownOptions::Refuse) {
            return {2,
                    {},
                    QStringLiteral("%1: unknown option '%2'\nTry '%1 --help' for more information.\n")
                        .arg(QLatin1String(kProgram), argument)};
        }
    }
    return {};
}
