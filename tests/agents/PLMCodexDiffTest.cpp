// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/PLMCodexDiff.h"

#include "tests/support/PLMTestTree.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Ends every line with the separator, the last one included, so joined({"a", "b"}, "\r\n") gives
// "a\r\nb\r\n".
QString joined(std::initializer_list<const char *> lines, const char *separator = "\n")
{
    QString text;
    for (const char *line : lines) {
        text += QString::fromUtf8(line) + QString::fromLatin1(separator);
    }
    return text;
}

QString markers(const PLMCodexDiffFile &file)
{
    QString text;
    for (const PLMCodexDiffLine &line : file.lines) {
        text += QStringLiteral("%1%2:%3:%4|").arg(line.marker, line.text).arg(line.oldLine).arg(line.newLine);
    }
    return text;
}

} // namespace

// Feeds patch text straight to the parser, so none of the named paths has to exist on disk. Paths
// are checked for each parsed file, lines and counts for the first one only.
TEST(CodexDiffParse, AgentAndGitPatchesAsTable)
{
    struct Case {
        const char *name;
        QString patch;
        // Relative header paths are resolved against this folder: "src/a.txt" with "/p" gives
        // "/p/src/a.txt".
        QString cwd;
        // Shortens the displayed path when the file lies below it. With an empty project,
        // "lib/b.c" is shown as it was written.
        QString project;
        QStringList paths;
        QStringList absolutePaths;
        // Expected result in the form that markers() builds.
        QString firstFileLines;
        quint64 additions;
        quint64 deletions;
    };
    const Case cases[] = {
        {"agent format",
         joined({"*** Begin Patch", "*** Update File: src/a.txt", "@@", " x", "-y", "+z", "*** End Patch"}),
         "/p",
         "/p",
         {"src/a.txt"},
         {"/p/src/a.txt"},
         " x:1:1|-y:2:0|+z:0:2|",
         1,
         1},
        {"git diff: headers before the first hunk are not lines",
         joined({"diff --git a/lib/b.c b/lib/b.c", "index 1..2 100644", "--- a/lib/b.c", "+++ b/lib/b.c",
                 "@@ -10,3 +10,4 @@", " k", "+n"}),
         "/p",
         "",
         {"lib/b.c"},
         {"/p/lib/b.c"},
         " k:10:10|+n:0:11|",
         1,
         0},
        {"inside a hunk --- and +++ are a removed -- and an added ++",
         joined({"diff --git a/c b/c", "--- a/c", "+++ b/c", "@@ -1,2 +1,2 @@", "--- old", "+++ new", "---"}),
         "/p",
         "/p",
         {"c"},
         {"/p/c"},
         "--- old:1:0|+++ new:0:1|---:2:0|",
         1,
         2},
        {"CR LF patch",
         joined({"*** Add File: /tmp/n.txt", "+a", "+b"}, "\r\n"),
         "/p",
         "/p",
         {"n.txt"},
         {"/tmp/n.txt"},
         "+a:0:1|+b:0:2|",
         2,
         0},
        {"path equal to the project shows its last component",
         joined({"*** Update File: /p/q", "+a"}),
         "/p",
         "/p/q",
         {"q"},
         {"/p/q"},
         "+a:0:1|",
         1,
         0},
        {"white-space path", joined({"*** Update File:  ", "+a"}), "/p", "/p", {"Untitled"}, {""}, "+a:0:1|", 1, 0},
        {"relative escape is standardized and not under the project",
         joined({"*** Update File: ../../x", "+a"}),
         "/p/q",
         "/p/q",
         {"../../x"},
         {"/x"},
         "+a:0:1|",
         1,
         0},
        {"lines before any header and short diff --git lines are ignored",
         joined({"+stray", "diff --git a/x", "*** Update File: two", "+a"}),
         "/p",
         "/p",
         {"two"},
         {"/p/two"},
         "+a:0:1|",
         1,
         0},
        {"hunk header numbers",
         joined({"*** Update File: f", "@@ -12,5 +14,7 @@", " c", "@@ def main():", " d"}),
         "/p",
         "/p",
         {"f"},
         {"/p/f"},
         " c:12:14| d:1:1|",
         0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<PLMCodexDiffFile> files = PLMCodexParsePatch(c.patch, c.cwd, c.project);
        // Must stop the test on a mismatch, because the loop below indexes the expected lists by
        // file and first() needs a non-empty list.
        ASSERT_EQ(files.size(), c.paths.size());
        for (qsizetype i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files.at(i).path, c.paths.at(i));
            EXPECT_EQ(files.at(i).absolutePath, c.absolutePaths.at(i));
        }
        EXPECT_EQ(markers(files.first()), c.firstFileLines);
        EXPECT_EQ(files.first().additions, c.additions);
        EXPECT_EQ(files.first().deletions, c.deletions);
    }
    // Without a file header there is no file to attach lines to, so even "-x" produces nothing.
    EXPECT_TRUE(PLMCodexParsePatch(QStringLiteral("just text\n-x\n"), {}, {}).isEmpty());
}

