// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/filetools/PLMFileJoinEngine.h"

#include "core/PLMErrors.h"
#include "jobs/rename/PLMFileToolNames.h"
#include "platform/PLMLocalPath.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QUrl url(const PLMTestTree &tree, const QString &name)
{
    return QUrl::fromLocalFile(tree.path(name));
}

// Decoding as UTF-8 replaces invalid bytes, so this suits the cases with plain names; the test for
// odd names compares raw bytes instead.
QStringList fileNames(const QList<QUrl> &urls)
{
    QStringList names;
    for (const QUrl &part : urls) {
        names.append(QString::fromUtf8(PLMLocalFileNameBytes(part)));
    }
    return names;
}

// Hidden files are listed too, so a temporary file left behind under a dotted name would fail the
// checks for an empty folder. The fixed sort order lets two folders be compared as lists.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// True just for a program that started, ended by itself within two minutes and returned 0. An
// empty folder leaves the child in the test's own working directory.
bool run(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The domain is fixed to the join engine's, so cancellation code 3072 is expected under that
// domain as well. ASSERT_TRUE leaves this helper but not the calling test, which goes on with its
// next step.
void expectCode(const PLMOptionalError &error, qint64 code, const char *what)
{
    ASSERT_TRUE(error.has_value()) << what;
    EXPECT_TRUE(error->is(PLMFileJoinErrorDomain, code))
        << what << ": " << error->domain().toStdString() << " " << error->code() << " "
        << error->localizedDescription().toStdString();
}

} // namespace

TEST(PLMFileJoinEngine, NamesFormatsAndRecommendations)
{
    EXPECT_EQ(PLMFileJoinEngine::partNamesForSourceName(QStringLiteral("a.bin"), 3, PLMSplitFormatNumeric),
              (QStringList{"a.bin.001", "a.bin.002", "a.bin.003"}));
    // Three digits are the minimum width, not a limit: part 1000 gets four.
    EXPECT_EQ(PLMFileJoinEngine::partNamesForSourceName(QStringLiteral("a"), 1000, PLMSplitFormatNamed).last(),
              QStringLiteral("a.part1000"));
    // Counting from 0, index 25 is the last name starting with a (az); index 26 carries over to ba
    // and 27 gives bb.
    EXPECT_EQ(PLMFileJoinEngine::partNamesForSourceName(QStringLiteral("a"), 28, PLMSplitFormatAlphabetic).mid(25),
              (QStringList{"a.az", "a.ba", "a.bb"}));
    // Two letters give 26 * 26 = 676 names, so zz is the last one and the 677 below is refused.
    EXPECT_EQ(PLMFileJoinEngine::partNamesForSourceName(QStringLiteral("a"), 676, PLMSplitFormatAlphabetic).last(),
              QStringLiteral("a.zz"));
    // One letter part too many, an empty source name, no parts, and an unknown format: each gives
    // an empty list rather than a shortened or guessed one.
    for (const auto &[name, count, format] : {std::tuple{"a", 677, 2}, {"", 2, 0}, {"a", 0, 0}, {"a", 2, 3}}) {
        EXPECT_TRUE(PLMFileJoinEngine::partNamesForSourceName(QLatin1String(name), count, format).isEmpty())
            << name << count << format;
    }
    EXPECT_EQ(PLMFileJoinEngine::titleForSplitFormat(1), QStringLiteral("Named (.part001, .part002)"));
    EXPECT_EQ(PLMFileJoinEngine::titleForSplitFormat(2), QStringLiteral("GNU-style (.aa, .ab)"));
    // An unknown format takes the numeric title, although the same kind of value yields no part
    // names above.
    EXPECT_EQ(PLMFileJoinEngine::titleForSplitFormat(9), QStringLiteral("Numeric (.001, .002)"));

    struct Case {
        QStringList names;
        PLMSplitFormat expected;
    };
    // Two named parts beside one numeric name expect the named format, and two letter parts beside
    // one named part expect letters. With no files, or one name of each kind, numeric is expected.
    const Case cases[] = {
        {{}, PLMSplitFormatNumeric},
        {{"a.001", "b.part1"}, PLMSplitFormatNumeric},
        {{"a.part001", "b.chunk1", "c.001"}, PLMSplitFormatNamed},
        {{"a.aa", "b_aa", "c.part01"}, PLMSplitFormatAlphabetic},
        {{".hidden.aa"}, PLMSplitFormatAlphabetic},
        {{"a.002", "b.part2", "c.ab"}, PLMSplitFormatNumeric},
    };
    for (const Case &c : cases) {
        // A fresh tree for each case, because the recommendation looks at the whole folder and
        // files of an earlier case would count.
        PLMTestTree tree;
        for (const QString &name : c.names) {
            tree.file(name, "x");
        }
        EXPECT_EQ(PLMFileJoinEngine::recommendedSplitFormatForDirectoryURL(QUrl::fromLocalFile(tree.root())),
                  c.expected)
            << c.names.join(u' ').toStdString();
    }
}

