// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/transfers/PLMCopyMoveOperation.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMResult.h"

#include <QList>
#include <QUrl>

// The put of a paste into a local folder (PLMCopyPut::LocalFreeNames): each
// item under the first free name ("name (n).ext"), never replacing, through
// the transfer engine's tasks like any copy or move.

// Where a paste places its items.
struct PLMLocalPastePlan {
    QList<QUrl> sources;      // the items to place, in order
    QList<QUrl> destinations; // the free name of each in the folder
};

// One item placed at exactly `destination`, never replacing (EEXIST when
// something stands there): a copy under a hidden name first, a move by
// rename or, across file systems, a copy and then the removal of the source.
// What undo and redo run to put items where their record says. Blocks on
// the disk: workers only.
PLMResult<void> PLMPutItemNoReplace(const QUrl &source, const QUrl &destination, PLMCopyMoveOperation operation);

// A folder among `sources` that `folder` is, or lies below (links resolved):
// error 1851, else none. Reads the disk: workers only.
PLMOptionalError PLMClipboardPasteRefusal(const QList<QUrl> &sources, const QUrl &folder);

// What a paste of `sources` into the local folder `folder` places where:
// items that are not local files are left out, and for a move so is an item
// already in `folder`; each other item gets the first free name, the names
// chosen for the items before it counting as taken. Reads the disk: workers
// only.
PLMLocalPastePlan PLMPlanLocalPaste(const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation);
