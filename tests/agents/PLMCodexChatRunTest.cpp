// SPDX-License-Identifier: GPL-3.0-or-later
// The chat view continuing a chat: the prompt sent to a fake of the agent's
// tool (fake_codex.py), its live entries, Stop, attachments, the refresh
// from the rollout file and the transcript's links.
#include "agents/chat/PLMCodexChatComposer.h"
#include "agents/chat/PLMCodexChatLinks.h"
#include "agents/chat/PLMCodexChatLiveEntries.h"
#include "agents/chat/PLMCodexChatView.h"
#include "agents/chat/PLMCodexTranscriptTextView.h"
#include "core/PLMRemoteMountHelperLocation.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMTemporaryRoot.h"
#include "ui/PLMWindowController.h"

#include "tests/agents/PLMCodexTestHome.h"
#include "tests/support/PLMTestWait.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;
using Kind = PLMCodexAgentEvent::Kind;

namespace {

// As the tool writes it: one compact JSON object and a line feed. The payload's type is inserted
// after the other fields, so it wins over a "type" among them.
QByteArray eventLine(const char *type, const char *payloadType, const QJsonObject &more = {})
{
    QJsonObject payload = more;
    payload.insert(QStringLiteral("type"), QLatin1String(payloadType));
    return QJsonDocument(
               QJsonObject{{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("payload"), payload}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}

// A step that makes the fake write this text to its standard output. The step file is JSON, so the
// bytes have to be valid UTF-8.
QJsonObject out(const QByteArray &text)
{
    return {{QStringLiteral("out"), QString::fromUtf8(text)}};
}

// Gives each test its own agent home with three threads, a copy of the fake tool found through
// PATH, and a shown view. No test needs the real tool or the user's chats.
class CodexChatRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile fake(QStringLiteral(PLM_FAKE_CODEX));
        ASSERT_TRUE(fake.open(QIODevice::ReadOnly));
        // Copied under the name the view looks for. Being a copy, it can also be removed by a test
        // that needs the tool to be missing.
        files.file(QStringLiteral("bin/codex"), fake.readAll(), {.mode = 0755});
        files.folder(QStringLiteral("log"));
        files.folder(QStringLiteral("runtime"), {.mode = 0700});
        // Without steps of its own a test gets a tool that writes nothing and ends with status 0.
        setSteps({});
        rollout = home.fixture.writeRollout(QStringLiteral("one.jsonl"),
                                            {PLMAgentHomeFixture::userMessageLine(QStringLiteral("first prompt")),
                                             PLMAgentHomeFixture::agentMessageLine(QStringLiteral("first answer"))});
        const QString two = home.fixture.writeRollout(
            QStringLiteral("two.jsonl"), {PLMAgentHomeFixture::agentMessageLine(QStringLiteral("second chat"))});
        // The row of t-gone names a rollout file that does not exist. The other two have one
        // message text each that the tests can tell apart: "first answer" and "second chat".
        home.fixture.addThreads({{.id = "t-one", .title = "One", .cwd = files.root(), .rolloutPath = rollout},
                                 {.id = "t-two", .title = "Two", .cwd = files.root(), .rolloutPath = two},
                                 {.id = "t-gone",
                                  .title = "Gone",
                                  .cwd = files.root(),
                                  .rolloutPath = files.path(QStringLiteral("missing.jsonl"))}});
        // Set after the files it names and before the view is made. The fixture's folder comes
        // first in PATH so that its codex is found before an installed one; the old PATH stays
        // behind it for whatever the script itself needs.
        environment.emplace(std::initializer_list<std::pair<const char *, std::optional<QByteArray>>>{
            {"PATH", QFile::encodeName(files.path(QStringLiteral("bin"))) + ':' + qgetenv("PATH")},
            {"FAKE_CODEX_LOG", QFile::encodeName(files.path(QStringLiteral("log")))},
            {"FAKE_CODEX_STEPS", QFile::encodeName(files.path(QStringLiteral("steps.json")))},
            {"FAKE_CODEX_ROLLOUT", QFile::encodeName(rollout)},
            {"XDG_RUNTIME_DIR", QFile::encodeName(files.path(QStringLiteral("runtime")))},
            {"FAKE_CODEX_TERM", std::nullopt},
            {"FAKE_CODEX_EXIT", std::nullopt}});
        view = std::make_unique<PLMCodexChatView>();
        // Counts every run since SetUp, also those whose thread is no longer shown.
        QObject::connect(view.get(), &PLMCodexChatView::runFinished, view.get(), [this] { ++runsFinished; });
        view->resize(700, 600);
        view->show();
    }
    void TearDown() override
    {
        // The view goes first, while its files and the environment are still there. The setting is
        // overwritten because the store is shared by the whole process and LinksAsTable changes
        // it.
        view.reset();
        PLMSettingsStore::sharedStore().setString(QString(), QLatin1String(PLMSettingEditFilesWith));
    }

    // Replaces the file at the path already given in FAKE_CODEX_STEPS, so a test can call it at
    // any time before it starts a run.
    void setSteps(const QJsonArray &steps) { files.file(QStringLiteral("steps.json"), QJsonDocument(steps).toJson()); }
    // Returns true when the loading has ended, which says nothing about its success. A test that
    // needs the content has to check the transcript or the status.
    bool load(const char *threadID)
    {
        view->loadThreadID(QLatin1String(threadID));
        return PLMWaitFor([this] { return !view->isTranscriptLoading(); }, 20s);
    }
    QString transcript() const { return view->transcriptView()->toPlainText(); }
    QByteArray logged(const char *name) const { return files.read(QStringLiteral("log/") + QLatin1String(name)); }
    // Replaces the text in the field instead of adding to it, and leaves the cursor at the start.
    void typePrompt(const QString &text)
    {
        view->promptView()->setFocus();
        view->promptView()->setPlainText(text);
    }
    // The count is the total since SetUp, not the number of further runs: a test waiting for its
    // second run passes 2. With >= a run that ended before the call counts too.
    bool waitForRuns(int count)
    {
        return PLMWaitFor([&] { return runsFinished >= count; }, 30s);
    }

    // The order matters: members are destroyed from the last to the first, so the view goes before
    // the environment, and both go before the files and the home.
    PLMCodexTestHome home;
    PLMTestTree files;
    QString rollout;
    std::optional<PLMScopedEnvironment> environment;
    std::unique_ptr<PLMCodexChatView> view;
    int runsFinished = 0;
};

} // namespace

