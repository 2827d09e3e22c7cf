// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMCommandLabels.h"
#include "ui/PLMMenuItems.h"
#include "window/commands/PLMCommandRegistry.h"

// Answers label and icon requests by handing the command to the shared label function or the menu
// symbol lookup.
QString PLMCommandRegistry::label(PLMCommand command)
{
    return PLMCommandLabel(command);
}

QIcon PLMCommandRegistry::icon(PLMCommand command)
{
    return PLMMenuImageWithSymbols(PLMCommandMenuSymbols(command));
}
