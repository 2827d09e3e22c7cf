// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMLocalEngineCarrier.h"

#include "features/copymove/PLMCopyMoveRoads.h"
#include "features/copymove/PLMMainWindowCopyMove.h"
#include "features/copymove/PLMTransferFollowUp.h"
#include "pane/PLMPane.h"

#include <QPointer>

bool PLMLocalEngineCarrier::isItemOfKind(const QUrl &url) const
{
    return url.isLocalFile();
}

bool PLMLocalEngineCarrier::isFolderOfKind(const QUrl &, const PLMProviderCapabilities &can) const
{
    return !can.needsStaging;
}

void PLMLocalEngineCarrier::putBy(const Step &step, Finished)
{
    // Staged copies reach the engine only when some items were local
    // already; they then stay until the staging root's next clean-up, since
    // the engine copies them after this returns. The follow-up reloads and
    // highlights when the tasks end.
    std::function<void()> queued;
    if (step.roads.answersToReceiver()) {
        queued = [receiver = QPointer<PLMPane>(step.roads.receivingPane())] {
            if (receiver) {
                receiver->reload();
            }
        };
    }
    step.window.followUp().checkAndEnqueueLocalTransfer(step.items, step.folder, step.operation, std::move(queued));
}

void PLMLocalEngineCarrier::pasteBy(const Step &step, const Placed &placed)
{
    // The engine's tasks show the progress, take Cancel, report failures,
    // reload and highlight; the paste ends once they have the items.
    step.window.followUp().enqueueLocalPaste(step.items, step.folder, step.operation,
                                             [placed](const PLMOptionalError &refusal) { tell(placed, !refusal); });
}
