// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMCommandLine.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr char kProgram[] = "PelmarFileManager";

// The options the running program acts on (PLMExternalEntryPoints).
const char *const kLaunchOptions[] = {"--new-window", "--command-palette", "--toggle-collect-shelf"};

// The options QGuiApplication, QApplication and the X11 platform take out of
// the arguments, written with one dash (Qt reads two as one), and whether the
// next argument is their value. "-style=fusion" is the other way to give the
// value of the three that allow it.
struct QtOption {
    const char *name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"-platform", true},
    {"-platformpluginpath", true},
    {"-platformtheme", true},
    {"-plugin", true},
    {"-qwindowgeometry", true},
    {"-qwindowtitle", true},
    {"-qwindowicon", true},
    {"-session", true},
    {"-style", true},
    {"-stylesheet", true},
    {"-qmljsdebugger", true},
    {"-reverse", false},
    {"-testability", false},
    {"-widgetcount", false},
    // the X11 platform's
    {"-display", true},
    {"-geometry", true},
    {"-title", true},
    {"-icon", true},
    {"-name", true},
    {"-visual", true},
    {"-nograb", false},
    {"-dograb", false},
};
constexpr const char *kQtOptionsWithEquals[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

// How many arguments Qt's option at `argument` takes (itself and its value),
// or 0 when it is none of Qt's.
int qtOptionLength(const QString &argument)
{
    const QString option = argument.startsWith(u"--") ? argument.mid(1) : argument;
    for (const QtOption &known : kQtOptions) {
        if (option == QLatin1String(known.name)) {
            return known.takesValue ? 2 : 1;
        }
    }
    for (const char *prefix : kQtOptionsWithEquals) {
        if (option.startsWith(QLatin1String(prefix))) {
            return 1;
        }
    }
    return 0;
}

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

PLMCommandLineAnswer PLMAnswerCommandLine(const QStringList &arguments, const QString &version)
{
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString &argument = arguments.at(index);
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
        if (const int length = qtOptionLength(argument)) {
            index += length - 1;
            continue;
        }
        const bool known = std::any_of(std::begin(kLaunchOptions), std::end(kLaunchOptions),
                                       [&](const char *option) { return argument == QLatin1String(option); });
        if (!known) {
            return {2,
                    {},
                    QStringLiteral("%1: unknown option '%2'\nTry '%1 --help' for more information.\n")
                        .arg(QLatin1String(kProgram), argument)};
        }
    }
    return {};
}
