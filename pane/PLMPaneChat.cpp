// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMPaneChat.h"

#include "agents/PLMCodexProvider.h"
#include "agents/chat/PLMCodexChatView.h"
#include "agents/chat/PLMCodexTranscriptTextView.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/location/PLMLocationIdentity.h"

// Makes a pane's chat view on the first visit to a chat and keeps it for later ones. show() gets
// the root view through the Sources callbacks, hands it a new chat view as its chat page, then
// loads the thread. The view is held by a guarded pointer that turns null when the widget is
// destroyed.
PLMPaneChat::PLMPaneChat(Sources sources) : m_sources(std::move(sources))
{
}

void PLMPaneChat::show(const QUrl &chatURL)
{
    PLMFilePaneRootView *root = m_sources.rootView();
    if (!root) {
        return;
    }
    // Also true after the earlier view was destroyed, so the next visit makes a new one.
    if (!m_view) {
        auto *chat = new PLMCodexChatView;
        chat->oppositePaneAttachmentProvider = m_sources.oppositeSelection;
        // A folder the agent links to opens beside the chat, in a new tab.
        chat->folderLinkOpener = m_sources.openInNewTab;
        root->setContentPageWidget(PLMFilePaneRootView::ContentPage::Chat, chat);
        m_view = chat;
    }
    // Runs for a reused view too. A URL without a thread ID loads an empty ID.
    m_view->loadThreadID(PLMCodexProvider::threadIDForChatURL(chatURL).value_or(QString()));
}

PLMCodexChatView *PLMPaneChat::view() const
{
    return m_view;
}

QTextEdit *PLMPaneChat::promptField() const
{
    // The view survives leaving the chat, so its existence alone does not mean the pane shows one.
    if (!m_view || !PLMURLIsCodexChat(m_sources.currentURL())) {
        return nullptr;
    }
    return m_view->promptView();
}

void PLMPaneChat::focusPrompt()
{
    if (m_view) {
        m_view->focusPrompt();
    }
}
