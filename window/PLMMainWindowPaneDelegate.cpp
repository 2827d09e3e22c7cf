// SPDX-License-Identifier: GPL-3.0-or-later
// What the panes ask of their window. Every request first makes the sending
// pane the active one. The operations of later features say in the status
// line that they are not available yet.
#include "core/PLMErrors.h"
#include "core/ui/PLMAlert.h"
#include "pane/PLMFilePaneViewController.h"
#include "providers/PLMProvider.h"
#include "window/PLMMainWindowController.h"
#include "window/private/PLMMainWindowPrivate.h"

#include <QPointer>

#include <algorithm>

// Receives the panes' events and requests. Events refresh the path label and title, while most
// requests call setActivePane first, because shared code such as openSelected works on
// m_activePane and not on the pane that sent the request. An activation reported while
// m_changingActivePane is set is ignored. Chat items are handed across to the opposite pane. Drops
// carry their own target folder, pass several checks and end in m_transferFollowUp, a move only
// after the user agrees.
void PLMMainWindowController::filePaneDidBecomeActive(PLMFilePaneViewController *pane)
{
    if (!m_changingActivePane) {
        setActivePane(pane);
    }
}

void PLMMainWindowController::filePaneDidNavigate(PLMFilePaneViewController *pane)
{
    // The label and title describe the active pane, so navigation in the other one leaves them
    // alone.
    if (pane == m_activePane) {
        updateSelectedPathLabel();
        updateWindowTitle();
    }
}

void PLMMainWindowController::filePaneSelectionDidChange(PLMFilePaneViewController *pane)
{
    // An agent chat selected in one pane shows in the other, once.
    if (const PLMItemRef item = pane->selectedItem(); item && item->url.scheme() == QLatin1String(PLMCodexChatScheme)) {
        PLMFilePaneViewController *other = pane == m_leftPane ? m_rightPane : m_leftPane;
        // Without this comparison each further selection event would load the same chat again.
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
    // The chat opens in the target pane, so the list it was chosen from stays where it is.
    if (const PLMItemRef item = pane->selectedItem(); item && item->url.scheme() == QLatin1String(PLMCodexChatScheme)) {
        targetPane()->goToURL(item->url);
        return;
    }
    openSelected();
}

bool PLMMainWindowController::filePaneCancelCutClipboardFromEscape(PLMFilePaneViewController *)
{
    return false;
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
    const auto &open = PLMMainWindowApplication().openDetachedTabState;
    // The opener is tested before the call, so a missing one gives false just as a failed opening
    // does.
    return open && open(state);
}

void PLMMainWindowController::filePaneRunCommand(PLMFilePaneViewController *pane, PLMCommand command,
                                                 const QVariant &value)
{
    setActivePane(pane);
    handleCommand(command, nullptr, value);
}

void PLMMainWindowController::filePaneDidRenameURL(PLMFilePaneViewController *pane, const QUrl &, const QUrl &)
{
    setActivePane(pane);
    // The file history records renames once it exists.
}

// Reads the opposite pane without changing which pane is active.
QList<QUrl> PLMMainWindowController::filePaneOppositeSelectionURLsForChatAttachment(PLMFilePaneViewController *pane)
{
    PLMFilePaneViewController *other = pane == m_leftPane ? m_rightPane : m_leftPane;
    return other->selectedURLsIncludingParent(false);
}

// The checks run in order: empty drop, refused pane, items or folder that are not local, and then
// the question for a move. The target is directoryURL, not the window's target pane.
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
        // The last two flags, Applications and flattened, are passed as false. A pane that is
        // merely flattened is then not refused for that reason, and the wording below is used.
        const PLMTransferDecision refusal
            = PLMTargetRefusal({directoryURL, pane->isTrashResource(), false, false}, action);
        showError(refusal.route == PLMTransferRoute::Refused
                      ? PLMError(refusal.errorCode, refusal.errorMessage)
                      : PLMError(PLMFlattenedTargetFolderError,
                                 QStringLiteral("%1 needs a normal target folder. Turn off Flatten File "
                                                "Hierarchy in this pane first.")
                                     .arg(action)));
        return;
    }
    // One item that is not local turns the whole drop away; nothing is transferred in part.
    const bool local = std::all_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
    if (!local || !directoryURL.isLocalFile()) {
        notAvailableYet(QStringLiteral("Dropping items of this kind here"));
        return;
    }
    // The transfer ends later, when the pane may already be closed, so it is reloaded only if it
    // still exists.
    const QPointer<PLMFilePaneViewController> receiver(pane);
    // Everything is captured by value, because for a move this runs after the method has returned.
    const auto transfer = [this, urls, directoryURL, operation, receiver] {
        m_transferFollowUp->checkAndEnqueueLocalTransfer(urls, directoryURL, operation, [receiver] {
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
    // The root folder has no file name, so its path "/" is shown instead.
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
    // Response 0 is "Move", the first button. Any other answer drops the transfer, and nothing has
    // been queued by then.
    PLMBeginAlertSheet(alert, window(), m_lifetime.guard([transfer](int response) {
        if (response == 0) {
            transfer();
        }
    }));
}
