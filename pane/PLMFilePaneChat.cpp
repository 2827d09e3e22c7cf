// SPDX-License-Identifier: GPL-3.0-or-later
// The chat a pane shows at a chat location, in place of its list.
#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/tabs/PLMPaneTabs.h"

#include "agents/PLMCodexProvider.h"
#include "agents/chat/PLMCodexChatView.h"
#include "agents/chat/PLMCodexTranscriptTextView.h"
#include "pane/location/PLMLocationIdentity.h"

// One chat widget is made on first use, put on the root view's chat page and reused for later
// chats. Each further call only loads another thread into it, with an empty ID when the URL yields
// none. The widget reaches the opposite pane's selection and opens linked folders through
// callbacks that hold a guarded pane pointer. Without a root view there is no page to hold it, so
// nothing happens.
void PLMFilePaneViewController::showCodexChat(const QUrl &chatURL)
{
    if (!m_rootView) {
        return;
    }
    if (!m_codexChatView) {
        auto *chat = new PLMCodexChatView;
        QPointer<PLMFilePaneViewController> pane(this);
        chat->oppositePaneAttachmentProvider = [pane]() -> QList<QUrl> {
            if (!pane || pane->delegate() == nullptr) {
                return {};
            }
            return pane->delegate()->filePaneOppositeSelectionURLsForChatAttachment(pane);
        };
        // A folder the agent links to opens beside the chat, in a new tab.
        chat->folderLinkOpener = [pane](const QUrl &url) {
            if (pane) {
                pane->tabs().newTabWithURL(url);
            }
        };
        m_rootView->setContentPageWidget(PLMFilePaneRootView::ContentPage::Chat, chat);
        m_codexChatView = chat;
    }
    m_codexChatView->loadThreadID(PLMCodexProvider::threadIDForChatURL(chatURL).value_or(QString()));
}

PLMCodexChatView *PLMFilePaneViewController::codexChatView() const
{
    return m_codexChatView;
}

QTextEdit *PLMFilePaneViewController::codexChatPromptField() const
{
    // The chat widget stays after the pane leaves a chat, so the location is tested too; otherwise
    // the prompt of a chat not shown would be handed out.
    if (!m_codexChatView || !PLMURLIsCodexChat(currentURL())) {
        return nullptr;
    }
    return m_codexChatView->promptView();
}
