// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <functional>

// Removing local items for good. The walk holds a descriptor of each folder
// and removes its entries relative to it (unlinkat), opening subfolders with
// O_NOFOLLOW: a link is removed as a link, and a folder swapped for a link
// while the walk runs is never followed out of the tree. Blocks on the disk:
// never on the GUI thread.

// Removes the item at `path` (bytes) and, for a folder, everything below it.
// The first failure stops the walk; its error names the entry that failed.
PLMOptionalError PLMRemoveItemAtPath(const QByteArray &path, const std::function<bool()> &isCancelled = {});

struct PLMPermanentRemovalResult {
    QList<QUrl> removed; // in the order given
    QUrl failedURL;      // empty when all went
    PLMOptionalError error;
};

// What a caller learns while a removal runs: `isCancelled` is asked before
// each entry (true stops with the cancellation error), `removed` is told each
// URL once it is gone and how many are. Either may be empty.
struct PLMPermanentRemovalHooks {
    std::function<bool()> isCancelled;
    std::function<void(const QUrl &url, qsizetype count)> removed;
};

// Removes the file URLs one after another and stops at the first failure;
// the URLs after it stay untouched. A refused removal says "delete".
PLMPermanentRemovalResult PLMRemoveURLsPermanently(const QList<QUrl> &urls, const PLMPermanentRemovalHooks &hooks = {});
