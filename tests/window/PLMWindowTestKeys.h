// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <Qt>

class PLMMainWindowController;

// A key press handed to the main window the way its key routing hands one
// over (PLMCommandWindow::keyDown), then to the window's own shortcuts as
// Qt's shortcut map would; true when either took it.
bool PLMTestWindowKeyDown(PLMMainWindowController &window, int key, Qt::KeyboardModifiers modifiers = {},
                          const QString &text = {});
// The key of a shortcut text ("Cmd+Shift+N", "F5"), made as
// tests/support/PLMTestKeys.h makes it.
bool PLMTestWindowPress(PLMMainWindowController &window, const QString &shortcut);
