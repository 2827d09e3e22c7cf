// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/PLMPaneTransferTarget.h"

#include "core/PLMErrors.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "pane/PLMPane.h"

// A pane's state and a folder are packed into one PLMTransferTarget, on which the refusal is
// decided. A folder command first turns down the Applications catalogue, then gathers sources and
// destination, and last asks the receiving pane whether it refuses; the caller gets items only
// when each step passes.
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

std::optional<PLMFolderActionItems> PLMFolderActionItemsForCommand(PLMWindowHost &host, const QString &action)
{
    const PLMWindowTargetsService &targets = *host.service<PLMWindowTargetsService>();
    if (targets.fileActionUsesApplicationsResource()) {
        host.service<PLMWindowTransfersService>()->rejectApplicationCatalogTransferForAction(action);
        return std::nullopt;
    }
    PLMFolderActionItems items{targets.fileActionURLs(), targets.fileActionDestinationURL()};
    // Ends without a message, unlike the two refusals: no sources or a destination that is not
    // local simply gives no items.
    if (items.sources.isEmpty() || !items.folder.isLocalFile()) {
        return std::nullopt;
    }
    const bool fromShelf = host.service<PLMFileActionService>()->fileActionsComeFromShelf();
    // With no such pane the refusal check is skipped and the items are returned.
    if (PLMPane *pane = fromShelf ? host.activePane() : host.targetPane()) {
        if (const std::optional<PLMErrorValue> refusal = PLMPaneTargetRefusal(*pane, items.folder, action)) {
            host.showError(*refusal);
            return std::nullopt;
        }
    }
    return items;
}
