// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/transfers/PLMCopyJob.h"
#include "platform/PLMErrorValue.h"

#include <QList>
#include <QUrl>

#include <optional>

class PLMPane;
class PLMWindowHost;

// What a pane is as the target of items sent into the folder it shows, or
// into `folder` (one of its folders, taken as given), read once for the
// decisions in jobs/transfers. Main thread.
PLMTransferTarget PLMPaneTransferTarget(const PLMPane &pane);
PLMTransferTarget PLMPaneTransferTarget(const PLMPane &pane, const QUrl &folder);

// The refusal of `pane` as the target of `action` ("Copy", "Extraction" …)
// into `folder`: the Trash, Applications, a flattened listing; none when it
// takes items.
std::optional<PLMErrorValue> PLMPaneTargetRefusal(const PLMPane &pane, const QUrl &folder, const QString &action);

// What a window command that writes into a local folder (Compress, Convert)
// acts on: a shelf action's items, the shelf's while it has the focus, else
// the active pane's selection, and their destination.
struct PLMFolderActionItems {
    QList<QUrl> sources;
    QUrl folder;
};
// None when there is nothing to act on, the destination is not local, or
// the command is refused (on the Applications catalogue, or by the pane the
// items go to: the active one for the shelf's, else the target one); a
// refusal is told to the user through `host`, with `action` ("Compression" …).
std::optional<PLMFolderActionItems> PLMFolderActionItemsForCommand(PLMWindowHost &host, const QString &action);
