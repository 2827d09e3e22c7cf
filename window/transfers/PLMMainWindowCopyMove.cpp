// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/transfers/PLMMainWindowCopyMove.h"

#include "connections/PLMConnectionProvider.h"
#include "core/PLMErrors.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/transfers/PLMCopyMoveDispatch.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "pane/PLMPane.h"
#include "window/targets/PLMMainWindowTargets.h"
#include "window/transfers/PLMMainWindowVirtualTransfers.h"
#include "window/transfers/PLMPaneTransferTarget.h"
#include "window/transfers/PLMTransferFollowUp.h"
#include "window/transfers/remote/PLMMainWindowRemoteTransfers.h"

#include <QApplication>
#include <QPointer>

// Runs Copy and Move from the active pane to the target pane. The kinds of source and target give
// a route, and each route hands the items to the virtual transfers, the remote transfers, the
// connection provider or the local follow-up. Items that must first become local files are staged,
// and their callback then continues in copyLocalResolvedURLs or in the upload. The virtual and
// remote transfers are optional pointers, so a route that needs an unset one ends in
// requestUnavailable.
PLMMainWindowCopyMove::PLMMainWindowCopyMove(const PLMMainWindowTargets &targets, PLMTransferFollowUp &followUp,
                                             QObject *parent)
    : QObject(parent), m_targets(targets), m_followUp(followUp)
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
    PLMPane *source = m_targets.activePane();
    PLMPane *target = m_targets.targetPane();
    if (source == nullptr || target == nullptr) {
        return;
    }
    const bool applications = source->isApplicationsResource();
    // The Applications catalogue contributes no URLs; the flag alone tells the decision what the
    // source is, so an empty list here does not mean that nothing was selected.
    const QList<QUrl> sources = applications ? QList<QUrl>() : source->selectedURLs();
    const PLMTransferDecision decision
        = PLMDecideCopyMove(operation, sources, applications, PLMPaneTransferTarget(*target));
    // A case that has dealt with the command returns. One that breaks falls out to the
    // requestUnavailable signal at the end, so a new case that forgets to return would report a
    // transfer as unavailable after starting it.
    switch (decision.route) {
    case PLMTransferRoute::None:
        return;
    case PLMTransferRoute::RejectApplicationsSource:
        rejectApplicationCatalogTransferForAction(PLMTransferActionWord(operation));
        return;
    case PLMTransferRoute::Refused:
        Q_EMIT errorOccurred(PLMError(decision.errorCode, decision.errorMessage));
        return;
    case PLMTransferRoute::DeviceDownload:
        if (m_virtual == nullptr) {
            break;
        }
        m_virtual->copyDeviceItemsToLocalFolder(sources, target->currentURL(), operation, source);
        return;
    case PLMTransferRoute::StageDeviceThenLocal:
        if (m_virtual == nullptr) {
            break;
        }
        stageDeviceItemsThenSend(sources, operation, source);
        return;
    case PLMTransferRoute::StageVirtualThenLocal: {
        if (m_virtual == nullptr) {
            break;
        }
        // Staging calls back later, when the pane may have been destroyed. The guarded pointer
        // then reads as null instead of dangling, and the staged files are sent on without a
        // source pane.
        const QPointer<PLMPane> sourcePane(source);
        m_virtual->stageVirtualItemsThenSend(
            sources,
            operation == PLMCopyMoveOperation::Move ? QStringLiteral("move to target pane")
                                                    : QStringLiteral("copy to target pane"),
            [this, operation, sourcePane](const QList<QUrl> &local, std::function<void()> finished) {
                copyLocalResolvedURLs(local, operation, sourcePane, std::move(finished));
            });
        return;
    }
    case PLMTransferRoute::ConnectionDownload:
        if (m_remote == nullptr) {
            break;
        }
        m_remote->copyRemoteItemsToLocalFolder(sources, target->currentURL(), operation, {source, nullptr});
        return;
    case PLMTransferRoute::ConnectionNativeMove:
        // This route needs no check of m_remote, because the move goes through a connection
        // provider of its own.
        moveWithinConnection(sources, target->currentURL());
        return;
    case PLMTransferRoute::StageArchiveThenUpload:
        // Tested here because uploadToConnection uses m_remote without a check. The virtual
        // transfers are tested there, since only archive entries need them.
        if (m_remote == nullptr) {
            break;
        }
        uploadToConnection(sources, target->currentURL(), operation, source);
        return;
    case PLMTransferRoute::ArchiveAdd:
        if (m_virtual == nullptr) {
            break;
        }
        m_virtual->addToArchive(sources, target->currentURL(), operation, source);
        return;
    // Both archive routes make the same call; `operation` is what tells an extraction that keeps
    // the entries from one that moves them out.
    case PLMTransferRoute::ArchiveExtract:
    case PLMTransferRoute::ArchiveMoveOut:
        if (m_virtual == nullptr) {
            break;
        }
        m_virtual->extractArchiveEntries(sources, target->currentURL(), operation, source);
        return;
    case PLMTransferRoute::Local:
        copyLocalResolvedURLs(sources, operation, source);
        return;
    }
    Q_EMIT requestUnavailable(PLMUnavailableTransferTitle(sources, target->currentURL()));
}

