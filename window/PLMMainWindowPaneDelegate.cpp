// SPDX-License-Identifier: GPL-3.0-or-later
// What the panes ask of their window. Every request first makes the sending
// pane the active one. The operations of later features say in the status
// line that they are not available yet.
#include "core/PLMErrors.h"
#include "core/ui/PLMAlert.h"
#include "customisation/PLMQuickActionStore.h"
#include "pane/PLMFilePaneViewController.h"
#include "window/PLMMainWindowController.h"
#include "window/private/PLMMainWindowPrivate.h"

#include <QPointer>

#include <algorithm>

namespace {

const QLatin1String kChatScheme("plm-codex-chat");

} // namespace

void PLMMainWindowController::filePaneDidBecomeActive(PLMFilePaneViewController *pane)
{
    if (!m_changingActivePane) {
        setActivePane(pane);
    }
}

void PLMMainWindowController::filePaneDidNavigate(PLMFilePaneViewController *pane)
{
    if (pane == m_activePane) {
        updateSelectedPathLabel();
        updateWindowTitle();
    }
}

void PLMMainWindowController::filePaneSelectionDidChange(PLMFilePaneViewController *pane)
{
    // An agent chat selected in one pane shows in the other, once.
    if (const PLMItemRef item = pane->selectedItem(); item && item->url.scheme() == kChatScheme) {
        PLMFilePaneViewController *other = pane == m_leftPane ? m_rightPane : m_leftPane;
        if (other->currentURL().toString() != item->url.toString()) {
            other->goToURL(item->url);
        }
    }
    updateSelectedPathLabel();
    updateWindowTitle();
}

void PLMMainWindowController::filePaneOpenSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    if (const PLMItemRef item = pane->selectedItem(); item && item->url.scheme() == kChatScheme) {
        targetPane()->goToURL(item->url);
        return;
    }
    openSelected();
}

bool PLMMainWindowController::filePaneCancelCutClipboardFromEscape(PLMFilePaneViewController *)
{
    return false;
}

void PLMMainWindowController::filePaneShareSelectionViaAirDrop(PLMFilePaneViewController *)
{
    setStatusMessage(QStringLiteral("“Share via AirDrop” is not available on this system"));
}

void PLMMainWindowController::filePaneShowShareSheetForSelection(PLMFilePaneViewController *)
{
    setStatusMessage(QStringLiteral("“Show Share Sheet” is not available on this system"));
}

void PLMMainWindowController::filePaneCopyTabURLToOtherPane(PLMFilePaneViewController *pane, const QUrl &url)
{
    setActivePane(pane);
    targetPane()->newTabWithURL(url);
}

bool PLMMainWindowController::filePaneDetachTabState(PLMFilePaneViewController *pane, const QVariantMap &state)
{
    setActivePane(pane);
    // The application opens the new window; without it the tab stays.
    const auto &sender = PLMMainWindowApplicationActionSender();
    return sender && sender(QByteArrayLiteral("openDetachedTabState"), state);
}

void PLMMainWindowController::filePaneRunQuickActionIdentifier(PLMFilePaneViewController *pane,
                                                               const QString &identifier)
{
    setActivePane(pane);
    // An action deleted meanwhile does nothing more.
    for (const PLMQuickAction &action : PLMQuickActionStore::sharedStore().actions()) {
        if (action.identifier == identifier) {
            Q_EMIT actionPerformed(QByteArrayLiteral("executeQuickAction"), action.identifier);
            notAvailableYet(QStringLiteral("The quick action “%1”").arg(action.name));
            return;
        }
    }
}

void PLMMainWindowController::filePaneCreateFileFromTemplateIdentifier(PLMFilePaneViewController *pane, const QString &)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("New from Template"));
}

void PLMMainWindowController::filePaneDidRenameURL(PLMFilePaneViewController *pane, const QUrl &, const QUrl &)
{
    setActivePane(pane);
    // The file history records renames once it exists.
}

QList<QUrl> PLMMainWindowController::filePaneOppositeSelectionURLsForChatAttachment(PLMFilePaneViewController *pane)
{
    PLMFilePaneViewController *other = pane == m_leftPane ? m_rightPane : m_leftPane;
    return other->selectedURLsIncludingParent(false);
}

