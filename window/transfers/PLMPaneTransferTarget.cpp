// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/transfers/PLMPaneTransferTarget.h"

#include "core/PLMErrors.h"
#include "pane/PLMPane.h"

// Describes a pane as a transfer target so that the shared refusal rules can judge it. The flags
// come from the pane itself, while the folder may differ from the one it shows.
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
    const PLMTransferDecision refusal = PLMTargetRefusal(PLMPaneTransferTarget(pane, folder), action);
    // Any other route means the target is acceptable, so no error is returned.
    if (refusal.route != PLMTransferRoute::Refused) {
        return std::nullopt;
    }
    return PLMError(refusal.errorCode, refusal.errorMessage);
}