TEST(PLMFileJoinEngine, FamiliesAroundAPart)
{
    // The slash at the end matters: without it, resolving r.001 would replace "data" and give
    // /r.001. The folder is made up, as the planners get the listing as a plain list of names.
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/data/"));
    const auto at = [&folder](const char *name) { return folder.resolved(QUrl(QLatin1String(name))); };
    struct Case {
        const char *what;
        const char *part;
        QStringList names;
        int family; // -1 none, else the format
        QStringList parts;
        QStringList missing;
        const char *output;
    };
    // A gap does not refuse the family: r.001, r.002 and r.004 still give a plan that lists r.003
    // as missing. What it needs is a start, at 0 or 1 for numbers and at aa for letters, so r.002
    // with r.003 gives none. The digit count must agree: r.01 takes r.02 but not r.003. When
    // spellings compete for a number, the selected part's own spelling wins, and the output name
    // follows the selected part, too: R.001 gives R even if the first part on disk is r.001.
    const Case cases[] = {
        {"numeric",
         "r.pdf.002",
         {"r.pdf.001", "r.pdf.002", "r.pdf.003", "other.001"},
         0,
         {"r.pdf.001", "r.pdf.002", "r.pdf.003"},
         {},
         "r.pdf"},
        {"a gap", "r.001", {"r.001", "r.002", "r.004"}, 0, {"r.001", "r.002", "r.004"}, {"r.003"}, "r"},
        {"starting at two is no family", "r.002", {"r.002", "r.003"}, -1, {}, {}, ""},
        {"starting at zero", "r.000", {"r.000", "r.001"}, 0, {"r.000", "r.001"}, {}, "r"},
        {"another width is another family", "r.01", {"r.01", "r.02", "r.003"}, 0, {"r.01", "r.02"}, {}, "r"},
        {"letter case of the base", "R.001", {"r.001", "R.002"}, 0, {"r.001", "R.002"}, {}, "R"},
        // Where case counts, two families share the numbers: the selected
        // part's spelling decides, whatever the listing's order.
        {"two families by case", "r.001", {"R.002", "r.001", "r.002", "R.001"}, 0, {"r.001", "r.002"}, {}, "r"},
        {"two families by case, the other",
         "R.002",
         {"r.002", "R.001", "R.002", "r.001"},
         0,
         {"R.001", "R.002"},
         {},
         "R"},
        {"named, word case",
         "v.Part1",
         {"v.part2", "v.Part2", "v.Part1", "v.part1"},
         1,
         {"v.Part1", "v.Part2"},
         {},
         "v"},
        {"letters by case", "F.AB", {"f.ab", "F.AA", "f.aa", "F.AB"}, 2, {"F.AA", "F.AB"}, {}, "F"},
        {"letters, none written alike", "f.ab", {"f.ab", "F.Aa", "F.AA"}, 2, {"F.AA", "f.ab"}, {}, "f"},
        {"named, the first word holds",
         "v.part2",
         {"v.chunk1", "v.part1", "v.chunk2", "v.part2"},
         1,
         {"v.chunk1", "v.chunk2"},
         {},
         "v"},
        {"named gap", "v.part01", {"v.part01", "v.part03"}, 1, {"v.part01", "v.part03"}, {"v.part02"}, "v"},
        {"xaa", "xab", {"xaa", "xab", "xac", "xae"}, 2, {"xaa", "xab", "xac", "xae"}, {"xad"}, "joined-file"},
        {"separated letters", "log_ab", {"log_aa", "log_ab"}, 2, {"log_aa", "log_ab"}, {}, "log"},
        {"a two-letter extension alone", "notes.md", {"notes.md"}, -1, {}, {}, ""},
        {"letters without aa", "f.ab", {"f.ab", "f.ac"}, -1, {}, {}, ""},
        {"no separator before the letters", "fab", {"faa", "fab"}, -1, {}, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The planners are tried in a fixed order and the first plan found is the one checked, so
        // a part name has to be turned down by the earlier ones to reach the letter planner.
        std::optional<PLMFileJoinPlan> plan = PLMFileJoinEngine::numericPlanForURL(at(c.part), c.names, true);
        if (!plan) {
            plan = PLMFileJoinEngine::numericPlanForURL(at(c.part), c.names, false);
        }
        if (!plan) {
            plan = PLMFileJoinEngine::alphabeticPlanForURL(at(c.part), c.names);
        }
        // For these cases all three planners must have declined, since a plan from any of them
        // would be set here.
        if (c.family < 0) {
            EXPECT_FALSE(plan.has_value());
            continue;
        }
        ASSERT_TRUE(plan.has_value());
        // The pattern has the same numbers as the split formats: 0 numeric, 1 named, 2 letters.
        EXPECT_EQ(plan->pattern, c.family);
        EXPECT_EQ(fileNames(plan->partURLs), c.parts);
        EXPECT_EQ(plan->missingPartNames, c.missing);
        EXPECT_EQ(plan->suggestedOutputName, QLatin1String(c.output));
        // Removing the file name keeps the slash, so this equals the folder as written above and
        // shows that the part URLs were built beside the selected one.
        EXPECT_EQ(plan->partURLs.first().adjusted(QUrl::RemoveFilename), folder);
    }
}

TEST(PLMFileJoinEngine, PlansFromASelection)
{
    PLMTestTree tree;
    // Sizes of 3, 2 and 1 bytes differ from part to part, so a wrong order would show in partSizes
    // even though the total of 6 stays the same.
    tree.file("r.pdf.001", "aaa").file("r.pdf.002", "bb").file("r.pdf.003", "c");
    tree.file("g.001", "1").file("g.002", "2").file("g.004", "4").file("notes.md", "n");
    tree.file("v.part1", "p").file("v.part2", "p").file("v.chunk1", "c");

    // The middle part alone is selected; the planner has to find its neighbours in the folder.
    const PLMResult<PLMFileJoinPlan> plan = PLMFileJoinEngine::planForSelectedURLs({url(tree, "r.pdf.002")});
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->isValid());
    EXPECT_EQ(plan->validationMessage, QStringLiteral("3 ordered parts are ready to join."));
    EXPECT_EQ(plan->partSizes, (QList<quint64>{3, 2, 1}));
    EXPECT_EQ(plan->totalBytes, 6u);
    EXPECT_EQ(plan->patternDescription, QStringLiteral("Numeric split sequence (.001, .002, ...)"));

    // A family with a gap is a successful result holding an invalid plan. Callers have to ask
    // isValid() as well, and can show validationMessage to say what is absent.
    const PLMResult<PLMFileJoinPlan> gap = PLMFileJoinEngine::planForSelectedURLs({url(tree, "g.001")});
    ASSERT_TRUE(gap);
    EXPECT_FALSE(gap->isValid());
    EXPECT_EQ(gap->validationMessage, QStringLiteral("Missing: g.003"));
    // joinPlan refuses such a plan itself with code 10, so a caller that skipped isValid() gets an
    // error and not a file with a hole.
    expectCode(PLMFileJoinEngine::joinPlan(*gap, url(tree, "g")).optionalError(), 10, "joining a gap");

    // A FIFO in a family is refused when planning, never opened.
    tree.file("q.001", "1");
    // The FIFO is a sibling of the selected q.001, not the selection itself, so the check has to
    // cover the parts found by the planner.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path("q.002")).constData(), 0600), 0);

    struct Case {
        const char *what;
        QList<QUrl> selection;
        qint64 code;
    };
    // Code 5 stands for a selection that does not fit one family. v.part1 and v.chunk1 share the
    // number 1 and a family has one file for each number, so they cannot both belong to it.
    const Case cases[] = {
        {"nothing", {}, 1},
        {"a FIFO among the parts", {url(tree, "q.001")}, 6},
        {"no part", {url(tree, "notes.txt"), QUrl(QStringLiteral("sftp://h/a.001"))}, 2},
        {"a two-letter extension without family", {url(tree, "notes.md")}, 4},
        {"two families", {url(tree, "r.pdf.001"), url(tree, "g.001")}, 5},
        {"the other word", {url(tree, "v.part1"), url(tree, "v.chunk1")}, 5},
    };
    for (const Case &c : cases) {
        expectCode(PLMFileJoinEngine::planForSelectedURLs(c.selection).optionalError(), c.code, c.what);
    }
}

