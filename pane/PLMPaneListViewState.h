// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMPaneSortOrder.h"

#include <memory>

#include <QString>

// The list's sort. It stands in for the table's first sort descriptor: it
// exists whether or not the list does.
struct PLMPaneListViewState {
    QString sortKey = QStringLiteral("name");
    bool sortAscending = true;
    // The sort records of `allItems`, in its order.
    std::shared_ptr<const PLMSortRecords> sortRecords;
    // A re-sort running off the GUI thread; a newer one supersedes it.
    quint64 resortGeneration = 0;
};
