// SPDX-License-Identifier: GPL-3.0-or-later
// A chat of an agent project as a user reaches it: the project in the left
// pane, a chat chosen by keys, its transcript in the right pane, older
// messages paged in from the top and a file change opened by its toggle.
#include "agents/PLMCodexProvider.h"
#include "agents/chat/PLMCodexChatComposer.h"
#include "agents/chat/PLMCodexChatLinks.h"
#include "agents/chat/PLMCodexChatLiveEntries.h"
#include "agents/chat/PLMCodexChatView.h"
#include "agents/chat/PLMCodexTranscriptTextView.h"
#include "core/PLMKeymap.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/PLMPane.h"
#include "tests/support/PLMAgentHomeFixture.h"
#include "tests/support/PLMTestCodexConnection.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMMainWindowSplits.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Each test gets its own file tree and agent home. The window stays null until openChatByKeys()
// makes it, so a test can first set up whatever the window must find.
class PLMAgentChatWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.folder("here");
        tree.file("work/app/notes.txt", "first\nsecond\nthird\n");
        // The project is a real folder of the tree, because the patch below is matched with the
        // notes.txt in it.
        agent.writeGlobalState({{"project-order", QJsonArray{tree.path("work/app")}}});
        QList<QByteArray> lines;
        // Even numbers are prompts and odd ones answers, so the chat begins with "prompt number 0"
        // and its last message is "Answer 99".
        for (int i = 0; i < 100; ++i) {
            lines.append(i % 2 == 0 ? PLMAgentHomeFixture::userMessageLine(QStringLiteral("prompt number %1").arg(i))
                                    : PLMAgentHomeFixture::agentMessageLine(
                                        QStringLiteral("## Answer %1\nSome `code` and **bold**.").arg(i)));
        }
        lines.append(PLMAgentHomeFixture::toolCallLine(
            QStringLiteral("custom_tool_call"), QStringLiteral("apply_patch"),
            QStringLiteral("*** Begin Patch\n*** Update File: notes.txt\n@@\n first\n-old\n+second\n*** End Patch\n"),
            std::nullopt));
        const QString rollout = agent.writeRollout(QStringLiteral("chat.jsonl"), lines);
        agent.addThreads({{.id = "c-chat",
                           .title = "Chat with a patch",
                           .cwd = tree.path("work/app"),
                           .updatedAtMs = 1'765'000'000'000,
                           .rolloutPath = rollout}});
    }

    // Shows a window with the project in the left pane and chooses the chat
    // by keys; its view once the right pane shows it, else null.
    PLMCodexChatView *openChatByKeys()
    {
        window = std::make_unique<PLMMainWindowController>();
        window->setFrameAutosaveName(QString());
        window->leftPane()->goToURL(QUrl::fromLocalFile(tree.path("here") + u'/'));
        window->rightPane()->goToURL(QUrl::fromLocalFile(tree.root() + u'/'));
        window->showWindow();
        // A null result makes the ASSERT_NE of the calling test stop it, as an ASSERT cannot be
        // used in a function that returns a value.
        if (!PLMWaitFor([&] { return window->splits()->isPaneSplitReady(); })) {
            return nullptr;
        }
        window->setActivePane(window->leftPane());
        PLMPane *left = window->leftPane();
        const QUrl project = PLMCodexProvider::projectURLForCWD(tree.path("work/app"));
        EXPECT_EQ(left->goToURL(project), PLMNavigationOutcome::Navigated);
        // Two items are the ".." row and the one chat.
        EXPECT_TRUE(PLMWaitFor([&] { return left->items().size() == 2 && !left->isListingInProgress(); }, 20s));
        // With two rows, Home and then Down end on the chat whether or not Home stops at "..". The
        // selection alone makes the right pane show it; no Return is needed.
        EXPECT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_Home, {}, {}));
        EXPECT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_Down, {}, {}));
        auto *right = qobject_cast<PLMFilePaneViewController *>(window->rightPane());
        // The order of the conditions matters: the view is asked whether it is loading only after
        // it is known to exist, which may take several polls after the URL has changed.
        const bool shown = right != nullptr
            && PLMWaitFor(
                               [&] {
                                   return right->currentURL() == PLMCodexProvider::chatURLForThreadID("c-chat")
                                       && right->codexChatView() != nullptr
                                       && !right->codexChatView()->isTranscriptLoading();
                               },
                               20s);
        return shown ? right->codexChatView() : nullptr;
    }

    // The order of the members matters: agent and environment take their paths from tree, so tree
    // must be built before them. Destruction runs backwards, so the window goes first, while
    // CODEX_HOME and the files are still in place.
    PLMTestCodexConnection connection;
    PLMTestTree tree;
    PLMAgentHomeFixture agent{tree.path("codex")};
    PLMScopedEnvironment environment{{"CODEX_HOME", QFile::encodeName(tree.path("codex"))}};
    std::unique_ptr<PLMMainWindowController> window;
};

} // namespace

