// SPDX-License-Identifier: GPL-3.0-or-later
// Copy and move: the decision by the kinds of sources and target, and the
// local path (normalise and check on a worker, ask about existing items,
// queue in the engine).
//
// The check stats every source and the destination folder; a hung mount can
// block it for as long as the kernel likes. It therefore runs on a serial
// queue of its own (never the GUI thread, never a shared worker another check
// waits behind), gets its values copied, and hands its answer to the main
// queue through a guard of the window's lifetime: a window closed meanwhile
// drops the answer.
#include "core/PLMErrors.h"
#include "core/ui/PLMAlert.h"
#include "pane/PLMFilePaneViewController.h"
#include "platform/PLMDispatch.h"
#include "transfer/PLMLocalTransferChecks.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"

#include <QApplication>

using namespace std::chrono_literals;

namespace {

constexpr auto kRetryDelay = 350ms;

PLMMainWindowController::LocalTransferCheck defaultLocalTransferCheck(const QList<QUrl> &urls, const QUrl &folder,
                                                                      PLMCopyMoveOperation operation)
{
    PLMMainWindowController::LocalTransferCheck check;
    check.sources = PLMNormalizeLocalTransferSources(urls);
    if (check.sources.isEmpty()) {
        return check;
    }
    const PLMResult<quint64> preflight = PLMPreflightLocalTransferForOperation(
        check.sources, folder,
        operation == PLMCopyMoveOperation::Move ? PLMLocalTransferKind::Move : PLMLocalTransferKind::Copy);
    if (preflight) {
        check.existingCount = preflight.value();
    } else {
        check.error = preflight.error();
    }
    return check;
}

// Failures a retry cannot mend: the source is already in the folder, or a
// folder would move into itself.
bool checkFailureOffersRetry(const PLMErrorValue &error)
{
    return !(error.domain() == QLatin1String(PLMErrorDomain) && (error.code() == 1850 || error.code() == 1851));
}

} // namespace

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
    const QList<QUrl> sources = applications ? QList<QUrl>() : source->selectedURLs();
    const PLMTransferDecision decision
        = PLMDecideCopyMove(operation, sources, applications,
                            {target->currentURL(), target->isTrashResource(), target->isApplicationsResource(),
                             target->flattenHierarchy()});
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

void PLMMainWindowController::rejectApplicationCatalogTransferForAction(const QString &action)
{
    QApplication::beep();
    setStatusMessage(QStringLiteral("%1 is not available in Applications. Use Go to app folder first.").arg(action));
}

QUrl PLMMainWindowController::localTargetDirectoryURL() const
{
    const PLMFilePaneViewController *target = targetPane();
    if (target == nullptr || PLMLocalSourcesRouteForTarget(target->currentURL()) != PLMLocalSourcesRoute::LocalEngine) {
        return {};
    }
    return target->currentURL();
}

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
        showError(PLMError(1804, QStringLiteral("Target pane is not a writable folder.")));
        return;
    case PLMLocalSourcesRoute::LocalEngine:
        break;
    }
    const QUrl folder = localTargetDirectoryURL();
    // The engine follow-up reloads and highlights when the tasks end.
    confirmLocalTransferOverwriteForURLs(
        urls, folder, PLMTransferActionWord(operation), operation,
        [this, folder, operation](const QList<QUrl> &sources, bool overwrite) {
            if (!sources.isEmpty()) {
                enqueueLocalTransferURLs(sources, folder, operation == PLMCopyMoveOperation::Move, overwrite);
            }
        });
}

void PLMMainWindowController::confirmOverwriteCount(quint64 count, const QString &action,
                                                    std::function<void(bool)> completion)
{
    if (count == 0) {
        completion(true);
        return;
    }
    const QString informative
        = QStringLiteral("The destination already contains %1 %2. Existing folders will merge. Same-name files, "
                         "including files inside merged folders, will be replaced during this %3. Continue?")
              .arg(count)
              .arg(count == 1 ? QStringLiteral("selected name") : QStringLiteral("selected names"), action.toLower());
    QMessageBox *alert = PLMAlert(QStringLiteral("Items already exist at the destination"), informative);
    alert->setIcon(QMessageBox::Warning);
    PLMConfigureAlertButtons(alert, {QStringLiteral("Continue"), QStringLiteral("Cancel")});
    PLMBeginAlertSheet(alert, window(),
                       m_lifetime.guard([this, completion = std::move(completion)](PLMAlertAnswer response) {
                           commandWindow()->suppressOpenCommandsBriefly();
                           completion(response == PLMAlertAnswer::FirstButton);
                       }));
}

void PLMMainWindowController::setLocalTransferCheckerForTesting(LocalTransferChecker checker)
{
    m_localTransferChecker = std::move(checker);
}

void PLMMainWindowController::confirmLocalTransferOverwriteForURLs(const QList<QUrl> &urls, const QUrl &folder,
                                                                   const QString &action,
                                                                   PLMCopyMoveOperation operation,
                                                                   LocalTransferConfirmation completion)
{
    LocalTransferChecker checker = m_localTransferChecker;
    if (!checker) {
        checker = defaultLocalTransferCheck;
    }
    auto answer = m_lifetime.guard(
        [this, folder, action, operation, completion = std::move(completion)](const LocalTransferCheck &check) {
            if (check.sources.isEmpty()) {
                completion({}, false);
                return;
            }
            if (check.error) {
                showLocalTransferCheckFailure(check.sources, folder, action, operation, *check.error, completion);
                return;
            }
            const quint64 existing = check.existingCount;
            confirmOverwriteCount(existing, action, [sources = check.sources, existing, completion](bool proceed) {
                if (proceed) {
                    completion(sources, existing != 0);
                } else {
                    completion({}, false);
                }
            });
        });
    const PLMDispatchQueueRef queue
        = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.transfer-check"));
    queue->async([checker = std::move(checker), urls, folder, operation, answer = std::move(answer)]() mutable {
        LocalTransferCheck check = checker(urls, folder, operation);
        PLMDispatch::async([answer = std::move(answer), check = std::move(check)]() mutable { answer(check); });
    });
}

void PLMMainWindowController::showLocalTransferCheckFailure(const QList<QUrl> &urls, const QUrl &folder,
                                                            const QString &action, PLMCopyMoveOperation operation,
                                                            const PLMErrorValue &error,
                                                            LocalTransferConfirmation completion)
{
    const bool retry = checkFailureOffersRetry(error);
    QMessageBox *alert
        = PLMAlert(QStringLiteral("Could not prepare the %1").arg(action.toLower()), error.localizedDescription());
    alert->setIcon(QMessageBox::Warning);
    PLMConfigureAlertButtons(alert,
                             retry ? QStringList{QStringLiteral("Retry"), QStringLiteral("Dismiss")}
                                   : QStringList{QStringLiteral("Dismiss")});
    PLMBeginAlertSheet(alert, window(),
                       m_lifetime.guard([this, retry, urls, folder, action, operation,
                                         completion = std::move(completion)](PLMAlertAnswer response) mutable {
                           commandWindow()->suppressOpenCommandsBriefly();
                           if (!retry || response != PLMAlertAnswer::FirstButton) {
                               completion({}, false);
                               return;
                           }
                           PLMDispatch::after(
                               kRetryDelay, PLMDispatch::mainQueue(), m_lifetime,
                               [this, urls, folder, action, operation, completion = std::move(completion)]() mutable {
                                   confirmLocalTransferOverwriteForURLs(urls, folder, action, operation,
                                                                        std::move(completion));
                               });
                       }));
}
