// SPDX-License-Identifier: GPL-3.0-or-later
// A chat in the right pane driven by keys through a real main window: Tab
// moves between the panes and lands in the chat's prompt, typing goes there,
// Backspace edits the prompt and, once it is empty, goes up to the project.
#include "agents/PLMCodexProvider.h"
#include "agents/chat/PLMCodexChatView.h"
#include "agents/chat/PLMCodexTranscriptTextView.h"
#include "core/PLMKeymap.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/PLMPaneChat.h"
#include "tests/app/PLMAppWindowTest.h"
#include "tests/support/PLMAgentHomeFixture.h"
#include "tests/support/PLMTestCodexConnection.h"
#include "tests/support/PLMTestEnvironment.h"

#include <QJsonArray>

namespace {

using namespace std::chrono_literals;

class PLMAgentChatKeysRoadTest : public PLMAppWindowTest
{
public:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.folder("here").folder("work/app");
        agent.writeGlobalState({{"project-order", QJsonArray{tree.path("work/app")}}});
        const QString rollout
            = agent.writeRollout(QStringLiteral("chat.jsonl"),
                                 {PLMAgentHomeFixture::userMessageLine(QStringLiteral("first prompt")),
                                  PLMAgentHomeFixture::agentMessageLine(QStringLiteral("An answer."))});
        agent.addThreads({{.id = "c-keys",
                           .title = "Chat by keys",
                           .cwd = tree.path("work/app"),
                           .updatedAtMs = 1'765'000'000'000,
                           .rolloutPath = rollout}});
        openWindow(QUrl::fromLocalFile(tree.path("here") + u'/'), QUrl::fromLocalFile(tree.root() + u'/'));
    }

    PLMTestCodexConnection connection;
    PLMAgentHomeFixture agent{tree.path("codex")};
    PLMScopedEnvironment environment{{"CODEX_HOME", QFile::encodeName(tree.path("codex"))}};
};

} // namespace

TEST_F(PLMAgentChatKeysRoadTest, TabAndBackspaceKeepTheirPaneMeaningInThePrompt)
{
    PLMPane *left = controller->leftPane();
    const QUrl project = PLMCodexProvider::projectURLForCWD(tree.path("work/app"));
    const QUrl chatURL = PLMCodexProvider::chatURLForThreadID("c-keys");
    ASSERT_EQ(left->goToURL(project), PLMNavigationOutcome::Navigated);
    ASSERT_TRUE(PLMWaitFor([&] { return left->items().size() == 2 && !left->isListingInProgress(); }, 20s));
    left->focus();
    key(Qt::Key_Home);
    key(Qt::Key_Down);
    auto *right = qobject_cast<PLMFilePaneViewController *>(controller->rightPane());
    ASSERT_NE(right, nullptr);
    ASSERT_TRUE(PLMWaitFor([&] { return right->currentURL() == chatURL && right->chat().view() != nullptr; }));
    PLMCodexChatView *chat = right->chat().view();
    ASSERT_TRUE(PLMWaitFor([&] { return !chat->isTranscriptLoading(); }, 20s));
    QWidget *prompt = chat->promptView();

    // Tab into the chat pane: the caret is in the prompt and typing lands there.
    key(Qt::Key_Tab);
    ASSERT_TRUE(PLMWaitFor([&] { return QApplication::focusWidget() == prompt; }));
    EXPECT_EQ(controller->activePane(), right);
    type(QStringLiteral("hi"));
    EXPECT_EQ(chat->promptView()->toPlainText(), QStringLiteral("hi"));

    // Tab goes back to the other pane; no tab is typed.
    key(Qt::Key_Tab);
    ASSERT_TRUE(PLMWaitFor([&] { return controller->activePane() == left; }));
    EXPECT_NE(QApplication::focusWidget(), prompt);
    EXPECT_EQ(chat->promptView()->toPlainText(), QStringLiteral("hi"));
    EXPECT_EQ(left->currentURL(), project);

    // Backspace edits a prompt with text; in the empty prompt it goes up to
    // the chat's project.
    key(Qt::Key_Tab);
    ASSERT_TRUE(PLMWaitFor([&] { return QApplication::focusWidget() == prompt; }));
    key(Qt::Key_Backspace);
    EXPECT_EQ(chat->promptView()->toPlainText(), QStringLiteral("h"));
    key(Qt::Key_Backspace);
    EXPECT_TRUE(chat->promptView()->toPlainText().isEmpty());
    EXPECT_EQ(right->currentURL(), chatURL);
    key(Qt::Key_Backspace);
    ASSERT_TRUE(PLMWaitFor([&] { return right->currentURL() == project; }))
        << right->currentURL().toString().toStdString();
}
