// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/window/PLMWindowTestKeys.h"

#include "tests/support/PLMTestKeys.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"

#include <QShortcut>

// Gives keyDown the first chance and looks through the window's QShortcut children only if it
// declines. The first enabled shortcut that holds the exact key combination wins, and the search
// stops there, so one press fires at most one shortcut.
bool PLMTestWindowKeyDown(PLMMainWindowController &window, int key, Qt::KeyboardModifiers modifiers,
                          const QString &text)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    if (window.commandWindow()->keyDown(&event)) {
        return true;
    }
    // Then Qt's shortcut map: the window's own shortcuts (quick actions' and
    // templates' keys).
    const QKeySequence sequence(event.keyCombination());
    for (QShortcut *shortcut : window.commandWindow()->findChildren<QShortcut *>()) {
        if (shortcut->isEnabled() && shortcut->keys().contains(sequence)) {
            // Emitting the signal directly runs the connected slots without going through Qt's
            // event delivery, so the test depends on no focused window.
            Q_EMIT shortcut->activated();
            return true;
        }
    }
    return false;
}

bool PLMTestWindowPress(PLMMainWindowController &window, const QString &shortcut)
{
    const PLMTestKey key = PLMTestKeyFromShortcut(shortcut);
    return PLMTestWindowKeyDown(window, key.key, key.modifiers, key.text);
}
