// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/commandbar/PLMCommandHistory.h"
#include "features/commandbar/PLMCommandLine.h"
#include "features/commandbar/PLMTerminalLaunch.h"
#include "platform/PLMCommandRunner.h"
#include "window/layout/PLMCommandOutputFeed.h"

#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Kind = PLMCommandLineAction::Kind;
using Mode = PLMCommandBarMode;

// A table of typed lines, each with the mode it is typed in. The same text can differ by mode: "cd
// .." changes the folder in Terminal mode but is run as a prompt in Agent mode, while "clear"
// works in both.
TEST(PLMCommandLineTest, ClassifiesLines)
{
    struct LineCase {
        const char *line;
        Mode mode;
        Kind kind;
        // Null where there is no path to compare, which is not the same as expecting an empty one.
        const char *path; // for the folder changes
    };
    // The near misses matter most. "cd" followed by a tab is run, not taken as a folder change. A
    // quoted path ending in a quote is run, since its last character is not a slash. "'/tmp/'x/"
    // does end in a slash and keeps its quotes, because its first and last characters are no pair.
    // "ls\n/" ends in a slash too, but spans two lines and is run.
    const LineCase cases[] = {
        {"", Mode::Terminal, Kind::Nothing, nullptr},
        {" \t\n", Mode::Terminal, Kind::Nothing, nullptr},
        {"  CLEAR ", Mode::Terminal, Kind::Clear, nullptr},
        {"clear", Mode::Agent, Kind::Clear, nullptr},
        {"cd", Mode::Terminal, Kind::ChangeFolder, "~"},
        {"cd ..", Mode::Terminal, Kind::ChangeFolder, ".."},
        {"CD Docs", Mode::Terminal, Kind::ChangeFolder, "Docs"},
        {"cd 'my dir'", Mode::Terminal, Kind::ChangeFolder, "my dir"},
        {"cd \"my dir\"", Mode::Terminal, Kind::ChangeFolder, "my dir"},
        {"cd my\\ dir", Mode::Terminal, Kind::ChangeFolder, "my dir"},
        {"cd 'it's'", Mode::Terminal, Kind::ChangeFolder, "it's"},
        {"cd a; ls", Mode::Terminal, Kind::ChainedCD, nullptr},
        {"cd a | cat", Mode::Terminal, Kind::ChainedCD, nullptr},
        {"cd a && ls", Mode::Terminal, Kind::ChainedCD, nullptr},
        {"cd a || ls", Mode::Terminal, Kind::ChainedCD, nullptr},
        {"cd a\nls", Mode::Terminal, Kind::ChainedCD, nullptr},
        {"cdx", Mode::Terminal, Kind::Run, nullptr},
        {"cd\tfoo", Mode::Terminal, Kind::Run, nullptr},
        {"cd ..", Mode::Agent, Kind::Run, nullptr},
        {"~/Downloads/", Mode::Agent, Kind::SlashFolder, "~/Downloads/"},
        {"/", Mode::Terminal, Kind::SlashFolder, "/"},
        {"\"~/my dir/\"", Mode::Terminal, Kind::Run, nullptr},
        {"'/tmp/'x/", Mode::Terminal, Kind::SlashFolder, "'/tmp/'x/"},
        {"ls\n/", Mode::Terminal, Kind::Run, nullptr},
        {"echo $(pwd) \"a b\"\t'c' \\x", Mode::Terminal, Kind::Run, nullptr},
    };
    for (const LineCase &entry : cases) {
        const PLMCommandLineAction action = PLMCommandLineActionForText(QString::fromUtf8(entry.line), entry.mode);
        EXPECT_EQ(action.kind, entry.kind) << entry.line;
        if (entry.path) {
            EXPECT_EQ(action.path, QString::fromUtf8(entry.path)) << entry.line;
        }
        // Blanks are cut at the two ends only. Inner tabs, quotes and backslashes must reach the
        // shell as typed.
        if (entry.kind == Kind::Run) {
            EXPECT_EQ(action.text, QString::fromUtf8(entry.line).trimmed()) << entry.line;
        }
    }
}

