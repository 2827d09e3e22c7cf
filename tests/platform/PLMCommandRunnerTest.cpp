// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMCommandRunner.h"
#include "platform/PLMCommandOutputDecoder.h"

#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <optional>

using namespace std::chrono_literals;

namespace {

// Each element of `reads` goes to the decoder in a call of its own, so the places where the data
// is split are part of the case.
struct DecoderCase {
    const char *name;
    std::vector<QByteArray> reads;
    QString expected;
};

TEST(PLMCommandOutputDecoderTest, JoinsWhatReadsSplit)
{
    const QString euro = QString::fromUtf8("\xE2\x82\xAC");
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Some literals are broken after a hex escape because a following "b" would be read as one
    // more hex digit. In the first case the decoder gives "a", holds back E2 82, and completes the
    // euro sign when AC arrives.
    const DecoderCase cases[] = {
        {"three-byte character over two reads",
         {"a\xE2\x82",
          "\xAC"
          "b"},
         QStringLiteral("a") + euro + "b"},
        {"four-byte character one byte a read", {"\xF0", "\x9F", "\x98", "\x80"}, smile},
        {"colour sequence stripped", {"\x1B[31mred\x1B[0m\n"}, QStringLiteral("red\n")},
        {"colour sequence over two reads", {"x\x1B[3", "1;1mred"}, QStringLiteral("xred")},
        {"escape alone at the end of a read", {"x\x1B", "[Ky"}, QStringLiteral("xy")},
        {"other escape sequences stay",
         {"a\x1B]0;title\x07"
          "b"},
         QStringLiteral("a\x1B]0;title\x07"
                        "b")},
        {"invalid byte becomes a replacement",
         {"a\xFF"
          "b"},
         QStringLiteral("a") + QChar::ReplacementCharacter + "b"},
        {"character cut by the end of the output", {"a\xE2\x82"}, QStringLiteral("a") + QChar::ReplacementCharacter},
        {"unfinished sequence at the end stays", {"a\x1B[3"}, QStringLiteral("a\x1B[3")},
        // Where a read starts is chance: a mark there is text like any other.
        {"byte order mark at the start of a read stays",
         {"a",
          "\xEF\xBB\xBF"
          "b"},
         QStringLiteral("a") + QChar(0xFEFF) + "b"},
    };
    for (const DecoderCase &entry : cases) {
        // A decoder carries unfinished bytes from one read to the next, so every case and each of
        // the two passes gets its own.
        PLMCommandOutputDecoder decoder;
        QString text;
        for (const QByteArray &read : entry.reads) {
            text += decoder.decode(read);
        }
        // finish() gives out what is still held back: a cut character as one replacement
        // character, an unfinished escape sequence as plain text.
        text += decoder.finish();
        EXPECT_EQ(text, entry.expected) << entry.name;

        // Appended into text that was there before, which stays as it was,
        // an escape at its end too.
        PLMCommandOutputDecoder appending;
        const QString before = QStringLiteral("kept\x1B");
        QString whole = before;
        for (const QByteArray &read : entry.reads) {
            appending.decodeAppending(read, whole);
        }
        whole += appending.finish();
        EXPECT_EQ(whole, before + entry.expected) << entry.name;
    }
}

TEST(PLMCommandOutputDecoderTest, StripsOnlyControlSequenceIntroducers)
{
    EXPECT_EQ(PLMStringByStrippingANSI(QString()), QString());
    // Every sequence that opens with ESC and "[" goes, whatever its final letter and also with a
    // "?" in it.
    EXPECT_EQ(PLMStringByStrippingANSI(QStringLiteral("\x1B[1;32mok\x1B[0m \x1B[2J\x1B[?25l.")),
              QStringLiteral("ok ."));
    // ESC followed by 7 has no "[", so it stays in the text.
    EXPECT_EQ(PLMStringByStrippingANSI(QStringLiteral("\x1B"
                                                      "7kept")),
              QStringLiteral("\x1B"
                             "7kept"));
}

// One run and what it reported.
struct Outcome {
    // All pieces joined in the order they came, to be compared with the output in the result.
    QString live;
    // Pieces longer than the main thread should take at once, or ending
    // within a surrogate pair.
    int badPieces = 0;
    bool sawDropped = false;
    bool started = false;
    // Empty until `finished` arrives, which is what the tests wait for.
    std::optional<PLMCommandRunResult> result;
};

// The signals are connected after start() has returned, so the tests count on none being sent from
// inside it. The handlers keep a reference to `outcome`, which has to live as long as signals can
// come.
PLMCommandRun *startRun(const PLMCommandRunRequest &request, Outcome &outcome)
{
    PLMCommandRun *run = PLMCommandRun::start(request);
    QObject::connect(run, &PLMCommandRun::started, [&outcome] { outcome.started = true; });
    QObject::connect(run, &PLMCommandRun::outputReceived, [&outcome](const QString &text, bool dropped) {
        EXPECT_FALSE(outcome.result) << "output after the end";
        outcome.live += text;
        outcome.sawDropped |= dropped;
        // A high surrogate at the end means that its other half went into the next piece.
        if (text.size() > kPLMCommandOutputPieceLength || (!text.isEmpty() && text.back().isHighSurrogate())) {
            ++outcome.badPieces;
        }
    });
    QObject::connect(run, &PLMCommandRun::finished,
                     [&outcome](const PLMCommandRunResult &result) { outcome.result = result; });
    return run;
}

PLMCommandRunResult runToEnd(const PLMCommandRunRequest &request, Outcome &outcome,
                             std::chrono::milliseconds timeout = 20s)
{
    startRun(request, outcome);
    EXPECT_TRUE(PLMWaitFor([&] { return outcome.result.has_value(); }, timeout));
    // After a timeout the result is empty; a default one is returned so that the caller's checks
    // fail in the normal way.
    return outcome.result.value_or(PLMCommandRunResult{});
}

PLMCommandRunRequest shellLine(const QString &shell, const QString &line, const QString &directory = QDir::tempPath())
{
    // The directory is passed as encoded bytes, the form in which the file system knows it.
    return PLMShellLineRunRequest(shell, line, QFile::encodeName(directory));
}

bool processGone(pid_t pid)
{
    // A zombie nobody reaps counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself contain spaces or a ")", so the last
    // one is searched for. In "42 (a) b) Z 1" the state is two characters after the second ")".
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

class PLMCommandRunShellTest : public ::testing::TestWithParam<const char *>
{
};

TEST_P(PLMCommandRunShellTest, RunsLinesAsTheShellReadsThem)
{
    const QString shell = QString::fromLatin1(GetParam());
    if (!QFileInfo(shell).isExecutable()) {
        GTEST_SKIP() << GetParam() << " is not installed";
    }
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // A quote, a variable and backticks in the folder name: if the path were ever read as shell
    // text, `pwd` would give something else or the line would fail.
    const QString folder = directory.path() + QStringLiteral("/it's $HOME `x`");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct LineCase {
        const char *line;
        int status;
        const char *output;
    };
    // A null output is not compared with a fixed text: `pwd` is checked against the folder below,
    // and the message for an unknown command differs between shells, so only its status 127
    // counts. "err" went to standard error and still has to be in the output.
    const LineCase cases[] = {
        {"printf '%s|' \"a b\" $(echo x) 'c\\d'", 0, "a b|x|c\\d|"},
        {"printf 'tab\\there'", 0, "tab\there"},
        {"pwd", 0, nullptr},
        {"echo err >&2; exit 3", 3, "err\n"},
        {"no-such-command-here-4711", 127, nullptr},
        {"printf '\\033[31mred\\033[0m'", 0, "red"},
    };
    for (const LineCase &entry : cases) {
        Outcome outcome;
        const PLMCommandRunResult result = runToEnd(shellLine(shell, QString::fromUtf8(entry.line), folder), outcome);
        EXPECT_EQ(result.status, entry.status) << entry.line;
        // What was reported piece by piece and what the result holds have to be the same text.
        EXPECT_EQ(outcome.live, result.output) << entry.line;
        if (QByteArray(entry.line) == "pwd") {
            EXPECT_EQ(result.output, folder + QLatin1Char('\n'));
        } else if (entry.output) {
            EXPECT_EQ(result.output, QString::fromUtf8(entry.output)) << entry.line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, PLMCommandRunShellTest, ::testing::Values("/bin/bash", "/bin/zsh", "/bin/dash"));

TEST(PLMCommandRunTest, OutputArrivesWhileTheProcessRuns)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    Outcome outcome;
    // The shell can't print "second" until the test creates the file "go". Seeing "first" before
    // that shows that output is not held back until the end.
    startRun(shellLine(QStringLiteral("/bin/sh"),
                       QStringLiteral("echo first; while [ ! -e go ]; do sleep 0.02; done; echo second"),
                       directory.path()),
             outcome);
    ASSERT_TRUE(PLMWaitFor([&] { return outcome.live == QStringLiteral("first\n"); }));
    EXPECT_TRUE(outcome.started);
    EXPECT_FALSE(outcome.result);
    QFile go(directory.filePath(QStringLiteral("go")));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(PLMWaitFor([&] { return outcome.result.has_value(); }));
    EXPECT_EQ(outcome.live, QStringLiteral("first\nsecond\n"));
    EXPECT_EQ(outcome.result->status, 0);
}

TEST(PLMCommandRunTest, CancelStopsTheWholeGroup)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    Outcome outcome;
    // The shell starts a `sleep` in the background, writes down its process id and waits, so two
    // processes have to end.
    PLMCommandRun *run = startRun(
        shellLine(QStringLiteral("/bin/sh"), QStringLiteral("sleep 1000 & echo $! > child; wait"), directory.path()),
        outcome);
    const QString childFile = directory.filePath(QStringLiteral("child"));
    // The redirection creates the file before the id is written, so waiting for it to exist could
    // read it empty.
    ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo(childFile).size() > 0; }));
    QFile file(childFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t child = file.readAll().trimmed().toInt();
    ASSERT_GT(child, 0);
    ASSERT_TRUE(outcome.started);
    ASSERT_NE(run->process(), nullptr);
    run->cancel();
    ASSERT_TRUE(PLMWaitFor([&] { return outcome.result.has_value(); }, 10s));
    EXPECT_TRUE(outcome.result->signalled);
    // An end by signal is reported the way shells do it, as 128 plus the signal number: 143 for
    // SIGTERM.
    EXPECT_EQ(outcome.result->status, 128 + SIGTERM);
    // The result tells only about the shell, so the background process is looked up on its own.
    EXPECT_TRUE(PLMWaitFor([&] { return processGone(child); }, 5s));
}

