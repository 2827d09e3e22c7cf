// SPDX-License-Identifier: GPL-3.0-or-later
// The status line, the path label and the window title.
#include "pane/PLMPane.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowRules.h"
#include "window/commands/PLMWindowActions.h"
#include "window/layout/PLMCommandRows.h"
#include "window/private/PLMMainWindowState.h"
#include "window/status/PLMStatusRow.h"

#include <unistd.h>

void PLMMainWindowController::setStatusMessage(const QString &message)
{
    d->statusRow->setMessage(message, PLMStatusRow::Flash::Yes);
}

void PLMMainWindowController::showProgressMessage(const QString &message)
{
    d->statusRow->setMessage(message, PLMStatusRow::Flash::No);
}

QString PLMMainWindowController::statusMessage() const
{
    return d->statusRow->message();
}

void PLMMainWindowController::showActiveLocation()
{
    if (!d->activePane) {
        return;
    }
    // The selection, the folder or the active pane changed.
    PLMWindowActions::of(*this)->refreshSoon();
    const QUrl url = d->activePane->currentURL();
    const QString displayName = d->activePane->displayNameForCurrentURL();
    if (d->rows) {
        const PLMPathLabel label = PLMPathLabelForURL(url, displayName);
        d->rows->setSelectedPath(label.text, label.toolTip);
    }
    const QString title = PLMWindowTitleForURL(url, displayName, geteuid() == 0);
    // Written only when it changes, so selection changes cost nothing.
    if (window()->windowTitle() != title) {
        window()->setWindowTitle(title);
    }
}
