// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/transfers/PLMMainWindowCopyMove.h"

#include "core/PLMErrors.h"
#include "pane/PLMPane.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "window/targets/PLMMainWindowTargets.h"
#include "window/transfers/PLMTransferFollowUp.h"

#include <QApplication>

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
    const QList<QUrl> sources = applications ? QList<QUrl>() : source->selection().selectedURLs();
    const PLMTransferDecision decision
        = PLMDecideCopyMove(operation, sources, applications,
                            {target->currentURL(), target->isTrashResource(), target->isApplicationsResource(),
                             target->listing().flattenHierarchy()});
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
    case PLMTransferRoute::StageDeviceThenLocal:
    case PLMTransferRoute::StageVirtualThenLocal:
        Q_EMIT requestUnavailable(QStringLiteral("Transfers with devices"));
        return;
    case PLMTransferRoute::ConnectionDownload:
    case PLMTransferRoute::StageArchiveThenUpload:
        Q_EMIT requestUnavailable(QStringLiteral("Transfers with connections"));
        return;
    case PLMTransferRoute::ArchiveAdd:
    case PLMTransferRoute::ArchiveExtract:
    case PLMTransferRoute::ArchiveMoveOut:
        Q_EMIT requestUnavailable(QStringLiteral("Transfers with archives"));
        return;
    case PLMTransferRoute::Local:
        copyLocalResolvedURLs(sources, operation, source);
        return;
    }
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
    if (target == nullptr || PLMLocalSourcesRouteForTarget(target->currentURL()) != PLMLocalSourcesRoute::LocalEngine) {
        return {};
    }
    return target->currentURL();
}

void PLMMainWindowCopyMove::copyLocalResolvedURLs(const QList<QUrl> &urls, PLMCopyMoveOperation operation, PLMPane *)
{
    const PLMPane *target = m_targets.targetPane();
    if (target == nullptr) {
        return;
    }
    switch (PLMLocalSourcesRouteForTarget(target->currentURL())) {
    case PLMLocalSourcesRoute::DeviceUpload:
        Q_EMIT requestUnavailable(QStringLiteral("Transfers with devices"));
        return;
    case PLMLocalSourcesRoute::ConnectionUpload:
        Q_EMIT requestUnavailable(QStringLiteral("Transfers with connections"));
        return;
    case PLMLocalSourcesRoute::ArchiveAdd:
        Q_EMIT requestUnavailable(QStringLiteral("Transfers with archives"));
        return;
    case PLMLocalSourcesRoute::NotWritable:
        Q_EMIT errorOccurred(
            PLMError(PLMTargetNotWritableFolderError, QStringLiteral("Target pane is not a writable folder.")));
        return;
    case PLMLocalSourcesRoute::LocalEngine:
        break;
    }
    // The follow-up reloads and highlights when the tasks end.
    m_followUp.checkAndEnqueueLocalTransfer(urls, localTargetDirectoryURL(), operation);
}
