// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "window/transfers/PLMCopyMoveDispatch.h"

#include <QList>
#include <QObject>
#include <QUrl>

class PLMPane;
class PLMMainWindowTargets;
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
    void copyLocalResolvedURLs(const QList<QUrl> &urls, PLMCopyMoveOperation operation, PLMPane *sourcePane);
    // The target pane's folder when it is a local folder, else empty.
    QUrl localTargetDirectoryURL() const;

Q_SIGNALS:
    void errorOccurred(const PLMErrorValue &error);
    void requestUnavailable(const QString &what);
    void statusMessageRequested(const QString &message);

private:
    void runCopyMove(PLMCopyMoveOperation operation);
    void rejectApplicationCatalogTransferForAction(const QString &action);

    const PLMMainWindowTargets &m_targets;
    PLMTransferFollowUp &m_followUp;
};