TEST_F(PLMAgentChatWindowTest, AChatChosenByKeysShowsItsTranscriptInTheOtherPane)
{
    PLMCodexChatView *chat = openChatByKeys();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(chat->isVisible());
    PLMCodexTranscriptTextView *transcript = chat->transcriptView();
    const QString text = transcript->toPlainText();
    EXPECT_EQ(chat->titleText(), QStringLiteral("Chat with a patch"));
    EXPECT_TRUE(text.contains(QStringLiteral("Answer 99"))) << chat->statusText().toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Edited 1 file")));
    // This can only match the very first message, since no other number in the prompts starts with
    // 0.
    EXPECT_FALSE(text.contains(QStringLiteral("prompt number 0")));
    // The 100 messages and the file change make 101 entries; starting at 21 leaves the last 80
    // shown.
    EXPECT_EQ(chat->transcript().visibleStart(), 21);

    // Scrolling to the top pages the older messages in.
    transcript->verticalScrollBar()->setValue(0);
    // Both conditions are needed, so that the text is read only after the paging has ended.
    ASSERT_TRUE(PLMWaitFor(
        [&] { return chat->transcript().visibleStart() == 0 && !chat->transcript().isLoadingOlderMessages(); }));
    EXPECT_TRUE(transcript->toPlainText().contains(QStringLiteral("prompt number 0")));

    // A click on the file's toggle lists its lines, numbered from the file.
    transcript->verticalScrollBar()->setValue(transcript->verticalScrollBar()->maximum());
    // The file change is the last entry, so the view goes back to the bottom; pending events are
    // handled before any position is measured for the click.
    QApplication::processEvents();
    const QString shown = transcript->toPlainText();
    qsizetype toggle = shown.lastIndexOf(QStringLiteral("▸"));
    // The toggle may be drawn as an inline object instead of a character, and then appears in the
    // plain text as the object replacement character.
    if (toggle < 0) {
        toggle = shown.lastIndexOf(QChar::ObjectReplacementCharacter);
    }
    ASSERT_GE(toggle, 0);
    QTextCursor cursor(transcript->document());
    // The cursor goes behind the toggle, so the left edge of its rectangle is the toggle's right
    // edge and a point 3 pixels further left hits the toggle. Offsets in the plain text serve as
    // document positions here.
    cursor.setPosition(int(toggle) + 1);
    const QRect at = transcript->cursorRect(cursor);
    QTest::mouseClick(transcript->viewport(), Qt::LeftButton, {}, QPoint(at.left() - 3, at.center().y()));
    ASSERT_TRUE(PLMWaitFor([&] { return transcript->toPlainText().contains(QStringLiteral("   2    second")); }))
        << transcript->toPlainText().right(200).toStdString();
}

