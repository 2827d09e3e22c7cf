// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/foldersync/PLMFolderSyncRun.h"
#include "tests/support/PLMTestTree.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"

#include <QStringList>

#include <functional>

// Compares and syncs two folders the way the window does, for the run tests.

struct PLMFolderSyncTestRun {
    PLMFolderSyncOutcome outcome;
    QList<PLMTransferTaskSnapshot> published;
};

// Compares `left` and `right`, plans `mode` (and lets `edit` change the
// plan), runs its roots on `engine` and waits for the end.
PLMFolderSyncTestRun PLMFolderSyncTestSync(PLMTransferEngine &engine, const QString &left, const QString &right,
                                           PLMFolderSyncMode mode, bool deletes,
                                           const std::function<void(PLMFolderSyncResult &)> &edit = {});

// "path=content" of every file below `folder`, by the names as stored.
QStringList PLMFolderSyncTestFilesBelow(const QString &folder);

// "path action" of every planned row, "path status" of the other rows that
// are not Equal; the error's text when the compare fails.
QStringList PLMFolderSyncTestPlan(const QString &left, const QString &right, PLMFolderSyncMode mode, bool deletes);

// An engine that deletes for good (no Trash in a test).
PLMTransferEngineConfiguration PLMFolderSyncTestEngineConfiguration();

PLMTestTree::Options PLMFolderSyncTestDate(qint64 secondsSinceEpoch);
