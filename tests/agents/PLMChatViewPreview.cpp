// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: a chat view with prompts, a code answer and an opened patch,
// saved as PNG at a narrow and a wide size, to look at under Xvfb.
// Usage: agents_chat_view_preview OUTPUT-FOLDER
#include "agents/chat/PLMCodexChatComposer.h"
#include "agents/chat/PLMCodexChatLinks.h"
#include "agents/chat/PLMCodexChatLiveEntries.h"
#include "agents/chat/PLMCodexChatView.h"
#include "agents/chat/PLMCodexTranscriptTextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

namespace {

// Runs the event loop until done() holds or 10 seconds have passed, then a little longer. The
// caller is not told which of the two ended the wait. A predicate that is always false, as most
// calls below pass, therefore makes this a fixed wait of about 10 seconds.
void settle(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Handling one event can post others, such as a layout that asks for a repaint, so a few more
    // passes follow the condition.
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // Read after the QApplication is made, because its constructor takes Qt's own options out of
    // argv. What is left at index 1 is then the folder.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    PLMCodexChatView view;
    // Must be set before loadThreadID(), which would otherwise ask the usual reader for a thread
    // called "preview". The ID is ignored here.
    view.setThreadReader([](const QString &) {
        PLMCodexThreadContent content;
        // The record is optional, so it needs a value before its title can be set.
        content.record = PLMCodexThreadRecord{};
        content.record->title = QStringLiteral("Fix the flaky copy test");
        content.messages = {
            {QStringLiteral("user"),
             QStringLiteral("The copy test fails about once in ten runs on CI.\nCan you find "
                            "out why and fix it?"),
             {},
             {}},
            {QStringLiteral("assistant"),
             QStringLiteral("## What happens\nThe test reads the **destination** before the job ends. See "
                            "[the job](https://example.org/jobs) and `PLMCopyJob::finish`.\n- the progress "
                            "arrives first\n- the change notice comes later\n```cpp\nwaitFor(job.finished());\n"
                            "EXPECT_TRUE(exists(target));\n```\n::git-stage{cwd=\"/work/pelmar\" branch=\"main\"}"),
             {},
             {}},
            {QStringLiteral("changes"),
             QStringLiteral("*** Begin Patch\n*** Update File: tests/copy.cpp\n@@\n void check()\n-    "
                            "EXPECT_TRUE(exists(target));\n+    waitFor(job.finished());\n+    "
                            "EXPECT_TRUE(exists(target));\n }\n*** Update File: docs/notes.md\n@@\n+One more line.\n"
                            "*** End Patch\n"),
             QStringLiteral("/work/pelmar"), QStringLiteral("/work/pelmar")},
            {QStringLiteral("user"), QStringLiteral("Thanks.\nRun it\na hundred times\nplease\nand tell me.")},
        };
        return content;
    });
    view.setStyleSheet(QStringLiteral("PLMCodexChatView { background: #181818; } QLabel { color: #ddd; }"));
    view.resize(900, 640);
    view.show();
    view.loadThreadID(QStringLiteral("preview"));
    settle([&] { return !view.isTranscriptLoading(); });
    // Open the first file of the patch, as its toggle does.
    for (const PLMCodexChatBlockRef &block : view.transcript().loadedBlocks()) {
        if (!block->diffFiles.isEmpty()) {
            // Emitting the signal takes the path of a real click. %1 becomes the block's
            // identifier and 0 is the file's index, here tests/copy.cpp of the two in the patch.
            Q_EMIT view.transcriptView()->anchorClicked(
                QUrl(QStringLiteral("plm-codex-diff://%1/0").arg(block->identifier)));
        }
    }
    settle([] { return false; });
    view.grab().save(folder + QStringLiteral("/chat-wide.png"));
    view.resize(420, 640);
    settle([] { return false; });
    // Done after the wait, since the narrower width wraps the text anew and changes the scroll
    // range.
    view.transcriptView()->verticalScrollBar()->setValue(0);
    settle([] { return false; });
    view.grab().save(folder + QStringLiteral("/chat-narrow.png"));

    // A long live run followed at its end (only its newest entries laid
    // out), then scrolled back to the top.
    view.resize(900, 640);
    QList<PLMCodexAgentEvent> events;
    // Gives 800 events, an answer and a tool start per round; the reasoning below makes 801. The
    // single arg() fills both %1 marks, so round 7 reads "Step 7" and links to run/7.
    for (int i = 0; i < 400; ++i) {
        events.append({PLMCodexAgentEvent::Kind::Answer,
                       QStringLiteral("Step %1: the change keeps **the order** of `items`; see "
                                      "https://example.org/run/%1.")
                           .arg(i)});
        events.append({PLMCodexAgentEvent::Kind::ToolBegin, {}});
    }
    events.append({PLMCodexAgentEvent::Kind::Reasoning, QStringLiteral("Checking the **last** step")});
    // The entries are prepared before the batch is handed over, so handleAgentEvents() finds them
    // ready.
    const PLMCodexAgentRun::EventPreparer prepare = view.eventPreparer();
    for (PLMCodexAgentEvent &event : events) {
        event.prepared = prepare(event);
    }
    view.handleAgentEvents(events);
    settle([] { return false; });
    view.grab().save(folder + QStringLiteral("/chat-live-end.png"));
    // Each move to the top can bring in one more page of older entries. The limit of 20 ends the
    // loop even if the first entry is never reached.
    for (int i = 0; i < 20 && view.transcript().streamShownFrom() > 0; ++i) {
        view.transcriptView()->verticalScrollBar()->setValue(0);
        settle([] { return false; });
    }
    view.transcriptView()->verticalScrollBar()->setValue(0);
    settle([] { return false; });
    view.grab().save(folder + QStringLiteral("/chat-live-top.png"));
    return 0;
}
