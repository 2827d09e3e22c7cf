// SPDX-License-Identifier: GPL-3.0-or-later
// What the panes ask of their window. Every request first makes the sending
// pane the active one. The operations of later features say in the status
// line that they are not available yet.
#include "pane/PLMFilePaneViewController.h"
#include "window/PLMMainWindowController.h"
#include "window/private/PLMMainWindowPrivate.h"

void PLMMainWindowController::filePaneDidBecomeActive(PLMFilePaneViewController *pane)
{
    if (!m_changingActivePane && pane != m_activePane) {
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
    if (pane == m_activePane) {
        updateSelectedPathLabel();
        updateWindowTitle();
    }
}

void PLMMainWindowController::filePaneOpenSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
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
    PLMFilePaneViewController *other = pane == m_leftPane ? m_rightPane : m_leftPane;
    other->newTabWithURL(url);
}

bool PLMMainWindowController::filePaneDetachTabState(PLMFilePaneViewController *pane, const QVariantMap &state)
{
    setActivePane(pane);
    // The application opens the new window; without it the tab stays.
    const auto &sender = PLMMainWindowApplicationActionSender();
    return sender && sender(QByteArrayLiteral("openDetachedTabState"), state);
}

void PLMMainWindowController::filePaneRunQuickActionIdentifier(PLMFilePaneViewController *pane, const QString &)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Quick actions"));
}

void PLMMainWindowController::filePaneCreateFileFromTemplateIdentifier(PLMFilePaneViewController *pane, const QString &)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("New from Template"));
}

void PLMMainWindowController::filePaneDidRenameURL(PLMFilePaneViewController *, const QUrl &, const QUrl &)
{
    // The file history records renames once it exists.
}

QList<QUrl> PLMMainWindowController::filePaneOppositeSelectionURLsForChatAttachment(PLMFilePaneViewController *pane)
{
    PLMFilePaneViewController *other = pane == m_leftPane ? m_rightPane : m_leftPane;
    return other->selectedURLsIncludingParent(false);
}

void PLMMainWindowController::filePaneAcceptDroppedURLs(PLMFilePaneViewController *pane, const QList<QUrl> &,
                                                        const QUrl &, bool)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Dropping items"));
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
    notAvailableYet(QStringLiteral("Copy"));
}

void PLMMainWindowController::filePaneMoveSelection(PLMFilePaneViewController *pane)
{
    setActivePane(pane);
    notAvailableYet(QStringLiteral("Move"));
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