TEST(PLMFileJoinEngine, SplitEqualsSplitAndJoinEqualsCat)
{
    // The expected names and bytes come from the real tool, so without it there is nothing to
    // compare with.
    if (QStandardPaths::findExecutable(QStringLiteral("split")).isEmpty()) {
        GTEST_SKIP() << "coreutils split is missing";
    }
    // 10 bytes in 4 byte parts, and a file over two chunks in uneven parts.
    const std::pair<qint64, quint64> sizes[] = {{10, 4}, {9 * 1024 * 1024 + 7, 3 * 1024 * 1024 + 1}};
    for (const auto &[size, partSize] : sizes) {
        SCOPED_TRACE(size);
        PLMTestTree tree;
        // A date well in the past, so a part that simply got the time of writing fails the check
        // below.
        const QDateTime date(QDate(2021, 5, 4), QTime(3, 2, 1));
        tree.file("src.bin", size, {std::nullopt, date}).folder("ours").folder("theirs");
        QList<double> fractions;
        const PLMResult<QList<QUrl>> parts = PLMFileJoinEngine::splitFileAtURL(
            url(tree, "src.bin"), url(tree, "ours"), QStringLiteral("src.bin"), partSize, PLMSplitFormatNumeric,
            [&fractions](const QUrl &, double fraction) { fractions.append(fraction); });
        ASSERT_TRUE(parts) << parts.error().localizedDescription().toStdString();
        ASSERT_FALSE(fractions.isEmpty());
        EXPECT_DOUBLE_EQ(fractions.last(), 1.0);
        // split counts from 0 with -d alone; --numeric-suffixes=1 makes it start at 001 and -a 3
        // sets the three digits, which are the names the engine gives.
        ASSERT_TRUE(run(QStringLiteral("split"),
                        {QStringLiteral("-b"), QString::number(partSize), QStringLiteral("-d"), QStringLiteral("-a"),
                         QStringLiteral("3"), QStringLiteral("--numeric-suffixes=1"), tree.path("src.bin"),
                         QStringLiteral("src.bin.")},
                        tree.path("theirs")));
        EXPECT_EQ(entries(tree.path("ours")), entries(tree.path("theirs")));
        for (const QUrl &part : parts.value()) {
            const QString name = QString::fromUtf8(PLMLocalFileNameBytes(part));
            EXPECT_EQ(tree.read("ours/" + name), tree.read("theirs/" + name)) << name.toStdString();
            struct stat info;
            ASSERT_EQ(::stat(QFile::encodeName(part.toLocalFile()).constData(), &info), 0);
            // Parts are readable and writable by the owner alone, and the next check wants the
            // source's modification time on every one of them.
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            EXPECT_EQ(qint64(info.st_mtim.tv_sec), date.toSecsSinceEpoch());
        }

        const PLMResult<PLMFileJoinPlan> plan = PLMFileJoinEngine::planForSelectedURLs({parts->first()});
        ASSERT_TRUE(plan && plan->isValid());
        // The output goes into the folder of the parts themselves. Its name has no part suffix, so
        // it does not become a member of the family.
        const QUrl joined = url(tree, "ours/joined.bin");
        ASSERT_TRUE(PLMFileJoinEngine::joinPlan(*plan, joined));
        EXPECT_EQ(tree.read("ours/joined.bin"), tree.read("src.bin"));
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(joined.toLocalFile()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        // The output now exists, and a second join must refuse with code 12 instead of replacing
        // it.
        expectCode(PLMFileJoinEngine::joinPlan(*plan, joined).optionalError(), 12, "joining onto the output");
    }
}

// split without -a lengthens its suffixes once the two-symbol ones run out
// (aa…yz, then zaaa…; with -d 00…89, then 9000…): the family holds them all,
// and a family with a gap, or a part that no longer has its planned size,
// fails and says which part.
TEST(PLMFileJoinEngine, FamiliesOfSplitWithLengthenedSuffixes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("split")).isEmpty()) {
        GTEST_SKIP() << "coreutils split is missing";
    }
    // The suffixes in the cases follow from the counts. Of 660 letter parts the first 650 run from
    // aa to yz, so the 651st is xzaaa, the 652nd xzaab and the last xzaaj. Of 95 digit parts the
    // first 90 run from 00 to 89, and 9000 to 9004 are the last five.
    struct Case {
        const char *what;
        QStringList splitArguments; // before the input and the prefix
        const char *prefix;
        const char *selected;
        int parts;
        const char *removed; // a part taken away before planning
        const char *grown;   // a part grown after planning
        const char *message; // of the failed join; nullptr: it succeeds
    };
    // Letters lengthen after 650 parts, digits after 90.
    const Case cases[] = {
        {"letters", {"-b", "10"}, "x", "xab", 660, nullptr, nullptr, nullptr},
        {"a gap among the lengthened letters", {"-b", "10"}, "x", "xaa", 660, "xzaab", nullptr, "Missing: xzaab"},
        {"digits", {"-d", "-b", "10"}, "data.", "data.01", 95, nullptr, nullptr, nullptr},
        {"digits, a lengthened part selected", {"-d", "-b", "10"}, "data.", "data.9003", 95, nullptr, nullptr, nullptr},
        {"a gap before the lengthened",
         {"-d", "-b", "10"},
         "data.",
         "data.00",
         95,
         "data.45",
         nullptr,
         "Missing: data.45"},
        {"a gap at the first lengthened",
         {"-d", "-b", "10"},
         "data.",
         "data.00",
         95,
         "data.9000",
         nullptr,
         "Missing: data.9000"},
        {"a part grown since the plan",
         {"-d", "-b", "10"},
         "data.",
         "data.00",
         95,
         nullptr,
         "data.9004",
         "data.9004 changed after the join preview was created."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PLMTestTree tree;
        QByteArray data;
        // Ten bytes for each part, matching -b 10, so 660 parts need 6600 bytes. The pattern
        // repeats after 43 bytes, which is no multiple of 10, so neighbouring parts differ and a
        // join that swapped them would not equal the source.
        for (int i = 0; i < c.parts * 10; ++i) {
            data.append(char('0' + (i * 7) % 43));
        }
        tree.file("source", data).folder("parts").folder("out");
        ASSERT_TRUE(run(QStringLiteral("split"),
                        c.splitArguments + QStringList{tree.path("source"), QLatin1String(c.prefix)},
                        tree.path("parts")));
        // Makes sure that split produced the expected number of files before any is removed;
        // otherwise the suffixes named in the cases could be wrong.
        ASSERT_EQ(entries(tree.path("parts")).size(), c.parts);
        if (c.removed) {
            ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("parts/") + QLatin1String(c.removed))));
        }
        const PLMResult<PLMFileJoinPlan> plan
            = PLMFileJoinEngine::planForSelectedURLs({url(tree, QStringLiteral("parts/") + QLatin1String(c.selected))});
        // Planning succeeds even for the cases with a removed part; their failure has to come from
        // joinPlan.
        ASSERT_TRUE(plan) << plan.error().localizedDescription().toStdString();
        // The plan has recorded 10 bytes for this part and the file now has 11. The QFile closes
        // at the end of the block, so the extra byte is on disk before the join starts.
        if (c.grown) {
            QFile part(tree.path(QStringLiteral("parts/") + QLatin1String(c.grown)));
            ASSERT_TRUE(part.open(QIODevice::Append));
            part.write("!");
        }
        const PLMResult<void> joined = PLMFileJoinEngine::joinPlan(*plan, url(tree, "out/joined"));
        if (!c.message) {
            EXPECT_TRUE(plan->isValid());
            EXPECT_EQ(plan->partURLs.size(), c.parts);
            ASSERT_TRUE(joined) << joined.error().localizedDescription().toStdString();
            EXPECT_EQ(tree.read("out/joined"), data);
            continue;
        }
        ASSERT_FALSE(joined);
        EXPECT_EQ(joined.error().localizedDescription(), QLatin1String(c.message));
        // A failed join leaves neither the output nor a partial file, even when the fault is in
        // the last part, as with data.9004.
        EXPECT_EQ(entries(tree.path("out")), QStringList());
    }
}

