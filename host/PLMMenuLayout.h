// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"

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

// A separator between items.
inline constexpr PLMCommand kPLMMenuSeparator = PLMCommand::None;

// The menus of the menu bar, in their order on the bar.
enum class PLMMenuBarMenu { Application, Edit, Files, Commands, View, More, Help };

// The menu's title on the bar.
const char *PLMMenuBarMenuTitle(PLMMenuBarMenu menu);

// A run of items of one registrant in a menu of the menu bar or in one of its
// submenus. A menu lays out its runs by `order`, which is unique within the
// menu; a submenu opens where its first run stands, later runs of the same
// submenu follow its earlier ones. A submenu the menu bar fills itself (New
// from Template, Quick Actions) has a run without items.
struct PLMMenuRun {
    PLMMenuBarMenu menu;
    int order;
    const char *submenu;
    const char *symbols; // the submenu's icon: symbol names between spaces
    std::vector<PLMMenuEntry> entries;
    // The feature that placed the run (set by its registrar).
    const char *feature = nullptr;
};
