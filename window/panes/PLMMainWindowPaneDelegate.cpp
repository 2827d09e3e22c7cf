// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/panes/PLMMainWindowPaneDelegate.h"

#include "core/PLMErrors.h"
#include "host/PLMPaneTransferTarget.h"
#include "jobs/transfers/PLMCopyJob.h"
#include "pane/PLMPane.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "providers/PLMProvider.h"
#include "ui/PLMAlert.h"
#include "window/private/PLMMainWindowPrivate.h"

#include <QPointer>

#include <algorithm>

// Takes what the two panes report and passes it to the window as signals, and itself does what
// needs the opposite pane, such as showing a chat or opening a tab there. setPanes() must have
// been given both panes before reports arrive, since the result of otherPane() is used without a
// test. Several handlers emit activePaneRequested before their own signal; openSelectionRequested
// and commandRequested carry no pane, so that order tells the receiver which one is meant. Drops
// take the longest path: a possible refusal, a question for moves, then dropTransferRequested.
PLMMainWindowPaneDelegate::PLMMainWindowPaneDelegate(QWidget *window, QObject *parent)
    : QObject(parent), m_window(window)
{
}

void PLMMainWindowPaneDelegate::setPanes(PLMPane *left, PLMPane *right)
{
    m_leftPane = left;
    m_rightPane = right;
}

// With both panes set, whatever is not the left pane, a null pointer included, is answered with
// the left one.
PLMPane *PLMMainWindowPaneDelegate::otherPane(const PLMPane *pane) const
{
    return pane == m_leftPane ? m_rightPane : m_leftPane;
}

void PLMMainWindowPaneDelegate::filePaneDidBecomeActive(PLMPane *pane)
{
    Q_EMIT activePaneRequested(pane);
}

void PLMMainWindowPaneDelegate::filePaneDidNavigate(PLMPane *pane)
{
    Q_EMIT paneLocationChanged(pane);
}

void PLMMainWindowPaneDelegate::filePaneSelectionDidChange(PLMPane *pane)
{
    // An agent chat selected in one pane shows in the other, once.
    if (const PLMItemRef item = pane->selectedItem(); item && PLMURLIsCodexChat(item->url)) {
        PLMPane *other = otherPane(pane);
        // Without this test a repeated report of the same selection would make the other pane go
        // again to the chat it already shows.
        if (other->currentURL().toString() != item->url.toString()) {
            other->goToURL(item->url);
        }
    }
    Q_EMIT paneSelectionChanged(pane);
}

void PLMMainWindowPaneDelegate::filePaneOpenSelection(PLMPane *pane)
{
    Q_EMIT activePaneRequested(pane);
    // Opening a chat sends the other pane there even if it shows it already, unlike a mere
    // selection. The window gets no open request for it.
    if (const PLMItemRef item = pane->selectedItem(); item && PLMURLIsCodexChat(item->url)) {
        otherPane(pane)->goToURL(item->url);
        return;
    }
    Q_EMIT openSelectionRequested();
}

bool PLMMainWindowPaneDelegate::filePaneCancelCutClipboardFromEscape(PLMPane *)
{
    // Without a handler the answer is false, so the pane learns that Escape cancelled nothing.
    return m_cancelCut && m_cancelCut();
}

void PLMMainWindowPaneDelegate::filePaneCopyTabURLToOtherPane(PLMPane *pane, const QUrl &url)
{
    Q_EMIT activePaneRequested(pane);
    otherPane(pane)->tabs().newTabWithURL(url);
}

bool PLMMainWindowPaneDelegate::filePaneDetachTabState(PLMPane *pane, const QVariantMap &state)
{
    Q_EMIT activePaneRequested(pane);
    // The application opens the new window; without it the tab stays.
    const auto &open = PLMMainWindowApplication().openDetachedTabState;
    // The new window shows the tab in this pane's view style.
    QVariantMap detached = state;
    // A view style that came with the tab is kept. A missing value, or one that is not a map,
    // gives an empty map from toMap() and is filled in from the pane.
    if (detached.value(QStringLiteral("viewStyle")).toMap().isEmpty()) {
        detached.insert(QStringLiteral("viewStyle"), pane->viewStyle().dictionary());
    }
    return open && open(detached);
}

void PLMMainWindowPaneDelegate::filePaneRunCommand(PLMPane *pane, PLMCommand command, const QVariant &value)
{
    Q_EMIT activePaneRequested(pane);
    Q_EMIT commandRequested(command, value);
}

