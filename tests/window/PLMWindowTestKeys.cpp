// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/window/PLMWindowTestKeys.h"

#include "tests/support/PLMTestKeys.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"

bool PLMTestWindowKeyDown(PLMMainWindowController &window, int key, Qt::KeyboardModifiers modifiers,
                          const QString &text)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    return window.commandWindow()->keyDown(&event);
}

bool PLMTestWindowPress(PLMMainWindowController &window, const QString &shortcut)
{
    const PLMTestKey key = PLMTestKeyFromShortcut(shortcut);
    return PLMTestWindowKeyDown(window, key.key, key.modifiers, key.text);
}
