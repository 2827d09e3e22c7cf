// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/remote/PLMRemoteTransfers.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

enum class PLMCopyMoveOperation;

class PLMWindowJobs;
class PLMWindowHost;
class PLMPane;
class PLMRemoteTransferService;
class PLMTransferWindowService;
class PLMTransferFollowUp;

// The copy and move routes of a main window that download from or upload to
// a connection, with the messages, highlights and reloads that end them.
// Batches are jobs the window's tracker shows; their Cancel reaches the
// running transfer. Main thread only.
class PLMMainWindowRemoteTransfers final : public QObject, private PLMRemoteTransferHost
{
    Q_OBJECT

public:
    PLMMainWindowRemoteTransfers(const PLMWindowHost &window, PLMWindowJobs &tracker,
                                 PLMTransferWindowService &windowSide, PLMTransferFollowUp &followUp,
                                 std::unique_ptr<PLMRemoteTransferService> service, QObject *parent = nullptr);
    ~PLMMainWindowRemoteTransfers() override;

    PLMRemoteTransfers &transfers() { return *m_transfers; }
    PLMRemoteTransferService &service() { return *m_service; }

    // How a transfer was started: its messages, and which panes it reloads
    // (both for a command, the receiving pane for a drop).
    struct Trigger {
        PLMPane *sourcePane = nullptr;    // restores its selection after a move
        PLMPane *receivingPane = nullptr; // set for drops
    };

    // Remote items into the local folder; a move deletes them on the server
    // after everything arrived.
    void copyRemoteItemsToLocalFolder(const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation,
                                      Trigger trigger);
    // Local files into a connection folder. After a successful move the
    // `originals` are removed: archive entries by their archive, local items
    // by the transfer engine. `finished` runs once the upload has ended.
    void uploadLocalItems(const QList<QUrl> &localURLs, const QList<QUrl> &originals, const QUrl &remoteFolder,
                          PLMCopyMoveOperation operation, Trigger trigger, std::function<void()> finished = {});
    // One local file to the connection URL `remoteURL` as a task of its own
    // (PLMRemoteTransfers::uploadFile); the status line shows the title and
    // "..." meanwhile. The completion gets -999 after a cancel.
    void uploadSingleFile(const QUrl &localFile, const QUrl &remoteURL, bool allowOverwrite, const QString &title,
                          std::function<void(PLMOptionalError)> completion);
    // Remote items downloaded into a new staging folder, each into a
    // subfolder of its own ("RemoteDrag/<UUID>/<n>/<name>"). The completion
    // gets the staged item of each source, in their order, and the staging
    // folder, which the caller removes; after a failure it is gone already.
    using StagedCompletion
        = std::function<void(const QList<QUrl> &staged, const QUrl &stagingFolder, PLMOptionalError error)>;
    // `arrived`, when given, receives the download's result (what arrived)
    // before the completion runs.
    void stageRemoteItems(const QList<QUrl> &sources, StagedCompletion completion,
                          std::shared_ptr<PLMRemoteTransferResult> arrived = nullptr);
    // Remote items dropped onto a connection folder: staged, uploaded, and
    // for a move deleted from their place only after every upload succeeded.
    // The staging folder goes on every path.
    void copyRemoteItemsToConnectionFolder(const QList<QUrl> &sources, const QUrl &remoteFolder,
                                           PLMCopyMoveOperation operation, PLMPane *receivingPane);

    // The listed items of the sources among both panes' selections.
    QHash<QUrl, PLMItemRef> selectedConnectionItemsForURLs(const QList<QUrl> &urls) const;

Q_SIGNALS:
    void errorOccurred(const PLMErrorValue &error);
    void statusMessageRequested(const QString &message);

private:
    void showRemoteTransferJob(PLMJob *job, const QString &title) override;
    void confirmRemoteOverwriteCount(quint64 count, const QString &action, std::function<void(bool)> answer) override;
    void showRemoteTransferError(const PLMErrorValue &error) override;

    // `removed` runs once the originals are gone, with the text of the
    // first failure (empty when none); the deletions say nothing themselves.
    void removeUploadedOriginals(const QList<QUrl> &originals, std::function<void(const QString &failure)> removed);

    // While it lives, the job a batch begins (before the call that starts
    // the batch returns) stands for `folders` too (what the acting panes
    // show, a move's sources): its end posts them with what its items
    // changed.
    class StartingJob
    {
    public:
        StartingJob(PLMMainWindowRemoteTransfers &owner, const QList<QUrl> &folders);
        ~StartingJob();
        StartingJob(const StartingJob &) = delete;
        StartingJob &operator=(const StartingJob &) = delete;

    private:
        PLMMainWindowRemoteTransfers &m_owner;
    };
    // The end every successful path shares; the batch's job told the panes.
    void announceCreated(const QString &message, const QList<QUrl> &created, const QList<QUrl> &removed,
                         PLMCopyMoveOperation operation, const Trigger &trigger, bool reveal);

    const PLMWindowHost &m_window;
    PLMWindowJobs &m_tracker;
    // The window's progress windows and status tasks, into which the
    // engine's deletions of moved originals fold.
    PLMTransferWindowService &m_windowSide;
    PLMTransferFollowUp &m_followUp;
    std::unique_ptr<PLMRemoteTransferService> m_service;
    std::unique_ptr<PLMRemoteTransfers> m_transfers;
    // For the job of the batch being started (StartingJob).
    QList<QUrl> m_startingJobFolders;
    PLMLifetime m_lifetime; // last
};