TEST(PLMCommandRunTest, BackgroundChildHoldingThePipeDoesNotKeepTheRunAlive)
{
    Outcome outcome;
    // The `sleep` inherits the shell's output and keeps it open for 1000 seconds. A run that
    // waited for the end of the output would miss the 10 second limit, so the shell's own exit has
    // to end it.
    const PLMCommandRunResult result
        = runToEnd(shellLine(QStringLiteral("/bin/sh"), QStringLiteral("sleep 1000 & echo done")), outcome, 10s);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, QStringLiteral("done\n"));
}

TEST(PLMCommandRunTest, InputGoesToStandardInputElseNothing)
{
    struct InputCase {
        std::optional<QString> input;
        QString output;
    };
    // `cat` ends only when its input does. With no input given it still has to see the end at
    // once, or the run would last until the time limit.
    const InputCase cases[] = {
        {QString::fromUtf8("h\xC3\xA9llo\nworld"), QString::fromUtf8("h\xC3\xA9llo\nworld")},
        {std::nullopt, QString()},
    };
    for (const InputCase &entry : cases) {
        PLMCommandRunRequest request;
        request.executablePath = QStringLiteral("/bin/cat");
        request.input = entry.input;
        Outcome outcome;
        const PLMCommandRunResult result = runToEnd(request, outcome);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, entry.output);
    }
}

