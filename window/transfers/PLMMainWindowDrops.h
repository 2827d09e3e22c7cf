// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

enum class PLMCopyMoveOperation;

class PLMMainWindowRemoteTransfers;
class PLMMainWindowVirtualTransfers;
class PLMPane;
class PLMTransferFollowUp;

// Items dropped onto a pane of the window, after the pane's refusals and the
// move question: sent by their kinds and the folder's kind (PLMDecideDrop)
// to the local engine, the archive and device transfers, or the remote
// transfers. Main thread only.
class PLMMainWindowDrops final : public QObject
{
    Q_OBJECT

public:
    PLMMainWindowDrops(PLMTransferFollowUp &followUp, PLMMainWindowVirtualTransfers &virtualTransfers,
                       PLMMainWindowRemoteTransfers &remoteTransfers, QObject *parent = nullptr);

    void dropURLs(PLMPane *pane, const QList<QUrl> &urls, const QUrl &directoryURL, PLMCopyMoveOperation operation);

Q_SIGNALS:
    void errorOccurred(const PLMErrorValue &error);

private:
    // Local files by the folder's kind; `finished` (optional) runs once the
    // path that took them has ended, so that staged copies can go.
    void dropLocalURLs(PLMPane *pane, const QList<QUrl> &urls, const QUrl &directoryURL, PLMCopyMoveOperation operation,
                       std::function<void()> finished);

    PLMTransferFollowUp &m_followUp;
    PLMMainWindowVirtualTransfers &m_virtual;
    PLMMainWindowRemoteTransfers &m_remote;
};
