// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMCopyMoveRoads.h"

#include "features/copymove/PLMMainWindowCopyMove.h"
#include "features/copymove/PLMMainWindowRemoteTransfers.h"
#include "pane/PLMPane.h"

// Ties one copy job to the window object that started it, so that the job's refusals, moves within
// a connection and relays end in that object's signals and methods. The owner and both panes are
// held weakly because the job may outlive them. Each request tests the owner first and is dropped
// once it has gone.
PLMCopyMoveRoads::PLMCopyMoveRoads(PLMMainWindowCopyMove &owner, PLMCopyStart start, PLMPane *sourcePane,
                                   PLMPane *receivingPane, Placed pasted)
    : m_owner(&owner), m_start(start), m_source(sourcePane), m_receiver(receivingPane), m_pasted(std::move(pasted))
{
}

const PLMCopyMoveRoads *PLMCopyMoveRoads::of(const PLMCopyRoads &roads)
{
    return dynamic_cast<const PLMCopyMoveRoads *>(&roads);
}

PLMMainWindowCopyMove *PLMCopyMoveRoads::owner() const
{
    return m_owner;
}

PLMPane *PLMCopyMoveRoads::sourcePane() const
{
    return m_source;
}

PLMPane *PLMCopyMoveRoads::receivingPane() const
{
    return m_receiver;
}

void PLMCopyMoveRoads::refuse(const PLMErrorValue &error)
{
    if (m_owner) {
        Q_EMIT m_owner->errorOccurred(error);
    }
}

void PLMCopyMoveRoads::rejectApplicationsSource(const QString &action)
{
    if (m_owner) {
        m_owner->rejectApplicationCatalogTransferForAction(action);
    }
}

void PLMCopyMoveRoads::moveNatively(const QList<QUrl> &sources, const QUrl &folder)
{
    if (m_owner) {
        m_owner->moveWithinConnection(sources, folder);
    }
}

void PLMCopyMoveRoads::relay(const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation)
{
    if (m_owner) {
        // Only the receiving pane goes along: the relay's closing message and highlight are given
        // only while that pane exists.
        m_owner->remoteTransfers().copyRemoteItemsToConnectionFolder(sources, folder, operation, m_receiver);
    }
}