// A file whose name only looks like a lengthened part (xzone beside xaa and
// xab) is not one: the family joins without it.
TEST(PLMFileJoinEngine, ANameThatOnlyLooksLengthenedIsNotAPart)
{
    PLMTestTree tree;
    tree.folder("parts").folder("out");
    // The suffix zone has four letters and starts with z, the shape of zaaa. But the two-letter
    // names stop at ab, far from yz, so no lengthened part can follow.
    tree.file("parts/xaa", "first ").file("parts/xab", "second").file("parts/xzone", "other");
    const PLMResult<PLMFileJoinPlan> plan = PLMFileJoinEngine::planForSelectedURLs({url(tree, "parts/xaa")});
    ASSERT_TRUE(plan) << plan.error().localizedDescription().toStdString();
    EXPECT_TRUE(plan->isValid());
    EXPECT_EQ(plan->partURLs.size(), 2);
    ASSERT_TRUE(PLMFileJoinEngine::joinPlan(*plan, url(tree, "out/joined")));
    EXPECT_EQ(tree.read("out/joined"), "first second");
}

TEST(PLMFileJoinEngine, NamesThatAreNotUTF8KeepTheirBytes)
{
    PLMTestTree tree;
    tree.folder("out");
    // A leading dash, a line break, an invalid byte and a colon.
    const QByteArray name("-odd\n\xff:name.bin");
    // The path is put together as bytes and opened with the system call, because decoding 0xff
    // into a QString could change it and create a file with another name.
    const QByteArray source = QFile::encodeName(tree.root()) + "/" + name;
    const int fd = ::open(source.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);
    ::close(fd);
    // Both the URL and the base name are made from bytes by the helpers, so the odd byte has to
    // survive the way into the engine and out again. Ten bytes in parts of 4 give three parts.
    const PLMResult<QList<QUrl>> parts = PLMFileJoinEngine::splitFileAtURL(
        PLMFileURLFromBytes(source), url(tree, "out"), PLMFileToolNameFromBytes(name), 4, PLMSplitFormatNumeric);
    ASSERT_TRUE(parts) << parts.error().localizedDescription().toStdString();
    ASSERT_EQ(parts->size(), 3);
    // Compared as bytes, since decoded names could look equal after an invalid byte was replaced.
    EXPECT_EQ(PLMLocalFileNameBytes(parts->at(2)), name + ".003");
    const PLMResult<PLMFileJoinPlan> plan = PLMFileJoinEngine::planForSelectedURLs({parts->at(1)});
    ASSERT_TRUE(plan && plan->isValid());
    // The name suggested for the output must turn back into the very bytes of the source name,
    // with the .002 of the selected part removed.
    EXPECT_EQ(PLMFileToolNameBytes(plan->suggestedOutputName), name);
    const QUrl output = PLMFileURLFromBytes(QFile::encodeName(tree.root()) + "/joined");
    ASSERT_TRUE(PLMFileJoinEngine::joinPlan(*plan, output));
    EXPECT_EQ(tree.read("joined"), "0123456789");
}

