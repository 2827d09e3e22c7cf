// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

enum class PLMCopyMoveOperation;
class PLMCopyJob;
class PLMCopyRoads;
class PLMWindowJobs;
class PLMPane;
class PLMMainWindowRemoteTransfers;
class PLMWindowHost;
class PLMMainWindowVirtualTransfers;
class PLMProviderTransferJob;
class PLMTransferFollowUp;

// Where a main window starts its copy jobs (PLMCopyJob): Copy and Move (the
// active pane's selection into the target pane's folder), items dropped
// onto a pane (after the pane's refusals and the move question), the Collect
// Shelf's copies and the clipboard's paste, all on one set of carriers. The
// carriers of the kinds of location (PLMWindowCarrierList.h, registered once
// by the first window) run them on this window's roads (PLMCopyMoveRoads):
// the transfer follow-up (checks, the overwrite question, the engine), the
// archive and device transfers, the remote transfers, and for kinds with no
// carrier of their own the provider carrier (PLMProviderTransferJob).
// Refusals and status messages go to the window as signals. Main thread only.
class PLMMainWindowCopyMove final : public QObject
{
    Q_OBJECT

public:
    // The carriers outlive this: archive and device transfers, downloads
    // from and uploads to connections.
    PLMMainWindowCopyMove(const PLMWindowHost &window, PLMTransferFollowUp &followUp,
                          PLMMainWindowVirtualTransfers &virtualTransfers,
                          PLMMainWindowRemoteTransfers &remoteTransfers, QObject *parent = nullptr);

    void copy();
    void move();
    // Items dropped onto `pane`, into `directoryURL` (its folder or one of
    // its subfolders).
    void drop(PLMPane *pane, const QList<QUrl> &urls, const QUrl &directoryURL, PLMCopyMoveOperation operation);
    // Collect Shelf items with archive entries or device items among them
    // into the local folder `pane` shows, after the shelf's own checks.
    void copyFromShelf(PLMPane *pane, const QList<QUrl> &urls, PLMCopyMoveOperation operation);
    // The clipboard's items into the folder `pane` shows. Into a local folder
    // they become the engine's tasks under free names; into an archive or
    // onto a device its local items are placed in the paste's words.
    // `placed` hears once the put has the items (true) or refused them
    // (false); a paste refused by its plan shows the error alone.
    void paste(PLMPane *pane, const QList<QUrl> &urls, PLMCopyMoveOperation operation,
               std::function<void(bool placed)> placed);
    // Follows the copy jobs started here; unset, they run unfollowed.
    void setJobTracker(PLMWindowJobs *tracker) { m_tracker = tracker; }
    // The one refusal of a file command on the Applications catalogue: a
    // beep and "ACTION is not available in Applications…".
    void rejectApplicationCatalogTransferForAction(const QString &action);
    // Items of one connection moved by its server into `folder` (F6 and the
    // Collect Shelf): both panes reload and the status line tells the count;
    // `moved` (may be empty) then gets the new URLs of the items moved, in
    // the sources' order, also when a later one failed.
    void moveWithinConnection(const QList<QUrl> &sources, const QUrl &folder,
                              std::function<void(const QList<QUrl> &moved)> moved = {});

    // What the carriers run on.
    const PLMWindowHost &window() const { return m_window; }
    PLMTransferFollowUp &followUp() const { return m_followUp; }
    PLMMainWindowVirtualTransfers &virtualTransfers() const { return m_virtual; }
    PLMMainWindowRemoteTransfers &remoteTransfers() const { return m_remote; }
    // Starts the provider carrier with the tracker; `ended` hears of its end
    // first (done: neither failed nor cancelled), then errors and the status
    // line. Without a tracker nothing runs and `ended` hears so at once,
    // with no job.
    using ProviderTransferEnded = std::function<void(const PLMProviderTransferJob *job, bool done)>;
    void startProviderTransfer(PLMProviderTransferJob *job, ProviderTransferEnded ended);

Q_SIGNALS:
    void errorOccurred(const PLMErrorValue &error);
    void statusMessageRequested(const QString &message);

private:
    void runCopyMove(PLMCopyMoveOperation operation);
    void start(PLMCopyJob *job, std::shared_ptr<PLMCopyRoads> roads);

    const PLMWindowHost &m_window;
    PLMTransferFollowUp &m_followUp;
    PLMMainWindowVirtualTransfers &m_virtual;
    PLMMainWindowRemoteTransfers &m_remote;
    PLMWindowJobs *m_tracker = nullptr;
};