TEST_F(PLMAgentChatWindowTest, APromptTypedAndReturnedRunsTheAgentLiveAndStopEndsIt)
{
    // The agent's tool is a fake that answers at once, then works until
    // stopped.
    QFile fake(QStringLiteral(PLM_FAKE_CODEX));
    ASSERT_TRUE(fake.open(QIODevice::ReadOnly));
    // The copy needs the name "codex" and the executable bit, as it is found through PATH.
    tree.file("bin/codex", fake.readAll(), {.mode = 0755});
    const QJsonObject answer{
        {"type", "event_msg"},
        {"payload", QJsonObject{{"type", "agent_message"}, {"message", "The agent answers live."}}}};
    // A command that begins and has no matching end keeps the tool activity on until the run is
    // stopped.
    const QJsonObject tool{{"type", "event_msg"}, {"payload", QJsonObject{{"type", "exec_command_begin"}}}};
    const QJsonArray steps{
        QJsonObject{{"out", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n')}},
        QJsonObject{{"out", QString::fromUtf8(QJsonDocument(tool).toJson(QJsonDocument::Compact) + '\n')}},
        QJsonObject{{"wait", true}}};
    tree.file("steps.json", QJsonDocument(steps).toJson());
    tree.folder("log");
    tree.folder("runtime", {.mode = 0700});
    // Set before the window is opened and kept to the end of the test. The fake's folder comes
    // first in PATH, so it is taken before an installed tool of that name.
    const PLMScopedEnvironment run({{"PATH", QFile::encodeName(tree.path("bin")) + ':' + qgetenv("PATH")},
                                    {"FAKE_CODEX_STEPS", QFile::encodeName(tree.path("steps.json"))},
                                    {"FAKE_CODEX_LOG", QFile::encodeName(tree.path("log"))},
                                    {"XDG_RUNTIME_DIR", QFile::encodeName(tree.path("runtime"))}});

    PLMCodexChatView *chat = openChatByKeys();
    ASSERT_NE(chat, nullptr);

    // Typed into the prompt, sent with Return.
    QWidget *prompt = chat->promptView();
    // In a scroll area mouse clicks go to the viewport, while focus and keys belong to the widget
    // itself.
    QTest::mouseClick(chat->promptView()->viewport(), Qt::LeftButton);
    ASSERT_TRUE(PLMWaitFor([&] { return prompt->hasFocus(); }));
    QTest::keyClicks(prompt, QStringLiteral("Summarise the notes"));
    QTest::keyClick(prompt, Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor(
        [&] { return chat->transcriptView()->toPlainText().contains(QStringLiteral("The agent answers live.")); },
        20s));
    EXPECT_TRUE(chat->transcriptView()->toPlainText().contains(QStringLiteral("Summarise the notes")));
    // The tool step is written after the message, so seeing the answer does not yet mean that it
    // has arrived.
    ASSERT_TRUE(PLMWaitFor([&] { return chat->liveEntries().hasToolActivity(); }));
    EXPECT_EQ(chat->sendButton()->text(), QStringLiteral("Stop"));
    // The prompt reaches the tool on its standard input, with no line break added by Return.
    EXPECT_EQ(QString::fromUtf8(tree.read("log/stdin")), QStringLiteral("Summarise the notes"));
    // Pictures are saved only when the variable names a folder; the short wait lets the window
    // finish painting.
    if (const QString shots = qEnvironmentVariable("PLM_TEST_SCREENSHOTS"); !shots.isEmpty()) {
        QTest::qWait(400);
        window->window()->grab().save(shots + QStringLiteral("/agent-chat-live-run.png"));
    }

    // Stop ends the run and its process group.
    QTest::mouseClick(chat->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(PLMWaitFor([&] { return chat->sendButton()->text() == QStringLiteral("Send"); }, 20s));
    // 143 is 128 + 15, the usual exit status for a process ended by SIGTERM.
    EXPECT_EQ(chat->statusText(), QStringLiteral("Exited: 143"));
    EXPECT_FALSE(chat->liveEntries().hasToolActivity());

    // Ctrl+V with an image on the clipboard attaches it.
    QImage image(32, 32, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    image.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(image);
    // The click on the button may have moved the focus, and the paste must go to the prompt.
    prompt->setFocus();
    QTest::keyClick(prompt, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(PLMWaitFor([&] { return chat->composer().attachedFiles().size() == 1; }));
    EXPECT_EQ(chat->composer().attachmentsLabel()->text(), QStringLiteral("1 attached"));
    // The clipboard holds only pixels, so the attachment is a file made for them, under the folder
    // given as XDG_RUNTIME_DIR.
    EXPECT_TRUE(chat->composer().attachedFiles().constFirst().toLocalFile().startsWith(tree.path("runtime")));
}
