// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

// Removing local items for good. The walk holds a descriptor of each folder
// and removes its entries relative to it (unlinkat), opening subfolders with
// O_NOFOLLOW: a link is removed as a link, and a folder swapped for a link
// while the walk runs is never followed out of the tree. Blocks on the disk:
// never on the GUI thread.

// Removes the item at `path` (bytes) and, for a folder, everything below it.
// The first failure stops the walk; its error names the entry that failed.
PLMOptionalError PLMRemoveItemAtPath(const QByteArray &path);

struct PLMPermanentRemovalResult {
    QList<QUrl> removed; // in the order given
    QUrl failedURL;      // empty when all went
    PLMOptionalError error;
};

// Removes the file URLs one after another and stops at the first failure;
// the URLs after it stay untouched.
PLMPermanentRemovalResult PLMRemoveURLsPermanently(const QList<QUrl> &urls);
