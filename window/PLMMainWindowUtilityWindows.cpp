// SPDX-License-Identifier: GPL-3.0-or-later
// The tool windows a main window keeps open: each stays alive, owned by the
// main window, until its own window closes.
#include "window/PLMMainWindowController.h"
#include "window/private/PLMMainWindowState.h"

void PLMMainWindowController::keepUtilityWindow(PLMWindowController *controller)
{
    if (controller == nullptr || controller->window() == nullptr) {
        return;
    }
    controller->setParent(this);
    d->utilityWindows.append(controller);
    const QPointer<PLMWindowController> kept(controller);
    new PLMWindowCloseWatcher(
        controller->window(),
        [this, kept] {
            d->utilityWindows.removeAll(kept);
            d->utilityWindows.removeAll(nullptr);
            if (kept) {
                kept->deleteLater();
            }
        },
        controller);
    controller->showWindow();
    controller->center();
}
