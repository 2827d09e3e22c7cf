// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/tools/PLMFolderSyncTestRun.h"

#include "tests/support/PLMTestWait.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

using namespace PLMFolderSyncEngine;

// Drives the folder sync engine on local directories and turns the results into values a test can
// compare. The run helper takes compare's result through applyMode and the optional edit, then
// hands the root entries to a PLMFolderSyncRun and waits for it. The plan helper stops after
// applyMode, so it shows the decisions without touching a file.
PLMFolderSyncTestRun PLMFolderSyncTestSync(PLMTransferEngine &engine, const QString &left, const QString &right,
                                           PLMFolderSyncMode mode, bool deletes,
                                           const std::function<void(PLMFolderSyncResult &)> &edit)
{
    PLMResult<PLMFolderSyncResult> result = compare(QUrl::fromLocalFile(left), QUrl::fromLocalFile(right));
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().localizedDescription().toStdString());
    if (!result.ok()) {
        // EXPECT_TRUE records the failure but does not return, so this leaves before the missing
        // result is used.
        return {};
    }
    applyMode(mode, deletes, result->entries);
    // Runs after applyMode, so the edit has the last word on the planned actions.
    if (edit) {
        edit(result.value());
    }
    PLMFolderSyncTestRun run;
    // Connected before start() to catch the first updates. The lambda refers to the local `run`
    // and the engine outlives this call, hence the disconnect below.
    const QMetaObject::Connection recorder
        = QObject::connect(&engine, &PLMTransferEngine::taskDidUpdate,
                           [&run](const PLMTransferTaskSnapshot &task) { run.published.append(task); });
    PLMFolderSyncRun syncRun(engine, result->leftURL, result->rightURL,
                             PLMFolderSyncRun::workForRoots(*result, rootPlannedEntries(result->entries)));
    bool ended = false;
    QObject::connect(&syncRun, &PLMFolderSyncRun::finished, [&](const PLMFolderSyncOutcome &outcome) {
        run.outcome = outcome;
        ended = true;
    });
    syncRun.start();
    // A time-out fails the test, yet the snapshots recorded so far are still returned.
    EXPECT_TRUE(PLMWaitFor([&ended] { return ended; }, std::chrono::seconds(30)));
    QObject::disconnect(recorder);
    return run;
}

QStringList PLMFolderSyncTestFilesBelow(const QString &folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        const bool opened = file.open(QIODevice::ReadOnly);
        lines.append(QDir(folder).relativeFilePath(path) + u'='
                     + (opened ? QString::fromUtf8(file.readAll()) : QStringLiteral("?")));
    }
    // QDirIterator promises no order; sorting makes the lists comparable.
    lines.sort();
    return lines;
}

QStringList PLMFolderSyncTestPlan(const QString &left, const QString &right, PLMFolderSyncMode mode, bool deletes)
{
    PLMResult<PLMFolderSyncResult> result = compare(QUrl::fromLocalFile(left), QUrl::fromLocalFile(right));
    if (!result.ok()) {
        return {result.error().localizedDescription()};
    }
    applyMode(mode, deletes, result->entries);
    QStringList lines;
    // Rows keep the order of the entries, unlike the sorted file list above.
    for (const PLMFolderSyncEntry &entry : result->entries) {
        if (entry.difference != PLMFolderSyncDifferenceEqual) {
            lines.append(entry.displayPath + u' '
                         + (entry.action == PLMFolderSyncActionSkip ? entry.statusTitle() : entry.actionTitle()));
        }
    }
    return lines;
}

PLMTransferEngineConfiguration PLMFolderSyncTestEngineConfiguration()
{
    PLMTransferEngineConfiguration configuration;
    // Always answers no, whatever the desktop offers.
    configuration.moveToTrash = [] { return false; };
    return configuration;
}

PLMTestTree::Options PLMFolderSyncTestDate(qint64 secondsSinceEpoch)
{
    return {std::nullopt, QDateTime::fromSecsSinceEpoch(secondsSinceEpoch)};
}
