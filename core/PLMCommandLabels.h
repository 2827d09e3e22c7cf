// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"

#include <QString>
#include <QStringList>

// What people call a command, written once for every place that offers it:
// the menu bar, the context menu, the palette, the status line.

// The command's title: the key map's for a numbered command, a named
// command's own ("Copy to Clipboard"); empty for unknown commands.
QString PLMCommandTitle(PLMCommand command);
// What menus call it ("Copy to target pane", "Name" in Sort by): the title
// unless menus need another word.
QString PLMCommandLabel(PLMCommand command);
// The toolbar's and the function-key row's short word ("Info", "Compress"):
// the title unless those need another word.
QString PLMCommandShortLabel(PLMCommand command);
// The symbols of the command's menu icon, the first the icon theme has wins;
// none for a command without an icon.
QStringList PLMCommandMenuSymbols(PLMCommand command);
// The symbol the toolbar draws for the command; empty when it has none.
QString PLMCommandToolbarSymbol(PLMCommand command);
