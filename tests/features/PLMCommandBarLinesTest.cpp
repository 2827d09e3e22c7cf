// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/commandbar/PLMCommandHistory.h"
#include "features/commandbar/PLMCommandLine.h"
#include "features/commandbar/PLMTerminalLaunch.h"

#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Kind = PLMCommandLineAction::Kind;
using Mode = PLMCommandBarMode;

// Runs each table row through PLMCommandLineActionForText and compares the kind; path and text are
// compared just where the row gives them something to match. Rows share no state, so a new one can
// go anywhere.
TEST(PLMCommandLineTest, ClassifiesLines)
{
    struct LineCase {
        const char *line;
        Mode mode;
        Kind kind;
        const char *path; // for the folder changes
    };
    // Both words match in any case, but cd needs a blank after it: "cdx" and "cd\tfoo" are plain
    // lines to run. Agent mode passes "cd .." on as text, yet still takes "~/Downloads/" as a
    // folder change. In "'/tmp/'x/" the quotes stay in the path, because the line does not end
    // with one.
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
        // A line to run loses its outer whitespace and nothing else. Quotes, tabs and backslashes
        // inside it have to come through as typed, since the shell gives them their meaning.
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

// Feeds typed lines through both stages, from line to action and from the action's path to a
// folder below base, so a change in how either stage treats quotes or slashes shows up here.
TEST(PLMCommandLineTest, FolderChangesResolveOrSayWhy)
{
    PLMTestTree tree;
    tree.folder(QStringLiteral("base/my dir")).file(QStringLiteral("base/file.txt"), "x");
    // The slash marks base as a folder. By the usual rules for relative URLs, a name resolved
    // without it would replace "base" instead of going below it.
    const QUrl base = QUrl::fromLocalFile(tree.path(QStringLiteral("base")) + u'/');
    struct FolderCase {
        const char *line;
        QString folder; // empty: an error
        int code;
    };
    // The cd form and the trailing-slash form have to agree, also in how they fail: 1933 when the
    // name exists but is a plain file, 1931 when nothing is there.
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
        const PLMLocalPathEntry folder = PLMCommandFolderForPath(action.path, base);
        if (entry.code == 0) {
            // The streamed text is evaluated only when the assertion fails, which means that error
            // is set, so reading through it is valid here.
            ASSERT_FALSE(folder.error) << entry.line << ": " << folder.error->localizedDescription().toStdString();
            EXPECT_TRUE(folder.isDirectory) << entry.line;
            // Cleaning both sides keeps a trailing slash or a leftover ".." from making two
            // spellings of one folder differ.
            EXPECT_EQ(QDir::cleanPath(folder.url.toLocalFile()), QDir::cleanPath(entry.folder)) << entry.line;
        } else {
            ASSERT_TRUE(folder.error) << entry.line;
            EXPECT_EQ(folder.error->code(), entry.code) << entry.line;
        }
    }
    // The message shows the full resolved path and not the relative text the user typed.
    const PLMLocalPathEntry fileError = PLMCommandFolderForPath(QStringLiteral("file.txt"), base);
    EXPECT_EQ(fileError.error->localizedDescription(),
              QStringLiteral("Not a folder:\n") + tree.path(QStringLiteral("base/file.txt")));
    // A relative path has nothing to stand on in a connection's folder.
    const PLMLocalPathEntry remote
        = PLMCommandFolderForPath(QStringLiteral("my dir"), QUrl(QStringLiteral("sftp://host/home/")));
    ASSERT_TRUE(remote.error);
    EXPECT_EQ(remote.error->code(), 1930);
    EXPECT_EQ(PLMChainedCDError().code(), 1932);
}

TEST(PLMCommandHistoryTest, LoadKeepsTrimmedDistinctTextUpToTheLimit)
{
    // Of these six, "a" and "b" survive: the number and the nested list are not text, the blank
    // string is empty once trimmed, and the second "a" is a duplicate. That leaves 30 of the 32
    // places for the numbered lines, 0 to 29.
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
    EXPECT_FALSE(history.record(QStringLiteral("   ")));
    // The stored form is newest first as well, and its head shows that the blank line just refused
    // left no trace.
    EXPECT_EQ(history.storedValue().first().toString(), QStringLiteral("line 32"));
}

TEST(PLMCommandHistoryTest, BrowsingReturnsTheDraft)
{
    struct Step {
        int direction; // 0: the user edits the field
        std::optional<QString> shown;
    };
    PLMCommandHistory history;
    history.load({QStringLiteral("newest"), QStringLiteral("middle"), QStringLiteral("oldest")});
    // -1 goes to older entries and stops at the oldest; +1 goes back. One step past the newest
    // returns the draft and ends browsing, so a further +1 has nothing to show. The history keeps
    // its position between steps, so the rows depend on their order.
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
    EXPECT_EQ(empty.navigate(-1, QStringLiteral("x")), std::nullopt);
}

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
        // If the shell ran "$(touch x)", the file would appear in this folder, which is where the
        // check after the loop looks for it.
        shell.setWorkingDirectory(tree.root());
        // printf %s writes its argument without reading escapes or adding a newline, so the output
        // can be compared with the name exactly.
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf %s ") + quoted});
        ASSERT_TRUE(shell.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), name) << quoted.toStdString();
    }
    EXPECT_FALSE(tree.exists(QStringLiteral("x")));
    // A quote cannot be escaped inside single quotes, so the quoting is closed, \' is written, and
    // the quoting is opened again.
    EXPECT_EQ(PLMShellQuotedPath(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
}

} // namespace
