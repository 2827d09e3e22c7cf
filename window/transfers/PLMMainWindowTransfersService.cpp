// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/transfers/PLMMainWindowTransfersService.h"

#include "jobs/transfers/PLMCopyJob.h"
#include "window/PLMMainWindowController.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"
#include "window/transfers/PLMMainWindowCopyMove.h"
#include "window/transfers/PLMMainWindowVirtualTransfers.h"
#include "window/transfers/PLMTransferFollowUp.h"
#include "window/transfers/remote/PLMMainWindowRemoteTransfers.h"

// Passes each request on to the window's own object for it, reached through m_window at the time
// of the call, and keeps no state besides that reference. Device and remote access come from the
// virtual and remote transfers, drops go through the pane delegate, pastes, shelf copies and moves
// within a connection through the copy and move object, and deletes through the transfer
// follow-up. Callbacks are moved along, so the receiver decides when they run.
PLMDeviceProvider &PLMMainWindowTransfersService::deviceProvider()
{
    return m_window.virtualTransfers()->deviceProvider();
}

PLMRemoteTransferService &PLMMainWindowTransfersService::remoteTransferService()
{
    return m_window.remoteTransfers()->service();
}

void PLMMainWindowTransfersService::uploadSingleFile(const QUrl &localFile, const QUrl &remoteURL, bool allowOverwrite,
                                                     const QString &title,
                                                     std::function<void(PLMOptionalError)> completion)
{
    m_window.remoteTransfers()->uploadSingleFile(localFile, remoteURL, allowOverwrite, title, std::move(completion));
}

void PLMMainWindowTransfersService::rejectApplicationCatalogTransferForAction(const QString &action)
{
    m_window.copyMove()->rejectApplicationCatalogTransferForAction(action);
}

void PLMMainWindowTransfersService::dropURLs(PLMPane &pane, const QList<QUrl> &urls, const QUrl &folder, bool move)
{
    m_window.paneDelegate()->filePaneAcceptDroppedURLs(&pane, urls, folder, move);
}

// The flag becomes the Move or Copy operation, as in pasteURLs. The pane comes by reference and
// goes on by address, so the receiver gets no null pane from here.
void PLMMainWindowTransfersService::copyShelfItems(PLMPane &pane, const QList<QUrl> &urls, bool move)
{
    m_window.copyMove()->copyFromShelf(&pane, urls, move ? PLMCopyMoveOperation::Move : PLMCopyMoveOperation::Copy);
}

void PLMMainWindowTransfersService::pasteURLs(PLMPane &pane, const QList<QUrl> &urls, bool move,
                                              std::function<void(bool placed)> placed)
{
    m_window.copyMove()->paste(&pane, urls, move ? PLMCopyMoveOperation::Move : PLMCopyMoveOperation::Copy,
                               std::move(placed));
}

void PLMMainWindowTransfersService::moveWithinConnection(const QList<QUrl> &sources, const QUrl &folder,
                                                         std::function<void(const QList<QUrl> &moved)> moved)
{
    m_window.copyMove()->moveWithinConnection(sources, folder, std::move(moved));
}

// Has no completion, unlike uploadSingleFile or pasteURLs, so the caller hears nothing back
// through this interface.
void PLMMainWindowTransfersService::deleteThroughEngine(const QList<QUrl> &urls, bool undoable)
{
    m_window.transferFollowUp().enqueueDeleteURLs(urls, undoable);
}
