// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

class PLMCommandRegistrar;
class PLMWindowHost;

// Go to: a typed path shown in the active pane. The path is resolved off the
// GUI thread; errors (1930, 1931) are sheets on the window. Main thread.
namespace PLMMainWindowGoTo {

// Puts Go to into the command registry: its row and menu place.
void registerCommands(PLMCommandRegistrar &registrar);

// The sheet: a field with the active pane's local folder as placeholder
// ("~/" elsewhere); "Go" resolves it against the working folder
// (PLMWorkingDirectoryURL).
void showGoTo(PLMWindowHost &window);
// Resolves `entry` against `baseDirectoryURL` and shows the result.
void goToPathEntry(PLMWindowHost &window, const QString &entry, const QUrl &baseDirectoryURL);
// A folder opens in the active pane, a file is revealed there; nothing
// existing at the URL is error 1931.
void goToLocalURL(PLMWindowHost &window, const QUrl &url);

} // namespace PLMMainWindowGoTo
