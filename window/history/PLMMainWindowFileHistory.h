// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QUrl>

#include <memory>

class PLMCommandRegistrar;
class PLMDeleteFeedback;
class PLMFileHistory;
class PLMMainWindowController;

// The window's side of its file history: Undo and Redo (a text field being
// edited undoes its own typing first), when the history may run, what a run
// leaves in the panes, and the sound that follows a delete command
// (PLMDeleteFeedback.h). Owned by the window; main thread only.
class PLMMainWindowFileHistory
{
public:
    // Puts the feature's commands into the command registry.
    static void registerCommands(PLMCommandRegistrar &registrar);

    explicit PLMMainWindowFileHistory(PLMMainWindowController &window);
    ~PLMMainWindowFileHistory();

    PLMFileHistory &history() const { return *m_history; }
    PLMDeleteFeedback &deleteFeedback() const { return *m_deleteFeedback; }

    void undo();
    void redo();
    // Whether the file history may run now: no text editing, no sheet, no
    // other modal or key window, and the window visible.
    bool isAllowed() const;

private:
    void refreshPanes(const QList<QUrl> &removed, const QUrl &reveal);

    PLMMainWindowController &m_window;
    std::unique_ptr<PLMFileHistory> m_history;
    std::unique_ptr<PLMDeleteFeedback> m_deleteFeedback;
};
