// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMArchiveCarrier.h"

#include "features/copymove/PLMCopyMoveRoads.h"
#include "features/copymove/PLMMainWindowCopyMove.h"
#include "features/copymove/PLMMainWindowVirtualTransfers.h"
#include "jobs/transfers/PLMLocationKinds.h"

// Routes the archive steps of a copy, move or paste to the window's virtual transfers, with
// PLMIsArchiveEntryURL given to the base as the test for its URLs. Extracting takes no completion
// callback, while adding and pasting report back when they end.
PLMArchiveCarrier::PLMArchiveCarrier() : PLMWindowCarrier(&PLMIsArchiveEntryURL)
{
}

void PLMArchiveCarrier::getBy(const Step &step)
{
    step.window.virtualTransfers().extractArchiveEntries(step.items, step.folder, step.operation,
                                                         step.roads.sourcePane());
}

void PLMArchiveCarrier::putBy(const Step &step, Finished finished)
{
    // Same-name entries are replaced only after the question.
    step.window.virtualTransfers().addToArchive(step.items, step.folder, step.operation, step.pane,
                                                std::move(finished));
}

void PLMArchiveCarrier::pasteBy(const Step &step, const Placed &placed)
{
    // `placed` is captured by value, since the reference may no longer be valid when the answer
    // comes.
    step.window.virtualTransfers().pasteIntoArchive(step.items, step.folder, step.operation,
                                                    [placed](bool added) { tell(placed, added); });
}
