// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMCopyMove.h"

#include "features/copymove/PLMCopyMoveFollowUpHost.h"
#include "features/copymove/PLMMainWindowCopyMove.h"
#include "features/copymove/PLMMainWindowRemoteTransfers.h"
#include "features/copymove/PLMMainWindowVirtualTransfers.h"
#include "features/copymove/PLMTransferFollowUp.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMMenuLayout.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "jobs/remote/PLMRemoteTransferService.h"
#include "jobs/transfers/PLMCopyJob.h"
#include "providers/PLMDeviceProvider.h"
#include "transfer/PLMTransferEngine.h"

namespace {

// Builds one window's copy and move machinery and forwards commands, drops, shelf copies, pastes,
// uploads and deletions to it. The parts are made in order of need: the follow-up first, then the
// virtual and remote transfers, then PLMMainWindowCopyMove, which is given references to all
// three. attach() makes the feature a child of the host object, which is where of() finds it again
// for the commands. Callers say `move` as a bool; it becomes a PLMCopyMoveOperation on the way in.
PLMCopyMoveOperation operationOf(bool move)
{
    return move ? PLMCopyMoveOperation::Move : PLMCopyMoveOperation::Copy;
}

// The window's provider of `kind` when its factory makes one of type
// `Made`, else `fallback`'s.
template<typename Made>
std::unique_ptr<Made> windowProvider(PLMTransferWindowService &window, PLMProviderKind kind,
                                     const std::function<std::unique_ptr<Made>()> &fallback)
{
    std::unique_ptr<PLMProvider> made = window.makeProvider(kind);
    // For a moment both pointers own the same object, so `made` has to release it before returning
    // or it would be deleted twice. If the factory gave nothing or another type, the cast yields
    // null, `made` deletes what it holds, and the fallback is used.
    std::unique_ptr<Made> provider(dynamic_cast<Made *>(made.get()));
    if (provider) {
        (void)made.release();
        return provider;
    }
    return fallback();
}

} // namespace

// Copy (F5) or Move (F6): the active pane's selection into the target pane's
// folder.
template<bool Move>
void PLMCopyMove::runCopyMove(PLMWindowHost &host, const PLMCommandInvocation &)
{
    // In a window where the feature was not attached the command does nothing.
    if (PLMCopyMove *feature = of(host)) {
        if constexpr (Move) {
            feature->m_copyMove->move();
        } else {
            feature->m_copyMove->copy();
        }
    }
}

PLMCopyMove::PLMCopyMove(PLMWindowHost &window)
    : QObject(window.hostObject()), m_followUpHost(std::make_unique<PLMCopyMoveFollowUpHost>(window))
{
    // The follow-up belongs to this window, but the engine behind it is the shared one.
    m_followUp = std::make_unique<PLMTransferFollowUp>(*m_followUpHost, PLMTransferEngine::sharedEngine());
    // File history is optional: without the service the follow-up is simply left without a history
    // and delete feedback. The staging and transfer services below are used without such a check,
    // so they must be there.
    if (PLMFileHistoryService *history = window.service<PLMFileHistoryService>()) {
        m_followUp->setFileHistory(&history->fileHistory());
        m_followUp->setDeleteFeedback(&history->deleteFeedback());
    }
    m_followUp->setJobs(&window.jobs());
    // The window offers these before its features attach.
    PLMTransferWindowService &windowSide = *window.service<PLMTransferWindowService>();
    m_virtual = std::make_unique<PLMMainWindowVirtualTransfers>(
        window, window.service<PLMWindowStagingService>()->chain(),
        windowProvider<PLMDeviceProvider>(windowSide, PLMProviderKind::Device,
                                          [] { return std::make_unique<PLMDeviceProvider>(); }));
    m_virtual->setJobTracker(&window.jobs());
    // Takes the follow-up by reference, so that has to be made before this.
    m_remote = std::make_unique<PLMMainWindowRemoteTransfers>(
        window, window.jobs(), windowSide, *m_followUp,
        windowProvider<PLMRemoteTransferService>(windowSide, PLMProviderKind::Connection,
                                                 [] { return PLMMakeConnectionTransferService(); }));
    m_copyMove = std::make_unique<PLMMainWindowCopyMove>(window, *m_followUp, *m_virtual, *m_remote);
    m_copyMove->setJobTracker(&window.jobs());
    // Their words reach the window while it lives.
    QObject *shown = window.hostObject();
    // Both lambdas hold the window by reference. That works because `shown` is the receiver of the
    // connections: Qt cuts them when the host object is destroyed.
    const auto showError = [&window](const PLMErrorValue &error) { window.showError(error); };
    const auto showStatus = [&window](const QString &message) { window.setStatusMessage(message); };
    connect(m_remote.get(), &PLMMainWindowRemoteTransfers::errorOccurred, shown, showError);
    connect(m_remote.get(), &PLMMainWindowRemoteTransfers::statusMessageRequested, shown, showStatus);
    connect(m_virtual.get(), &PLMMainWindowVirtualTransfers::errorOccurred, shown, showError);
    connect(m_virtual.get(), &PLMMainWindowVirtualTransfers::statusMessageRequested, shown, showStatus);
    // Errors of staging downloads arrive here as well, since PLMConnectionCarrier emits them
    // through PLMMainWindowCopyMove.
    connect(m_copyMove.get(), &PLMMainWindowCopyMove::errorOccurred, shown, showError);
    connect(m_copyMove.get(), &PLMMainWindowCopyMove::statusMessageRequested, shown, showStatus);
}