TEST_F(CodexChatRun, ReturnSendsThePromptAndTheRunShowsLive)
{
    files.file(QStringLiteral("a.png"), "png").file(QStringLiteral("B.JPG"), "jpg");
    files.file(QStringLiteral("notes.txt"), "notes");
    const QByteArray answer = eventLine("event_msg", "agent_message", {{"message", "All fixed."}});
    // The pause between the tool's begin and end is the time in which the live state can be
    // checked. The answer is written twice, as an event and as an item, and must show once. The
    // two "append" steps put the same exchange into the rollout file, as the real tool would.
    setSteps(
        {out(eventLine("event_msg", "agent_reasoning", {{"text", "Reading the notes"}})),
         out(eventLine("event_msg", "exec_command_begin")), QJsonObject{{"sleep", 0.8}},
         out(eventLine("event_msg", "exec_command_end")), out(answer),
         out(eventLine("response_item", "message",
                       {{"role", "assistant"},
                        {"content", QJsonArray{QJsonObject{{"type", "output_text"}, {"text", "All fixed."}}}}})),
         QJsonObject{{"append", QString::fromUtf8(PLMAgentHomeFixture::userMessageLine("Fix it").trimmed())}},
         QJsonObject{{"append", QString::fromUtf8(PLMAgentHomeFixture::agentMessageLine("All fixed.").trimmed())}}});
    ASSERT_TRUE(load("t-one"));
    // The list of models is filled after the view is made; before that there is no entry to
    // choose.
    ASSERT_TRUE(PLMWaitFor([&] { return view->modelPopup()->count() > 0; }));
    view->modelPopup()->setCurrentText(QStringLiteral("gpt-5.4"));
    view->composer().addAttachmentURLs({QUrl::fromLocalFile(files.path(QStringLiteral("a.png"))),
                                        QUrl::fromLocalFile(files.path(QStringLiteral("B.JPG"))),
                                        QUrl::fromLocalFile(files.path(QStringLiteral("notes.txt")))},
                                       QStringLiteral("file picker"));
    typePrompt(QStringLiteral("Fix it"));
    QTest::keyClick(view->promptView(), Qt::Key_Return);

    // Live: the reasoning, the tool's dots and the Stop button.
    ASSERT_TRUE(PLMWaitFor([&] { return view->liveEntries().hasToolActivity(); }));
    EXPECT_EQ(view->sendButton()->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(PLMWaitFor([&] { return transcript().contains(QStringLiteral("Thinking")); }));
    // Sending empties both the prompt and the attachments, so the next prompt does not send the
    // files again.
    EXPECT_TRUE(view->promptView()->toPlainText().isEmpty());
    EXPECT_TRUE(view->composer().attachedFiles().isEmpty());
    EXPECT_TRUE(view->composer().attachmentsLabel()->isHidden());

    ASSERT_TRUE(waitForRuns(1));
    EXPECT_EQ(view->sendButton()->text(), QStringLiteral("Send"));
    // The end of the run takes away what only showed progress, the dots and the reasoning.
    EXPECT_FALSE(view->liveEntries().hasToolActivity());
    EXPECT_FALSE(view->liveEntries().hasReasoning());
    const QJsonArray arguments = QJsonDocument::fromJson(logged("argv.json")).array();
    // Only the two images are arguments, B.JPG included despite its capitals. The text file goes
    // into the prompt, checked next.
    EXPECT_EQ(
        arguments,
        (QJsonArray{"exec", "resume", "--all", "--skip-git-repo-check", "--json", "-m", "gpt-5.4", "-i",
                    files.path(QStringLiteral("a.png")), "-i", files.path(QStringLiteral("B.JPG")), "t-one", "-"}));
    EXPECT_EQ(logged("stdin"), "Fix it\n\nAttached files:\n- " + QFile::encodeName(files.path("notes.txt")));
    const QJsonObject childEnvironment = QJsonDocument::fromJson(logged("env.json")).object();
    EXPECT_TRUE(childEnvironment.value(QStringLiteral("PATH")).toString().contains(files.path("bin")));

    // The reload after the end and the poll that follows leave the answer
    // once, as the rollout file has it.
    ASSERT_TRUE(PLMWaitFor(
        [&] {
            return view->transcript().streamBlocks().isEmpty() && transcript().count(QStringLiteral("All fixed.")) == 1;
        },
        10s))
        << transcript().toStdString();
    EXPECT_EQ(view->statusText(), QStringLiteral("Ready"));
}

TEST_F(CodexChatRun, LiveEventSequencesAsTable)
{
    struct Case {
        const char *name;
        QList<PLMCodexAgentEvent> events;
        bool toolActivity;
        // Calls begun and not yet ended, never below zero.
        qint64 toolCalls;
        bool reasoning;
        QString status;
        QStringList shownOnce;
        // The dots take one block of the stream however many calls are open, which is why the
        // first case has 1 with nothing in shownOnce.
        qsizetype streamBlocks;
    };
    // In the last case the ToolEnd comes while no call is open and must be ignored. Counted as -1,
    // it would make the following begin give 0 and the dots would not show. With reasoning the
    // status changes to "Thinking...", and the answer after it leaves that as it is.
    const Case cases[] = {
        {"two begun, one ended: the dots stay",
         {{Kind::ToolBegin, {}}, {Kind::ToolBegin, {}}, {Kind::ToolEnd, {}}},
         true,
         1,
         false,
         "Running...",
         {},
         1},
        {"an answer removes the dots at once",
         {{Kind::ToolBegin, {}}, {Kind::ToolBegin, {}}, {Kind::Answer, "Here it is."}},
         false,
         0,
         false,
         "Running...",
         {"Here it is."},
         1},
        {"reasoning without text adds no entry", {{Kind::Reasoning, {}}}, false, 0, false, "Thinking...", {}, 0},
        {"reasoning, then an answer that hides it",
         {{Kind::Reasoning, "step one"}, {Kind::Reasoning, "step two"}, {Kind::Answer, "Answer."}},
         false,
         0,
         false,
         "Thinking...",
         {"Answer."},
         1},
        {"a repeated answer shows once",
         {{Kind::Answer, "Same."}, {Kind::AnswerItem, "Same."}, {Kind::TokenCount, {}}},
         false,
         0,
         false,
         "Receiving...",
         {"Same."},
         1},
        {"two error reads, two entries",
         {{Kind::ErrorText, "error one"}, {Kind::ErrorText, "error two"}},
         false,
         0,
         false,
         "Running...",
         {"error one", "error two"},
         2},
        {"more ends than begins", {{Kind::ToolEnd, {}}, {Kind::ToolBegin, {}}}, true, 1, false, "Running...", {}, 1},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Another thread each time: a fresh stream, and no poll to clear it.
        ASSERT_TRUE(load(index++ % 2 == 0 ? "t-one" : "t-two"));
        view->transcriptPollTimer()->stop();
        // A known start: a case that expects "Running..." would fail if one of its events set
        // another status.
        view->setStatusText(QStringLiteral("Running..."));
        for (const PLMCodexAgentEvent &event : c.events) {
            // The events are handed straight to the view; no process runs in this test.
            view->handleAgentEvent(event);
        }
        // For a case without texts all_of is true at once, and the checks below follow directly.
        ASSERT_TRUE(PLMWaitFor([&] {
            return std::all_of(c.shownOnce.begin(), c.shownOnce.end(),
                               [&](const QString &text) { return transcript().count(text) == 1; });
        }));
        EXPECT_EQ(view->liveEntries().hasToolActivity(), c.toolActivity);
        EXPECT_EQ(view->liveEntries().activeToolCalls(), c.toolCalls);
        EXPECT_EQ(view->liveEntries().hasReasoning(), c.reasoning);
        EXPECT_EQ(view->statusText(), c.status);
        EXPECT_EQ(view->transcript().streamBlocks().size(), c.streamBlocks);
    }
}

TEST_F(CodexChatRun, BatchesCutAnywhereShowTheSameTranscript)
{
    // Cuts fall between an answer and its repeat, inside tool steps and
    // between reasoning and the answer that hides it; the transcript must
    // read as when every event came in one batch, rendered on the main thread.
    const QList<PLMCodexAgentEvent> stream{
        {Kind::Reasoning, "Looking at **main.cpp**"},
        {Kind::ToolBegin, {}},
        {Kind::Answer, "First `step` done."},
        {Kind::AnswerItem, "First `step` done."},
        {Kind::ToolBegin, {}},
        {Kind::ToolBegin, {}},
        {Kind::ToolEnd, {}},
        {Kind::ErrorText, "warning: slow"},
        {Kind::Reasoning, "Checking"},
        {Kind::ToolEnd, {}},
        {Kind::Answer, "## Done\nSee https://example.org/a."},
        {Kind::Reasoning, "Wrapping up"},
        {Kind::TokenCount, {}},
    };
    struct Case {
        const char *name;
        QList<qsizetype> cuts; // where a batch ends
        bool prepared;         // entries made ahead, as the run's thread does
    };
    // Cuts after each of the 13 events but the last, 1 to 12, which gives 13 batches of one event.
    QList<qsizetype> everyEvent;
    for (qsizetype i = 1; i < stream.size(); ++i) {
        everyEvent.append(i);
    }
    const Case cases[] = {
        {"one batch, prepared", {}, true},
        {"one event per batch", everyEvent, true},
        {"between an answer and its repeat", {3}, true},
        {"inside tool steps", {2, 5, 6, 9}, true},
        {"between reasoning and the answer", {1, 9, 12}, false},
        {"uneven cuts, prepared", {4, 8, 11}, true},
    };
    // Plays the whole stream into a new view with the given cuts and returns its HTML and status.
    // Nothing is left over from the case before. On a failed wait it returns empty strings, which
    // the comparisons with the expected text then reject.
    const auto render = [this, &stream](const QList<qsizetype> &cuts, bool prepared) -> std::pair<QString, QString> {
        view = std::make_unique<PLMCodexChatView>();
        view->resize(700, 600);
        view->show();
        if (!load("t-one")) {
            return {};
        }
        // A reload by the poll would replace the live entries while the batches are still coming.
        view->transcriptPollTimer()->stop();
        QList<PLMCodexAgentEvent> events = stream;
        if (prepared) {
            const PLMCodexAgentRun::EventPreparer prepare = view->eventPreparer();
            for (PLMCodexAgentEvent &event : events) {
                event.prepared = prepare(event);
            }
        }
        qsizetype from = 0;
        // The size is added as the last cut so that the rest is sent too. Cut {3} gives events 0
        // to 2 and 3 to 12, parting the answer from its repeat; no cuts give one batch of 13.
        for (const qsizetype cut : cuts + QList<qsizetype>{events.size()}) {
            view->handleAgentEvents(events.mid(from, cut - from));
            from = cut;
            // The rebuild a batch asked for runs before the next batch.
            bool flushed = false;
            // Queued behind what the batch has queued, so once the flag is set the rebuild has
            // run. Without this wait several batches could share one rebuild and the cuts would
            // test nothing.
            PLMDispatch::async([&flushed] { flushed = true; });
            if (!PLMWaitFor([&flushed] { return flushed; })) {
                return {};
            }
        }
        return {view->transcriptView()->toHtml(), view->statusText()};
    };
    // The reference: one batch, not prepared. It is checked by itself first, since an empty or
    // wrong reference could match equally wrong cases.
    const auto [expected, expectedStatus] = render({}, false);
    ASSERT_TRUE(expected.contains(QStringLiteral("Wrapping up")));
    // Only "First" is counted, because in the HTML the formatted word after it stands in markup of
    // its own. One hit means that the repeated answer was dropped.
    ASSERT_EQ(expected.count(QStringLiteral("First")), 1);
    ASSERT_TRUE(expected.contains(QStringLiteral("warning: slow")));
    EXPECT_EQ(expectedStatus, QStringLiteral("Receiving..."));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [html, status] = render(c.cuts, c.prepared);
        // HTML rather than plain text, so a difference in formatting between prepared and
        // unprepared entries fails as well.
        EXPECT_EQ(html, expected);
        EXPECT_EQ(status, expectedStatus);
    }
}

