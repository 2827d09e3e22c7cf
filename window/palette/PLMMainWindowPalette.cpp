// SPDX-License-Identifier: GPL-3.0-or-later
// The window's command palette.
#include "window/PLMMainWindowController.h"
#include "window/palette/PLMCommandPaletteWindow.h"

PLMCommandPaletteWindow *PLMMainWindowController::commandPaletteWindow() const
{
    return m_commandPalette;
}

void PLMMainWindowController::showCommandPalette()
{
    QList<PLMCommandPaletteItem> items = PLMCommandPaletteItems(*this);
    if (m_commandPalette) {
        m_commandPalette->replaceItems(std::move(items));
    } else {
        m_commandPalette = new PLMCommandPaletteWindow(std::move(items), window());
    }
    PLMCommandPaletteWindow *palette = m_commandPalette;
    const QRect frame = window()->frameGeometry();
    palette->move(frame.center() - QPoint(palette->width() / 2, palette->height() / 2));
    palette->focusSearch();
}
