// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/PLMPaneTransferTarget.h"

#include "core/PLMErrors.h"
#include "pane/PLMPane.h"

PLMTransferTarget PLMPaneTransferTarget(const PLMPane &pane, const QUrl &folder)
{
    return {folder, pane.isTrashResource(), pane.isApplicationsResource(), pane.isFlattened()};
}

PLMTransferTarget PLMPaneTransferTarget(const PLMPane &pane)
{
    return PLMPaneTransferTarget(pane, pane.currentURL());
}

std::optional<PLMErrorValue> PLMPaneTargetRefusal(const PLMPane &pane, const QUrl &folder, const QString &action)
{
    return PLMTargetRefusal(PLMPaneTransferTarget(pane, folder), action);
}
