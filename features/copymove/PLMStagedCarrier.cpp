// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMStagedCarrier.h"

#include "features/copymove/PLMCopyMoveRoads.h"
#include "features/copymove/PLMMainWindowCopyMove.h"
#include "features/copymove/PLMMainWindowVirtualTransfers.h"

// Gets a mixed selection: it accepts every item, refuses every folder as a target, and leaves the
// staging to the window's virtual transfers, whose callback passes the local URLs and their
// `finished` on unchanged.
bool PLMStagedCarrier::isItemOfKind(const QUrl &) const
{
    return true;
}

bool PLMStagedCarrier::isFolderOfKind(const QUrl &, const PLMProviderCapabilities &) const
{
    return false;
}

void PLMStagedCarrier::getIntoTemporaryBy(const Step &step, Gotten gotten)
{
    step.window.virtualTransfers().stageVirtualItemsThenSend(
        step.items, PLMCopyStagingAction(step.roads.start(), step.operation),
        [gotten = std::move(gotten)](const QList<QUrl> &local, std::function<void()> finished) {
            gotten(local, std::move(finished));
        });
}
