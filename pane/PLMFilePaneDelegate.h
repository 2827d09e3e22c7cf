// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class PLMFilePaneViewController;

// The one channel through which a pane asks for work it does not do itself:
// file operations on its selection, tools, sharing, tab hand-over, and
// notices about activity, navigation and selection. The main window
// implements it for both of its panes; tests use a recording fake.
//
// Every call is made on the main thread, synchronously, with the sending pane
// first. Selection operations carry nothing else: the receiver reads the
// selection back from the pane. The pane holds its delegate without owning
// it; the delegate outlives the pane or clears itself first. While a pane has
// no delegate nothing is sent and the three results count as false, false
// and an empty list.
class PLMFilePaneDelegate
{
public:
    virtual ~PLMFilePaneDelegate() = default;

    virtual void filePaneDidBecomeActive(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneDidNavigate(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneSelectionDidChange(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneConvertSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneRotateImageSelectionClockwise(PLMFilePaneViewController *pane, bool clockwise) = 0;
    virtual void filePaneRotateImageSelection180(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneMirrorImageSelectionHorizontally(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneMirrorImageSelectionVertically(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneResizeImageSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneCompressSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneExtractSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneViewSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneEditSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneOpenSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneCopySelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneMoveSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneDuplicateSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneCopySelectionToClipboard(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneCutSelectionToClipboard(PLMFilePaneViewController *pane) = 0;
    virtual void filePanePasteFromClipboard(PLMFilePaneViewController *pane) = 0;
    // True when a pending cut was cancelled.
    virtual bool filePaneCancelCutClipboardFromEscape(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneCopyShareLink(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneShareSelectionViaAirDrop(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneShowShareSheetForSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneQuickLookSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneMakeSymlinkForSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneCopyTabURLToOtherPane(PLMFilePaneViewController *pane, const QUrl &url) = 0;
    // True when the receiver opened the tab elsewhere; the pane then closes it.
    virtual bool filePaneDetachTabState(PLMFilePaneViewController *pane, const QVariantMap &state) = 0;
    virtual void filePaneOpenTerminal(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneNewFolder(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneNewFolderWithSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneNewFile(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneAddSelectionToCollectShelf(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneRunQuickActionIdentifier(PLMFilePaneViewController *pane, const QString &identifier) = 0;
    virtual void filePaneCreateFileFromTemplateIdentifier(PLMFilePaneViewController *pane, const QString &identifier)
        = 0;
    virtual void filePaneDeleteSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneRestoreTrashSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePanePermanentlyDeleteTrashSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneGetInfo(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneBatchRenameSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneTextDiffSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneHashSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneVerifyHashSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneSplitSelection(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneJoinSelection(PLMFilePaneViewController *pane) = 0;
    // Sent only when both URLs are file URLs.
    virtual void filePaneDidRenameURL(PLMFilePaneViewController *pane, const QUrl &oldURL, const QUrl &newURL) = 0;
    virtual QList<QUrl> filePaneOppositeSelectionURLsForChatAttachment(PLMFilePaneViewController *pane) = 0;
    virtual void filePaneAcceptDroppedURLs(PLMFilePaneViewController *pane, const QList<QUrl> &urls,
                                           const QUrl &directoryURL, bool move)
        = 0;
};
