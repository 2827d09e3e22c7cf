// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/PLMCodexProvider.h"
#include "agents/PLMCodexStore.h"
#include "tests/agents/PLMCodexTestHome.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using Fixture = PLMAgentHomeFixture;
using Message = PLMCodexTranscriptMessage;

// Gives rollout logs to the provider's transcript reader and compares the messages that come back,
// whole and in order. The helper here saves a project root, and its transcript() writes a log,
// adds a thread that points to it and reads it back in one step. The small builders below make the
// expected messages for that thread. Tests in which the path or the file itself is the point, such
// as a tilde, a pipe or a huge line, write the log and the thread row on their own.
struct AgentHome : PLMCodexTestHome {
    // The saved root is what changes() expects as its last field: the thread's folder /w/p/src
    // lies inside /w/p.
    AgentHome() { fixture.writeGlobalState({{"project-order", QJsonArray{"/w/p"}}}); }

    // A thread "t" in /w/p/src whose rollout holds `lines`.
    QList<Message> transcript(const QList<QByteArray> &lines, const QString &preview = {},
                              PLMOptionalError *error = nullptr)
    {
        // Written first, because the thread's row needs the path that comes back.
        const QString rollout = fixture.writeRollout("t.jsonl", lines);
        fixture.addThread({.id = "t", .title = "T", .cwd = "/w/p/src", .rolloutPath = rollout, .preview = preview});
        return PLMCodexProvider::transcriptMessagesForThreadID("t", error);
    }
};

Message user(const QString &text)
{
    return {"user", text, {}, {}};
}
Message answer(const QString &text)
{
    return {"assistant", text, {}, {}};
}
// A change message carries the thread's folder and project root besides the patch; user and
// assistant messages leave both empty. The paths must match those in AgentHome.
Message changes(const QString &patch)
{
    return {"changes", patch, "/w/p/src", "/w/p"};
}

QString argumentsWith(const char *key, const QString &value)
{
    // The arguments of a tool call are a string that itself holds JSON, so they are turned into
    // text here: key "patch" and value "x" give {"patch":"x"}.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Compact));
}

TEST(CodexTranscript, RecordsBecomeMessages)
{
    // One text for each of the two patch forms the reader knows: this one opens with "*** Begin
    // Patch", the next with "diff --git".
    const QString patch = "*** Begin Patch\n*** Add File: a.txt\n+hi\n*** End Patch";
    const QString gitDiff = "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n";
    struct Case {
        const char *name;
        QList<QByteArray> lines;
        // The text stored with the thread, not in the log. It becomes an assistant message when
        // the log yields no messages.
        QString preview;
        QList<Message> expected;
    } cases[] = {
        {"answer events win over response items",
         {Fixture::userMessageLine("one"), Fixture::assistantResponseLine({"A"}), Fixture::agentMessageLine("A"),
          Fixture::userMessageLine("two"), Fixture::agentMessageLine("B")},
         {},
         {user("one"), answer("A"), user("two"), answer("B")}},
        {"without answer events the response items come last",
         {Fixture::userMessageLine("one"), Fixture::assistantResponseLine({"A"}),
          Fixture::toolCallLine("custom_tool_call", "apply_patch", patch, std::nullopt),
          Fixture::userMessageLine("two"), Fixture::assistantResponseLine({"B1", "", "B2"})},
         {},
         {user("one"), changes(patch), user("two"), answer("A"), answer("B1\nB2")}},
        {"one empty answer event keeps the response items out",
         {Fixture::userMessageLine("one"), Fixture::agentMessageLine(""), Fixture::assistantResponseLine({"A"})},
         {},
         {user("one")}},
        {"a patch in the arguments",
         {Fixture::toolCallLine("function_call", "apply_patch", std::nullopt, argumentsWith("patch", gitDiff)),
          Fixture::toolCallLine("function_call", "apply_patch", std::nullopt, argumentsWith("input", patch)),
          Fixture::toolCallLine("function_call", "apply_patch", "no marker", patch)},
         {},
         {changes(gitDiff), changes(patch), changes(patch)}},
        {"calls without a patch",
         {Fixture::toolCallLine("function_call", "apply_patch", std::nullopt, argumentsWith("patch", "just text")),
          Fixture::toolCallLine("function_call", "shell", std::nullopt, argumentsWith("patch", gitDiff)),
          Fixture::toolCallLine("custom_tool_call", "shell", patch, std::nullopt), Fixture::toolOutputLine(patch)},
         {},
         {}},
        {"lines that are not records of interest",
         {"not json\n", "[1]\n", R"({"type":"event_msg","payload":"x"})", R"({"type":"event_msg"})",
          R"({"type":"event_msg","payload":{"type":"user_message","message":7}})",
          R"({"type":"turn_context","payload":{"type":"user_message","message":"no"}})",
          R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"text":"no"}]}})",
          Fixture::userMessageLine("kept"), R"({"type":"event_msg","payload":{"type":"user_message","mess)"},
         {},
         {user("kept")}},
        {"the preview stands in for an empty log", {}, "Preview text", {answer("Preview text")}},
        {"no messages and no preview", {Fixture::toolOutputLine("x")}, {}, {}},
    };
    // An answer can be logged as an event and again as a response item. If the log has any answer
    // event, even an empty one, the response items are dropped; otherwise they are added after
    // everything else, so "A" follows "two" although it was logged before it. Empty parts of an
    // answer are left out and the others joined by a line break: "B1", "" and "B2" give "B1\nB2".
    // A patch counts when the tool is apply_patch and its text has a known marker, be it in the
    // input, in the arguments or in their "patch" or "input" key.
    for (const Case &c : cases) {
        AgentHome home;
        PLMOptionalError error;
        EXPECT_EQ(home.transcript(c.lines, c.preview, &error), c.expected) << c.name;
        // Bad lines, even a record cut off in the middle, are skipped without an error.
        EXPECT_FALSE(error) << c.name;
    }
}

