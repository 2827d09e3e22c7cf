// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMMainWindowCopyMove.h"

#include "core/PLMErrors.h"
#include "core/PLMFolderChangeNotice.h"
#include "features/copymove/PLMMainWindowRemoteTransfers.h"
#include "features/copymove/PLMMainWindowVirtualTransfers.h"
#include "features/copymove/PLMTransferFollowUp.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMPaneTransferTarget.h"
#include "host/PLMWindowHost.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/transfers/PLMConnectionMoveJob.h"
#include "jobs/transfers/PLMCopyCarriers.h"
#include "jobs/transfers/PLMCopyJob.h"
#include "jobs/transfers/PLMProviderTransferJob.h"
#include "pane/PLMPane.h"

#include <QApplication>
#include <QPointer>

// The window's carriers for one copy job. A command's messages restore the
// source pane's selection after a move; a drop's answer to the pane that
// received it, and end quietly once that pane is gone. A paste only puts.
class PLMMainWindowCopyMove::Roads final : public PLMCopyRoads
{
public:
    using Placed = std::function<void(bool placed)>;
    Roads(PLMMainWindowCopyMove &owner, PLMCopyStart start, PLMPane *sourcePane, PLMPane *receivingPane,
          Placed pasted = {})
        : m_owner(&owner), m_start(start), m_source(sourcePane), m_receiver(receivingPane), m_pasted(std::move(pasted))
    {
    }

    void refuse(const PLMErrorValue &error) override
    {
        if (m_owner) {
            Q_EMIT m_owner->errorOccurred(error);
        }
    }

    void rejectApplicationsSource(const QString &action) override
    {
        if (m_owner) {
            m_owner->rejectApplicationCatalogTransferForAction(action);
        }
    }

    void get(PLMCopyGet kind, const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation) override
    {
        if (!m_owner) {
            return;
        }
        switch (kind) {
        case PLMCopyGet::Device:
            m_owner->m_virtual.copyDeviceItemsToLocalFolder(sources, folder, operation, m_source);
            return;
        case PLMCopyGet::Connection:
            m_owner->m_remote.copyRemoteItemsToLocalFolder(sources, folder, operation, {m_source, m_receiver});
            return;
        case PLMCopyGet::Archive:
            m_owner->m_virtual.extractArchiveEntries(sources, folder, operation, m_source);
            return;
        case PLMCopyGet::Provider:
            m_owner->startProviderTransfer(new PLMProviderTransferJob(sources, folder, operation), {});
            return;
        case PLMCopyGet::None:
        case PLMCopyGet::Staged:
            return;
        }
    }

    void getIntoTemporary(PLMCopyGet kind, const QList<QUrl> &sources, PLMCopyMoveOperation operation,
                          Gotten gotten) override
    {
        if (!m_owner) {
            gotten({}, {});
            return;
        }
        const QPointer<PLMMainWindowCopyMove> owner = m_owner;
        switch (kind) {
        case PLMCopyGet::Device:
            m_owner->m_virtual.resolveDeviceURLsToLocalFiles(
                sources, PLMCopyCarriers::sendStaged(std::move(gotten), [owner](const PLMErrorValue &error) {
                    if (owner) {
                        Q_EMIT owner->errorOccurred(error);
                    }
                }));
            return;
        case PLMCopyGet::Staged:
            m_owner->m_virtual.stageVirtualItemsThenSend(
                sources, PLMCopyStagingAction(m_start, operation),
                [gotten = std::move(gotten)](const QList<QUrl> &local, std::function<void()> finished) {
                    gotten(local, std::move(finished));
                });
            return;
        case PLMCopyGet::Connection:
            m_owner->m_remote.stageRemoteItems(
                sources,
                [owner, gotten = std::move(gotten)](const QList<QUrl> &staged, const QUrl &stagingFolder,
                                                    PLMOptionalError error) {
                    if (error) {
                        if (owner && !PLMErrorIsCancellation(error)) {
                            Q_EMIT owner->errorOccurred(*error);
                        }
                        gotten({}, {});
                        return;
                    }
                    gotten(staged, [stagingFolder] { PLMCleanupManagedTemporaryURLs({stagingFolder}); });
                });
            return;
        case PLMCopyGet::Provider:
            // The staged copies go once the put has ended.
            m_owner->startProviderTransfer(new PLMProviderTransferJob(sources, {}, operation),
                                           [gotten = std::move(gotten)](const PLMProviderTransferJob *job, bool done) {
                                               const QList<QUrl> staged = job && done ? job->staged() : QList<QUrl>();
                                               gotten(staged, [staged] { PLMCleanupManagedTemporaryURLs(staged); });
                                           });
            return;
        case PLMCopyGet::Archive:
        case PLMCopyGet::None:
            gotten({}, {});
            return;
        }
    }

