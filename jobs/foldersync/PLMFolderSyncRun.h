// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/foldersync/PLMFolderSyncEngine.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"

#include <QObject>
#include <QSet>
#include <QUrl>

#include <vector>

class PLMTransferEngine;
struct PLMTransferTaskSnapshot;

// One root of a reviewed plan, as the run needs it.
struct PLMFolderSyncWork {
    PLMFolderSyncAction action = PLMFolderSyncActionSkip;
    QByteArray relativePath; // the source's (copy) or the item's (delete) path, native bytes
    bool whole = true;       // see PLMFolderSyncRoot
    bool directory = false;  // the source (copy) or the item (delete) is a folder
    // A copy onto an item that the target holds under another spelling of
    // the name: its path there. The item is renamed to the source's
    // spelling first, then replaced (or only renamed, `renameOnly`).
    QByteArray targetRelativePath;
    bool renameOnly = false;
    // The target's own path of the folder above a copy where its spelling
    // differs from the source's; empty otherwise.
    QByteArray targetParent;
};

// How a run ended. Preparation failures (a target folder that could not be
// made) count as failed, and targets that needed only the source's spelling
// (renamed while preparing) as completed.
struct PLMFolderSyncOutcome {
    qsizetype queued = 0;
    qsizetype completed = 0;
    qsizetype failed = 0;
    qsizetype cancelled = 0;
    std::optional<QString> firstFailure;

    bool succeeded() const { return failed == 0 && cancelled == 0; }
    // "Sync finished", or "Sync finished: %lu failed, %lu cancelled".
    QString statusText() const;
};

// Runs a plan through the transfer engine: the target folders that copies
// need are made off the GUI thread (links not followed), a target that has
// the item under another spelling has it renamed there first, copies are queued
// first, deletes only when every copy ended (so a delete never races a copy
// that contains or feeds it), and a folder that was not deleted whole is
// removed at the end only when it is then empty. Main thread; the file work
// is the engine's, the folder making a global-queue block.
class PLMFolderSyncRun : public QObject
{
    Q_OBJECT

public:
    PLMFolderSyncRun(PLMTransferEngine &engine, const QUrl &leftURL, const QUrl &rightURL,
                     std::vector<PLMFolderSyncWork> work, QObject *parent = nullptr);
    ~PLMFolderSyncRun() override;

    void start();
    // Cancels the engine tasks queued so far and queues nothing more: no
    // deletes, no empty folders removed. The end still comes.
    void cancel();
    const PLMFolderSyncOutcome &outcome() const { return m_outcome; }
    bool isRunning() const { return m_running; }

    // The work of a result's roots (PLMFolderSyncEngine::rootPlannedEntries).
    static std::vector<PLMFolderSyncWork> workForRoots(const PLMFolderSyncResult &result,
                                                       const std::vector<PLMFolderSyncRoot> &roots);

Q_SIGNALS:
    // After each batch was queued and after each task of the run ended.
    void progressChanged(qsizetype ended, qsizetype queued);
    void finished(const PLMFolderSyncOutcome &outcome);

private:
    struct Prepared {
        std::vector<std::pair<QUrl, QUrl>> copies; // source, destination folder
        QList<QUrl> deletes;
        std::vector<QByteArray> foldersToRemoveWhenEmpty; // native paths, deepest first
        qsizetype renamed = 0;                            // items that needed only the source's spelling
        qsizetype failed = 0;
        std::optional<QString> firstFailure;
    };
    static Prepared prepare(const QUrl &leftURL, const QUrl &rightURL, const std::vector<PLMFolderSyncWork> &work);
    void queueCopies();
    void queueDeletes();
    void finishWithEmptyFolders();
    void taskDidUpdate(const PLMTransferTaskSnapshot &task);
    void noteFailure(const QString &message);

    PLMTransferEngine &m_engine;
    QUrl m_leftURL;
    QUrl m_rightURL;
    std::vector<PLMFolderSyncWork> m_work;
    Prepared m_prepared;
    QSet<QString> m_activeTaskIDs;
    qsizetype m_ended = 0;
    bool m_running = false;
    bool m_deletesQueued = false;
    bool m_cancelled = false;
    PLMFolderSyncOutcome m_outcome;
    PLMLifetime m_lifetime;
};
Q_DECLARE_METATYPE(PLMFolderSyncOutcome)