TEST(CodexTranscript, ALastLineWithoutLineBreakIsRead)
{
    AgentHome home;
    const QString rollout = home.fixture.path("sessions/t.jsonl");
    // trimmed() takes the line break off the second record alone, so the file ends in the middle
    // of a line.
    home.fixture.writeFile("sessions/t.jsonl",
                           Fixture::userMessageLine("one") + Fixture::userMessageLine("two").trimmed());
    home.fixture.addThread({.id = "t", .title = "T", .cwd = "/w/p", .rolloutPath = rollout});
    EXPECT_EQ(PLMCodexProvider::transcriptMessagesForThreadID("t"), QList<Message>({user("one"), user("two")}));
}

TEST(CodexTranscript, RolloutPathWithTildeIsReadFromHome)
{
    AgentHome home;
    const QString name = "rollout-tilde-test.jsonl";
    // The file has to lie in the real home folder, since that is where the tilde leads; the
    // temporary agent home would not do.
    QFile file(QDir::homePath() + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Fixture::userMessageLine("from home"));
    // Closing writes out what QFile still holds in its buffer; before that the reader could find
    // an empty file.
    file.close();
    home.fixture.addThread({.id = "t", .title = "T", .rolloutPath = "~/" + name});
    EXPECT_EQ(PLMCodexProvider::transcriptMessagesForThreadID("t"), QList<Message>({user("from home")}));
    // A failed EXPECT does not leave the function, so the file is removed in that case too.
    file.remove();
}

TEST(CodexTranscript, UnreadableRolloutsAreRefusedWithoutBlocking)
{
    AgentHome home;
    const QString fifo = home.tree.path("fifo");
    // Nobody writes to this pipe, so a plain open for reading would wait for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Each path goes wrong in its own way: the pipe blocks on opening, /dev/zero has no end, a
    // folder can be opened but not read as a file, and the last does not exist. All four must give
    // the same error.
    const QString cases[] = {fifo, "/dev/zero", home.tree.root(), home.tree.path("missing.jsonl")};
    int index = 0;
    for (const QString &path : cases) {
        // The threads share one database, so each needs its own ID.
        const QString id = QStringLiteral("t%1").arg(index++);
        home.fixture.addThread({.id = id, .title = "T", .rolloutPath = path, .preview = "Preview"});
        // A reader that hangs is the failure to catch here, so the call runs under a time limit.
        PLMExpectFinishes("reading a rollout that is not a regular file", [&] {
            PLMOptionalError error;
            // The preview is not used when the log cannot be opened; the caller gets the error and
            // an empty list.
            EXPECT_TRUE(PLMCodexProvider::transcriptMessagesForThreadID(id, &error).isEmpty()) << qPrintable(path);
            // ASSERT returns from the lambda alone, so the remaining paths are still tried.
            ASSERT_TRUE(error) << qPrintable(path);
            EXPECT_EQ(error->code(), PLMCodexTranscriptOpenError);
            EXPECT_EQ(error->localizedDescription(), "Could not open Codex transcript.");
        });
    }
}

TEST(CodexTranscript, ThreadsWithoutARolloutGiveNothing)
{
    AgentHome home;
    // No log path is stored. Unlike an empty log, this gives no message from the preview, and no
    // error either.
    home.fixture.addThread({.id = "t", .title = "T", .preview = "Preview"});
    PLMOptionalError error;
    EXPECT_TRUE(PLMCodexProvider::transcriptMessagesForThreadID("t", &error).isEmpty());
    EXPECT_FALSE(error);
    EXPECT_TRUE(PLMCodexProvider::transcriptMessagesForThreadID("--help", &error).isEmpty());
    EXPECT_FALSE(error);

    // Placed over the home's own setting. The folder is not created, so the same thread now ends
    // in a missing database.
    PLMScopedEnvironment noHome({{"CODEX_HOME", QFile::encodeName(home.tree.path("none"))}});
    EXPECT_TRUE(PLMCodexProvider::transcriptMessagesForThreadID("t", &error).isEmpty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMCodexDatabaseMissingError);
}

TEST(CodexTranscript, AnOverlongLineIsSkippedNotKept)
{
    // A gigabyte without a line break, then a last record: the sparse file
    // costs no disk, and the reader must neither keep the line nor stop.
    AgentHome home;
    const QString rollout = home.fixture.path("sessions/huge.jsonl");
    const qint64 hole = 1024LL * 1024 * 1024;
    {
        const QByteArray first = Fixture::userMessageLine("before");
        const QByteArray last = "\n" + Fixture::userMessageLine("after");
        // Plain system calls, because the second write has to land far beyond the end of the file.
        // The gap reads as zero bytes without a line break.
        const int fd = ::open(QFile::encodeName(rollout).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, first.constData(), size_t(first.size())), first.size());
        // The leading line break ends the long line, so the record after it stands on a line of
        // its own. It starts one gibibyte after the end of the first record.
        ASSERT_EQ(::pwrite(fd, last.constData(), size_t(last.size()), first.size() + hole), last.size());
        ::close(fd);
    }
    home.fixture.addThread({.id = "t", .title = "T", .rolloutPath = rollout});
    // The record before the long line is kept and the one after it is found; the line itself
    // leaves no message and does not end the reading.
    EXPECT_EQ(PLMCodexProvider::transcriptMessagesForThreadID("t"), QList<Message>({user("before"), user("after")}));
}

} // namespace