    void put(PLMCopyPut kind, const QList<QUrl> &local, const QList<QUrl> &originals, const QUrl &folder,
             PLMCopyMoveOperation operation, Finished finished) override
    {
        const auto end = [&finished] {
            if (finished) {
                finished();
            }
        };
        if (m_start == PLMCopyStart::Paste) {
            if (m_owner) {
                m_owner->putPasted(kind, local, folder, operation, m_pasted);
            }
            end();
            return;
        }
        // Drops and the shelf answer to the pane that receives the items.
        const bool dropped = m_start != PLMCopyStart::Command;
        if (!m_owner || (dropped && !m_receiver)) {
            end();
            return;
        }
        // What a put reports its items against: the source pane of a command,
        // the receiving pane of a drop.
        PLMPane *pane = dropped ? m_receiver.data() : m_source.data();
        switch (kind) {
        case PLMCopyPut::Device:
            m_owner->m_virtual.copyLocalItemsToDevice(local, folder, operation, pane, std::move(finished));
            return;
        case PLMCopyPut::Connection:
            m_owner->m_remote.uploadLocalItems(local, originals, folder, operation, {m_source, m_receiver},
                                               std::move(finished));
            return;
        case PLMCopyPut::Archive:
            // Same-name entries are replaced only after the question.
            m_owner->m_virtual.addToArchive(local, folder, operation, pane, std::move(finished));
            return;
        case PLMCopyPut::Provider: {
            auto *job = new PLMProviderTransferJob(local, folder, operation);
            job->setOriginals(originals);
            m_owner->startProviderTransfer(job, [finished = std::move(finished)](const PLMProviderTransferJob *, bool) {
                if (finished) {
                    finished();
                }
            });
            return;
        }
        case PLMCopyPut::LocalEngine:
        case PLMCopyPut::LocalFreeNames: { // free names are a paste's, which has carriers of its own
            // Staged copies reach the engine only when some items were local
            // already; they then stay until the staging root's next clean-up,
            // since the engine copies them after this returns. The follow-up
            // reloads and highlights when the tasks end.
            std::function<void()> queued;
            if (dropped) {
                queued = [receiver = m_receiver] {
                    if (receiver) {
                        receiver->reload();
                    }
                };
            }
            m_owner->m_followUp.checkAndEnqueueLocalTransfer(local, folder, operation, std::move(queued));
            return;
        }
        case PLMCopyPut::NotWritable:
            Q_EMIT m_owner->errorOccurred(PLMNotWritableRefusal(m_start));
            break;
        }
        end();
    }

    void moveNatively(const QList<QUrl> &sources, const QUrl &folder) override
    {
        if (m_owner) {
            m_owner->moveWithinConnection(sources, folder);
        }
    }

    void relay(const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation) override
    {
        if (!m_owner) {
            return;
        }
        m_owner->m_remote.copyRemoteItemsToConnectionFolder(sources, folder, operation, m_receiver);
    }

private:
    QPointer<PLMMainWindowCopyMove> m_owner;
    PLMCopyStart m_start;
    QPointer<PLMPane> m_source;
    QPointer<PLMPane> m_receiver;
    Placed m_pasted;
};

PLMMainWindowCopyMove::PLMMainWindowCopyMove(const PLMWindowHost &window, PLMTransferFollowUp &followUp,
                                             PLMMainWindowVirtualTransfers &virtualTransfers,
                                             PLMMainWindowRemoteTransfers &remoteTransfers, QObject *parent)
    : QObject(parent), m_window(window), m_followUp(followUp), m_virtual(virtualTransfers), m_remote(remoteTransfers)
{
}

void PLMMainWindowCopyMove::copy()
{
    runCopyMove(PLMCopyMoveOperation::Copy);
}

void PLMMainWindowCopyMove::move()
{
    runCopyMove(PLMCopyMoveOperation::Move);
}

void PLMMainWindowCopyMove::runCopyMove(PLMCopyMoveOperation operation)
{
    PLMPane *source = m_window.activePane();
    PLMPane *target = m_window.targetPane();
    if (source == nullptr || target == nullptr) {
        return;
    }
    const bool applications = source->isApplicationsResource();
    auto *job = new PLMCopyJob(applications ? QList<QUrl>() : source->selectedURLs(), PLMPaneTransferTarget(*target),
                               operation);
    job->setSourceIsApplications(applications);
    start(job, std::make_shared<Roads>(*this, PLMCopyStart::Command, source, nullptr));
}

void PLMMainWindowCopyMove::start(PLMCopyJob *job, std::shared_ptr<PLMCopyRoads> roads)
{
    job->setRoads(std::move(roads));
    if (m_tracker != nullptr) {
        m_tracker->follow(job);
    } else {
        job->start();
    }
}

void PLMMainWindowCopyMove::drop(PLMPane *pane, const QList<QUrl> &urls, const QUrl &directoryURL,
                                 PLMCopyMoveOperation operation)
{
    if (pane == nullptr) {
        return;
    }
    start(new PLMCopyJob(urls, PLMPaneTransferTarget(*pane, directoryURL), operation, PLMCopyStart::Drop),
          std::make_shared<Roads>(*this, PLMCopyStart::Drop, nullptr, pane));
}

void PLMMainWindowCopyMove::copyFromShelf(PLMPane *pane, const QList<QUrl> &urls, PLMCopyMoveOperation operation)
{
    if (pane == nullptr) {
        return;
    }
    start(new PLMCopyJob(urls, PLMPaneTransferTarget(*pane), operation, PLMCopyStart::Shelf),
          std::make_shared<Roads>(*this, PLMCopyStart::Shelf, nullptr, pane));
}

