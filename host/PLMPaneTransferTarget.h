// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/transfers/PLMCopyJob.h"
#include "platform/PLMErrorValue.h"

#include <optional>

class PLMPane;

// What a pane is as the target of items sent into the folder it shows, or
// into `folder` (one of its folders, taken as given), read once for the
// decisions in jobs/transfers. Main thread.
PLMTransferTarget PLMPaneTransferTarget(const PLMPane &pane);
PLMTransferTarget PLMPaneTransferTarget(const PLMPane &pane, const QUrl &folder);

// The refusal of `pane` as the target of `action` ("Copy", "Extraction" …)
// into `folder`: the Trash, Applications, a flattened listing; none when it
// takes items.
std::optional<PLMErrorValue> PLMPaneTargetRefusal(const PLMPane &pane, const QUrl &folder, const QString &action);
