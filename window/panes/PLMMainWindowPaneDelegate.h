// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "host/PLMWindowServices.h"
#include "pane/PLMFilePaneDelegate.h"
#include "platform/PLMErrorValue.h"

#include <QObject>

#include <functional>

enum class PLMCopyMoveOperation;
class QWidget;

// What the two panes of a main window ask of it. It answers what the panes
// alone can answer (the other pane's selection, a chat shown in the other
// pane, a tab copied there) and reports the rest to the window, which owns
// the active pane, the commands and the transfers. Every request that acts on
// a pane's selection first asks for that pane to become the active one
// (activePaneRequested, delivered at once). A move dropped onto a pane asks
// first, as a sheet on the window; the Collect Shelf drops by the same road
// (PLMPaneDropService). Main thread only.
class PLMMainWindowPaneDelegate final : public QObject, public PLMFilePaneDelegate, public PLMPaneDropService
{
    Q_OBJECT
    Q_MOC_INCLUDE("pane/PLMPane.h")

public:
    explicit PLMMainWindowPaneDelegate(QWidget *window, QObject *parent = nullptr);

    void setPanes(PLMPane *left, PLMPane *right);
    // The pane beside `pane`.
    PLMPane *otherPane(const PLMPane *pane) const;
    // Escape's cut cancelling, answered by the window's clipboard.
    void setCutClipboardCanceller(std::function<bool()> cancel) { m_cancelCut = std::move(cancel); }

    void filePaneDidBecomeActive(PLMPane *pane) override;
    void filePaneDidNavigate(PLMPane *pane) override;
    void filePaneSelectionDidChange(PLMPane *pane) override;
    void filePaneOpenSelection(PLMPane *pane) override;
    bool filePaneCancelCutClipboardFromEscape(PLMPane *pane) override;
    void filePaneCopyTabURLToOtherPane(PLMPane *pane, const QUrl &url) override;
    bool filePaneDetachTabState(PLMPane *pane, const QVariantMap &state) override;
    void filePaneDidRenameURL(PLMPane *pane, const QUrl &oldURL, const QUrl &newURL) override;
    QList<QUrl> filePaneOppositeSelectionURLsForChatAttachment(PLMPane *pane) override;
    void filePaneRunCommand(PLMPane *pane, PLMCommand command, const QVariant &value) override;
    void filePaneAcceptDroppedURLs(PLMPane *pane, const QList<QUrl> &urls, const QUrl &directoryURL,
                                   bool move) override;
    void dropURLs(PLMPane &pane, const QList<QUrl> &urls, const QUrl &folder, bool move) override
    {
        filePaneAcceptDroppedURLs(&pane, urls, folder, move);
    }

Q_SIGNALS:
    // The pane should become the active one (also sent while the window is
    // making it active itself).
    void activePaneRequested(PLMPane *pane);
    // The pane's folder or selection changed.
    void paneLocationChanged(PLMPane *pane);
    void paneSelectionChanged(PLMPane *pane);
    // An item was renamed in place (for the file history).
    void renameCompleted(const QUrl &oldURL, const QUrl &newURL);
    // Open the active pane's selection.
    void openSelectionRequested();
    void commandRequested(PLMCommand command, const QVariant &value);
    // Items dropped onto `pane` passed its checks (and a move was confirmed):
    // transfer them into `directoryURL`.
    void dropTransferRequested(PLMPane *pane, const QList<QUrl> &urls, const QUrl &directoryURL,
                               PLMCopyMoveOperation operation);
    // A request this window refuses, to be shown as an error sheet.
    void requestRefused(const PLMErrorValue &error);

private:
    QWidget *m_window = nullptr;
    PLMPane *m_leftPane = nullptr;
    PLMPane *m_rightPane = nullptr;
    std::function<bool()> m_cancelCut;
};
