// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <functional>

class PLMWindowHost;

// One entry of the command palette; its handler runs it in the window it
// was made for (and does nothing once that window is gone).
struct PLMCommandPaletteItem {
    QString identifier;
    QString title;
    QString detail;
    QString category;
    // The menus that hold the command and its titles there ("Edit Paste"):
    // searched too.
    QString menuPath;
    QString symbol;
    std::function<void()> handler;
};

// Made afresh for every opening, so that it follows the current key bindings
// and templates: every command of the key map in its display order (a command
// without a title is left out), then the window's menu items of other
// commands in menu order (keys named by PLMKeyText, so the detail reads as
// the menus do), then the quick actions and templates offered in the
// palette, then the saved view styles. A command's menu path is gathered
// from every menu that holds it.
QList<PLMCommandPaletteItem> PLMCommandPaletteItems(PLMWindowHost &host);
