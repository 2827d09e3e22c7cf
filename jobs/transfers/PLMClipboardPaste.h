// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/transfers/PLMCopyMoveOperation.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMResult.h"

#include <QList>
#include <QUrl>

// The put of a paste into a local folder (PLMCopyPut::LocalFreeNames), item
// by item, outside the transfer engine. Every item is committed without replacing: a name taken
// meanwhile (EEXIST) moves on to the next free "name (n).ext". A copy is
// built under a hidden name first, so a full disk leaves nothing under a
// visible name; a move (a cut) renames, and across file systems copies and
// then removes the source.

struct PLMClipboardPasteResult {
    QList<QUrl> sources;      // the items done, in order
    QList<QUrl> destinations; // where each went
    QUrl first;               // the first destination chosen, done or not
    PLMOptionalError error;   // the failure that stopped the run
};

// One item placed at exactly `destination`, never replacing (EEXIST when
// something stands there): a copy under a hidden name first, a move by
// rename or, across file systems, a copy and then the removal of the source.
// The step this put repeats under free names, and what undo and redo run to
// put items where their record says. Blocks on the disk: workers only.
PLMResult<void> PLMPutItemNoReplace(const QUrl &source, const QUrl &destination, PLMCopyMoveOperation operation);

// A folder among `sources` that `folder` is, or lies below (links resolved):
// error 1851, else none. Reads the disk: workers only.
PLMOptionalError PLMClipboardPasteRefusal(const QList<QUrl> &sources, const QUrl &folder);

// Pastes `sources` into the local folder `folder`: items that are not local
// files are skipped, and for a move so is an item already in `folder`. The
// first failure stops the run; what was done stays done. Blocks on the disk:
// workers only.
PLMClipboardPasteResult PLMPasteItemsIntoFolder(const QList<QUrl> &sources, const QUrl &folder,
                                                PLMCopyMoveOperation operation);
