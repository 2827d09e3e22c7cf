// SPDX-License-Identifier: GPL-3.0-or-later
// The window's command palette.
#include "window/PLMMainWindowController.h"
#include "window/palette/PLMCommandPaletteWindow.h"
#include "window/private/PLMMainWindowState.h"

// Shows the window's one command palette, which is made at the first request and then kept and
// refilled.
PLMCommandPaletteWindow *PLMMainWindowController::commandPaletteWindow() const
{
    return d->commandPalette;
}

void PLMMainWindowController::showCommandPalette()
{
    // Built anew each time, so that changed hotkeys and templates appear.
    QList<PLMCommandPaletteItem> items = PLMCommandPaletteItems(*this);
    if (d->commandPalette) {
        d->commandPalette->replaceItems(std::move(items));
    } else {
        d->commandPalette = new PLMCommandPaletteWindow(std::move(items), window());
    }
    PLMCommandPaletteWindow *palette = d->commandPalette;
    const QRect frame = window()->frameGeometry();
    // Centres the palette on the window: with the centre at (800, 500), a size of 560 by 420 puts
    // its corner at (520, 290).
    palette->move(frame.center() - QPoint(palette->width() / 2, palette->height() / 2));
    palette->focusSearch();
}