void PLMMainWindowCopyMove::uploadToConnection(const QList<QUrl> &sources, const QUrl &folder,
                                               PLMCopyMoveOperation operation, PLMPane *sourcePane)
{
    if (!PLMURLsContainArchiveEntryURL(sources) || m_virtual == nullptr) {
        // Nothing was staged, so the same list is given twice: as the files to read and as the
        // originals they stand for.
        m_remote->uploadLocalItems(sources, sources, folder, operation, {sourcePane, nullptr});
        return;
    }
    const QPointer<PLMPane> source(sourcePane);
    // `sources` and `folder` are captured by value because the callback runs after this method has
    // returned. The upload gets the staged files together with the original entry URLs, and it
    // takes over `finished`, so the staged files are not released before the upload has had its
    // use of them.
    m_virtual->stageVirtualItemsThenSend(
        sources,
        operation == PLMCopyMoveOperation::Move ? QStringLiteral("move to target pane")
                                                : QStringLiteral("copy to target pane"),
        [this, sources, folder, operation, source](const QList<QUrl> &local, std::function<void()> finished) {
            // A move takes the entries out of their archive only once the
            // upload succeeded.
            m_remote->uploadLocalItems(local, sources, folder, operation, {source, nullptr}, std::move(finished));
        });
}

void PLMMainWindowCopyMove::moveWithinConnection(const QList<QUrl> &sources, const QUrl &folder,
                                                 std::function<void(const QList<QUrl> &moved)> moved)
{
    // The first arg() fills %1 with the number and the second fills %2 with the plural ending: 1
    // gives "Moved 1 remote item", while 0 and 3 give "items". The format is read as UTF-8 because
    // one of them contains an ellipsis character.
    const auto count = [](const char *format, qsizetype n) {
        return QString::fromUtf8(format).arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
    };
    Q_EMIT statusMessageRequested(count("Moving %1 remote item%2…", sources.size()));
    PLMConnectionProvider provider;
    // The answer may come after this object is gone, so the callback tests `self` before it
    // touches a member. The caller's callback is renamed `done` inside, since `moved` there is the
    // list of results.
    provider.moveURLs(sources, folder,
                      [this, self = QPointer<PLMMainWindowCopyMove>(this), count,
                       done = std::move(moved)](QList<QUrl> moved, PLMOptionalError error) {
                          if (!self) {
                              return;
                          }
                          // Both sides changed, whatever happened.
                          for (PLMPane *pane : {m_targets.activePane(), m_targets.targetPane()}) {
                              if (pane != nullptr) {
                                  pane->reload();
                              }
                          }
                          // Runs before the error is looked at, so that a partial move is still
                          // accounted for. If one of three items moved and the next failed, `done`
                          // gets that one URL, then the error is signalled and the "Moved" message
                          // is not sent.
                          if (done) {
                              done(moved);
                          }
                          if (error) {
                              Q_EMIT errorOccurred(*error);
                              return;
                          }
                          Q_EMIT statusMessageRequested(count("Moved %1 remote item%2", moved.size()));
                      });
}

