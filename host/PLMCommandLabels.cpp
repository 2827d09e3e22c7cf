// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMCommandLabels.h"
#include "host/PLMCommandRegistry.h"
#include "ui/PLMMenuItems.h"

// Gives menus a command's label, and builds its icon from the symbol names kept for that command.
QString PLMCommandRegistry::label(PLMCommand command)
{
    return PLMCommandLabel(command);
}

QIcon PLMCommandRegistry::icon(PLMCommand command)
{
    return PLMMenuImageWithSymbols(PLMCommandMenuSymbols(command));
}