TEST_F(CodexChatRun, ALongRunKeepsItsNewestEntriesLaidOutAndPagesTheRestBack)
{
    ASSERT_TRUE(load("t-one"));
    view->transcriptPollTimer()->stop();
    // Three times what is laid out at first, so two thirds of the entries have to be paged in.
    const qsizetype count = 3 * PLMCodexChatTranscript::kStreamShown;
    QList<PLMCodexAgentEvent> events;
    for (qsizetype i = 0; i < count; ++i) {
        // The full stop ends the number: a search for "answer number 1." does not find "answer
        // number 10.".
        events.append({Kind::Answer, QStringLiteral("answer number %1.").arg(i)});
    }
    const PLMCodexAgentRun::EventPreparer prepare = view->eventPreparer();
    for (PLMCodexAgentEvent &event : events) {
        event.prepared = prepare(event);
    }
    view->handleAgentEvents(events);
    const QString last = QStringLiteral("answer number %1.").arg(count - 1);
    ASSERT_TRUE(PLMWaitFor([&] { return transcript().contains(last); }));
    // With 3N entries and N laid out, the first one shown is number 2N. What lies above it, the
    // loaded messages included, is not in the document.
    EXPECT_EQ(view->transcript().streamShownFrom(), count - PLMCodexChatTranscript::kStreamShown);
    EXPECT_FALSE(transcript().contains(QStringLiteral("first answer")));
    EXPECT_FALSE(transcript().contains(QStringLiteral("answer number 0.")));
    // Entries that are not laid out are still kept as blocks, which is what makes paging them back
    // possible.
    EXPECT_EQ(view->transcript().streamBlocks().size(), count);

    // Scrolling up brings the older entries back, then the loaded messages;
    // the text is then the whole transcript's.
    QScrollBar *bar = view->transcriptView()->verticalScrollBar();
    for (int page = 0; page < 20 && view->transcript().streamShownFrom() > 0; ++page) {
        // Setting a scroll bar to the value it already has sends no signal. Going to the end first
        // makes the move to 0 a change each time.
        bar->setValue(bar->maximum());
        bar->setValue(0);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(view->transcript().streamShownFrom(), 0);
    // The same blocks rendered in one go from the first. Equal text shows that paging neither
    // lost, repeated nor swapped an entry at the seams.
    QTextDocument whole;
    QList<int> starts;
    QList<PLMCodexBoxRange> boxes;
    PLMCodexRenderTranscript(
        whole, PLMCodexBlockSequence(view->transcript().loadedBlocks(), view->transcript().streamBlocks()), 0, starts,
        boxes, PLMCodexRenderContext());
    EXPECT_EQ(transcript(), whole.toPlainText());
    EXPECT_TRUE(transcript().contains(QStringLiteral("first answer")));
}

TEST_F(CodexChatRun, ALongRunOfShortEntriesInATallViewStaysScrollable)
{
    // The newest entries alone would not fill the view: with no scroll range
    // the older ones could never be paged back.
    view->resize(700, 2400);
    ASSERT_TRUE(load("t-one"));
    view->transcriptPollTimer()->stop();
    const qsizetype count = 3 * PLMCodexChatTranscript::kStreamShown;
    QList<PLMCodexAgentEvent> events;
    for (qsizetype i = 0; i < count; ++i) {
        events.append({Kind::Answer, QStringLiteral("short %1").arg(i)});
    }
    view->handleAgentEvents(events);
    const QString last = QStringLiteral("short %1").arg(count - 1);
    ASSERT_TRUE(PLMWaitFor([&] { return transcript().contains(last); }));
    // The first shown entry lies between the two limits: more than kStreamShown entries were laid
    // out to fill the view, but not all of them.
    EXPECT_GT(view->transcript().streamShownFrom(), 0);
    EXPECT_LT(view->transcript().streamShownFrom(), count - PLMCodexChatTranscript::kStreamShown);
    // The range must be larger than the distance at which paging starts, or the view would count
    // as near the top wherever it is scrolled.
    EXPECT_GT(view->transcriptView()->verticalScrollBar()->maximum(), PLMCodexChatTranscript::kPagingDistance);
}

TEST_F(CodexChatRun, StopEndsTheRunWithItsStatus)
{
    setSteps(
        {out(eventLine("event_msg", "agent_message", {{"message", "Working on it"}})), QJsonObject{{"wait", true}}});
    ASSERT_TRUE(load("t-one"));
    typePrompt(QStringLiteral("Long job"));
    view->sendPrompt();
    ASSERT_TRUE(PLMWaitFor([&] { return transcript().contains(QStringLiteral("Working on it")); }));
    EXPECT_EQ(view->sendButton()->text(), QStringLiteral("Stop"));
    // Nothing is sent while running.
    typePrompt(QStringLiteral("Another"));
    view->sendPrompt();
    EXPECT_EQ(view->promptView()->toPlainText(), QStringLiteral("Another"));
    view->sendButton()->click();
    ASSERT_TRUE(waitForRuns(1));
    // 128 plus 15, the number of SIGTERM.
    EXPECT_EQ(view->statusText(), QStringLiteral("Exited: 143"));
    EXPECT_EQ(view->sendButton()->text(), QStringLiteral("Send"));
    EXPECT_FALSE(view->isChatRunning());
}

TEST_F(CodexChatRun, NothingStartsWithoutAPromptAToolOrAKnownThread)
{
    struct Case {
        const char *name;
        const char *thread;
        QString prompt;
        bool removeTool;
        QString status;
    };
    // The order matters: the case that removes the tool comes last, because the file is not put
    // back for a later one.
    const Case cases[] = {
        {"an empty prompt", "t-one", "", false, "Ready"},
        {"a thread without a row", "t-nowhere", "hello", false, "This chat cannot be continued."},
        {"no tool", "t-one", "hello", true, "Codex CLI not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.removeTool) {
            QFile::remove(files.path(QStringLiteral("bin/codex")));
        }
        view->loadThreadID(QLatin1String(c.thread));
        ASSERT_TRUE(PLMWaitFor([&] { return !view->isTranscriptLoading(); }));
        // Set after the load, so a status the load left does not hide whether sendPrompt() set
        // one.
        view->setStatusText(QStringLiteral("Ready"));
        typePrompt(c.prompt);
        view->sendPrompt();
        // The refusal may come a moment after the call, so the checks wait until the view is no
        // longer busy.
        ASSERT_TRUE(PLMWaitFor([&] { return !view->isChatRunning(); }));
        EXPECT_EQ(view->statusText(), c.status);
        // Each refusal leaves the prompt where it was, so the user can try again.
        EXPECT_EQ(view->promptView()->toPlainText(), c.prompt);
        // The fake logs its arguments when it runs; no such file means that no process was
        // started.
        EXPECT_FALSE(files.exists(QStringLiteral("log/argv.json")));
    }
}

TEST_F(CodexChatRun, ARunShowsNothingInAnotherThread)
{
    // The pause leaves time to change the thread before anything is written, so both events arrive
    // while t-two is shown.
    setSteps({QJsonObject{{"sleep", 1.0}}, out(eventLine("event_msg", "agent_message", {{"message", "LATE ANSWER"}})),
              out(eventLine("event_msg", "exec_command_begin"))});
    ASSERT_TRUE(load("t-one"));
    typePrompt(QStringLiteral("Go"));
    view->sendPrompt();
    // The run has to exist before the change of thread; otherwise the test would only show a run
    // that never began.
    ASSERT_TRUE(PLMWaitFor([&] { return view->runningTask() != nullptr; }));
    ASSERT_TRUE(load("t-two"));
    ASSERT_TRUE(waitForRuns(1));
    // Text that wrongly arrives may show a little after the end of the run, so give it time before
    // checking that it is absent.
    QTest::qWait(300);
    EXPECT_FALSE(transcript().contains(QStringLiteral("LATE ANSWER")));
    EXPECT_FALSE(transcript().contains(QStringLiteral("Go")));
    EXPECT_TRUE(transcript().contains(QStringLiteral("second chat")));
    EXPECT_FALSE(view->liveEntries().hasToolActivity());
    // The button belongs to the thread shown, and no run of that thread is active.
    EXPECT_EQ(view->sendButton()->text(), QStringLiteral("Send"));
}

TEST_F(CodexChatRun, ThePollReloadsOnlyWhenTheRolloutChanges)
{
    ASSERT_TRUE(load("t-one"));
    ASSERT_TRUE(view->transcriptPollTimer()->isActive());
    // Written behind the view's back, so only the poll can notice it.
    QFile file(rollout);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(PLMAgentHomeFixture::agentMessageLine(QStringLiteral("written by another program")));
    file.close();
    EXPECT_TRUE(PLMWaitFor([&] { return transcript().contains(QStringLiteral("written by another program")); }, 5s));

    // A rollout file gone missing is one state: read once more and its
    // error shown, not every second.
    std::atomic<int> reads = 0;
    // Reads as the view normally would and counts the calls. It is set after the first load, which
    // is therefore not in the count.
    view->setThreadReader([&reads](const QString &threadID) {
        ++reads;
        PLMCodexThreadContent content;
        PLMOptionalError error;
        content.record = PLMCodexProvider::threadRecordForThreadID(threadID, &error);
        content.messages = PLMCodexProvider::transcriptMessagesForThreadID(threadID, &error);
        content.error = error;
        return content;
    });
    // Renamed rather than deleted, so the same content can come back below.
    ASSERT_TRUE(QFile::rename(rollout, rollout + QStringLiteral(".away")));
    ASSERT_TRUE(PLMWaitFor([&] { return reads.load() == 1; }, 5s));
    // Long enough for several more polls. The count must stay at 1, since the file is as missing
    // as it was at the last read.
    QTest::qWait(3500);
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(view->statusText(), QStringLiteral("Could not open Codex transcript."));
    // The failed read leaves the text that was already shown in place.
    EXPECT_TRUE(transcript().contains(QStringLiteral("written by another program")));

    // Back again: read and shown.
    ASSERT_TRUE(QFile::rename(rollout + QStringLiteral(".away"), rollout));
    // The return of the file is a change again and causes exactly one more read.
    EXPECT_TRUE(PLMWaitFor([&] { return reads.load() == 2; }, 5s));
}

TEST_F(CodexChatRun, AttachmentsAsTable)
{
    files.file(QStringLiteral("a.txt"), "a").file(QStringLiteral("b.txt"), "b").folder(QStringLiteral("dir"));
    const QUrl a = QUrl::fromLocalFile(files.path(QStringLiteral("a.txt")));
    const QUrl b = QUrl::fromLocalFile(files.path(QStringLiteral("b.txt")));
    // With a trailing slash, as a folder's URL may have; it still has to count as one and the same
    // folder when it is given twice.
    const QUrl dir = QUrl::fromLocalFile(files.path(QStringLiteral("dir")) + u'/');
    const QUrl remote(QStringLiteral("sftp://host/a.txt"));
    QList<QUrl> opposite;
    // The provider reads the variable at each call, so a case sets opposite and then asks for the
    // selection.
    view->oppositePaneAttachmentProvider = [&opposite] { return opposite; };
    ASSERT_TRUE(load("t-one"));
    struct Case {
        const char *name;
        std::function<void()> act;
        QString status;
        // The number attached after the case, counted over all cases so far.
        qsizetype count;
    };
    // The cases build on each other and cannot be reordered. In the second, b is already attached
    // and dir is given twice, so one item is new and the total goes from 2 to 3. Paths are
    // compared after cleaning, which is why dir/../a.txt is known. The last case attaches nothing
    // and leaves the status of the case before it.
    const Case cases[] = {
        {"two from the chooser",
         [&] {
             view->composer().addAttachmentURLs({a, b}, QStringLiteral("file picker"));
         },
         "Attached 2 item(s) from file picker.", 2},
        {"one new of two",
         [&] {
             view->composer().addAttachmentURLs({b, dir, dir}, QStringLiteral("file picker"));
         },
         "Attached 1 item(s) from file picker.", 3},
        {"only known ones", [&] { view->composer().addAttachmentURLs({a}, QStringLiteral("file picker")); },
         "No new local files to attach.", 3},
        {"the same file by another spelling",
         [&] { view->composer().addAttachmentURLs({QUrl::fromLocalFile(files.path("dir/../a.txt"))}, {}); },
         "No new local files to attach.", 3},
        {"a remote opposite pane",
         [&] {
             opposite = {remote};
             view->composer().attachOppositePaneSelection();
         },
         "No new local files to attach.", 3},
        {"an empty opposite pane leaves the status",
         [&] {
             view->setStatusText(QStringLiteral("before"));
             opposite = {};
             view->composer().attachOppositePaneSelection();
         },
         "before", 3},
        {"files and an image on the clipboard: the files only",
         [&] {
             QMimeData data;
             data.setUrls({QUrl::fromLocalFile(files.path(QStringLiteral("steps.json")))});
             data.setImageData(QImage(4, 4, QImage::Format_RGB32));
             EXPECT_TRUE(view->composer().attachFromMimeData(&data));
         },
         "Attached 1 item(s) from clipboard.", 4},
        {"a folder from the folder chooser",
         [&] {
             view->composer().chooseAttachmentFolder();
             auto *dialog = view->findChild<QFileDialog *>();
             ASSERT_NE(dialog, nullptr);
             EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
             Q_EMIT dialog->urlsSelected({QUrl::fromLocalFile(files.path(QStringLiteral("bin")))});
             dialog->close();
         },
         "Attached 1 item(s) from file picker.", 5},
        {"text only is left to the paste",
         [&] {
             QMimeData data;
             data.setText(QStringLiteral("just text"));
             EXPECT_FALSE(view->composer().attachFromMimeData(&data));
             EXPECT_FALSE(PLMCodexChatComposer::mimeDataHasAttachableContent(&data));
         },
         "Attached 1 item(s) from file picker.", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(view->statusText(), c.status);
        EXPECT_EQ(view->composer().attachedFiles().size(), c.count);
        EXPECT_EQ(view->composer().attachmentsLabel()->text(), QStringLiteral("%1 attached").arg(c.count));
    }
    // Attachments stay with their thread.
    ASSERT_TRUE(load("t-two"));
    // A load of another thread shows that thread's own list, here an empty one, and hides the
    // label. Its text is reset too, so that no old count is left in it.
    EXPECT_TRUE(view->composer().attachedFiles().isEmpty());
    EXPECT_TRUE(view->composer().attachmentsLabel()->isHidden());
    EXPECT_EQ(view->composer().attachmentsLabel()->text(), QStringLiteral("No attachments"));
    ASSERT_TRUE(load("t-one"));
    // Coming back brings all five again: they were set aside, not dropped.
    EXPECT_EQ(view->composer().attachedFiles().size(), 5);

    // The menu: the opposite pane's item only with a provider, the
    // clipboard's only with something to attach.
    QGuiApplication::clipboard()->setText(QStringLiteral("text"));
    std::unique_ptr<QMenu> menu(view->composer().attachFiles(false));
    QStringList titles;
    QList<bool> enabled;
    for (QAction *action : menu->actions()) {
        titles.append(action->text());
        enabled.append(action->isEnabled());
    }
    EXPECT_EQ(titles,
              (QStringList{"Choose Files...", "Choose Folder...", "Attach Selected from Opposite Pane",
                           "Attach from Clipboard"}));
    EXPECT_EQ(enabled, (QList<bool>{true, true, true, false}));
    // Called directly although its menu entry is disabled: it then only says why nothing was
    // attached.
    view->composer().attachFromClipboard();
    EXPECT_EQ(view->statusText(), QStringLiteral("Clipboard has no file or image attachment."));
}

TEST_F(CodexChatRun, APastedImageIsAPrivateFileGoneWithTheView)
{
    ASSERT_TRUE(load("t-one"));
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(image);
    view->promptView()->setFocus();
    view->promptView()->paste();
    // The image has to be written to a file first, so the attachment may come after paste() has
    // returned.
    ASSERT_TRUE(PLMWaitFor([&] { return view->composer().attachedFiles().size() == 1; }));
    EXPECT_TRUE(view->promptView()->toPlainText().isEmpty());
    EXPECT_EQ(view->statusText(), QStringLiteral("Attached 1 item(s) from clipboard image."));
    const QString path = view->composer().attachedFiles().constFirst().toLocalFile();
    const PLMResult<QString> root = PLMTemporaryRoot::path();
    ASSERT_TRUE(root);
    EXPECT_EQ(QFileInfo(path).absolutePath(), *root + QStringLiteral("/ChatAttachments"));
    // The fixture's own runtime folder, which shows that the test does not write into the user's.
    EXPECT_TRUE(path.startsWith(files.path(QStringLiteral("runtime"))));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("clipboard-")));
    EXPECT_TRUE(path.endsWith(QStringLiteral(".png")));
    // The word struct is needed, since stat is also the name of the function called below.
    struct stat status {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask removes the file type and keeps the permission bits: 0100600 & 07777 is 0600.
    // Nobody but the owner may read a pasted image.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // Reading it back shows that the file is complete, not just present.
    EXPECT_EQ(QImage(path).size(), image.size());

    // Pasting it again adds another file; pasting text inserts it.
    QGuiApplication::clipboard()->setText(QStringLiteral("plain words"));
    view->promptView()->paste();
    EXPECT_EQ(view->promptView()->toPlainText(), QStringLiteral("plain words"));

    // Destroyed here rather than in TearDown, so that the removal of the file can be checked. It
    // may follow a little later, hence the wait.
    view.reset();
    EXPECT_TRUE(PLMWaitFor([&] { return !QFile::exists(path); }));
}

TEST_F(CodexChatRun, ReturnSendsShiftAndAltBreakTheLine)
{
    setSteps({});
    ASSERT_TRUE(load("t-one"));
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool sends;
    };
    // Enter on the number pad comes with KeypadModifier, which must not be taken for a modifier
    // that breaks the line.
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, true},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, false},
        {"Alt+Return", Qt::Key_Return, Qt::AltModifier, false},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, true},
    };
    // Goes up only in the cases that send, because waitForRuns() wants the total: 1, 2 and then 3
    // for the last case.
    int runs = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        typePrompt(QStringLiteral("line"));
        // Setting the text leaves the cursor at the start. Without this the break would go before
        // "line" and the text below would not match.
        view->promptView()->moveCursor(QTextCursor::End);
        QTest::keyClick(view->promptView(), c.key, c.modifiers);
        if (c.sends) {
            // Waiting for the end also makes the next case start with no run active, as a prompt
            // is not sent during one.
            ASSERT_TRUE(waitForRuns(++runs));
            EXPECT_TRUE(view->promptView()->toPlainText().isEmpty());
        } else {
            EXPECT_FALSE(view->isChatRunning());
            EXPECT_EQ(view->promptView()->toPlainText(), QStringLiteral("line\n"));
        }
    }
}

