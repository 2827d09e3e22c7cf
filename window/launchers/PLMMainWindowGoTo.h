// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

class PLMMainWindowController;

// Go to: a typed path shown in the active pane. The path is resolved off the
// GUI thread; errors (1930, 1931) are sheets on the window. Main thread.
namespace PLMMainWindowGoTo {

// The sheet: a field with the active pane's local folder as placeholder
// ("~/" elsewhere); "Go" resolves it against the working folder.
void showGoTo(PLMMainWindowController &window);
// The active pane's folder when it is local, else the home folder.
QUrl commandWorkingDirectoryURL(const PLMMainWindowController &window);
// Resolves `entry` against `baseDirectoryURL` and shows the result.
void goToPathEntry(PLMMainWindowController &window, const QString &entry, const QUrl &baseDirectoryURL);
// A folder opens in the active pane, a file is revealed there; nothing
// existing at the URL is error 1931.
void goToLocalURL(PLMMainWindowController &window, const QUrl &url);

} // namespace PLMMainWindowGoTo