PLMCopyMove::~PLMCopyMove() = default;

void PLMCopyMove::attach(PLMWindowHost &window)
{
    // Not stored here, as the host object owns it as its parent. Call this once per window; a
    // second call would add a second feature, while of() returns just one.
    auto *feature = new PLMCopyMove(window);
    // One object stands behind both services, so transfers and engine deletions share the same
    // follow-up.
    window.offerService<PLMWindowTransfersService>(*feature);
    window.offerService<PLMEngineDeleteService>(*feature);
}

PLMCopyMove *PLMCopyMove::of(PLMWindowHost &window)
{
    // Unlike PLMMainWindowConversion::of(), this does not create anything: before attach() the
    // result is null.
    return window.hostObject()->findChild<PLMCopyMove *>(QString(), Qt::FindDirectChildrenOnly);
}

void PLMCopyMove::registerCommands(PLMCommandRegistrar &registrar)
{
    using T = PLMCommandTarget;
    // Copy and Move are two instances of one template, so each is a plain function that needs no
    // captured state.
    registrar.add(PLMCommand::Copy, T::ActivePane, &runCopyMove<false>, &PLMMenuRules::enabledWithSelectionForTarget);
    registrar.add(PLMCommand::Move, T::ActivePane, &runCopyMove<true>, &PLMMenuRules::enabledWithSelectionForTarget);
    registrar.addMenuItems(PLMMenuBarMenu::Files, 80, {kPLMMenuSeparator, PLMCommand::Copy, PLMCommand::Move});
}

PLMDeviceProvider &PLMCopyMove::deviceProvider()
{
    // The reference points into m_virtual and is good only as long as this feature lives.
    return m_virtual->deviceProvider();
}

PLMRemoteTransferService &PLMCopyMove::remoteTransferService()
{
    return m_remote->service();
}

void PLMCopyMove::uploadSingleFile(const QUrl &localFile, const QUrl &remoteURL, bool allowOverwrite,
                                   const QString &title, std::function<void(PLMOptionalError)> completion)
{
    m_remote->uploadSingleFile(localFile, remoteURL, allowOverwrite, title, std::move(completion));
}

void PLMCopyMove::rejectApplicationCatalogTransferForAction(const QString &action)
{
    m_copyMove->rejectApplicationCatalogTransferForAction(action);
}

void PLMCopyMove::transferDroppedURLs(PLMPane &pane, const QList<QUrl> &urls, const QUrl &folder, bool move)
{
    // The pane passed in is where the drop landed, which need not be the active one.
    m_copyMove->drop(&pane, urls, folder, operationOf(move));
}

void PLMCopyMove::copyShelfItems(PLMPane &pane, const QList<QUrl> &urls, bool move)
{
    m_copyMove->copyFromShelf(&pane, urls, operationOf(move));
}

void PLMCopyMove::pasteURLs(PLMPane &pane, const QList<QUrl> &urls, bool move, std::function<void(bool placed)> placed)
{
    // `placed` is handed on, not called here; the paste reports through it.
    m_copyMove->paste(&pane, urls, operationOf(move), std::move(placed));
}

void PLMCopyMove::moveWithinConnection(const QList<QUrl> &sources, const QUrl &folder,
                                       std::function<void(const QList<QUrl> &moved)> moved)
{
    m_copyMove->moveWithinConnection(sources, folder, std::move(moved));
}

void PLMCopyMove::deleteThroughEngine(const QList<QUrl> &urls, bool undoable)
{
    // Goes straight to the follow-up, past PLMMainWindowCopyMove, and only queues the deletion.
    m_followUp->enqueueDeleteURLs(urls, undoable);
}
