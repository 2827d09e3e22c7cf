// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

enum class PLMCopyMoveOperation;
class PLMPane;
class PLMMainWindowRemoteTransfers;
class PLMMainWindowTargets;
class PLMMainWindowVirtualTransfers;
class PLMTransferFollowUp;

// The Copy and Move commands of a main window: the active pane's selection
// into the target pane's folder, decided by the kinds of sources and target
// (PLMDecideCopyMove). Local transfers go to the window's transfer follow-up,
// which checks them on a worker, asks about existing items and queues them;
// refusals, what the window does not offer yet and status messages go to the
// window as signals. Main thread only.
class PLMMainWindowCopyMove final : public QObject
{
    Q_OBJECT

public:
    PLMMainWindowCopyMove(const PLMMainWindowTargets &targets, PLMTransferFollowUp &followUp,
                          QObject *parent = nullptr);

    void copy();
    void move();
    // Local sources by the kind of the target pane's location.
    // `finished` (optional) runs once the path that took them has ended, so
    // that staged sources can go.
    void copyLocalResolvedURLs(const QList<QUrl> &urls, PLMCopyMoveOperation operation, PLMPane *sourcePane,
                               std::function<void()> finished = {});
    // Archive and device paths; unset, they say they are not available.
    void setVirtualTransfers(PLMMainWindowVirtualTransfers *transfers) { m_virtual = transfers; }
    // Downloads from and uploads to connections; unset, they say the same.
    void setRemoteTransfers(PLMMainWindowRemoteTransfers *transfers) { m_remote = transfers; }
    // The target pane's folder when it is a local folder, else empty.
    QUrl localTargetDirectoryURL() const;
    // The one refusal of a file command on the Applications catalogue: a
    // beep and "ACTION is not available in Applications…".
    void rejectApplicationCatalogTransferForAction(const QString &action);
    // Items of one connection moved by its server into `folder` (F6 and the
    // Collect Shelf): both panes reload and the status line tells the count;
    // `moved` (may be empty) then gets the new URLs of the items moved, in
    // the sources' order, also when a later one failed.
    void moveWithinConnection(const QList<QUrl> &sources, const QUrl &folder,
                              std::function<void(const QList<QUrl> &moved)> moved = {});

Q_SIGNALS:
    void errorOccurred(const PLMErrorValue &error);
    void requestUnavailable(const QString &what);
    void statusMessageRequested(const QString &message);

private:
    void runCopyMove(PLMCopyMoveOperation operation);
    // Device items staged as local files, then sent on by the target's kind.
    void stageDeviceItemsThenSend(const QList<QUrl> &sources, PLMCopyMoveOperation operation, PLMPane *sourcePane);
    // Archive entries staged as local files, then everything uploaded.
    void uploadToConnection(const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation,
                            PLMPane *sourcePane);
    const PLMMainWindowTargets &m_targets;
    PLMTransferFollowUp &m_followUp;
    PLMMainWindowVirtualTransfers *m_virtual = nullptr;
    PLMMainWindowRemoteTransfers *m_remote = nullptr;
};