TEST(PLMCommandLineTest, RemovesOnlyOnePairOfMatchingOuterQuotes)
{
    const std::pair<const char *, const char *> cases[] = {
        {" 'a b' ", "a b"}, {"\"a\"", "a"}, {"'a\"", "'a\""},   {"''x''", "'x'"},
        {"'", "'"},         {"\"\"", ""},   {"a\\ b", "a\\ b"},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(PLMCommandByRemovingSingleOuterQuotes(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
    }
}

TEST(PLMCommandLineTest, FolderChangesResolveOrSayWhy)
{
    PLMTestTree tree;
    tree.folder(QStringLiteral("base/my dir")).file(QStringLiteral("base/file.txt"), "x");
    // The slash at the end matters: by the rules for relative URLs, a name resolved against
    // ".../base" would land beside base instead of inside it.
    const QUrl base = QUrl::fromLocalFile(tree.path(QStringLiteral("base")) + u'/');
    struct FolderCase {
        const char *line;
        QString folder; // empty: an error
        // 0 stands for success, 1931 for a path that does not exist and 1933 for one that is a
        // file.
        int code;
    };
    // Lines without "cd" take the trailing slash route to the same resolver. The slash in
    // "file.txt/" must not hide that the path is a file, so it gives 1933 and not 1931.
    const FolderCase cases[] = {
        {"cd my\\ dir", tree.path(QStringLiteral("base/my dir")), 0},
        {"cd 'my dir'", tree.path(QStringLiteral("base/my dir")), 0},
        {"cd \"my dir\"", tree.path(QStringLiteral("base/my dir")), 0},
        {"my dir/", tree.path(QStringLiteral("base/my dir")), 0},
        {"cd ..", tree.root(), 0},
        {"cd", QDir::homePath(), 0},
        {"/", QStringLiteral("/"), 0},
        {"cd file.txt", QString(), 1933},
        {"file.txt/", QString(), 1933},
        {"cd missing", QString(), 1931},
        {"missing/", QString(), 1931},
    };
    for (const FolderCase &entry : cases) {
        const PLMCommandLineAction action
            = PLMCommandLineActionForText(QString::fromUtf8(entry.line), PLMCommandBarMode::Terminal);
        // Takes the path as the classifier left it, with quotes and escapes already removed. The
        // two functions are tested here as a chain, the way a typed line passes through them.
        const PLMLocalPathEntry folder = PLMCommandFolderForPath(action.path, base);
        if (entry.code == 0) {
            // Has to be an ASSERT: the checks after it read a URL that means nothing when there is
            // an error.
            ASSERT_FALSE(folder.error) << entry.line << ": " << folder.error->localizedDescription().toStdString();
            EXPECT_TRUE(folder.isDirectory) << entry.line;
            // Both sides are cleaned, so a slash at the end or a ".." left in the path does not
            // count as a difference.
            EXPECT_EQ(QDir::cleanPath(folder.url.toLocalFile()), QDir::cleanPath(entry.folder)) << entry.line;
        } else {
            ASSERT_TRUE(folder.error) << entry.line;
            EXPECT_EQ(folder.error->code(), entry.code) << entry.line;
        }
    }
    // The message names the full path, not the short text the user typed.
    const PLMLocalPathEntry fileError = PLMCommandFolderForPath(QStringLiteral("file.txt"), base);
    EXPECT_EQ(fileError.error->localizedDescription(),
              QStringLiteral("Not a folder:\n") + tree.path(QStringLiteral("base/file.txt")));
    // A relative path has nothing to stand on in a connection's folder.
    const PLMLocalPathEntry remote
        = PLMCommandFolderForPath(QStringLiteral("my dir"), QUrl(QStringLiteral("sftp://host/home/")));
    // Stops here when there is no error, since the next line reads through it.
    ASSERT_TRUE(remote.error);
    EXPECT_EQ(remote.error->code(), 1930);
    EXPECT_EQ(PLMChainedCDError().code(), 1932);
}

TEST(PLMCommandHistoryTest, LoadKeepsTrimmedDistinctTextUpToTheLimit)
{
    // Only "a" and "b" survive from these six: the number and the nested list are not text, the
    // blank string is empty once trimmed, " b " loses its blanks and the second "a" is a repeat.
    QVariantList stored = {QStringLiteral("a"),  3,
                           QStringLiteral("  "), QStringLiteral(" b "),
                           QStringLiteral("a"),  QVariantList{QStringLiteral("c")}};
    for (int index = 0; index < 40; ++index) {
        stored.append(QStringLiteral("line %1").arg(index));
    }
    PLMCommandHistory history;
    history.load(stored);
    ASSERT_EQ(history.entries().size(), PLMCommandHistory::kLimit);
    EXPECT_EQ(history.entries().mid(0, 3), (QStringList{QStringLiteral("a"), QStringLiteral("b"), "line 0"}));
    EXPECT_EQ(history.entries().last(), QStringLiteral("line 29"));
}

TEST(PLMCommandHistoryTest, RecordingMovesToTheFrontAndDropsTheOldest)
{
    PLMCommandHistory history;
    for (int index = 0; index < 32; ++index) {
        ASSERT_TRUE(history.record(QStringLiteral("line %1").arg(index)));
    }
    EXPECT_TRUE(history.record(QStringLiteral(" line 5 ")));
    EXPECT_EQ(history.entries().size(), 32);
    EXPECT_EQ(history.entries().first(), QStringLiteral("line 5"));
    EXPECT_EQ(history.entries().count(QStringLiteral("line 5")), 1);
    EXPECT_TRUE(history.record(QStringLiteral("line 32")));
    EXPECT_EQ(history.entries().size(), 32);
    EXPECT_FALSE(history.entries().contains(QStringLiteral("line 0")));
    // A blank line is refused and must leave the front as it was, which the stored value shows
    // next.
    EXPECT_FALSE(history.record(QStringLiteral("   ")));
    EXPECT_EQ(history.storedValue().first().toString(), QStringLiteral("line 32"));
}

TEST(PLMCommandHistoryTest, BrowsingReturnsTheDraft)
{
    struct Step {
        int direction; // 0: the user edits the field
        // No value means the field is to be left alone, which differs from showing an empty text.
        std::optional<QString> shown;
    };
    PLMCommandHistory history;
    history.load({QStringLiteral("newest"), QStringLiteral("middle"), QStringLiteral("oldest")});
    // -1 goes to older lines, +1 to newer ones. At the oldest line another -1 shows it again. A +1
    // past the newest gives back the draft and ends the browsing, so the +1 after that has nothing
    // to show. The last three steps start browsing again, edit the field, and find that +1 no
    // longer brings back the draft.
    const Step steps[] = {
        {+1, std::nullopt},
        {-1, QStringLiteral("newest")},
        {-1, QStringLiteral("middle")},
        {-1, QStringLiteral("oldest")},
        {-1, QStringLiteral("oldest")},
        {+1, QStringLiteral("middle")},
        {+1, QStringLiteral("newest")},
        {+1, QStringLiteral("draft")},
        {+1, std::nullopt},
        {-1, QStringLiteral("newest")},
        {0, std::nullopt},
        {+1, std::nullopt},
    };
    int index = 0;
    for (const Step &step : steps) {
        if (step.direction == 0) {
            history.endBrowsing();
            EXPECT_FALSE(history.isBrowsing());
        } else {
            EXPECT_EQ(history.navigate(step.direction, QStringLiteral("draft")), step.shown) << "step " << index;
        }
        ++index;
    }
    PLMCommandHistory empty;
    // With no entries even a step back shows nothing, so the text in the field stays.
    EXPECT_EQ(empty.navigate(-1, QStringLiteral("x")), std::nullopt);
}

// The test must be made on the line as typed: once trimmed, the leading blank that keeps a line
// out is gone. A blank at the end makes no difference, and an empty line is not recorded.
TEST(PLMCommandHistoryTest, LinesTypedWithALeadingBlankStayOut)
{
    EXPECT_TRUE(PLMCommandLineIsRecorded(QStringLiteral("ls -l")));
    EXPECT_TRUE(PLMCommandLineIsRecorded(QStringLiteral("ls ")));
    EXPECT_FALSE(PLMCommandLineIsRecorded(QStringLiteral(" export TOKEN=secret")));
    EXPECT_FALSE(PLMCommandLineIsRecorded(QStringLiteral("\tls")));
    EXPECT_FALSE(PLMCommandLineIsRecorded(QString()));
}

TEST(PLMShellQuotingTest, QuotedPathReachesTheShellUnchanged)
{
    // Mostly text a shell would act on: command substitution, variables, quotes and backslashes.
    // The tab and the line break would split an unquoted word.
    const QString names[] = {
        QStringLiteral("a b"),        QStringLiteral("it's"),           QStringLiteral("$(touch x)"),
        QStringLiteral("`id` $HOME"), QStringLiteral("a\"b\\c"),        QStringLiteral("tab\there\nline"),
        QStringLiteral("''"),         QString::fromUtf8("caf\xC3\xA9"),
    };
    PLMTestTree tree;
    for (const QString &name : names) {
        const QString quoted = PLMShellQuotedPath(name);
        EXPECT_TRUE(quoted.startsWith(u'\'') && quoted.endsWith(u'\'')) << name.toStdString();
        QProcess shell;
        // If the quoting failed, "$(touch x)" would create x in this folder, which is where the
        // check after the loop looks for it.
        shell.setWorkingDirectory(tree.root());
        // printf %s adds no line end of its own, so the output can be compared with the name
        // exactly, including a name that contains a line break.
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf %s ") + quoted});
        ASSERT_TRUE(shell.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), name) << quoted.toStdString();
    }
    EXPECT_FALSE(tree.exists(QStringLiteral("x")));
    // Nothing can be escaped inside single quotes, so the quoted part is closed, an escaped quote
    // is put in, and a new quoted part is opened.
    EXPECT_EQ(PLMShellQuotedPath(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
}

// The feed and the view it fills.
struct Feed {
    // Declared before the feed, which holds a pointer to it. Members are destroyed in reverse
    // order, so the feed goes first and does not outlive its view.
    QPlainTextEdit view;
    PLMCommandOutputFeed feed{&view};

    // Appended text reaches the view in later turns of the event loop, so checks on the view must
    // come after this. On a timeout the ASSERT leaves settle() and not the test.
    void settle()
    {
        ASSERT_TRUE(PLMWaitFor([this] { return !feed.isFeeding(); }, std::chrono::seconds(60)));
    }
    // The lines the view shows, the line being written last.
    QStringList lines() const { return view.toPlainText().split(u'\n'); }
    // Splitting an empty text still gives one empty string, so there is a first line even in an
    // empty view.
    QString firstLine() const { return lines().first(); }
    // Output that ends in a line end leaves an empty last entry: "a\nb\n" splits into "a", "b" and
    // "", and the result is "b".
    QString lastFullLine() const
    {
        const QStringList shown = lines();
        return shown.size() < 2 ? QString() : shown.at(shown.size() - 2);
    }
};

// Line `number`, made `width` units long by a run of dots when it is shorter.
QString numberedLine(int number, int width = 0)
{
    // For example, 7 at width 5 gives "7....". A number already longer than the width would make
    // the count of dots negative, hence the lower bound of 0.
    const QString digits = QString::number(number);
    return digits + QString(std::max<qsizetype>(0, width - digits.size()), u'.');
}

// Every line ends in a line break, the last one too: first 3 and count 2 give "3\n4\n". Calls with
// adjoining ranges can therefore be joined into one text.
QString numberedLines(int first, int count, int width = 0)
{
    QString text;
    for (int line = first; line < first + count; ++line) {
        text += numberedLine(line, width) + u'\n';
    }
    return text;
}

TEST(PLMCommandOutputFeedTest, ViewKeepsTheLastLinesAndSaysWhatWentBefore)
{
    struct FeedCase {
        const char *name;
        std::vector<int> chunkLines; // lines per append
        // Whether the view must have lost lines and say so in its first line.
        bool dropped;
        // Appends cut the text every this many units instead, mid-line.
        qsizetype cutEvery = 0;
        int lineWidth = 0;
    };
    // Two appends of 50000 lines meet the view's limit of 100000 exactly and must drop nothing.
    // Thirty of 5000 make 150000 and go past it in small steps, while 250000 in one append go past
    // it at once.
    const FeedCase cases[] = {
        {"a few lines stay whole", {3, 4}, false},
        {"exactly the limit", {50000, 50000}, false},
        {"many small appends past the limit", std::vector<int>(30, 5000), true},
        {"one flood past the limit", {250000}, true},
        // The cut in what waits falls inside an append, lines span appends.
        {"appends cut mid-line past the limit", {130000}, true, 7777},
        {"a few lines cut mid-line", {20}, false, 5},
        // Long lines end their blocks sooner, and still share them.
        {"long lines", {3000}, false, 0, 300},
    };
    for (const FeedCase &entry : cases) {
        Feed feed;
        // Carries the numbering from one chunk to the next, so a lost or repeated line shows up as
        // a wrong number.
        int total = 0;
        for (const int lines : entry.chunkLines) {
            const QString text = numberedLines(total, lines, entry.lineWidth);
            // Without a cut the step is the whole text, so the loop below appends once.
            const qsizetype cut = entry.cutEvery > 0 ? entry.cutEvery : text.size();
            for (qsizetype from = 0; from < text.size(); from += cut) {
                // There is no settle() between the appends, so text piles up in the feed and the
                // limit has to hold for what waits as well as for what is shown.
                feed.feed.append(text.mid(from, cut));
            }
            total += lines;
        }
        feed.settle();
        // The note carries its own line end, which the split into lines has already taken away.
        const QString note = PLMCommandOutputDroppedLine().trimmed();
        const int kept = std::min<int>(total, PLMCommandOutputFeed::kViewLineLimit);
        // The lines, the empty line being written and the note.
        const QStringList shown = feed.lines();
        // With 150000 lines this is 100000 kept, the empty last line and the note, 100002 in all.
        // The case of 3 and 4 lines gives 7 + 1 = 8.
        EXPECT_EQ(shown.size(), kept + 1 + (entry.dropped ? 1 : 0)) << entry.name;
        EXPECT_EQ(feed.firstLine(), entry.dropped ? note : numberedLine(0, entry.lineWidth)) << entry.name;
        EXPECT_EQ(feed.lastFullLine(), numberedLine(total - 1, entry.lineWidth)) << entry.name;
        if (entry.dropped) {
            // The line under the note is the oldest one kept: 150000 - 100000 makes it number
            // 50000.
            EXPECT_EQ(shown.at(1), numberedLine(total - kept, entry.lineWidth)) << entry.name;
        }
        // Lines share blocks: a block per line would cost more than the text.
        EXPECT_LT(feed.view.document()->blockCount(), kept / 8 + 3) << entry.name;
        // The view ends at its last line, once the text and the scroll range
        // have both grown.
        const QScrollBar *bar = feed.view.verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->maximum()) << entry.name;
        // The transcript is far below its limit: it has every line.
        EXPECT_EQ(feed.feed.transcript(), numberedLines(0, total, entry.lineWidth)) << entry.name;
        // Nobody edits output: no undo record holds a copy of it.
        EXPECT_EQ(feed.view.document()->availableUndoSteps(), 0) << entry.name;
    }
}

TEST(PLMCommandOutputFeedTest, LineEndsOfEveryKindEndOneLine)
{
    // The view's plain text gives "\n" for block ends and for line separators alike, so these
    // cases check where lines end and not how the view stores them.
    const struct {
        QStringList appends;
        QString shown;
    } cases[] = {
        {{QStringLiteral("a\r\nb\n")}, QStringLiteral("a\nb\n")},
        {{QStringLiteral("a\rb\n")}, QStringLiteral("a\nb\n")},
        {{QStringLiteral("a") + QChar::ParagraphSeparator + QStringLiteral("b")}, QStringLiteral("a\nb")},
        {{QStringLiteral("a") + QChar::LineSeparator + QStringLiteral("b")}, QStringLiteral("a\nb")},
        // A CRLF whose halves came in two pieces is still one line end.
        {{QStringLiteral("a\r"), QStringLiteral("\nb\n")}, QStringLiteral("a\nb\n")},
        {{QStringLiteral("a\r"), QStringLiteral("\r\nb")}, QStringLiteral("a\n\nb")},
    };
    for (const auto &entry : cases) {
        // A new feed for each case, so that a "\r" at the end of one case cannot join a "\n" at
        // the start of the next.
        Feed feed;
        for (const QString &text : entry.appends) {
            feed.feed.append(text);
            // Settling after each piece means the "\r" has been handled before its "\n" arrives,
            // so the feed must remember it across appends. In the last case the second "\r" starts
            // a line end of its own, which gives an empty line between a and b.
            feed.settle();
        }
        EXPECT_EQ(feed.view.toPlainText(), entry.shown) << entry.appends.join(u'|').toStdString();
    }
}

TEST(PLMCommandOutputFeedTest, OutputLostOnTheWayEmptiesTheViewFirst)
{
    Feed feed;
    // 70000 lines are below the view's limit, so the note can come only from the flag on the
    // second append.
    feed.feed.append(numberedLines(0, 70000));
    feed.settle();
    // The runner dropped output between the two: what the view shows is
    // older than the gap.
    feed.feed.append(QStringLiteral("after\n"), true);
    // The append just queues the work: the feed is still busy here, and the view is looked at
    // after settle().
    EXPECT_TRUE(feed.feed.isFeeding());
    feed.settle();
    // The view starts again from the note, but the transcript keeps the 70000 older lines and puts
    // the note where the gap is.
    EXPECT_EQ(feed.view.toPlainText(), PLMCommandOutputDroppedLine() + QStringLiteral("after\n"));
    EXPECT_EQ(feed.feed.transcript(), PLMCommandOutputDroppedLine() + numberedLines(0, 70000) + "after\n");
}

TEST(PLMCommandOutputFeedTest, TranscriptKeepsItsTail)
{
    Feed feed;
    // 1023 letters and a line end make 1024 units, and 1024 of those make the chunk below 1048576
    // units long.
    const QString block = QString(1023, u'y') + u'\n';
    const QString chunk = block.repeated(1024); // 1 Mi units
    // The twelve chunks exceed the transcript's limit in units but hold only 12288 lines, far from
    // the view's limit in lines.
    for (int index = 0; index < 12; ++index) {
        feed.feed.append(chunk);
    }
    feed.feed.append(QStringLiteral("last\n"));
    // Read before settle(): the transcript does not wait for the view to catch up.
    const QString transcript = feed.feed.transcript();
    EXPECT_TRUE(transcript.startsWith(PLMCommandOutputDroppedLine()));
    // The limit applies to the output alone, and the note comes on top of it.
    EXPECT_LE(transcript.size(), kPLMCommandOutputLimit + PLMCommandOutputDroppedLine().size());
    EXPECT_TRUE(transcript.endsWith(QStringLiteral("y\nlast\n")));
    feed.settle();
    EXPECT_EQ(feed.lastFullLine(), QStringLiteral("last"));
    // Clearing must empty both the transcript and the view, with no settle() needed in between.
    feed.feed.clear();
    EXPECT_TRUE(feed.feed.isEmpty());
    EXPECT_TRUE(feed.view.toPlainText().isEmpty());
}

TEST(PLMCommandOutputFeedTest, AppendsAtTheEndWithoutSettingTheTextAgain)
{
    Feed feed;
    // Stops in the middle of a word, so the next append has to continue the last line instead of
    // starting a new one.
    feed.feed.append(QStringLiteral("one\ntw"));
    feed.settle();
    // A selection the user made survives later output.
    QTextCursor selection(feed.view.document());
    selection.setPosition(0);
    // KeepAnchor leaves the start at 0, so the selection covers the three letters of "one".
    selection.setPosition(3, QTextCursor::KeepAnchor);
    // The cursor is a separate object, and the view does not show its selection until it is set
    // here.
    feed.view.setTextCursor(selection);
    feed.feed.append(QStringLiteral("o\nthree"));
    feed.settle();
    EXPECT_EQ(feed.view.toPlainText(), QStringLiteral("one\ntwo\nthree"));
    // Replacing the whole text would have dropped the selection, and so would writing through the
    // view's own cursor.
    EXPECT_EQ(feed.view.textCursor().selectedText(), QStringLiteral("one"));
}

} // namespace