TEST(PLMFileJoinEngine, SplitRefusals)
{
    PLMTestTree tree;
    // The file out/src.002 is in the way of the second part when the 10 bytes of src are split by
    // 4 into src.001 to src.003.
    tree.file("src", 10).file("empty", QByteArray()).folder("out").file("out/src.002", "x").folder("big");
    const QByteArray fifo = QFile::encodeName(tree.path("fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    struct Case {
        const char *what;
        QUrl source;
        QUrl folder;
        QString base;
        quint64 partSize;
        qint64 format;
        qint64 code;
    };
    // Code 33 covers sources that cannot give two parts: an empty file, or a part size of 10 for a
    // file of 10 bytes. The code -1 is a marker of this table, not an engine code; the loop below
    // replaces it.
    const Case cases[] = {
        {"no part size", url(tree, "src"), url(tree, "big"), "src", 0, 0, 30},
        {"a remote target", url(tree, "src"), QUrl(QStringLiteral("sftp://h/")), "src", 4, 0, 30},
        {"a separator in the base", url(tree, "src"), url(tree, "big"), "a/b", 4, 0, 31},
        {"dot dot base", url(tree, "src"), url(tree, "big"), "..", 4, 0, 31},
        {"a FIFO, at once", url(tree, "fifo"), url(tree, "big"), "f", 4, 0, 32},
        {"a device", QUrl::fromLocalFile(QStringLiteral("/dev/zero")), url(tree, "big"), "z", 4, 0, 32},
        {"an empty file", url(tree, "empty"), url(tree, "big"), "e", 4, 0, 33},
        {"a part as large as the file", url(tree, "src"), url(tree, "big"), "src", 10, 0, 33},
        {"677 letter parts", url(tree, "src"), url(tree, "big"), "src", 1, 0, -1},
        {"an existing second part", url(tree, "src"), url(tree, "out"), "src", 4, 0, 35},
    };
    for (const Case &c : cases) {
        quint64 partSize = c.partSize;
        qint64 code = c.code;
        QUrl source = c.source;
        // The marked case gets its own source and one byte more than the 676 two-letter names can
        // serve, for which code 34 is expected.
        if (code == -1) {
            // 677 one-byte parts of a 677-byte file.
            tree.file("long", 677);
            source = url(tree, "long");
            code = 34;
            partSize = 1;
        }
        // The letter format is chosen through the replaced code: 34 occurs just in the marked
        // case, and the others keep the format of their row.
        const PLMResult<QList<QUrl>> result
            = PLMFileJoinEngine::splitFileAtURL(source, c.folder, c.base, partSize, code == 34 ? 2 : c.format);
        expectCode(result.optionalError(), code, c.what);
    }
    // Checked once after the loop, so a part left by any of the refused splits into this folder
    // shows up here.
    EXPECT_EQ(entries(tree.path("big")), QStringList());
    // The name in the way was the second one; src.001 must not be left beside it.
    EXPECT_EQ(entries(tree.path("out")), QStringList{"src.002"});
}

TEST(PLMFileJoinEngine, ChangesCancellationAndFailuresLeaveNothingBehind)
{
    constexpr qint64 kSize = 10 * 1024 * 1024;
    // Describes one disturbance of a running split or join: a change to the files, a request to
    // cancel, or both, applied at the first progress call.
    struct Case {
        const char *what;
        bool split;
        // Called from the progress callback, once, with the tree.
        std::function<void(PLMTestTree &)> meanwhile;
        bool cancelMidway;
        qint64 code;
    };
    // Four bytes more in the source while it is read; the split must notice that the size it
    // started with no longer holds.
    const auto append = [](PLMTestTree &tree) {
        QFile file(tree.path("src"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("more");
    };
    // Returns an action that sets a part's modification time to 1000 seconds after the epoch and
    // leaves its access time alone. Bytes and size stay the same, so the time is the sign the join
    // has to go by.
    const auto touch = [](const char *part) {
        return [part](PLMTestTree &tree) {
            const QByteArray path = QFile::encodeName(tree.path(QLatin1String(part)));
            const struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        };
    };
    // A change to src.001 during the join gives 15, while one to src.003 gives 14, the same code
    // as for a part touched between planning and joining at the end of this test.
    const Case cases[] = {
        {"the source grows during a split", true, append, false, 39},
        {"a split cancelled midway", true, {}, true, 3072},
        {"a part touched during the join", false, touch("parts/src.001"), false, 15},
        {"a later part touched during the join", false, touch("parts/src.003"), false, 14},
        {"a join cancelled midway", false, {}, true, 3072},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PLMTestTree tree;
        tree.file("src", kSize).folder("parts").folder("out");
        std::optional<PLMFileJoinPlan> plan;
        // A join needs a family first: 10 MiB in parts of 4 MiB gives src.001 to src.003 with 4, 4
        // and 2 MiB, so src.003 exists for the touch.
        if (!c.split) {
            const PLMResult<QList<QUrl>> parts = PLMFileJoinEngine::splitFileAtURL(
                url(tree, "src"), url(tree, "parts"), QStringLiteral("src"), 4 * 1024 * 1024, PLMSplitFormatNumeric);
            ASSERT_TRUE(parts);
            plan = PLMFileJoinEngine::planForSelectedURLs({parts->first()}).value();
        }
        bool done = false;
        bool cancel = false;
        // The flag keeps the disturbance to the first call; later calls change nothing. Setting
        // cancel here rather than at the start means that work is already under way when the
        // engine asks again.
        const auto progress = [&](const QUrl &, double) {
            if (!done) {
                done = true;
                if (c.meanwhile) {
                    c.meanwhile(tree);
                }
                cancel = c.cancelMidway;
            }
        };
        const auto isCancelled = [&cancel] { return cancel; };
        // Empty for the split cases and the three parts for the join cases, so one comparison
        // covers both: a failed split adds no part and a failed join removes none.
        const QStringList partsBefore = entries(tree.path("parts"));
        PLMOptionalError error;
        if (c.split) {
            error = PLMFileJoinEngine::splitFileAtURL(url(tree, "src"), url(tree, "parts"), QStringLiteral("src"),
                                                      3 * 1024 * 1024, PLMSplitFormatNumeric, progress, isCancelled)
                        .optionalError();
        } else {
            error = PLMFileJoinEngine::joinPlan(*plan, url(tree, "out/joined"), progress, isCancelled).optionalError();
        }
        expectCode(error, c.code, c.what);
        // Code 3072 has to be recognised as a cancellation, and the codes for changed files must
        // not be, or a real failure would pass for the user's own choice.
        EXPECT_EQ(PLMErrorIsCancellation(error), c.code == 3072);
        EXPECT_EQ(entries(tree.path("parts")), partsBefore);
        EXPECT_EQ(entries(tree.path("out")), QStringList());
    }

    // A split whose last part name is taken while it writes: the parts it
    // had placed go again, the item in the way stays.
    {
        PLMTestTree tree;
        tree.file("src", kSize).folder("parts");
        // Without this flag the file would be written again at each progress call.
        bool planted = false;
        const PLMResult<QList<QUrl>> parts
            = PLMFileJoinEngine::splitFileAtURL(url(tree, "src"), url(tree, "parts"), QStringLiteral("src"),
                                                4 * 1024 * 1024, PLMSplitFormatNumeric, [&](const QUrl &, double) {
                                                    if (!planted) {
                                                        planted = true;
                                                        // Three parts are due for 10 MiB at 4 MiB each, so
                                                        // this is the last name. It is free when the split
                                                        // begins, which means a check made at the start
                                                        // cannot catch it.
                                                        tree.file("parts/src.003", "someone else's");
                                                    }
                                                });
        ASSERT_FALSE(parts);
        EXPECT_EQ(entries(tree.path("parts")), QStringList({"src.003"}));
        // The content is compared too, because a split that wrote its own third part over the file
        // would leave the same name in the listing.
        EXPECT_EQ(tree.read("parts/src.003"), QByteArray("someone else's"));
    }

    // A plan whose total is not the sum of its parts (kept from an older
    // look at the family): the joined file is not what the preview said, so
    // nothing is published.
    {
        PLMTestTree tree;
        tree.file("a.001", "1").file("a.002", "22").folder("out");
        PLMResult<PLMFileJoinPlan> plan = PLMFileJoinEngine::planForSelectedURLs({url(tree, "a.001")});
        ASSERT_TRUE(plan);
        // The parts hold 1 + 2 = 3 bytes and the plan now claims 4. Sizes and times of the single
        // parts still match, so the total is what has to give the mismatch away.
        plan->totalBytes += 1;
        const PLMResult<void> joined = PLMFileJoinEngine::joinPlan(*plan, url(tree, "out/a"));
        ASSERT_FALSE(joined);
        EXPECT_EQ(joined.error().localizedDescription(),
                  QStringLiteral("The joined file holds 3 bytes, but its parts hold 4."));
        // The mismatch must leave no file behind, although the bytes of both parts could be read
        // without error.
        EXPECT_EQ(entries(tree.path("out")), QStringList());
    }

    // A part touched after the plan was made.
    PLMTestTree tree;
    tree.file("a.001", "1").file("a.002", "2").folder("out");
    const PLMResult<PLMFileJoinPlan> plan = PLMFileJoinEngine::planForSelectedURLs({url(tree, "a.001")});
    ASSERT_TRUE(plan);
    // The first entry is the access time, left as it is; the second sets the modification time.
    // Neither the size nor the content of a.002 changes.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(tree.path("a.002")).constData(), times, 0), 0);
    const PLMResult<void> joined = PLMFileJoinEngine::joinPlan(*plan, url(tree, "out/a"));
    expectCode(joined.optionalError(), 14, "a part touched after the plan");
    // The message names the part that changed, not the one selected for the plan.
    EXPECT_EQ(joined.error().localizedDescription(),
              QStringLiteral("a.002 changed after the join preview was created."));
    EXPECT_EQ(entries(tree.path("out")), QStringList());
}