void PLMMainWindowCopyMove::paste(PLMPane *pane, const QList<QUrl> &urls, PLMCopyMoveOperation operation,
                                  std::function<void(bool placed)> placed)
{
    if (pane == nullptr) {
        return;
    }
    start(new PLMCopyJob(urls, PLMPaneTransferTarget(*pane), operation, PLMCopyStart::Paste),
          std::make_shared<Roads>(*this, PLMCopyStart::Paste, nullptr, pane, std::move(placed)));
}

void PLMMainWindowCopyMove::putPasted(PLMCopyPut kind, const QList<QUrl> &local, const QUrl &folder,
                                      PLMCopyMoveOperation operation, const std::function<void(bool placed)> &placed)
{
    const auto tell = [placed](bool done) {
        if (placed) {
            placed(done);
        }
    };
    switch (kind) {
    case PLMCopyPut::LocalFreeNames:
        // The engine's tasks show the progress, take Cancel, report failures,
        // reload and highlight; the paste ends once they have the items.
        m_followUp.enqueueLocalPaste(local, folder, operation,
                                     [tell](const PLMOptionalError &refusal) { tell(!refusal); });
        return;
    case PLMCopyPut::Archive:
        m_virtual.pasteIntoArchive(local, folder, operation, [tell](bool added) { tell(added); });
        return;
    case PLMCopyPut::Device: {
        const QPointer<PLMMainWindowCopyMove> self(this);
        m_virtual.uploadLocalURLsToDevice(
            local, folder, operation,
            [self, tell](const QList<QUrl> &uploaded, const std::optional<PLMErrorValue> &error) {
                if (!self) {
                    return;
                }
                if (error) {
                    Q_EMIT self->errorOccurred(*error);
                } else {
                    Q_EMIT self->statusMessageRequested(
                        QStringLiteral("Pasted %1 item(s) to device").arg(uploaded.size()));
                    PLMFlashCreatedURLsInPanes(uploaded, {self->m_window.leftPane(), self->m_window.rightPane()});
                }
                tell(!error);
            });
        return;
    }
    case PLMCopyPut::Provider:
        startProviderTransfer(
            new PLMProviderTransferJob(local, folder, operation),
            [tell](const PLMProviderTransferJob *job, bool done) { tell(job && done && !job->placed().isEmpty()); });
        return;
    case PLMCopyPut::LocalEngine: // a paste never puts by the engine's own names
    case PLMCopyPut::Connection:  // nor uploads
    case PLMCopyPut::NotWritable:
        break;
    }
}

void PLMMainWindowCopyMove::startProviderTransfer(PLMProviderTransferJob *job, ProviderTransferEnded ended)
{
    if (m_tracker == nullptr) {
        // No window shows it: nothing is asked, nothing is carried.
        delete job;
        if (ended) {
            ended(nullptr, false);
        }
        return;
    }
    job->addChangedFolders(PLMFoldersShownBy({m_window.leftPane(), m_window.rightPane()}));
    connect(job, &PLMJob::finished, this,
            [this, job, ended = std::move(ended)](const PLMOptionalError &error, const QString &title, bool cancelled) {
                if (ended) {
                    ended(job, !error && !cancelled);
                }
                if (error) {
                    Q_EMIT errorOccurred(*error);
                } else if (!cancelled && !title.isEmpty()) {
                    Q_EMIT statusMessageRequested(title);
                }
                if (!error && !cancelled) {
                    PLMFlashCreatedURLsInPanes(job->placed(), {m_window.leftPane(), m_window.rightPane()});
                }
            });
    m_tracker->start(job, job->runningTitle());
}

void PLMMainWindowCopyMove::moveWithinConnection(const QList<QUrl> &sources, const QUrl &folder,
                                                 std::function<void(const QList<QUrl> &moved)> moved)
{
    auto *job = new PLMConnectionMoveJob(sources, folder);
    // Both sides change, whatever happens.
    job->addChangedFolders(PLMFoldersShownBy({m_window.activePane(), m_window.targetPane()}));
    Q_EMIT statusMessageRequested(job->runningTitle());
    connect(job, &PLMJob::finished, this,
            [this, job, done = std::move(moved)](const PLMOptionalError &error, const QString &title, bool cancelled) {
                if (done) {
                    done(job->moved());
                }
                if (error) {
                    Q_EMIT errorOccurred(*error);
                } else if (!cancelled) {
                    Q_EMIT statusMessageRequested(title);
                }
            });
    if (m_tracker != nullptr) {
        m_tracker->follow(job);
    } else {
        connect(job, &PLMJob::changedFoldersSettled, &PLMNotifyChangedFolders);
        job->start();
    }
}

void PLMMainWindowCopyMove::rejectApplicationCatalogTransferForAction(const QString &action)
{
    QApplication::beep();
    Q_EMIT statusMessageRequested(
        QStringLiteral("%1 is not available in Applications. Use Go to app folder first.").arg(action));
}
