// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMMainWindowCopyMove.h"

#include "core/PLMErrors.h"
#include "core/PLMFolderChangeNotice.h"
#include "features/copymove/PLMCopyMoveRoads.h"
#include "features/copymove/PLMWindowCarrierList.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMPaneTransferTarget.h"
#include "host/PLMWindowHost.h"
#include "jobs/transfers/PLMConnectionMoveJob.h"
#include "jobs/transfers/PLMCopyJob.h"
#include "jobs/transfers/PLMProviderTransferJob.h"
#include "pane/PLMPane.h"

#include <QApplication>
#include <QPointer>

// Turns each way of starting a copy or move (command, drop, shelf, paste) into a copy job with its
// target and its roads, and hands it to the tracker, or starts it directly when none is set. The
// job's carriers come back here for the window's transfer objects and for provider transfers,
// which do need a tracker. Moves within one connection skip the copy job and run as a job of their
// own. Results leave as the two signals and as highlights in the panes.
PLMMainWindowCopyMove::PLMMainWindowCopyMove(const PLMWindowHost &window, PLMTransferFollowUp &followUp,
                                             PLMMainWindowVirtualTransfers &virtualTransfers,
                                             PLMMainWindowRemoteTransfers &remoteTransfers, QObject *parent)
    : QObject(parent), m_window(window), m_followUp(followUp), m_virtual(virtualTransfers), m_remote(remoteTransfers)
{
    PLMRegisterWindowCarriers();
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
    // Applications are not copied as files: the job gets an empty list together with the flag,
    // which tells this case apart from an empty selection.
    const bool applications = source->isApplicationsResource();
    auto *job = new PLMCopyJob(applications ? QList<QUrl>() : source->selectedURLs(), PLMPaneTransferTarget(*target),
                               operation);
    job->setSourceIsApplications(applications);
    // A command names its source pane and no receiver; a drop, the shelf and a paste do the
    // reverse.
    start(job, std::make_shared<PLMCopyMoveRoads>(*this, PLMCopyStart::Command, source, nullptr));
}

void PLMMainWindowCopyMove::start(PLMCopyJob *job, std::shared_ptr<PLMCopyRoads> roads)
{
    // The roads come first: either way of starting below may run the job at once, and it must find
    // them set.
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
          std::make_shared<PLMCopyMoveRoads>(*this, PLMCopyStart::Drop, nullptr, pane));
}

void PLMMainWindowCopyMove::copyFromShelf(PLMPane *pane, const QList<QUrl> &urls, PLMCopyMoveOperation operation)
{
    if (pane == nullptr) {
        return;
    }
    start(new PLMCopyJob(urls, PLMPaneTransferTarget(*pane), operation, PLMCopyStart::Shelf),
          std::make_shared<PLMCopyMoveRoads>(*this, PLMCopyStart::Shelf, nullptr, pane));
}

void PLMMainWindowCopyMove::paste(PLMPane *pane, const QList<QUrl> &urls, PLMCopyMoveOperation operation,
                                  std::function<void(bool placed)> placed)
{
    if (pane == nullptr) {
        // No job exists yet, so `placed` is not called for a missing pane.
        return;
    }
    start(new PLMCopyJob(urls, PLMPaneTransferTarget(*pane), operation, PLMCopyStart::Paste),
          std::make_shared<PLMCopyMoveRoads>(*this, PLMCopyStart::Paste, nullptr, pane, std::move(placed)));
}

void PLMMainWindowCopyMove::startProviderTransfer(PLMProviderTransferJob *job, ProviderTransferEnded ended)
{
    // The job has not been handed on at this point, so it is deleted here and `ended` gets null
    // instead of a pointer to it.
    if (m_tracker == nullptr) {
        // No window shows it: nothing is asked, nothing is carried.
        delete job;
        if (ended) {
            ended(nullptr, false);
        }
        return;
    }
    // Taken at the start: the folders both panes show now count as changed, even if a pane shows
    // another one by the end.
    job->addChangedFolders(PLMFoldersShownBy({m_window.leftPane(), m_window.rightPane()}));
    // Connected before the tracker starts the job, so that a job which ends at once is heard too.
    // With `this` as context, the connection goes when this object does.
    connect(job, &PLMJob::finished, this,
            [this, job, ended = std::move(ended)](const PLMOptionalError &error, const QString &title, bool cancelled) {
                if (ended) {
                    ended(job, !error && !cancelled);
                }
                if (error) {
                    // A cancel without an error falls through both branches: `ended` has heard
                    // false, and the status line stays as it was.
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
    // Sent before the job starts, so that the message of a job which ends at once comes after it
    // and stays.
    Q_EMIT statusMessageRequested(job->runningTitle());
    connect(job, &PLMJob::finished, this,
            [this, job, done = std::move(moved)](const PLMOptionalError &error, const QString &title, bool cancelled) {
                // Called on every ending, a cancel included, and before the error or the closing
                // message is sent.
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
        // With no tracker following the job, its changed folders are passed on from here; the
        // connection must stand before the start.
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