// The patches here have no hunk header, so the expected numbers come from matching against the
// file's lines.
TEST(CodexDiffResolve, NumbersFollowTheFileAsTable)
{
    struct Case {
        const char *name;
        // The file as it stands after the patch: added lines can be found in it, removed ones
        // cannot.
        QStringList file;
        QString patchLines;
        QString expected;
    };
    const Case cases[] = {
        {"removal before an addition", {"a", "b", "c"}, " a\n-x\n+b\n c\n", " a:1:1|-x:2:0|+b:0:2| c:3:3|"},
        {"removal before context", {"a", "b", "c"}, " a\n-x\n c\n", " a:1:1|-x:2:0| c:3:3|"},
        {"only removals number after the file", {"a", "b"}, "-x\n-y\n", "-x:3:0|-y:4:0|"},
        {"trailing removals follow the last match",
         {"1", "2", "3", "4", "5", "6", "k"},
         " k\n-x\n-y\n",
         " k:7:7|-x:8:0|-y:9:0|"},
        {"a repeated line matches after the previous match, wrapping last",
         {"d", "m", "d"},
         " m\n d\n d\n",
         " m:2:2| d:3:3| d:1:1|"},
        {"an unknown line takes the next number", {"a"}, " a\n+zz\n", " a:1:1|+zz:0:2|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<PLMCodexDiffFile> files
            = PLMCodexParsePatch(QStringLiteral("*** Update File: f\n") + c.patchLines, QStringLiteral("/p"), {});
        ASSERT_EQ(files.size(), 1);
        // Rewrites the numbers in place, which is why the list is not const.
        PLMCodexResolveLineNumbers(files.first(), c.file);
        EXPECT_EQ(markers(files.first()), c.expected);
    }
}

TEST(CodexDiffResolve, FileOnDiskLineBreaksAndRefusals)
{
    PLMTestTree tree;
    // CR LF, LF and CR each end one line.
    tree.file(QStringLiteral("mixed.txt"), QByteArray("a\r\nb\nc\rd\n"));
    QList<PLMCodexDiffFile> files = PLMCodexDiffFilesForPatch(
        QStringLiteral("*** Update File: mixed.txt\n@@ -50 +50 @@\n c\n+d\n"), tree.root(), tree.root());
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(markers(files.first()), QStringLiteral(" c:3:3|+d:0:4|"));

    // Files that cannot be read keep the hunk numbers: missing, a device, a FIFO, too large.
    const QString fifo = tree.path(QStringLiteral("fifo"));
    // Opening a FIFO for reading normally blocks until a writer appears, so code that simply
    // opened it would hang here.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
    QFile big(tree.path(QStringLiteral("big")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte above the cap is the smallest size that has to be refused.
    ASSERT_TRUE(big.resize(kPLMCodexDiffFileReadCap + 1));
    big.close();
    // /dev/zero never reaches an end, so it has to be turned down without reading to the end.
    for (const QString &path :
         {tree.path(QStringLiteral("missing")), QStringLiteral("/dev/zero"), fifo, tree.path(QStringLiteral("big"))}) {
        SCOPED_TRACE(path.toStdString());
        files = PLMCodexDiffFilesForPatch(QStringLiteral("*** Update File: %1\n@@ -50 +50 @@\n c\n").arg(path),
                                          tree.root(), tree.root());
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(markers(files.first()), QStringLiteral(" c:50:50|"));
    }
}

TEST(CodexDiffParse, CountsEqualGitNumstat)
{
    const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
    if (git.isEmpty()) {
        GTEST_SKIP() << "git is not installed";
    }
    PLMTestTree tree;
    // Two lines start with "--" and "++" so that their removal yields patch lines that resemble
    // file headers.
    tree.file(QStringLiteral("f.txt"), QByteArray("one\n-- two\nthree\n++ four\n"));
    // Holds two additions and two deletions. Taking "--- two" and "+++ 2" for headers would leave
    // only one of each.
    const QByteArray patch = "diff --git a/f.txt b/f.txt\n"
                             "--- a/f.txt\n"
                             "+++ b/f.txt\n"
                             "@@ -1,4 +1,4 @@\n"
                             " one\n"
                             "--- two\n"
                             "+++ 2\n"
                             " three\n"
                             "-++ four\n"
                             "+-- 4\n";
    tree.file(QStringLiteral("p.diff"), patch);
    QProcess process;
    process.setWorkingDirectory(tree.root());
    // With --numstat git only reports the counts and leaves f.txt unchanged.
    process.start(git, {QStringLiteral("apply"), QStringLiteral("--numstat"), tree.path(QStringLiteral("p.diff"))});
    ASSERT_TRUE(process.waitForFinished(10000));
    // The output has the form "2\t2\tf.txt", additions first. If git fails and prints nothing, the
    // split gives a single element and the size check below shows git's error text.
    const QStringList numstat = QString::fromUtf8(process.readAllStandardOutput()).split(u'\t');
    ASSERT_GE(numstat.size(), 2) << process.readAllStandardError().toStdString();
    const QList<PLMCodexDiffFile> files = PLMCodexParsePatch(QString::fromUtf8(patch), tree.root(), tree.root());
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().additions, numstat.at(0).toULongLong());
    EXPECT_EQ(files.first().deletions, numstat.at(1).toULongLong());
}
