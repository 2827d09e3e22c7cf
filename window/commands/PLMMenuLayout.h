// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"

#include <span>
#include <vector>

// One command's item in a menu: the command under the registry's label, or
// under another word in this place ("Cut" in Edit for Cut to Clipboard);
// Select Appearance Theme is one item per theme. PLMCommand::None is a
// separator, or with a title an item that is always checked and disabled.
struct PLMMenuEntry {
    PLMMenuEntry(PLMCommand command, const char *title = nullptr) : command(command), title(title) { }
    PLMCommand command;
    const char *title;
};

// A run of items at the end of a menu of the menu bar or of one of its
// submenus. A submenu opens where its first run stands; later runs of the same
// submenu follow its earlier ones. A submenu the menu bar fills itself (New
// from Template, Quick Actions) has a run without items.
struct PLMMenuRun {
    const char *menu;
    const char *submenu;
    const char *symbols; // the submenu's icon: symbol names between spaces
    std::vector<PLMMenuEntry> entries;
};

// Every menu of the menu bar in order, written once here; the menu bar adds
// each command's one item (PLMMenuBar).
std::span<const PLMMenuRun> PLMMenuBarLayout();
