// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/transfers/PLMMainWindowDrops.h"

#include "core/PLMErrors.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"
#include "jobs/transfers/PLMDropDecision.h"
#include "pane/PLMPane.h"
#include "window/transfers/PLMMainWindowVirtualTransfers.h"
#include "window/transfers/PLMPaneTransferTarget.h"
#include "window/transfers/PLMTransferFollowUp.h"
#include "window/transfers/remote/PLMMainWindowRemoteTransfers.h"

#include <QPointer>

// Sends dropped items on in two steps. dropURLs picks a route from the kinds of items and folder;
// remote and virtual items are downloaded, extracted or staged, while local files and staged
// copies go to dropLocalURLs, which decides again from the folder alone. Staged copies carry a
// callback that releases them, and it has to follow them along each path. Panes are held through
// guarded pointers wherever the work continues after the call returns.
PLMMainWindowDrops::PLMMainWindowDrops(PLMTransferFollowUp &followUp, PLMMainWindowVirtualTransfers &virtualTransfers,
                                       PLMMainWindowRemoteTransfers &remoteTransfers, QObject *parent)
    : QObject(parent), m_followUp(followUp), m_virtual(virtualTransfers), m_remote(remoteTransfers)
{
}

void PLMMainWindowDrops::dropURLs(PLMPane *pane, const QList<QUrl> &urls, const QUrl &directoryURL,
                                  PLMCopyMoveOperation operation)
{
    if (pane == nullptr) {
        return;
    }
    // The target describes the folder dropped on, which is passed separately from the pane and
    // need not be the one it displays.
    const PLMTransferTarget target = PLMPaneTransferTarget(*pane, directoryURL);
    const PLMDropRouting decision = PLMDecideDrop(urls, {target.url, target.isTrash, target.isFlattened}, operation);
    const QPointer<PLMPane> receiver(pane);
    switch (decision.route) {
    case PLMDropRoute::None:
        return;
    case PLMDropRoute::Refused:
        Q_EMIT errorOccurred(PLMError(decision.errorCode, decision.errorMessage));
        return;
    case PLMDropRoute::ConnectionDownload:
        m_remote.copyRemoteItemsToLocalFolder(urls, directoryURL, operation, {nullptr, pane});
        return;
    case PLMDropRoute::RemoteToRemote:
        m_remote.copyRemoteItemsToConnectionFolder(urls, directoryURL, operation, pane);
        return;
    case PLMDropRoute::StageRemoteThenLocal:
        m_remote.stageRemoteItems(urls,
                                  [this, receiver, directoryURL](const QList<QUrl> &staged, const QUrl &stagingFolder,
                                                                 PLMOptionalError error) {
                                      if (error) {
                                          // A cancelled staging ends without a message; other
                                          // errors are signalled. In both cases nothing is
                                          // dropped.
                                          if (!PLMErrorIsCancellation(error)) {
                                              Q_EMIT errorOccurred(*error);
                                          }
                                          return;
                                      }
                                      // With the pane gone, dropLocalURLs is never reached and
                                      // nobody would run its callback, so the staging folder is
                                      // removed here.
                                      if (!receiver) {
                                          PLMCleanupManagedTemporaryURLs({stagingFolder});
                                          return;
                                      }
                                      // Sent on as a copy whatever operation was asked for: these
                                      // files are staged duplicates, and moving them would not
                                      // move the originals.
                                      dropLocalURLs(
                                          receiver, staged, directoryURL, PLMCopyMoveOperation::Copy,
                                          [stagingFolder] { PLMCleanupManagedTemporaryURLs({stagingFolder}); });
                                  });
        return;
    case PLMDropRoute::DeviceDownload:
        m_virtual.copyDeviceItemsToLocalFolder(urls, directoryURL, operation, nullptr);
        return;
    case PLMDropRoute::ArchiveExtract:
        m_virtual.extractArchiveEntries(urls, directoryURL, PLMCopyMoveOperation::Copy, nullptr);
        return;
    case PLMDropRoute::StageVirtualThenLocal:
        m_virtual.stageVirtualItemsThenSend(
            urls, QStringLiteral("copy by drag and drop"),
            [this, receiver, directoryURL](const QList<QUrl> &local, std::function<void()> finished) {
                if (!receiver) {
                    // The staging side handed over this callback to learn when its files are no
                    // longer needed, so it must run even though nothing is sent.
                    finished();
                    return;
                }
                dropLocalURLs(receiver, local, directoryURL, PLMCopyMoveOperation::Copy, std::move(finished));
            });
        return;
    // These four routes all start from files that are already local. Only that fact is used here,
    // as dropLocalURLs finds the destination's route itself. The empty callback means there are no
    // staged copies to release.
    case PLMDropRoute::ConnectionUpload:
    case PLMDropRoute::ArchiveAdd:
    case PLMDropRoute::DeviceUpload:
    case PLMDropRoute::Local:
        dropLocalURLs(pane, urls, directoryURL, operation, {});
        return;
    }
}

void PLMMainWindowDrops::dropLocalURLs(PLMPane *pane, const QList<QUrl> &urls, const QUrl &directoryURL,
                                       PLMCopyMoveOperation operation, std::function<void()> finished)
{
    // Only the folder matters at this point, so staged and ordinary local files are treated alike.
    const PLMDropRouting decision = PLMDecideLocalDrop(directoryURL);
    const QPointer<PLMPane> receiver(pane);
    switch (decision.route) {
    case PLMDropRoute::ConnectionUpload:
        m_remote.uploadLocalItems(urls, urls, directoryURL, operation, {nullptr, pane}, std::move(finished));
        return;
    case PLMDropRoute::ArchiveAdd:
        // Same-name entries are replaced only after the question.
        m_virtual.addToArchive(urls, directoryURL, operation, pane, std::move(finished));
        return;
    case PLMDropRoute::DeviceUpload:
        m_virtual.copyLocalItemsToDevice(urls, directoryURL, operation, pane, std::move(finished));
        return;
    case PLMDropRoute::Local:
        // Staged copies reach this only when some dropped items were local
        // already; they then stay until the staging root's next clean-up,
        // since the engine copies them after this returns.
        m_followUp.checkAndEnqueueLocalTransfer(urls, directoryURL, operation, [receiver] {
            if (receiver) {
                receiver->reload();
            }
        });
        return;
    // Any other route means that the folder cannot take local files; the decision then carries the
    // error to show.
    default:
        break;
    }
    // Staged copies are released before the error is signalled. Ordinary drops pass an empty
    // callback, which must not be called.
    if (finished) {
        finished();
    }
    Q_EMIT errorOccurred(PLMError(decision.errorCode, decision.errorMessage));
}
