// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMFilePaneDelegate.h"

#include <QStringList>
#include <QVariantMap>

#include <vector>

// A pane delegate that records what it was sent.
class PLMRecordingDelegate final : public PLMFilePaneDelegate
{
public:
    // Holds activation, navigation, selection changes and commands in the order they came. Drops
    // and detached tab states go to lists of their own, so a test that compares this list whole
    // does not see them.
    QStringList calls;
    // Drops handed over: (urls, destination, move).
    struct Drop {
        QList<QUrl> urls;
        QUrl directory;
        bool move = false;
    };
    std::vector<Drop> drops;
    // The answer filePaneDetachTabState gives whatever the state holds. The state is recorded
    // before the answer, so a refused detach leaves its entry in `detachStates` too.
    bool acceptsDetach = false;
    std::vector<QVariantMap> detachStates;

    void filePaneDidBecomeActive(PLMPane *) override { calls << "active"; }
    void filePaneDidNavigate(PLMPane *) override { calls << "navigate"; }
    void filePaneSelectionDidChange(PLMPane *) override { calls << "selection"; }
    void filePaneOpenSelection(PLMPane *) override { }
    bool filePaneCancelCutClipboardFromEscape(PLMPane *) override { return false; }
    void filePaneCopyTabURLToOtherPane(PLMPane *, const QUrl &) override { }
    bool filePaneDetachTabState(PLMPane *, const QVariantMap &state) override
    {
        detachStates.push_back(state);
        return acceptsDetach;
    }
    void filePaneDidRenameURL(PLMPane *, const QUrl &, const QUrl &) override { }
    // Commands record their number: "command 5".
    void filePaneRunCommand(PLMPane *, PLMCommand command, const QVariant &) override
    {
        calls << QStringLiteral("command %1").arg(PLMCommandNumber(command));
    }
    QList<QUrl> filePaneOppositeSelectionURLsForChatAttachment(PLMPane *) override { return {}; }
    void filePaneAcceptDroppedURLs(PLMPane *, const QList<QUrl> &urls, const QUrl &directory, bool move) override
    {
        // One entry per hand-over, not per file: three URLs dropped together make one Drop with
        // three `urls`.
        drops.push_back(Drop{urls, directory, move});
    }
};
