// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <cstdint>
#include <string>
#include <vector>

// The order of folder listings (local, network-mounted, archive and device
// folders): the parent entry first, then every directory (folders and links
// or aliases that lead to one), then everything else; within each group the
// program's name order. Sort keys are made once per item, so sorting 100,000
// names costs one key each plus byte comparisons. Pure; run it on the
// provider's queue, never on the GUI thread for large lists.
void PLMSortListing(PLMItemList &items);

// Sort keys made ahead by whoever makes a listing's items, on the threads
// that make them, so that sorting makes none: a run holds the keys of the
// items [first, first + ends.size()), one after another in `bytes`.
//
// They are the cheap keys of names made only of printable ASCII
// (PLMPrintableNameKeys). A run that meets another name drops its keys and
// makes no more (`printable` false); the sort then keys every item with
// PLMAppendLocalizedStandardSortKey, as keys of the two kinds do not compare.
struct PLMListingSortKeyRun {
    size_t first = 0;
    std::string bytes;
    std::vector<uint32_t> ends; // where each item's key ends in `bytes`
    bool printable = true;

    // Appends the key of the next item, named `name`.
    void append(QStringView name);
};
using PLMListingSortKeys = std::vector<PLMListingSortKeyRun>;
// The same order with the keys of the items the runs cover; an item no run
// covers (the parent entry added after the read) gets its key here.
void PLMSortListing(PLMItemList &items, const PLMListingSortKeys &keys);

// The same without the parent-entry rule, for lists that have none (the
// Trash): directories first, then names.
void PLMSortFoldersFirst(PLMItemList &items);

// The parent entry of a listing: name "..", kind PLMItemKindParent, the
// parent's URL (as a folder URL), size 0, no dates, localized kind "folder".
PLMItemRef PLMMakeParentEntry(const QUrl &parentURL);

// The parent of a file URL by path alone: its last component removed, or an
// empty URL when that gives the same path (the root).
QUrl PLMParentFolderURL(const QUrl &url);