// Output reaches the view either way; the result holds it only when asked,
// so a flood is not gathered twice for nobody.
TEST(PLMCommandRunTest, ResultKeepsTheOutputOnlyWhenAsked)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        PLMCommandRunRequest request = shellLine(QStringLiteral("/bin/sh"), QStringLiteral("printf 'a\\nb\\n'"));
        request.keepOutput = keep;
        Outcome outcome;
        const PLMCommandRunResult result = runToEnd(request, outcome);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(outcome.live, QStringLiteral("a\nb\n"));
        // The pieces arrive in full in both rounds; only the copy in the result depends on
        // keepOutput.
        EXPECT_EQ(result.output, keep ? outcome.live : QString());
    }
}

TEST(PLMCommandRunTest, ProgramThatCannotStartReportsWhy)
{
    PLMCommandRunRequest request;
    request.executablePath = QStringLiteral("/nonexistent/tool");
    Outcome outcome;
    // `finished` is sent even though nothing ever ran, with status -1, launchError set and a text
    // in `output`, but `started` is not sent.
    const PLMCommandRunResult result = runToEnd(request, outcome);
    EXPECT_EQ(result.status, -1);
    EXPECT_TRUE(result.launchError);
    EXPECT_FALSE(result.output.isEmpty());
    EXPECT_FALSE(outcome.started);
}

