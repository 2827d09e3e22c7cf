// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QList>
#include <QString>
#include <QUrl>

inline constexpr char PLMBatchRenameErrorDomain[] = "PLMBatchRenameError";

// One planned rename.
struct PLMBatchRenameItem {
    QUrl sourceURL;
    QUrl destinationURL;
    bool valid = true;
    QString status;
};

// Applies rename plans. Keeps no state; runs on the calling thread and
// blocks on the disk (never the GUI thread).
class PLMBatchRenameEngine
{
public:
    // Renames every changed item in two phases: each source first goes to a
    // hidden ".plm-rename-<UUID>-<k>" beside it, then every hidden item to
    // its destination, so that names swapped within the plan never collide.
    // No move replaces anything. A failed move puts the items already moved
    // back (failures of those moves are ignored) and is returned. A plan with
    // an invalid item fails with code 1 before anything moves.
    static PLMResult<void> applyPlan(const QList<PLMBatchRenameItem> &plan);
};
