// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMConnectionCarrier.h"

#include "core/PLMErrors.h"
#include "features/copymove/PLMCopyMoveRoads.h"
#include "features/copymove/PLMMainWindowCopyMove.h"
#include "features/copymove/PLMMainWindowRemoteTransfers.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/transfers/PLMLocationKinds.h"

#include <QPointer>

// Routes connection steps to the window's remote transfers: downloads into a folder, downloads
// into staging, and uploads. Only staging needs work here, turning its result into files plus the
// action that later removes them.
PLMConnectionCarrier::PLMConnectionCarrier() : PLMWindowCarrier(&PLMIsConnectionURL)
{
}

void PLMConnectionCarrier::getBy(const Step &step)
{
    step.window.remoteTransfers().copyRemoteItemsToLocalFolder(step.items, step.folder, step.operation,
                                                               {step.roads.sourcePane(), step.roads.receivingPane()});
}

void PLMConnectionCarrier::getIntoTemporaryBy(const Step &step, Gotten gotten)
{
    step.window.remoteTransfers().stageRemoteItems(
        step.items,
        [owner = QPointer<PLMMainWindowCopyMove>(&step.window),
         gotten = std::move(gotten)](const QList<QUrl> &staged, const QUrl &stagingFolder, PLMOptionalError error) {
            // A cancel is not reported as an error, but `gotten` is called with nothing in either
            // case, so the waiting step can end.
            if (error) {
                if (owner && !PLMErrorIsCancellation(error)) {
                    Q_EMIT owner->errorOccurred(*error);
                }
                gotten({}, {});
                return;
            }
            // The receiver gets the cleanup along with the files; it removes the staging folder as
            // a whole, so it must run only after they have been used.
            gotten(staged, [stagingFolder] { PLMCleanupManagedTemporaryURLs({stagingFolder}); });
        });
}

void PLMConnectionCarrier::putBy(const Step &step, Finished finished)
{
    step.window.remoteTransfers().uploadLocalItems(step.items, step.originals, step.folder, step.operation,
                                                   {step.roads.sourcePane(), step.roads.receivingPane()},
                                                   std::move(finished));
}