void PLMMainWindowCopyMove::stageDeviceItemsThenSend(const QList<QUrl> &sources, PLMCopyMoveOperation operation,
                                                     PLMPane *sourcePane)
{
    // m_virtual must be set here; runCopyMove checks it before calling.
    const QPointer<PLMPane> source(sourcePane);
    m_virtual->resolveDeviceURLsToLocalFiles(
        sources, [this, operation, source](const QList<QUrl> &staged, const std::optional<PLMErrorValue> &error) {
            if (error) {
                Q_EMIT errorOccurred(*error);
                return;
            }
            // An empty result without an error ends the command silently, with neither a transfer
            // nor a message.
            if (staged.isEmpty()) {
                return;
            }
            // The closure keeps its own copy of the staged list, because the reference passed to
            // this callback need not outlive it and the clean-up comes later.
            copyLocalResolvedURLs(staged, operation, source, [staged] { PLMCleanupManagedTemporaryURLs(staged); });
        });
}

void PLMMainWindowCopyMove::rejectApplicationCatalogTransferForAction(const QString &action)
{
    QApplication::beep();
    Q_EMIT statusMessageRequested(
        QStringLiteral("%1 is not available in Applications. Use Go to app folder first.").arg(action));
}

QUrl PLMMainWindowCopyMove::localTargetDirectoryURL() const
{
    const PLMPane *target = m_targets.targetPane();
    // Only a folder served by the local engine passes. Device, connection, archive and unwritable
    // targets all give an empty URL, as does a missing pane.
    if (target == nullptr || PLMLocalSourcesRouteForTarget(target->currentURL()) != PLMLocalSourcesRoute::LocalEngine) {
        return {};
    }
    return target->currentURL();
}

void PLMMainWindowCopyMove::copyLocalResolvedURLs(const QList<QUrl> &urls, PLMCopyMoveOperation operation,
                                                  PLMPane *sourcePane, std::function<void()> finished)
{
    // The target pane is looked up when this runs, which for staged items is after the staging has
    // ended.
    const PLMPane *target = m_targets.targetPane();
    if (target == nullptr) {
        // Nothing will take the files, so the callback runs at once to let staged copies go.
        if (finished) {
            finished();
        }
        return;
    }
    const QUrl folder = target->currentURL();
    // The device, connection and archive cases move `finished` into the call that takes the files
    // and must return straight after, since a moved-from callback may not be relied on. Where the
    // needed helper is unset, the case signals what is unavailable and breaks.
    switch (PLMLocalSourcesRouteForTarget(folder)) {
    case PLMLocalSourcesRoute::DeviceUpload:
        if (m_virtual != nullptr) {
            m_virtual->copyLocalItemsToDevice(urls, folder, operation, sourcePane, std::move(finished));
            return;
        }
        Q_EMIT requestUnavailable(QStringLiteral("Transfers with devices"));
        break;
    case PLMLocalSourcesRoute::ConnectionUpload:
        if (m_remote != nullptr) {
            // The URLs serve as both files and originals, because this method is given no other
            // list.
            m_remote->uploadLocalItems(urls, urls, folder, operation, {sourcePane, nullptr}, std::move(finished));
            return;
        }
        Q_EMIT requestUnavailable(QStringLiteral("Transfers with connections"));
        break;
    case PLMLocalSourcesRoute::ArchiveAdd:
        if (m_virtual != nullptr) {
            m_virtual->addToArchive(urls, folder, operation, sourcePane, std::move(finished));
            return;
        }
        Q_EMIT requestUnavailable(QStringLiteral("Transfers with archives"));
        break;
    case PLMLocalSourcesRoute::NotWritable:
        Q_EMIT errorOccurred(
            PLMError(PLMTargetNotWritableFolderError, QStringLiteral("Target pane is not a writable folder.")));
        break;
    case PLMLocalSourcesRoute::LocalEngine:
        // The follow-up reloads and highlights when the tasks end.
        m_followUp.checkAndEnqueueLocalTransfer(urls, localTargetDirectoryURL(), operation);
        return;
    }
    // Reached only through a break, when no path took the files. The test is needed because
    // `finished` is optional and calling an empty std::function throws.
    if (finished) {
        finished();
    }
}