void PLMMainWindowPaneDelegate::filePaneDidRenameURL(PLMPane *pane, const QUrl &oldURL, const QUrl &newURL)
{
    Q_EMIT activePaneRequested(pane);
    Q_EMIT renameCompleted(oldURL, newURL);
}

QList<QUrl> PLMMainWindowPaneDelegate::filePaneOppositeSelectionURLsForChatAttachment(PLMPane *pane)
{
    return otherPane(pane)->selectedURLs();
}

// A copy is requested at once, a move only after the user has agreed, and both go through the same
// transfer lambda. A refused target ends the drop before any question is asked.
void PLMMainWindowPaneDelegate::filePaneAcceptDroppedURLs(PLMPane *pane, const QList<QUrl> &urls,
                                                          const QUrl &directoryURL, bool move)
{
    if (urls.isEmpty()) {
        return;
    }
    const PLMCopyMoveOperation operation = move ? PLMCopyMoveOperation::Move : PLMCopyMoveOperation::Copy;
    const QString action = PLMTransferActionWord(operation);
    // The Applications catalogue is no refusal here; the pane's own
    // flattened listing gets its own words.
    const PLMTransferTarget target = PLMPaneTransferTarget(*pane, directoryURL);
    if (target.isTrash || target.isFlattened) {
        // Of the target's flags only the trash one is passed on as found. A folder refused just
        // for being flattened therefore normally gets no answer here and takes the message below.
        const std::optional<PLMErrorValue> refusal
            = PLMTargetRefusal({target.url, target.isTrash, false, false}, action);
        Q_EMIT requestRefused(refusal
                                  ? *refusal
                                  : PLMError(PLMFlattenedTargetFolderError,
                                             QStringLiteral("%1 needs a normal target folder. Turn off Flatten File "
                                                            "Hierarchy in this pane first.")
                                                 .arg(action)));
        return;
    }
    const QPointer<PLMPane> receiver(pane);
    const QPointer<PLMMainWindowPaneDelegate> self(this);
    // The values are captured by copy because the alert answers after this method has returned. If
    // the pane is gone by then the signal still goes out with a null pane, which its receivers
    // must expect.
    const auto transfer = [self, receiver, urls, directoryURL, operation] {
        if (self) {
            Q_EMIT self->dropTransferRequested(receiver.data(), urls, directoryURL, operation);
        }
    };
    if (!move) {
        transfer();
        return;
    }
    // A drag is easily a slip: a move asks first.
    const QString item = urls.size() == 1 ? urls.first().adjusted(QUrl::StripTrailingSlash).fileName()
                                          : QStringLiteral("%1 items").arg(urls.size());
    // A single URL without a file name, such as the root of a volume, leaves item empty.
    const QString shown = item.isEmpty() ? QStringLiteral("1 item") : item;
    // A URL that ends in a slash has an empty fileName(), so the slash is removed first: a folder
    // path ending in "photos/" gives "photos".
    QString folder = directoryURL.adjusted(QUrl::StripTrailingSlash).fileName();
    // The root folder has no name even then, so its whole path, "/", is shown instead.
    if (folder.isEmpty()) {
        folder = directoryURL.isLocalFile() ? directoryURL.toLocalFile() : directoryURL.toString();
    }
    // Still empty when the directory URL itself is empty.
    if (folder.isEmpty()) {
        folder = QStringLiteral("the target folder");
    }
    // A single name is put in quotes, a number is not: Move "a.txt"? but Move 3 items?
    QMessageBox *alert
        = PLMAlert(urls.size() == 1 ? QStringLiteral("Move \"%1\"?").arg(shown) : QStringLiteral("Move %1?").arg(shown),
                   QStringLiteral("Dragging will move %1 to \"%2\". The original item(s) will be "
                                  "removed from their current location.")
                       .arg(shown, folder));
    alert->setIcon(QMessageBox::Warning);
    PLMConfigureAlertButtons(alert, {QStringLiteral("Move"), QStringLiteral("Cancel")});
    // Any answer other than the first button, "Move", drops the request without a signal, and the
    // files stay where they are.
    PLMBeginAlertSheet(alert, m_window, [transfer](PLMAlertAnswer response) {
        if (response == PLMAlertAnswer::FirstButton) {
            transfer();
        }
    });
}
