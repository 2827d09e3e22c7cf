// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"

#include <QList>
#include <QUrl>

#include <memory>

class PLMDeleteFeedback;
class PLMFileHistory;
class PLMMainWindowController;

// The window's side of its file history (PLMFileHistoryService): the history
// itself, when it may run, what a run leaves in the panes, and the sound that
// follows a delete command (PLMDeleteFeedback.h). The Undo and Redo commands
// are the history feature's. Owned by the window; main thread only.
class PLMMainWindowFileHistory final : public PLMFileHistoryService
{
public:
    explicit PLMMainWindowFileHistory(PLMMainWindowController &window);
    ~PLMMainWindowFileHistory();

    PLMFileHistory &history() const { return *m_history; }

    PLMFileHistory &fileHistory() override { return *m_history; }
    PLMDeleteFeedback &deleteFeedback() override { return *m_deleteFeedback; }
    QWidget *editedTextField() const override;
    // Whether the file history may run now: no text editing, no sheet, no
    // other modal or key window, and the window visible.
    bool isAllowed() const;

private:
    void refreshPanes(const QList<QUrl> &removed, const QUrl &reveal);

    PLMMainWindowController &m_window;
    std::unique_ptr<PLMFileHistory> m_history;
    std::unique_ptr<PLMDeleteFeedback> m_deleteFeedback;
};
