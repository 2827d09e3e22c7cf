// SPDX-License-Identifier: GPL-3.0-or-later
// The Copy and Move commands: the decision by the kinds of sources and
// target; local transfers go to the window's transfer follow-up, which
// checks them on a worker, asks about existing items and queues them.
#include "core/PLMErrors.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/listing/PLMPaneListing.h"
#include "window/PLMMainWindowController.h"
#include "window/transfers/PLMTransferFollowUp.h"

#include <QApplication>

// Turns a Copy or Move command into a refusal, a notice or a queued local transfer. Both commands
// go through runCopyMove, which gathers the sources and a description of the target and follows
// the route PLMDecideCopyMove returns. The local route leads on to copyLocalResolvedURLs, which
// sorts the target by kind once more before m_transferFollowUp gets the job. Nothing here touches
// files itself.
void PLMMainWindowController::copy()
{
    runCopyMove(PLMCopyMoveOperation::Copy);
}

void PLMMainWindowController::move()
{
    runCopyMove(PLMCopyMoveOperation::Move);
}

void PLMMainWindowController::runCopyMove(PLMCopyMoveOperation operation)
{
    PLMFilePaneViewController *source = m_activePane;
    PLMFilePaneViewController *target = targetPane();
    if (source == nullptr || target == nullptr) {
        return;
    }
    const bool applications = source->isApplicationsResource();
    // An Applications pane passes no URLs. The separate flag lets the decision tell that case from
    // an empty selection.
    const QList<QUrl> sources = applications ? QList<QUrl>() : source->selection().selectedURLs();
    // The target is described by its URL and three flags, in this order: trash, Applications,
    // flattened listing.
    const PLMTransferDecision decision
        = PLMDecideCopyMove(operation, sources, applications,
                            {target->currentURL(), target->isTrashResource(), target->isApplicationsResource(),
                             target->listing().flattenHierarchy()});
    // Every case returns and there is no default, so a new route needs its own case here or the
    // command ends silently.
    switch (decision.route) {
    case PLMTransferRoute::None:
        return;
    case PLMTransferRoute::RejectApplicationsSource:
        rejectApplicationCatalogTransferForAction(PLMTransferActionWord(operation));
        return;
    case PLMTransferRoute::Refused:
        showError(PLMError(decision.errorCode, decision.errorMessage));
        return;
    case PLMTransferRoute::DeviceDownload:
    case PLMTransferRoute::StageDeviceThenLocal:
    case PLMTransferRoute::StageVirtualThenLocal:
        notAvailableYet(QStringLiteral("Transfers with devices"));
        return;
    case PLMTransferRoute::ConnectionDownload:
    case PLMTransferRoute::StageArchiveThenUpload:
        notAvailableYet(QStringLiteral("Transfers with connections"));
        return;
    case PLMTransferRoute::ArchiveAdd:
    case PLMTransferRoute::ArchiveExtract:
    case PLMTransferRoute::ArchiveMoveOut:
        notAvailableYet(QStringLiteral("Transfers with archives"));
        return;
    case PLMTransferRoute::Local:
        copyLocalResolvedURLs(sources, operation, source);
        return;
    }
}

// Answers with a beep and a status line text instead of an error, so there is nothing to dismiss.
void PLMMainWindowController::rejectApplicationCatalogTransferForAction(const QString &action)
{
    QApplication::beep();
    setStatusMessage(QStringLiteral("%1 is not available in Applications. Use Go to app folder first.").arg(action));
}

// An empty URL stands for both "no target pane" and "the target is not one for the local engine";
// a caller cannot tell the two apart.
QUrl PLMMainWindowController::localTargetDirectoryURL() const
{
    const PLMFilePaneViewController *target = targetPane();
    if (target == nullptr || PLMLocalSourcesRouteForTarget(target->currentURL()) != PLMLocalSourcesRoute::LocalEngine) {
        return {};
    }
    return target->currentURL();
}

// Looks up the target pane afresh, so the URLs may come from any caller. The source pane argument
// is ignored.
void PLMMainWindowController::copyLocalResolvedURLs(const QList<QUrl> &urls, PLMCopyMoveOperation operation,
                                                    PLMFilePaneViewController *)
{
    const PLMFilePaneViewController *target = targetPane();
    if (target == nullptr) {
        return;
    }
    switch (PLMLocalSourcesRouteForTarget(target->currentURL())) {
    case PLMLocalSourcesRoute::DeviceUpload:
        notAvailableYet(QStringLiteral("Transfers with devices"));
        return;
    case PLMLocalSourcesRoute::ConnectionUpload:
        notAvailableYet(QStringLiteral("Transfers with connections"));
        return;
    case PLMLocalSourcesRoute::ArchiveAdd:
        notAvailableYet(QStringLiteral("Transfers with archives"));
        return;
    case PLMLocalSourcesRoute::NotWritable:
        showError(PLMError(PLMTargetNotWritableFolderError, QStringLiteral("Target pane is not a writable folder.")));
        return;
    // The one route that leaves the switch and reaches the queueing below.
    case PLMLocalSourcesRoute::LocalEngine:
        break;
    }
    // The follow-up reloads and highlights when the tasks end.
    m_transferFollowUp->checkAndEnqueueLocalTransfer(urls, localTargetDirectoryURL(), operation);
}