void PLMMainWindowController::filePaneAcceptDroppedURLs(PLMFilePaneViewController *pane, const QList<QUrl> &urls,
                                                        const QUrl &directoryURL, bool move)
{
    if (urls.isEmpty()) {
        return;
    }
    const PLMCopyMoveOperation operation = move ? PLMCopyMoveOperation::Move : PLMCopyMoveOperation::Copy;
    const QString action = PLMTransferActionWord(operation);
    // The Applications catalogue is no refusal here; the pane's own
    // flattened listing gets its own words.
    if (pane->isTrashResource() || pane->flattenHierarchy()) {
        const PLMTransferDecision refusal
            = PLMTargetRefusal({directoryURL, pane->isTrashResource(), false, false}, action);
        showError(refusal.route == PLMTransferRoute::Refused
                      ? PLMError(refusal.errorCode, refusal.errorMessage)
                      : PLMError(1840,
                                 QStringLiteral("%1 needs a normal target folder. Turn off Flatten File "
                                                "Hierarchy in this pane first.")
                                     .arg(action)));
        return;
    }
    const bool local = std::all_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
    if (!local || !directoryURL.isLocalFile()) {
        notAvailableYet(QStringLiteral("Dropping items of this kind here"));
        return;
    }
    const QPointer<PLMFilePaneViewController> receiver(pane);
    const auto transfer = [this, urls, directoryURL, operation, receiver] {
        confirmLocalTransferOverwriteForURLs(
            urls, directoryURL, PLMTransferActionWord(operation), operation,
            [this, directoryURL, operation, receiver](const QList<QUrl> &sources, bool overwrite) {
                if (sources.isEmpty()) {
                    return;
                }
                enqueueLocalTransferURLs(sources, directoryURL, operation == PLMCopyMoveOperation::Move, overwrite);
                if (receiver) {
                    receiver->reload();
                }
            });
    };
    if (!move) {
        transfer();
        return;
    }
    // A drag is easily a slip: a move asks first.
    const QString item = urls.size() == 1 ? urls.first().adjusted(QUrl::StripTrailingSlash).fileName()
                                          : QStringLiteral("%1 items").arg(urls.size());
    const QString shown = item.isEmpty() ? QStringLiteral("1 item") : item;
    QString folder = directoryURL.adjusted(QUrl::StripTrailingSlash).fileName();
    if (folder.isEmpty()) {
        folder = directoryURL.toLocalFile();
    }
    QMessageBox *alert
        = PLMAlert(urls.size() == 1 ? QStringLiteral("Move \"%1\"?").arg(shown) : QStringLiteral("Move %1?").arg(shown),
                   QStringLiteral("Dragging will move %1 to \"%2\". The original item(s) will be "
                                  "removed from their current location.")
                       .arg(shown, folder));
    alert->setIcon(QMessageBox::Warning);
    PLMConfigureAlertButtons(alert, {QStringLiteral("Move"), QStringLiteral("Cancel")});
    PLMBeginAlertSheet(alert, window(), m_lifetime.guard([transfer](int response) {
        if (response == 0) {
            transfer();
        }
    }));
}

void PLMMainWindowController::filePaneConvertSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Convert to..."));
}

void PLMMainWindowController::filePaneRotateImageSelectionClockwise(PLMFilePaneViewController *pane, bool)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Rotate"));
}

void PLMMainWindowController::filePaneRotateImageSelection180(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Rotate 180°"));
}

void PLMMainWindowController::filePaneMirrorImageSelectionHorizontally(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Mirror Horizontally"));
}

void PLMMainWindowController::filePaneMirrorImageSelectionVertically(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Mirror Vertically"));
}

void PLMMainWindowController::filePaneResizeImageSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Resize Images..."));
}

void PLMMainWindowController::filePaneCompressSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Compress to..."));
}

void PLMMainWindowController::filePaneExtractSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Extract to..."));
}

void PLMMainWindowController::filePaneViewSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("View"));
}

void PLMMainWindowController::filePaneEditSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Edit"));
}

void PLMMainWindowController::filePaneCopySelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    copy();
}

void PLMMainWindowController::filePaneMoveSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    move();
}

void PLMMainWindowController::filePaneDuplicateSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Duplicate"));
}

void PLMMainWindowController::filePaneCopySelectionToClipboard(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Copy to the clipboard"));
}

void PLMMainWindowController::filePaneCutSelectionToClipboard(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Cut"));
}

void PLMMainWindowController::filePanePasteFromClipboard(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Paste"));
}

void PLMMainWindowController::filePaneCopyShareLink(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Copy Share Link"));
}

void PLMMainWindowController::filePaneQuickLookSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Quick Look"));
}

void PLMMainWindowController::filePaneMakeSymlinkForSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Make Symbolic Link"));
}

void PLMMainWindowController::filePaneOpenTerminal(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Open Terminal"));
}

void PLMMainWindowController::filePaneNewFolder(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("New Folder"));
}

void PLMMainWindowController::filePaneNewFolderWithSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("New Folder with Selection"));
}

void PLMMainWindowController::filePaneNewFile(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("New File"));
}

void PLMMainWindowController::filePaneAddSelectionToCollectShelf(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Add to Collect Shelf"));
}

void PLMMainWindowController::filePaneDeleteSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Delete"));
}

void PLMMainWindowController::filePaneRestoreTrashSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Restore from Trash"));
}

void PLMMainWindowController::filePanePermanentlyDeleteTrashSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Delete Permanently"));
}

void PLMMainWindowController::filePaneGetInfo(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Get Info"));
}

void PLMMainWindowController::filePaneBatchRenameSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Batch Rename"));
}

void PLMMainWindowController::filePaneTextDiffSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Compare Text Files"));
}

void PLMMainWindowController::filePaneHashSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Calculate File Hashes"));
}

void PLMMainWindowController::filePaneVerifyHashSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Verify File by Hash"));
}

void PLMMainWindowController::filePaneSplitSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Split File to Target"));
}

void PLMMainWindowController::filePaneJoinSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Join Split Files to Target"));
}
