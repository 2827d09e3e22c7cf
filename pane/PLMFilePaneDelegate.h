// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class PLMPane;

// The one channel through which a pane asks for work it does not do itself:
// commands on its selection (by their registry identity), tab hand-over,
// drops, and notices about activity, navigation and selection. The main window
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

    virtual void filePaneDidBecomeActive(PLMPane *pane) = 0;
    virtual void filePaneDidNavigate(PLMPane *pane) = 0;
    virtual void filePaneSelectionDidChange(PLMPane *pane) = 0;
    virtual void filePaneOpenSelection(PLMPane *pane) = 0;
    // True when a pending cut was cancelled.
    virtual bool filePaneCancelCutClipboardFromEscape(PLMPane *pane) = 0;
    virtual void filePaneCopyTabURLToOtherPane(PLMPane *pane, const QUrl &url) = 0;
    // True when the receiver opened the tab elsewhere; the pane then closes it.
    virtual bool filePaneDetachTabState(PLMPane *pane, const QVariantMap &state) = 0;
    // Sent only when both URLs are file URLs.
    virtual void filePaneDidRenameURL(PLMPane *pane, const QUrl &oldURL, const QUrl &newURL) = 0;
    virtual QList<QUrl> filePaneOppositeSelectionURLsForChatAttachment(PLMPane *pane) = 0;
    // Runs a command of the registry on this pane's selection (the context
    // menu's entries); `value` is the entry's own (a template identifier).
    virtual void filePaneRunCommand(PLMPane *pane, PLMCommand command, const QVariant &value) = 0;
    virtual void filePaneAcceptDroppedURLs(PLMPane *pane, const QList<QUrl> &urls, const QUrl &directoryURL, bool move)
        = 0;
};
