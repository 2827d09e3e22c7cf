// SPDX-License-Identifier: GPL-3.0-or-later
// The window's command palette.
#include "features/palette/PLMMainWindowPalette.h"
#include "features/palette/PLMCommandPaletteWindow.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMWindowHost.h"

PLMCommandPaletteWindow *PLMCommandPaletteWindowOf(PLMWindowHost &host)
{
    // No pointer is stored anywhere: the palette is found as a direct child of the window, so the
    // lookup gives null again once the child is gone.
    return host.window()->findChild<PLMCommandPaletteWindow *>(QString(), Qt::FindDirectChildrenOnly);
}

void PLMShowCommandPalette(PLMWindowHost &host)
{
    QList<PLMCommandPaletteItem> items = PLMCommandPaletteItems(host);
    PLMCommandPaletteWindow *palette = PLMCommandPaletteWindowOf(host);
    if (palette) {
        palette->replaceItems(std::move(items));
    } else {
        // The parent owns the palette and lets the lookup above find it next time.
        palette = new PLMCommandPaletteWindow(std::move(items), host.window());
    }
    const QRect frame = host.window()->frameGeometry();
    // Centred over the window at every opening: a 640 by 430 palette starts 320 left of and 215
    // above the centre. Moving comes before focusSearch, which shows it.
    palette->move(frame.center() - QPoint(palette->width() / 2, palette->height() / 2));
    palette->focusSearch();
}

void PLMRegisterPaletteCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(PLMCommand::ShowCommandPalette, PLMCommandTarget::Window,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) { PLMShowCommandPalette(host); });
    registrar.addMenuItems(PLMMenuBarMenu::Commands, 15, {PLMCommand::ShowCommandPalette});
}