TEST_F(CodexChatRun, LinksAsTable)
{
    // The opening helper and the configured editor write down what they got.
    const QString record = files.path(QStringLiteral("helper-record"));
    // Writes one argument per line to a .part file and then renames it. The rename is a single
    // step in the same folder, so once the record exists it is complete and can be read.
    files.file(QStringLiteral("helper"),
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + QFile::encodeName(record)
                   + ".part'\n"
                     "mv '"
                   + QFile::encodeName(record) + ".part' '" + QFile::encodeName(record) + "'\n",
               {.mode = 0700});
    PLMSetRemoteMountHelperPathForTesting(files.path(QStringLiteral("helper")));
    files.file(QStringLiteral("apps/editor.desktop"),
               "[Desktop Entry]\nType=Application\nName=Fixture Editor\nExec=/bin/true %F\nMimeType=text/plain;\n");
    const QString entry = files.path(QStringLiteral("apps/editor.desktop"));
    PLMSettingsStore::sharedStore().setString(entry, QLatin1String(PLMSettingEditFilesWith));
    files.file(QStringLiteral("src/main.cpp"), "int main() {}\n").folder(QStringLiteral("src/sub"));
    // Opening a FIFO for reading can block until someone writes to it. The link must be turned
    // down by the kind of file, without opening it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(files.path(QStringLiteral("fifo"))).constData(), 0600), 0);
    QList<QUrl> folders;
    view->folderLinkOpener = [&folders](const QUrl &url) { folders.append(url); };
    ASSERT_TRUE(load("t-one"));

    const QString file = files.path(QStringLiteral("src/main.cpp"));
    struct Case {
        const char *name;
        QUrl url;
        QStringList helper; // what the helper got; empty: not run
        QString status;
        // The number of folders opened over all cases so far, so it stays at 1 after the folder's
        // case.
        qsizetype folders;
    };
    // The position ":12:3" is cut off before the file is looked up, and the helper gets the plain
    // path. Web addresses go to the helper unchanged with "open-default", query included. FIFOs
    // and devices get the message for a missing file, though something exists at their path.
    const Case cases[] = {
        {"a file opens in the configured editor", QUrl::fromLocalFile(file), {"open-with", entry, file}, "Ready", 0},
        {"a line and column are the file's",
         QUrl::fromLocalFile(file + QStringLiteral(":12:3")),
         {"open-with", entry, file},
         "Ready",
         0},
        {"a folder opens in a new tab", QUrl::fromLocalFile(files.path(QStringLiteral("src/sub"))), {}, "Ready", 1},
        {"a web address opens in the browser",
         QUrl(QStringLiteral("https://example.org/a?b=1")),
         {"open-default", "https://example.org/a?b=1"},
         "Ready",
         1},
        {"a missing file",
         QUrl::fromLocalFile(files.path(QStringLiteral("gone.txt"))),
         {},
         "Linked file was not found.",
         1},
        {"a FIFO", QUrl::fromLocalFile(files.path(QStringLiteral("fifo"))), {}, "Linked file was not found.", 1},
        {"a device", QUrl::fromLocalFile(QStringLiteral("/dev/zero")), {}, "Linked file was not found.", 1},
        {"another scheme does nothing", QUrl(QStringLiteral("ftp://example.org/x")), {}, "Ready", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the record of an earlier case would pass for the answer to this click.
        QFile::remove(record);
        view->setStatusText(QStringLiteral("Ready"));
        Q_EMIT view->transcriptView()->anchorClicked(c.url);
        if (!c.helper.isEmpty()) {
            ASSERT_TRUE(PLMWaitFor([&] { return QFile::exists(record); }));
            EXPECT_EQ(QString::fromUtf8(files.read(QStringLiteral("helper-record"))).trimmed().split(u'\n'), c.helper);
        } else {
            // There is no event to wait for when nothing should happen, so give a wrong start of
            // the helper time to show itself.
            QTest::qWait(400);
            EXPECT_FALSE(QFile::exists(record));
        }
        EXPECT_EQ(view->statusText(), c.status);
        EXPECT_EQ(folders.size(), c.folders);
    }
    // value() gives an empty URL if the list is empty, so the comparison fails instead of the
    // access.
    EXPECT_EQ(folders.value(0), QUrl::fromLocalFile(files.path(QStringLiteral("src/sub"))));

    // The internal editor, twice for two clicks; each lives until closed.
    PLMSettingsStore::sharedStore().setString(QStringLiteral("Internal Editor"),
                                              QLatin1String(PLMSettingEditFilesWith));
    Q_EMIT view->transcriptView()->anchorClicked(QUrl::fromLocalFile(file));
    Q_EMIT view->transcriptView()->anchorClicked(QUrl::fromLocalFile(file));
    ASSERT_TRUE(PLMWaitFor([&] { return view->links().editorWindows().size() == 2; }));
    // Turns null when the object is deleted, which is how the end of the editor is seen below. A
    // plain pointer would just dangle.
    QPointer<QObject> first = view->links().editorWindows().constFirst();
    ASSERT_TRUE(first);
    auto *controller = qobject_cast<PLMWindowController *>(first.data());
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->window()->isVisible());
    // Only the first editor is closed here. Its controller has to be deleted with its window, not
    // kept until the view goes.
    controller->window()->close();
    EXPECT_TRUE(PLMWaitFor([&] { return first.isNull(); }));
    // The helper's path holds for the whole process, and TearDown does not reset it.
    PLMSetRemoteMountHelperPathForTesting(std::nullopt);
}
