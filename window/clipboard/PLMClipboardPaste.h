// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "ui/PLMClipboardWriter.h"

#include <QList>
#include <QUrl>

// Pasting clipboard items into a local folder, item by item, outside the
// transfer engine. Every item is committed without replacing: a name taken
// meanwhile (EEXIST) moves on to the next free "name (n).ext". A copy is
// built under a hidden name first, so a full disk leaves nothing under a
// visible name; a cut renames, and across file systems copies and then
// removes the source.

struct PLMClipboardPasteResult {
    QList<QUrl> sources;      // the items done, in order
    QList<QUrl> destinations; // where each went
    QUrl first;               // the first destination chosen, done or not
    PLMOptionalError error;   // the failure that stopped the run
};

// A folder among `sources` that `folder` is, or lies below (links resolved):
// error 1851, else none. Reads the disk: workers only.
PLMOptionalError PLMClipboardPasteRefusal(const QList<QUrl> &sources, const QUrl &folder);

// Pastes `sources` into the local folder `folder`: items that are not local
// files are skipped, and for a cut so is an item already in `folder`. The
// first failure stops the run; what was done stays done. Blocks on the disk:
// workers only.
PLMClipboardPasteResult PLMPasteItemsIntoFolder(const QList<QUrl> &sources, const QUrl &folder,
                                                PLMClipboardWriter::Transfer transfer);
