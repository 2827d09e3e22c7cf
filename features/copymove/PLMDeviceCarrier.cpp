// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMDeviceCarrier.h"

#include "features/copymove/PLMCopyMoveRoads.h"
#include "features/copymove/PLMMainWindowCopyMove.h"
#include "features/copymove/PLMMainWindowVirtualTransfers.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMWindowHost.h"
#include "jobs/transfers/PLMCopyCarriers.h"
#include "jobs/transfers/PLMLocationKinds.h"

#include <QPointer>

// Hands the steps of a copy job that touch a device to the window's virtual transfers: items
// fetched into a local folder, items staged as local files, and local files uploaded. Plain
// downloads and puts pass the step's pane, and a put its callback, straight on. Staging and
// pasting add callbacks of their own, which report through the window's copy object and hold it
// weakly, since it may go before the transfer ends.
PLMDeviceCarrier::PLMDeviceCarrier() : PLMWindowCarrier(&PLMIsDeviceURL)
{
}

void PLMDeviceCarrier::getBy(const Step &step)
{
    step.window.virtualTransfers().copyDeviceItemsToLocalFolder(step.items, step.folder, step.operation,
                                                                step.roads.sourcePane());
}

void PLMDeviceCarrier::getIntoTemporaryBy(const Step &step, Gotten gotten)
{
    step.window.virtualTransfers().resolveDeviceURLsToLocalFiles(
        step.items,
        PLMCopyCarriers::sendStaged(
            std::move(gotten), [owner = QPointer<PLMMainWindowCopyMove>(&step.window)](const PLMErrorValue &error) {
                if (owner) {
                    Q_EMIT owner->errorOccurred(error);
                }
            }));
}

void PLMDeviceCarrier::putBy(const Step &step, Finished finished)
{
    step.window.virtualTransfers().copyLocalItemsToDevice(step.items, step.folder, step.operation, step.pane,
                                                          std::move(finished));
}

void PLMDeviceCarrier::pasteBy(const Step &step, const Placed &placed)
{
    step.window.virtualTransfers().uploadLocalURLsToDevice(
        step.items, step.folder, step.operation,
        [self = QPointer<PLMMainWindowCopyMove>(&step.window), placed](const QList<QUrl> &uploaded,
                                                                       const std::optional<PLMErrorValue> &error) {
            // With the copy object gone, `placed` is not told either, so a caller can't count on
            // an answer.
            if (!self) {
                return;
            }
            if (error) {
                Q_EMIT self->errorOccurred(*error);
            } else {
                Q_EMIT self->statusMessageRequested(QStringLiteral("Pasted %1 item(s) to device").arg(uploaded.size()));
                // Both panes are given, because either may show the device folder.
                PLMFlashCreatedURLsInPanes(uploaded, {self->window().leftPane(), self->window().rightPane()});
            }
            // Told last, after the error or the message; true only when no error came.
            tell(placed, !error);
        });
}
