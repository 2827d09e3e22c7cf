// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointer>
#include <QUrl>

#include <functional>

class PLMCodexChatView;
class PLMFilePaneRootView;
class QTextEdit;

// The chat a pane shows at a chat location, in place of its list: made on
// first use inside the pane's widgets, which own it, and loaded with the
// chat's thread at each visit. Main thread only.
class PLMPaneChat final
{
public:
    struct Sources {
        // The pane's widgets; null until they are built.
        std::function<PLMFilePaneRootView *()> rootView;
        std::function<QUrl()> currentURL;
        // Given to the chat view, which may outlive the pane: each copes
        // with a pane that went.
        std::function<QList<QUrl>()> oppositeSelection;
        std::function<void(const QUrl &)> openInNewTab;
    };

    explicit PLMPaneChat(Sources sources);

    // Shows the chat of `chatURL`; nothing before the pane's widgets exist.
    void show(const QUrl &chatURL);
    // The chat view, once a chat location has been shown.
    PLMCodexChatView *view() const;
    // The chat's prompt while the pane shows a chat, else null.
    QTextEdit *promptField() const;
    void focusPrompt();

private:
    Sources m_sources;
    QPointer<PLMCodexChatView> m_view;
};