TEST(PLMCommandRunTest, HugeOutputKeepsItsTail)
{
    Outcome outcome;
    // Six million lines of "y" make 12 million characters, which has to stay above the output
    // limit for this test to mean anything.
    const PLMCommandRunResult result = runToEnd(
        shellLine(QStringLiteral("/bin/sh"), QStringLiteral("yes | head -n 6000000; echo last")), outcome, 60s);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.output.startsWith(PLMCommandOutputDroppedLine()));
    // The line that tells of dropped output comes on top of the limit and is not counted in it.
    EXPECT_LE(result.output.size(), kPLMCommandOutputLimit + PLMCommandOutputDroppedLine().size());
    EXPECT_TRUE(result.output.endsWith(QStringLiteral("y\nlast\n")));
    EXPECT_TRUE(outcome.live.endsWith(QStringLiteral("y\nlast\n")));
    EXPECT_EQ(outcome.badPieces, 0);
}

TEST(PLMCommandRunTest, OutputComesInBoundedPiecesThatKeepCharactersWhole)
{
    // One long line of characters outside the BMP: every cut could fall
    // inside a surrogate pair.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    Outcome outcome;
    // 60000 characters of four bytes each are 240000 bytes, or 120000 UTF-16 units, without a
    // newline at which a piece could end.
    const PLMCommandRunResult result = runToEnd(
        shellLine(QStringLiteral("/bin/sh"), QStringLiteral("yes %1 | head -n 60000 | tr -d '\\n'").arg(smile)),
        outcome, 60s);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, smile.repeated(60000));
    EXPECT_EQ(outcome.live, result.output);
    EXPECT_EQ(outcome.badPieces, 0);
    // Here the output has to stay under the limit, since a dropped part would break the comparison
    // with the full text.
    EXPECT_FALSE(outcome.sawDropped);
}

TEST(PLMCommandRunTest, EndingTheOwnerEndsTheProcess)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    Outcome outcome;
    auto owner = std::make_unique<QObject>();
    // `exec` turns the shell into `sleep` under the same process id, so the number in the file is
    // that of the process that has to end.
    PLMCommandRun *run = PLMCommandRun::start(
        shellLine(QStringLiteral("/bin/sh"), QStringLiteral("echo $$ > leader; exec sleep 1000"), directory.path()),
        owner.get());
    QObject::connect(run, &PLMCommandRun::started, [&outcome] { outcome.started = true; });
    const QString leaderFile = directory.filePath(QStringLiteral("leader"));
    // Waits for both, so that the owner goes away while the process is known to be running.
    ASSERT_TRUE(PLMWaitFor([&] { return outcome.started && QFileInfo(leaderFile).size() > 0; }));
    QFile file(leaderFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t leader = file.readAll().trimmed().toInt();
    // No cancel() is called: the end of the owner alone has to stop the process. `run` is not used
    // from here on.
    owner.reset();
    EXPECT_TRUE(PLMWaitFor([&] { return processGone(leader); }, 5s));
}

} // namespace
