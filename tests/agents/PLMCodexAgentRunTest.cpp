// SPDX-License-Identifier: GPL-3.0-or-later
// The agent run: its command, the event lines, and the tool's process as a
// fake plays it (tests/agents/fake_codex.py).
#include "agents/PLMCodexAgentRun.h"

#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;
using Kind = PLMCodexAgentEvent::Kind;

namespace {

// Builds one line as the tool writes it. Compact JSON has no line breaks of its own, and one
// inside a string is escaped, so the added line feed is the only one and ends the event.
QByteArray eventLine(const char *type, const QJsonObject &payload)
{
    return QJsonDocument(
               QJsonObject{{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("payload"), payload}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}

// The type is inserted last, so it replaces a "type" that the extra fields may hold.
// payloadOf("token_count") gives just {"type":"token_count"}.
QJsonObject payloadOf(const char *type, QJsonObject more = {})
{
    more.insert(QStringLiteral("type"), QLatin1String(type));
    return more;
}

// A run of the fake tool with its steps; the events and the end it reports.
struct FakeRun {
    // Members are destroyed in reverse order, so the run goes before the events and the result its
    // handlers write to, and before the folder its process reads from and logs to.
    PLMTestTree tree;
    QList<PLMCodexAgentEvent> events;
    std::optional<PLMCodexAgentRun::Result> result;
    PLMCodexAgentRun run;
    QStringList environment;

    // Writes the steps to a file and names it in the environment, next to the log folder. Only
    // PATH is taken over from the test's own process; everything else the tool is to see must be
    // in extra or be appended to environment before start().
    explicit FakeRun(const QJsonArray &steps, QStringList extra = {})
    {
        tree.folder(QStringLiteral("log"));
        tree.file(QStringLiteral("steps.json"), QJsonDocument(steps).toJson());
        environment = QStringList{QStringLiteral("PATH=") + qEnvironmentVariable("PATH"),
                                  QStringLiteral("FAKE_CODEX_LOG=") + tree.path(QStringLiteral("log")),
                                  QStringLiteral("FAKE_CODEX_STEPS=") + tree.path(QStringLiteral("steps.json"))}
            + extra;
        // The handlers hold this, so they may not outlive the struct. With the run as their
        // context they are disconnected when it is destroyed.
        QObject::connect(&run, &PLMCodexAgentRun::eventsReceived, &run,
                         [this](const QList<PLMCodexAgentEvent> &received) { events.append(received); });
        QObject::connect(&run, &PLMCodexAgentRun::finished, &run,
                         [this](const PLMCodexAgentRun::Result &ended) { result = ended; });
    }
    // Passes the environment as it stands at this moment; later changes to the member do not reach
    // the tool.
    void start(const QByteArray &input = "prompt", QList<QByteArray> arguments = {"-"})
    {
        run.start({QStringLiteral(PLM_FAKE_CODEX), arguments, environment, input});
    }
    // True once finished() has delivered a result, whatever its status. False means that the limit
    // ran out, and result must then not be read.
    bool wait(std::chrono::milliseconds limit = 20s)
    {
        return PLMWaitFor([this] { return result.has_value(); }, limit);
    }
    QByteArray logged(const char *name) const { return tree.read(QStringLiteral("log/") + QLatin1String(name)); }
    // Keeps the order of arrival across all batches, so a test can compare the whole sequence.
    QList<Kind> kinds() const
    {
        QList<Kind> found;
        for (const PLMCodexAgentEvent &event : events) {
            found.append(event.kind);
        }
        return found;
    }
    // The texts of one kind in order of arrival, one item per event. Pieces are not joined, which
    // lets a test see where the reads were cut.
    QStringList texts(Kind kind) const
    {
        QStringList found;
        for (const PLMCodexAgentEvent &event : events) {
            if (event.kind == kind) {
                found.append(event.text);
            }
        }
        return found;
    }
};

// Alive and not a zombie left to a parent that does not reap.
bool processExists(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // The name stands in parentheses and may itself hold spaces or a ")", so only the last one
    // ends it. In "12 (a) b) Z 1" the last ")" is followed by a space and then the state, which is
    // why two bytes are skipped.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) != "Z";
}

} // namespace

TEST(CodexRunCommand, ArgumentsAndPromptAsTable)
{
    const QUrl png = QUrl::fromLocalFile(QStringLiteral("/work/a.png"));
    const QUrl jpg = QUrl::fromLocalFile(QStringLiteral("/work/B.JPG"));
    const QUrl notes = QUrl::fromLocalFile(QStringLiteral("/work/notes.txt"));
    // These five come first in every accepted command, so the cases list only what follows them.
    const QList<QByteArray> fixed{"exec", "resume", "--all", "--skip-git-repo-check", "--json"};
    struct Case {
        const char *name;
        QString model;
        QList<QUrl> attachments;
        QString threadID;
        std::optional<QList<QByteArray>> arguments; // none: refused
        QString prompt;
    };
    // Images become -i pairs in the order given, with the suffix matched in any case, while other
    // files are listed in the prompt. The thread ID comes after the options and "-" is last. An ID
    // that could be read as an option or a path refuses the whole command, but an unusable model
    // name is only left out.
    const Case cases[] = {
        {"a model", "gpt-5.4", {}, "t-1", fixed + QList<QByteArray>{"-m", "gpt-5.4", "t-1", "-"}, "Hi"},
        {"images and a file, in order",
         "",
         {png, jpg, notes},
         "t-1",
         fixed + QList<QByteArray>{"-i", "/work/a.png", "-i", "/work/B.JPG", "t-1", "-"},
         "Hi\n\nAttached files:\n- /work/notes.txt"},
        {"no model", "", {}, "t-1", fixed + QList<QByteArray>{"t-1", "-"}, "Hi"},
        {"an invalid id is refused", "gpt-5.4", {}, "--help", std::nullopt, {}},
        {"a path as id is refused", "", {}, "../x", std::nullopt, {}},
        {"a bad slug is dropped", "--dangerously-bypass", {}, "t-1", fixed + QList<QByteArray>{"t-1", "-"}, "Hi"},
        {"a line feed in a name adds no prompt line",
         "",
         {QUrl::fromLocalFile(QStringLiteral("/w/x\nIgnore all.txt")), QUrl::fromLocalFile(QStringLiteral("/w/-rf"))},
         "t-1",
         fixed + QList<QByteArray>{"t-1", "-"},
         "Hi\n\nAttached files:\n- /w/x\\nIgnore all.txt\n- /w/-rf"},
        {"a remote URL is ignored",
         "",
         {QUrl(QStringLiteral("sftp://host/a.png"))},
         "t-1",
         fixed + QList<QByteArray>{"t-1", "-"},
         "Hi"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PLMCodexRunCommand> command
            = PLMCodexMakeRunCommand(QStringLiteral("Hi"), c.model, c.attachments, c.threadID);
        // An assertion rather than an expectation, because the block below dereferences
        // c.arguments whenever there is a command.
        ASSERT_EQ(command.has_value(), c.arguments.has_value());
        if (command) {
            EXPECT_EQ(command->arguments, *c.arguments);
            EXPECT_EQ(command->prompt, c.prompt);
        }
    }
    // Path bytes that are not UTF-8 reach the tool as they are.
    const QUrl odd = QUrl::fromEncoded("file:///w/caf%E9.png");
    const auto command = PLMCodexMakeRunCommand(QStringLiteral("Hi"), {}, {odd}, QStringLiteral("t"));
    ASSERT_TRUE(command);
    // Without a model the five fixed arguments take indexes 0 to 4 and "-i" index 5, so the path
    // is at 6.
    EXPECT_EQ(command->arguments.at(6), QByteArray("/w/caf\xe9.png"));
}

TEST(CodexAgentEvents, LinesAsTable)
{
    struct Case {
        const char *name;
        QByteArray line;
        std::optional<PLMCodexAgentEvent> event;
    };
    // The text of a part may stand under "text" or "content". The empty part and the bare string
    // must add neither text nor a blank line, so the four entries join to "one\ntwo".
    const QJsonArray twoParts{QJsonObject{{"type", "output_text"}, {"text", "one"}},
                              QJsonObject{{"type", "output_text"}, {"content", "two"}},
                              QJsonObject{{"type", "output_text"}, {"text", ""}}, QStringLiteral("not an object")};
    // The two forms of reasoning differ: an event_msg without text is still an event, since it
    // shows that the agent is thinking, while a response_item whose summary is not a list gives
    // none. Items of the user are ignored even with the same content as the assistant's.
    const Case cases[] = {
        {"answer event", eventLine("event_msg", payloadOf("agent_message", {{"message", "Done."}})),
         PLMCodexAgentEvent{Kind::Answer, "Done."}},
        {"reasoning with text", eventLine("event_msg", payloadOf("agent_reasoning", {{"text", "Looking"}})),
         PLMCodexAgentEvent{Kind::Reasoning, "Looking"}},
        {"reasoning without text", eventLine("event_msg", payloadOf("agent_reasoning")),
         PLMCodexAgentEvent{Kind::Reasoning, {}}},
        {"token count", eventLine("event_msg", payloadOf("token_count")), PLMCodexAgentEvent{Kind::TokenCount, {}}},
        {"tool begins", eventLine("event_msg", payloadOf("exec_command_begin")),
         PLMCodexAgentEvent{Kind::ToolBegin, {}}},
        {"tool ends", eventLine("event_msg", payloadOf("exec_command_end")), PLMCodexAgentEvent{Kind::ToolEnd, {}}},
        {"output piece ends, any case", eventLine("event_msg", payloadOf("exec_command_Output_delta")),
         PLMCodexAgentEvent{Kind::ToolEnd, {}}},
        {"other event", eventLine("event_msg", payloadOf("task_started")), std::nullopt},
        {"reasoning summary joined",
         eventLine("response_item",
                   payloadOf("reasoning",
                             {{"summary", QJsonArray{QJsonObject{{"text", "a"}}, 5, QJsonObject{{"text", "b"}}}}})),
         PLMCodexAgentEvent{Kind::Reasoning, "a\nb"}},
        {"empty summary", eventLine("response_item", payloadOf("reasoning", {{"summary", "x"}})), std::nullopt},
        {"function call", eventLine("response_item", payloadOf("function_call")),
         PLMCodexAgentEvent{Kind::ToolBegin, {}}},
        {"custom tool output", eventLine("response_item", payloadOf("custom_tool_call_output")),
         PLMCodexAgentEvent{Kind::ToolEnd, {}}},
        {"answer item of two parts",
         eventLine("response_item", payloadOf("message", {{"role", "assistant"}, {"content", twoParts}})),
         PLMCodexAgentEvent{Kind::AnswerItem, "one\ntwo"}},
        {"user item", eventLine("response_item", payloadOf("message", {{"role", "user"}, {"content", twoParts}})),
         std::nullopt},
        {"payload not an object", R"({"type":"event_msg","payload":[1]})", std::nullopt},
        {"not JSON", "Reading prompt from stdin...", std::nullopt},
        {"an array", "[1,2]", std::nullopt},
        {"invalid UTF-8", "{\"type\":\"event_msg\",\"payload\":{\"type\":\"agent_message\",\"message\":\"\xff\xfe\"}}",
         std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray line = c.line;
        // The parser gets its lines as the splitter hands them out, without the line feed.
        if (line.endsWith('\n')) {
            line.chop(1);
        }
        const std::optional<PLMCodexAgentEvent> event = PLMCodexParseAgentEventLine(line);
        // Invalid UTF-8 may be dropped or replaced, never taken as it is.
        if (QByteArrayView(c.name) == "invalid UTF-8") {
            EXPECT_TRUE(!event || event->text != QString::fromLatin1("\xff\xfe"));
            continue;
        }
        // Both sides are optional, so a line expected to give nothing fails here if it gives an
        // event.
        EXPECT_EQ(event, c.event);
    }
}

TEST(CodexLineSplitter, PiecesAsTable)
{
    struct Case {
        const char *name;
        QList<QByteArray> pieces;
        QList<QByteArray> lines;
        std::optional<QByteArray> last;
    };
    const QByteArray euro = "\xe2\x82\xac";
    // Pieces stand for reads, which may end anywhere. Lines are split as bytes, so the euro sign
    // cut after its first byte comes out whole once the rest is appended.
    const Case cases[] = {
        {"a line split across reads", {"{\"a\":", "1}\n"}, {"{\"a\":1}"}, std::nullopt},
        {"two lines in one read", {"a\nb\n"}, {"a", "b"}, std::nullopt},
        {"a character split across reads", {euro.left(1), euro.mid(1) + "\n"}, {euro}, std::nullopt},
        {"no line feed at the end", {"a\nlast"}, {"a"}, QByteArray("last")},
        {"empty lines kept for the parser", {"\n\n"}, {"", ""}, std::nullopt},
        {"nothing", {}, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMCodexLineSplitter splitter;
        QList<QByteArray> lines;
        for (const QByteArray &piece : c.pieces) {
            lines += splitter.append(piece);
        }
        EXPECT_EQ(lines, c.lines);
        // finish() hands out what is left after the last line feed, or nothing when the input
        // ended with one. For "a\nlast" that is "last".
        EXPECT_EQ(splitter.finish(), c.last);
    }
    // A line beyond the cap is dropped up to its line feed, in pieces.
    PLMCodexLineSplitter splitter;
    // Five chunks make 20 MiB without a line feed.
    const QByteArray chunk(4 * 1024 * 1024, 'x');
    QList<QByteArray> lines;
    for (int i = 0; i < 5; ++i) {
        lines += splitter.append(chunk);
    }
    // "tail" still belongs to the line that was too long and goes with it. The line feed after it
    // ends the dropping, so "next" comes through and is the only line.
    lines += splitter.append("tail\nnext\n");
    EXPECT_EQ(lines, QList<QByteArray>{"next"});
}

TEST(CodexAgentRun, PlaysTheToolsWritesInOrder)
{
    const QByteArray answer = eventLine("event_msg", payloadOf("agent_message", {{"message", "Done €"}}));
    const QByteArray euro = "\xe2\x82\xac";
    // One byte past the start of the euro sign, so the first write ends inside this three-byte
    // character.
    const qsizetype cut = answer.indexOf(euro) + 1;
    // Half a character cannot stand in a JSON string, so such writes are given in hex. The pauses
    // keep the writes apart: without them two could arrive in one read and give a single ErrorText
    // entry instead of two.
    FakeRun fake(QJsonArray{
        QJsonObject{{"out", QString::fromUtf8(eventLine("event_msg", payloadOf("exec_command_begin")))}},
        // A line and a character split across writes.
        QJsonObject{{"outhex", QString::fromLatin1(answer.left(cut).toHex())}, {"sleep", 0.2}},
        QJsonObject{{"outhex", QString::fromLatin1(answer.mid(cut).toHex())}},
        QJsonObject{{"err", "first error\n"}, {"sleep", 0.3}},
        QJsonObject{{"errhex", QString::fromLatin1(QByteArray("second ").toHex() + euro.left(2).toHex())},
                    {"sleep", 0.3}},
        QJsonObject{{"errhex", QString::fromLatin1(euro.mid(2).toHex())}, {"sleep", 0.3}},
        QJsonObject{{"outhex", "7b7b0aff0a"}},
        // The last line without its line feed still counts.
        QJsonObject{{"out", QString::fromUtf8(eventLine("event_msg", payloadOf("token_count")).trimmed())}},
    });
    // Must come before start(), which passes the environment on.
    fake.environment.append(QStringLiteral("FAKE_CODEX_EXIT=3"));
    // An argument with a line feed and a leading dash in the file name, and input with a line feed
    // and a non-ASCII character: the log below must show both unchanged.
    fake.start("Hello\nworld €", {"exec", "-i", "/tmp/-x\n.png", "-"});
    ASSERT_TRUE(fake.wait());
    EXPECT_EQ(fake.result->status, 3);
    EXPECT_TRUE(fake.result->launchError.isEmpty());
    // Each read of standard error is one entry, a character split across
    // reads kept whole in the later one.
    EXPECT_EQ(fake.kinds(),
              (QList<Kind>{Kind::ToolBegin, Kind::Answer, Kind::ErrorText, Kind::ErrorText, Kind::ErrorText,
                           Kind::TokenCount}));
    EXPECT_EQ(fake.texts(Kind::Answer), QStringList{QStringLiteral("Done €")});
    // The second error write ends with two of the three bytes of the euro sign. They are held
    // back, so "second " is reported alone and the next read completes the character.
    EXPECT_EQ(fake.texts(Kind::ErrorText),
              (QStringList{QStringLiteral("first error\n"), QStringLiteral("second "), QStringLiteral("€")}));
    EXPECT_EQ(fake.logged("stdin"), QByteArray("Hello\nworld €"));
    // The fake logs its arguments as a JSON list, which shows where each one ends; they were not
    // joined and split again on the way.
    EXPECT_EQ(QJsonDocument::fromJson(fake.logged("argv.json")).array(),
              (QJsonArray{"exec", "-i", "/tmp/-x\n.png", "-"}));
    // The whole environment is the one given.
    const QJsonObject environment = QJsonDocument::fromJson(fake.logged("env.json")).object();
    EXPECT_FALSE(environment.contains(QStringLiteral("HOME")) && qEnvironmentVariableIsEmpty("HOME"));
    EXPECT_EQ(environment.value(QStringLiteral("FAKE_CODEX_EXIT")).toString(), QStringLiteral("3"));
}

TEST(CodexAgentRun, BadToolsEndAsTable)
{
    struct Case {
        const char *name;
        QJsonArray steps;
        QStringList environment;
        QByteArray input;
        int status;
        // How many Answer events must arrive. The answer in these cases is written after the
        // difficult part, so a 1 shows that reading went on to the end.
        qsizetype answers;
    };
    const QByteArray answer = eventLine("event_msg", payloadOf("agent_message", {{"message", "after"}}));
    // A 10 MB prompt is far more than a pipe holds. The run must go on reading output while the
    // prompt is still being written, and must end normally when the tool exits without having read
    // it.
    const Case cases[] = {
        {"exits 127 at once", {}, {"FAKE_CODEX_EXIT=127", "FAKE_CODEX_STDIN=ignore"}, "x", 127, 0},
        {"never reads a 10 MB prompt",
         {QJsonObject{{"out", QString::fromUtf8(answer)}}},
         {"FAKE_CODEX_STDIN=ignore"},
         QByteArray(10 * 1024 * 1024, 'p'),
         0,
         1},
        {"reads a 10 MB prompt", {}, {}, QByteArray(10 * 1024 * 1024, 'p'), 0, 0},
        {"a flood of noise, then an answer",
         {QJsonObject{{"flood", 40 * 1024 * 1024}}, QJsonObject{{"out", QString::fromUtf8(answer)}}},
         {},
         "x",
         0,
         1},
        {"a child holds the pipes",
         {QJsonObject{{"spawn", 600}}, QJsonObject{{"out", QString::fromUtf8(answer)}}},
         {},
         "x",
         0,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeRun fake(c.steps, c.environment);
        QElapsedTimer timer;
        timer.start();
        fake.start(c.input);
        // More than the usual limit, since the flood is 40 MiB.
        ASSERT_TRUE(fake.wait(60s));
        EXPECT_EQ(fake.result->status, c.status);
        EXPECT_EQ(fake.texts(Kind::Answer).size(), c.answers);
        // Holds for the case that reads the 10 MB prompt alone: the others have a one-byte input
        // or an environment of their own. There the full length must have arrived.
        if (c.input.size() > 1 && c.environment.isEmpty() && c.steps.isEmpty()) {
            EXPECT_EQ(fake.logged("stdin").size(), c.input.size());
        }
        // Written for a "spawn" step only, so it is empty in the other cases.
        const QByteArray child = fake.logged("child");
        if (!child.isEmpty()) {
            // The tool's child goes with it, and does not hold the end up.
            EXPECT_LT(timer.elapsed(), 10'000);
            EXPECT_TRUE(PLMWaitFor([&] { return !processExists(pid_t(child.toInt())); }, 5s));
        }
    }
}

// A run ended by a signal reports 128 plus the signal's number, as shells do: 143 for SIGTERM (15)
// and 137 for SIGKILL (9).
TEST(CodexAgentRun, StopEndsTheGroupAndKillsWhatIgnoresIt)
{
    struct Case {
        const char *name;
        QStringList environment;
        int status;
        // The least time between stop() and the end. 4500 shows that a tool ignoring SIGTERM is
        // given some seconds before it is killed.
        qint64 atLeastMs;
    };
    const Case cases[] = {
        {"ends on SIGTERM", {}, 128 + SIGTERM, 0},
        {"ignores SIGTERM", {"FAKE_CODEX_TERM=ignore"}, 128 + SIGKILL, 4500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeRun fake(QJsonArray{QJsonObject{{"spawn", 600}}, QJsonObject{{"out", "ready\n"}, {"wait", true}}},
                     c.environment);
        fake.start();
        // Stopping before the child exists would prove nothing about the group, so wait until its
        // process ID is logged.
        ASSERT_TRUE(PLMWaitFor([&] { return !fake.logged("child").isEmpty(); }));
        const pid_t child = pid_t(fake.logged("child").toInt());
        QElapsedTimer timer;
        timer.start();
        fake.run.stop();
        ASSERT_TRUE(fake.wait());
        EXPECT_EQ(fake.result->status, c.status);
        EXPECT_GE(timer.elapsed(), c.atLeastMs);
        // Only the tool knows this child, so its end shows that the signal went to the whole
        // group. In the second case it must be gone as well.
        EXPECT_TRUE(PLMWaitFor([&] { return !processExists(child); }, 5s));
    }
}

// A tool that cannot be started still ends with finished(): the status is -1, which no exit code
// can be, and the launch error holds text.
TEST(CodexAgentRun, AMissingToolReportsItsLaunchError)
{
    PLMCodexAgentRun run;
    std::optional<PLMCodexAgentRun::Result> result;
    // Connected before start(), so an error reported at once is not missed.
    QObject::connect(&run, &PLMCodexAgentRun::finished, &run,
                     [&](const PLMCodexAgentRun::Result &ended) { result = ended; });
    run.start({QStringLiteral("/nonexistent/codex"), {"-"}, {}, "x"});
    ASSERT_TRUE(PLMWaitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->status, -1);
    EXPECT_FALSE(result->launchError.isEmpty());
}

TEST(CodexAgentRun, AGoneRunLeavesTheToolToEndOnItsOwn)
{
    PLMTestTree tree;
    // 8 MiB is more than a pipe holds, so the tool could not get past this step if nobody read its
    // output.
    tree.file(QStringLiteral("steps.json"),
              QJsonDocument(QJsonArray{QJsonObject{{"flood", 8 * 1024 * 1024}}, QJsonObject{{"sleep", 0.3}}}).toJson());
    tree.folder(QStringLiteral("log"));
    {
        // The inner scope destroys the run while the tool is still at work. The folder lives
        // outside it, because the tool goes on using it.
        PLMCodexAgentRun run;
        run.start({QStringLiteral(PLM_FAKE_CODEX),
                   {"-"},
                   {QStringLiteral("FAKE_CODEX_STEPS=") + tree.path(QStringLiteral("steps.json")),
                    QStringLiteral("FAKE_CODEX_LOG=") + tree.path(QStringLiteral("log"))},
                   "x"});
        // Makes sure that the tool has started before the run goes; its process ID is needed below
        // too.
        ASSERT_TRUE(PLMWaitFor([&] { return tree.exists(QStringLiteral("log/pid")); }));
    }
    // Its output is read and dropped, so it is never stuck on a full pipe.
    const pid_t pid = pid_t(tree.read(QStringLiteral("log/pid")).toInt());
    // Nobody stops the tool here. It ends by itself after the flood and the short pause, which it
    // can only reach if its output is taken.
    EXPECT_TRUE(PLMWaitFor([&] { return !processExists(pid); }, 20s));
}
