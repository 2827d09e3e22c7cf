// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/services/PLMMainWindowSheetService.h"

#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMStatusRow.h"

// Passes a sheet's closing to the command window and its progress text to the status row.
void PLMMainWindowSheetService::sheetDidClose()
{
    m_window.commandWindow()->suppressOpenCommandsBriefly();
}

// Set without a flash, so repeated progress messages stay quiet.
void PLMMainWindowSheetService::showProgressMessage(const QString &message)
{
    m_window.statusRow()->setMessage(message, PLMStatusRow::Flash::No);
}
