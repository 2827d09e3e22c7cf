// SPDX-License-Identifier: GPL-3.0-or-later
// The split and join windows: the size field and preview rules, and whole
// runs through the widgets with coreutils' split and cmp as the oracle.
#include "features/filetools/PLMFileJoinWindowController.h"
#include "features/filetools/PLMFileSplitWindowController.h"
#include "jobs/filetools/PLMFileJoinEngine.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/PLMUnprivilegedRun.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr quint64 kMiB = 1 << 20;
// The cast comes before the shift so that products such as 10 * kGiB are computed in 64 bits.
constexpr quint64 kGiB = quint64(1) << 30;

// Folders and hidden entries count as well, so a temporary of either kind shows up in the tests
// that expect an empty target.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

int run(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    process.waitForFinished(60'000);
    // A program ended by a signal gives -1, so it cannot pass for exit code 0.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool sameFiles(const QString &a, const QString &b)
{
    // With -s, cmp prints nothing and answers by exit code alone: 0 only when both files hold the
    // same bytes.
    return run(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}

// Growing an empty file by resize writes no data. Where the file system supports holes, a 2 GiB
// file takes almost no disk space, yet a reader still has to go through 2 GiB of zeros, which
// keeps a job running long enough to interrupt.
void makeSparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

// Each test gets a fresh tree and opens real windows on it. The open helpers return once detection
// has ended; a join test then calls checked() before it relies on the Join button, because the
// output name is looked up separately.
class PLMFileSplitJoinWindowsTest : public ::testing::Test
{
protected:
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(tree.path(name)); }

    // The caller owns the controller, and the window lives no longer than the returned pointer. A
    // window that is not exposed in time is recorded as a failure, but the controller is still
    // returned.
    template<typename Controller, typename... Arguments>
    std::unique_ptr<Controller> open(Arguments &&...arguments)
    {
        auto controller = std::make_unique<Controller>(std::forward<Arguments>(arguments)...);
        controller->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        return controller;
    }

    // The source size and the style detection both answered.
    std::unique_ptr<PLMFileSplitWindowController> openSplit(const QString &source, const QString &folder)
    {
        auto window = open<PLMFileSplitWindowController>(url(source), url(folder));
        EXPECT_TRUE(PLMWaitFor([&window] { return !window->isDetecting(); }));
        return window;
    }

    std::unique_ptr<PLMFileJoinWindowController> openJoin(const QString &part, const QString &folder)
    {
        auto window = open<PLMFileJoinWindowController>(QList<QUrl>{url(part)}, url(folder));
        // Detection ended: the bar leaves its busy state.
        EXPECT_TRUE(PLMWaitFor([&window] { return window->progressIndicator()->maximum() != 0; }));
        return window;
    }

    static bool checked(const PLMFileJoinWindowController &window)
    {
        return PLMWaitFor([&window] { return window.isOutputChecked(); });
    }

    // Presses Join and waits for the failure; false when the join did not fail.
    static bool joinFails(PLMFileJoinWindowController &window)
    {
        bool failed = false;
        bool completed = false;
        QObject::connect(&window, &PLMFileJoinWindowController::joinFailed, [&failed] { failed = true; });
        window.setCompletionHandler([&completed](const QList<QUrl> &) { completed = true; });
        window.joinButton()->click();
        // Waiting for either flag lets a join that wrongly succeeds end the wait at once instead
        // of after 60 seconds.
        return PLMWaitFor([&] { return failed || completed; }, std::chrono::seconds(60)) && failed && !completed;
    }

    static QColor shownColor(const QLabel *label) { return label->palette().color(label->foregroundRole()); }

    PLMTestTree tree;
};

} // namespace

TEST(PLMSplitPartSize, ReadsTheFieldInTheUsersLocaleThenInC)
{
    // Fixed locales keep the results independent of the machine's settings.
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        const char *text;
        int unit;
        QLocale locale;
        quint64 bytes;
    };
    // A size of 0 stands for refused text. German "1.5" is no German number, so the C reading
    // gives 1.5 * 1,073,741,824 = 1,610,612,736 bytes. "1.000" is not taken as a German thousand
    // either; read as C it is 1, hence 1 MiB. English "1,500" fails both readings. At the top end,
    // 17179869184 is 2^34, and 2^34 GiB is 2^64 bytes, one more than a quint64 holds; 17179869183
    // GiB still fits.
    const Case cases[] = {
        {"100", PLMSplitSizeMiB, english, 100 * kMiB},
        {"1.5", PLMSplitSizeGiB, english, 1'610'612'736},
        {"1.5", PLMSplitSizeGiB, german, 1'610'612'736},
        {"1,5", PLMSplitSizeGiB, german, 1'610'612'736},
        // A group separator is not a decimal point anywhere.
        {"1,500", PLMSplitSizeMiB, english, 0},
        {"1.000", PLMSplitSizeMiB, german, kMiB},
        {"1e3", PLMSplitSizeMiB, english, 1000 * kMiB},
        {" 2 ", PLMSplitSizeMiB, english, 2 * kMiB},
        // Halves round away from zero: 0.5 byte is one byte.
        {"0.000000476837158203125", PLMSplitSizeMiB, english, 1},
        {"0", PLMSplitSizeMiB, english, 0},
        {"-1", PLMSplitSizeMiB, english, 0},
        {"inf", PLMSplitSizeMiB, english, 0},
        {"nan", PLMSplitSizeMiB, english, 0},
        {"0x10", PLMSplitSizeMiB, english, 0},
        {"abc", PLMSplitSizeMiB, english, 0},
        {"", PLMSplitSizeMiB, english, 0},
        // 2^64 bytes and above do not fit.
        {"9999999999999", PLMSplitSizeGiB, english, 0},
        {"17179869184", PLMSplitSizeGiB, english, 0},
        {"17179869183", PLMSplitSizeGiB, english, 17179869183 * kGiB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PLMSplitPartSizeFromText(QLatin1String(c.text), c.unit, c.locale), c.bytes);
    }
}

TEST(PLMSplitPreview, CountsPartsAndNamesOnlyTheEnds)
{
    struct Case {
        const char *what;
        quint64 source;
        quint64 part;
        const char *name;
        qint64 format;
        QString text;
        bool canSplit;
    };
    // The count rounds up: 250 / 100 gives 3 parts, and 10 GiB / 105 bytes leaves a rest of 10
    // bytes, so 102261126 becomes 102261127. Numeric suffixes have at least three digits and grow
    // with the count, so 1000 parts start at 0001. Two letters give 26 * 26 = 676 names, so the
    // 677th part has none. A part size of 0 is reported as invalid input, not divided by.
    const Case cases[] = {
        {"defaults", 250 * kMiB, 100 * kMiB, "f", PLMSplitFormatNumeric, QStringLiteral("3 parts: f.001 ... f.003"),
         true},
        {"a thousand parts", 1000 * kMiB, kMiB, "f", PLMSplitFormatNumeric,
         QStringLiteral("1000 parts: f.0001 ... f.1000"), true},
        {"named", 3 * kMiB, kMiB, "f", PLMSplitFormatNamed, QStringLiteral("3 parts: f.part001 ... f.part003"), true},
        {"GNU style at its limit", 676 * kMiB, kMiB, "f", PLMSplitFormatAlphabetic,
         QStringLiteral("676 parts: f.aa ... f.zz"), true},
        {"GNU style past it", 677 * kMiB, kMiB, "f", PLMSplitFormatAlphabetic,
         QStringLiteral("Too many parts (677). Choose a larger part size."), false},
        {"numeric at its limit", 100'000, 1, "f", PLMSplitFormatNumeric,
         QStringLiteral("100000 parts: f.000001 ... f.100000"), true},
        {"a tiny part of a large file", 10 * kGiB, 105, "f", PLMSplitFormatNumeric,
         QStringLiteral("Too many parts (102261127). Choose a larger part size."), false},
        {"part as large as the source", 5 * kMiB, 5 * kMiB, "f", PLMSplitFormatNumeric,
         QStringLiteral("Choose a smaller part size to create at least two parts."), false},
        {"part larger than the source", kMiB, 100 * kMiB, "f", PLMSplitFormatNumeric,
         QStringLiteral("Choose a smaller part size to create at least two parts."), false},
        {"empty source", 0, kMiB, "f", PLMSplitFormatNumeric,
         QStringLiteral("Choose a smaller part size to create at least two parts."), false},
        {"invalid size", 5 * kMiB, 0, "f", PLMSplitFormatNumeric,
         QStringLiteral("Enter a valid filename and part size."), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PLMSplitPreview preview = PLMSplitPreviewFor(c.source, c.part, QLatin1String(c.name), c.format);
        EXPECT_EQ(preview.text, c.text);
        EXPECT_EQ(preview.canSplit, c.canSplit);
    }
    // These names cannot be a single file in the target folder. The sizes are valid, so the
    // refusal can come only from the name.
    for (const char *name : {"", ".", "..", "a/b"}) {
        SCOPED_TRACE(name);
        const PLMSplitPreview preview = PLMSplitPreviewFor(5 * kMiB, kMiB, QLatin1String(name), PLMSplitFormatNumeric);
        EXPECT_EQ(preview.text, QStringLiteral("Enter a valid filename and part size."));
        EXPECT_FALSE(preview.canSplit);
    }
}

TEST(PLMSplitPreview, SingleNamesMatchTheListAndTheEngineRefusesPastTheLimit)
{
    for (qint64 format : {PLMSplitFormatNumeric, PLMSplitFormatNamed, PLMSplitFormatAlphabetic}) {
        // 27 is the first count at which the letters carry over: index 25 is "az" and index 26 is
        // "ba". 676 reaches "zz", the last name of two letters.
        for (quint64 count : {2ULL, 27ULL, 676ULL}) {
            const QStringList names = PLMFileJoinEngine::partNamesForSourceName(QStringLiteral("x"), count, format);
            // This has to stop the test on a mismatch, because the lookups below would run past
            // the end of a shorter list.
            ASSERT_EQ(quint64(names.size()), count);
            for (quint64 index : {quint64(0), count / 2, count - 1}) {
                EXPECT_EQ(PLMFileJoinEngine::partNameForSourceName(QStringLiteral("x"), index, count, format),
                          names.at(qsizetype(index)));
            }
            // Valid indexes run from 0 to count - 1; the count itself gives an empty name.
            EXPECT_TRUE(PLMFileJoinEngine::partNameForSourceName(QStringLiteral("x"), count, count, format).isEmpty());
        }
    }
    // One part past the limit gives no names at all, not a list cut off at the limit.
    EXPECT_TRUE(
        PLMFileJoinEngine::partNamesForSourceName(QStringLiteral("x"), 100'001, PLMSplitFormatNumeric).isEmpty());
    EXPECT_TRUE(
        PLMFileJoinEngine::partNamesForSourceName(QStringLiteral("x"), 677, PLMSplitFormatAlphabetic).isEmpty());
}

// The status line of a running split or join names the part as it is, also
// when the name holds what reads like a placeholder.
TEST(PLMFileToolProgress, NamesThePartAsItIs)
{
    // The using declaration makes progressText callable from the test. It is called on the type,
    // so no window is created.
    struct Tool : PLMFileToolWindowController {
        using PLMFileToolWindowController::progressText;
    };
    // Filling a text by chained QString::arg calls would take the "%1" inside a file name for a
    // placeholder and put the percentage there. The second row catches that. An empty name leaves
    // its two spaces standing.
    const struct {
        const char *name;
        double fraction;
        const char *expected;
    } cases[] = {
        {"movie.mkv.001", 0.5, "Writing movie.mkv.001 - 50%"},
        {"take %1 of %2.bin", 0.25, "Writing take %1 of %2.bin - 25%"},
        {"", 1.0, "Writing  - 100%"},
    };
    for (const auto &c : cases) {
        PLMJobProgress progress;
        progress.currentName = QString::fromUtf8(c.name);
        progress.fraction = c.fraction;
        EXPECT_EQ(Tool::progressText(QStringLiteral("Writing"), progress), QString::fromUtf8(c.expected));
    }
}

TEST(PLMJoinOutput, RefusesNamesThatAreNotOneEntry)
{
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/tmp/out"));
    EXPECT_EQ(PLMJoinOutputURL(folder, QStringLiteral("a.bin")), QUrl::fromLocalFile(QStringLiteral("/tmp/out/a.bin")));
    // The output has to be one entry directly inside the folder, so an empty name, the dot names
    // and a name with a slash give no URL.
    for (const char *name : {"", ".", "..", "a/b", "/a"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(PLMJoinOutputURL(folder, QLatin1String(name)));
    }
}

TEST_F(PLMFileSplitJoinWindowsTest, SplitsAsCoreutilsDoesAndJoinsBack)
{
    // 2,600,000 bytes make two parts of 1,048,576 and a last one of 502,848, so a shorter last
    // part is covered too.
    tree.file("in/data.bin", 2'600'000).folder("out");
    auto split = openSplit("in/data.bin", "out");
    EXPECT_EQ(split->sourceSize(), 2'600'000u);
    // Only the number is changed, not the unit. The preview of three parts matches a size of 1
    // MiB, the same as the 1M given to split below.
    split->sizeField()->setText(QStringLiteral("1"));
    EXPECT_EQ(split->previewLabel()->text(), QStringLiteral("3 parts: data.bin.001 ... data.bin.003"));
    QList<QUrl> made;
    split->setCompletionHandler([&made](const QList<QUrl> &urls) { made = urls; });
    split->splitButton()->click();
    // The handler fills the list when the job has ended; the wait keeps the event loop running
    // until then.
    ASSERT_TRUE(PLMWaitFor([&made] { return !made.isEmpty(); }));
    EXPECT_TRUE(split->isClosed());
    EXPECT_EQ(namesIn(tree.path("out")), QStringList({"data.bin.001", "data.bin.002", "data.bin.003"}));
    // The oracle: coreutils cuts the same bytes.
    ASSERT_EQ(run(QStringLiteral("split"),
                  {QStringLiteral("-b"), QStringLiteral("1M"), QStringLiteral("-d"), QStringLiteral("-a"),
                   QStringLiteral("3"), QStringLiteral("--numeric-suffixes=1"), tree.path("in/data.bin"),
                   tree.path("in/ref.")}),
              0);
    // Starting at 1 with three digits makes split name its files ref.001 to ref.003, so equal
    // numbers can be compared.
    for (const char *n : {"001", "002", "003"}) {
        EXPECT_TRUE(sameFiles(tree.path(QStringLiteral("out/data.bin.") + QLatin1String(n)),
                              tree.path(QStringLiteral("in/ref.") + QLatin1String(n))))
            << n;
    }

    tree.folder("joined");
    // The middle part is selected on purpose: the window has to find the parts before it as well
    // as those after it.
    auto join = openJoin("out/data.bin.002", "joined");
    ASSERT_TRUE(join->plan());
    // Only the first three words are compared; what follows the count is left open.
    EXPECT_EQ(join->summaryLabel()->text().section(u' ', 0, 2), QStringLiteral("Join 3 parts"));
    EXPECT_EQ(join->outputNameField()->text(), QStringLiteral("data.bin"));
    ASSERT_TRUE(checked(*join));
    QList<QUrl> joined;
    join->setCompletionHandler([&joined](const QList<QUrl> &urls) { joined = urls; });
    ASSERT_TRUE(join->joinButton()->isEnabled());
    join->joinButton()->click();
    ASSERT_TRUE(PLMWaitFor([&joined] { return !joined.isEmpty(); }));
    EXPECT_EQ(joined, QList<QUrl>{url("joined/data.bin")});
    EXPECT_TRUE(sameFiles(tree.path("joined/data.bin"), tree.path("in/data.bin")));
    // Besides the joined file, nothing may stay behind in the folder, hidden temporaries included.
    EXPECT_EQ(namesIn(tree.path("joined")), QStringList{"data.bin"});
}

TEST_F(PLMFileSplitJoinWindowsTest, JoinsTheFamiliesOfSplitAnd7z)
{
    // 300,000 bytes cut at 100,000 give exactly three parts, with no short one at the end.
    tree.file("src/data", 300'000).folder("out");
    struct Case {
        const char *what;
        QString program;
        QStringList arguments;
        QString part;
        QString output;
    };
    const QString source = tree.path("src/data");
    // The first case selects a middle part with a numeric suffix. The second uses split's default
    // suffixes, aa, ab and ac, and selects the first part.
    const Case cases[] = {
        {"split numeric",
         QStringLiteral("split"),
         {"-b", "100000", "-d", "-a", "3", "--numeric-suffixes=1", source, tree.path("n/data.")},
         "n/data.002",
         "data"},
        {"split letters", QStringLiteral("split"), {"-b", "100000", source, tree.path("a/data.")}, "a/data.aa", "data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // split does not create folders, so the first section of the part's path, "n" or "a", is
        // made before it runs.
        tree.folder(QString(c.part).section(u'/', 0, 0));
        ASSERT_EQ(run(c.program, c.arguments), 0);
        const QString target = QStringLiteral("out-") + QString(c.part).section(u'/', 0, 0);
        tree.folder(target);
        auto join = openJoin(c.part, target);
        ASSERT_TRUE(join->plan());
        EXPECT_EQ(join->plan()->partURLs.size(), 3);
        ASSERT_TRUE(checked(*join));
        QList<QUrl> joined;
        join->setCompletionHandler([&joined](const QList<QUrl> &urls) { joined = urls; });
        join->joinButton()->click();
        ASSERT_TRUE(PLMWaitFor([&joined] { return !joined.isEmpty(); }));
        EXPECT_TRUE(sameFiles(joined.value(0).toLocalFile(), source));
    }
    // 7-Zip's volumes join into the archive, which 7z then tests.
    tree.folder("z").folder("out-z");
    // -mx0 stores the data uncompressed, so 300,000 bytes cannot shrink into a single volume of
    // 100 KiB.
    ASSERT_EQ(run(QStringLiteral("7zz"), {"a", "-bd", "-v100k", "-mx0", tree.path("z/set.7z"), source}), 0);
    auto join = openJoin("z/set.7z.001", "out-z");
    ASSERT_TRUE(join->plan());
    EXPECT_EQ(join->outputNameField()->text(), QStringLiteral("set.7z"));
    ASSERT_TRUE(checked(*join));
    QList<QUrl> joined;
    join->setCompletionHandler([&joined](const QList<QUrl> &urls) { joined = urls; });
    join->joinButton()->click();
    ASSERT_TRUE(PLMWaitFor([&joined] { return !joined.isEmpty(); }));
    // There is no whole archive to compare with, so 7zz checks the joined one; a wrong order or a
    // lost byte would break its structure or checksums.
    EXPECT_EQ(run(QStringLiteral("7zz"), {"t", "-bd", tree.path("out-z/set.7z")}), 0);
}

TEST_F(PLMFileSplitJoinWindowsTest, AGapOrAnExistingOutputDisablesJoin)
{
    // The p family lacks f.002. The q family is complete, but its output name "g" is already taken
    // in the target folder.
    tree.file("p/f.001", "a").file("p/f.003", "c").file("q/g.001", "a").file("q/g.002", "b").file("out/g", "x");
    auto gap = openJoin("p/f.001", "out");
    // A gap still gives a plan, so the window can show what is missing. Having a plan therefore
    // does not mean that the join may start.
    ASSERT_TRUE(gap->plan());
    EXPECT_TRUE(gap->statusLabel()->text().startsWith(QStringLiteral("Missing: ")))
        << gap->statusLabel()->text().toStdString();
    EXPECT_EQ(gap->statusLabel()->palette().color(gap->statusLabel()->foregroundRole()), PLMFileToolOrangeColor());
    ASSERT_TRUE(checked(*gap));
    EXPECT_FALSE(gap->joinButton()->isEnabled());

    auto taken = openJoin("q/g.001", "out");
    ASSERT_TRUE(checked(*taken));
    EXPECT_FALSE(taken->joinButton()->isEnabled());
    EXPECT_EQ(taken->statusLabel()->text(),
              QStringLiteral("A file with this output name already exists. Choose another name."));
    struct Case {
        const char *name;
        bool enabled;
    };
    // The cases share one window, so "free" has to bring the button back after the refusal above,
    // and the final "g" has to disable it again.
    for (const Case &c : {Case{"free", true}, Case{"a/b", false}, Case{"..", false}, Case{"g", false}}) {
        SCOPED_TRACE(c.name);
        taken->outputNameField()->setText(QLatin1String(c.name));
        // "a/b" and ".." have no output URL to look up, so a check is awaited only for "free" and
        // "g".
        if (PLMJoinOutputURL(taken->targetDirectoryURL(), QLatin1String(c.name))) {
            ASSERT_TRUE(checked(*taken));
        }
        EXPECT_EQ(taken->joinButton()->isEnabled(), c.enabled);
    }
    // Another folder checks the same name again.
    taken->outputNameField()->setText(QStringLiteral("g"));
    // Folder p holds f.001 and f.003 but no "g", so the name refused in "out" is free here. The
    // name field stays as it is, so the change of folder alone has to start the new check.
    taken->setTargetDirectoryURL(url("p"));
    ASSERT_TRUE(checked(*taken));
    EXPECT_TRUE(taken->joinButton()->isEnabled());
}

TEST_F(PLMFileSplitJoinWindowsTest, CancelOrCloseDuringAJobLeavesNothing)
{
    tree.folder("out").folder("parts");
    makeSparseFile(tree.path("big"), qint64(2) << 30);
    {
        SCOPED_TRACE("cancel a split");
        auto split = openSplit("big", "out");
        // Parts of 64 MiB make 32 of them from 2 GiB, so the cancel comes while there is still
        // work to do.
        split->sizeField()->setText(QStringLiteral("64"));
        bool completed = false;
        split->setCompletionHandler([&completed](const QList<QUrl> &) { completed = true; });
        split->splitButton()->click();
        // The click itself has to set this state. If it were set later, the wait below could end
        // before the job had begun.
        ASSERT_TRUE(split->isSplitting());
        split->cancelButton()->click();
        // Cancelling only asks the job to stop; the status text and the folder are settled once it
        // has ended.
        ASSERT_TRUE(PLMWaitFor([&split] { return !split->isSplitting(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(completed);
        EXPECT_EQ(split->statusLabel()->text(), QStringLiteral("File splitting cancelled."));
        // A cancel is the user's choice, so its message must not have the colour used for
        // failures.
        EXPECT_NE(split->statusLabel()->palette().color(split->statusLabel()->foregroundRole()),
                  PLMFileToolOrangeColor());
        // The entered size is kept and the button is enabled again, so the same split can be
        // started anew.
        EXPECT_EQ(split->sizeField()->text(), QStringLiteral("64"));
        EXPECT_TRUE(split->splitButton()->isEnabled());
        EXPECT_TRUE(namesIn(tree.path("out")).isEmpty());
    }
    {
        SCOPED_TRACE("close a split");
        auto split = openSplit("big", "out");
        split->sizeField()->setText(QStringLiteral("64"));
        bool completed = false;
        split->setCompletionHandler([&completed](const QList<QUrl> &) { completed = true; });
        split->splitButton()->click();
        split->window()->close();
        // Right after the close the folder may be empty just because nothing has been written yet.
        // The pause gives the job time to show itself before the folder is checked.
        QTest::qWait(500);
        ASSERT_TRUE(PLMWaitFor([this] { return namesIn(tree.path("out")).isEmpty(); }, std::chrono::seconds(60)));
        // A completion that arrives late, after the folder is already empty, would still be caught
        // here.
        QTest::qWait(200);
        EXPECT_FALSE(completed);
    }
    // Two sparse parts: seconds of reading for the join.
    ASSERT_EQ(run(QStringLiteral("cp"), {"--sparse=always", tree.path("big"), tree.path("parts/x.001")}), 0);
    // --sparse=always keeps the holes, so both parts together read as 4 GiB without using that
    // much disk space.
    ASSERT_EQ(run(QStringLiteral("cp"), {"--sparse=always", tree.path("big"), tree.path("parts/x.002")}), 0);
    {
        SCOPED_TRACE("cancel a join");
        auto join = openJoin("parts/x.001", "out");
        ASSERT_TRUE(checked(*join));
        bool completed = false;
        join->setCompletionHandler([&completed](const QList<QUrl> &) { completed = true; });
        join->joinButton()->click();
        ASSERT_TRUE(join->isJoining());
        join->cancelButton()->click();
        ASSERT_TRUE(PLMWaitFor([&join] { return !join->isJoining(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(completed);
        EXPECT_EQ(join->statusLabel()->text(), QStringLiteral("File joining cancelled."));
        // The name proposed from x.001 survives the cancel, and the button below is usable without
        // another change to the field.
        EXPECT_EQ(join->outputNameField()->text(), QStringLiteral("x"));
        EXPECT_TRUE(join->joinButton()->isEnabled());
        EXPECT_NE(join->statusLabel()->palette().color(join->statusLabel()->foregroundRole()),
                  PLMFileToolOrangeColor());
        EXPECT_TRUE(namesIn(tree.path("out")).isEmpty());
    }
    {
        SCOPED_TRACE("close a join");
        auto join = openJoin("parts/x.001", "out");
        ASSERT_TRUE(checked(*join));
        bool completed = false;
        join->setCompletionHandler([&completed](const QList<QUrl> &) { completed = true; });
        join->joinButton()->click();
        // No cancel button is pressed: closing the window alone has to stop the join and clear
        // away what it had written.
        join->window()->close();
        QTest::qWait(500);
        ASSERT_TRUE(PLMWaitFor([this] { return namesIn(tree.path("out")).isEmpty(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(completed);
    }
}

// Where case counts, "r.001" and "R.001" belong to two families: the
// selected part's spelling decides which one the window lists and joins.
TEST_F(PLMFileSplitJoinWindowsTest, JoinsOnlyTheFamilyWrittenLikeTheSelectedPart)
{
    // The four names are different files only on a file system where case counts. Each content
    // names its family and part, so a mixed or reordered join gives different bytes.
    tree.file("p/r.001", "lower-1 ").file("p/r.002", "lower-2").file("p/R.001", "UPPER-1 ").file("p/R.002", "UPPER-2");
    struct Case {
        const char *part;
        const char *output;
        QStringList names;
        QByteArray content;
    };
    // One case selects a second part and the other a first, so the family follows from the
    // spelling and not from the position.
    const Case cases[] = {
        {"p/r.002", "r", {"r.001", "r.002"}, "lower-1 lower-2"},
        {"p/R.001", "R", {"R.001", "R.002"}, "UPPER-1 UPPER-2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.part);
        const QString target = QStringLiteral("out-") + QLatin1String(c.output);
        tree.folder(target);
        auto join = openJoin(QLatin1String(c.part), target);
        ASSERT_TRUE(join->plan());
        QStringList listed;
        // The names are read row by row from the model, so their order is checked along with the
        // choice of family.
        for (int row = 0; row < join->tableView()->model()->rowCount(); ++row) {
            listed.append(join->tableView()->model()->index(row, PLMFileJoinPartModel::Name).data().toString());
        }
        EXPECT_EQ(listed, c.names);
        EXPECT_EQ(join->outputNameField()->text(), QLatin1String(c.output));
        ASSERT_TRUE(checked(*join));
        QList<QUrl> joined;
        join->setCompletionHandler([&joined](const QList<QUrl> &urls) { joined = urls; });
        join->joinButton()->click();
        ASSERT_TRUE(PLMWaitFor([&joined] { return !joined.isEmpty(); }));
        // The first part's content ends in a space, so "lower-1 " and "lower-2" join to "lower-1
        // lower-2" with nothing added between them.
        EXPECT_EQ(tree.read(target + u'/' + QLatin1String(c.output)), c.content);
    }
}

// A part replaced by a file of another size while the join runs: the join
// stops with the part's name in orange and leaves no output and no
// temporary; the parts stay as they are.
TEST_F(PLMFileSplitJoinWindowsTest, APartReplacedDuringTheJoinFailsItAndLeavesNothing)
{
    tree.folder("out").folder("parts");
    // Sparse parts: seconds of reading, enough to replace one meanwhile.
    makeSparseFile(tree.path("parts/x.001"), qint64(2) << 30);
    makeSparseFile(tree.path("parts/x.002"), qint64(2) << 30);
    struct Case {
        const char *replaced;
        QString message;
    };
    // The two messages tell the moments apart. x.001 is swapped while it is being read; x.002 is
    // swapped while its turn is still to come, so it no longer matches what the preview recorded.
    const Case cases[] = {
        {"x.001", QStringLiteral("x.001 changed while it was being joined.")},
        {"x.002", QStringLiteral("x.002 changed after the join preview was created.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.replaced);
        auto join = openJoin("parts/x.001", "out");
        ASSERT_TRUE(checked(*join));
        ASSERT_TRUE(join->joinButton()->isEnabled());
        bool failed = false;
        bool completed = false;
        QObject::connect(join.get(), &PLMFileJoinWindowController::joinFailed, [&failed] { failed = true; });
        join->setCompletionHandler([&completed](const QList<QUrl> &) { completed = true; });
        join->joinButton()->click();
        // The first part is being read.
        ASSERT_TRUE(PLMWaitFor([&join] { return join->progressIndicator()->value() > 0; }));
        const QString part = QStringLiteral("parts/") + QLatin1String(c.replaced);
        // The new file is written under another name and then moved into place, so the part
        // becomes a different file of 5 bytes. Writing to the old one would change the very file
        // the join may have open.
        tree.file(part + QStringLiteral(".new"), "short");
        ASSERT_TRUE(QFile::remove(tree.path(part)));
        ASSERT_TRUE(QFile::rename(tree.path(part + QStringLiteral(".new")), tree.path(part)));
        ASSERT_TRUE(PLMWaitFor([&] { return failed || completed; }, std::chrono::seconds(60)));
        EXPECT_FALSE(completed);
        EXPECT_EQ(join->statusLabel()->text(), c.message);
        EXPECT_EQ(shownColor(join->statusLabel()), PLMFileToolOrangeColor());
        EXPECT_FALSE(join->isJoining());
        EXPECT_TRUE(namesIn(tree.path("out")).isEmpty()) << namesIn(tree.path("out")).join(u',').toStdString();
        // The failed join must not remove or rename its sources, and the ".new" name must be gone
        // as well.
        EXPECT_EQ(namesIn(tree.path("parts")), QStringList({"x.001", "x.002"}));
        // The next case starts from whole parts again.
        makeSparseFile(tree.path(part), qint64(2) << 30);
    }
}

// As nobody, a target folder without write permission: the job fails with
// words that say so, in orange, leaves nothing there and can be tried again.
TEST_F(PLMFileSplitJoinWindowsTest, AReadOnlyTargetFailsClearlyAndLeavesNothing)
{
    // Root may write to a folder whatever its mode says, so the failure can be seen only by an
    // ordinary user. The root run hands over to a second run and takes its exit code as the
    // result.
    if (::geteuid() == 0) {
        // A second run that is still root stops here; otherwise it would start itself over and
        // over.
        if (PLMIsUnprivilegedRerun()) {
            GTEST_SKIP() << "could not drop privileges";
        }
        // The test is named by a string, so renaming it means changing this text too.
        EXPECT_EQ(PLMRunTestUnprivileged(
                      QStringLiteral("PLMFileSplitJoinWindowsTest.AReadOnlyTargetFailsClearlyAndLeavesNothing")),
                  0);
        return;
    }
    // Mode 0555 lets the folder be entered and listed, but no entry can be created in it.
    tree.file("in/data.bin", 300'000).file("in/v.001", "a").file("in/v.002", "b").folder("locked", {.mode = 0555});
    {
        SCOPED_TRACE("split");
        auto split = openSplit("in/data.bin", "locked");
        // 0.1 MiB is 104,857.6 bytes, rounded to 104,858, so 300,000 bytes make three parts and
        // the split is allowed.
        split->sizeField()->setText(QStringLiteral("0.1"));
        // The missing permission does not disable the button; it comes to light only when the job
        // runs.
        ASSERT_TRUE(split->splitButton()->isEnabled());
        bool failed = false;
        QObject::connect(split.get(), &PLMFileSplitWindowController::splitFailed, [&failed] { failed = true; });
        split->splitButton()->click();
        ASSERT_TRUE(PLMWaitFor([&failed] { return failed; }));
        // The message names the first part, data.bin.001, and not the source file.
        EXPECT_EQ(split->statusLabel()->text(),
                  QStringLiteral("You don’t have permission to save the file “data.bin.001” in the folder “locked”."));
        EXPECT_EQ(shownColor(split->statusLabel()), PLMFileToolOrangeColor());
        EXPECT_TRUE(split->splitButton()->isEnabled());
    }
    {
        SCOPED_TRACE("join");
        auto join = openJoin("in/v.001", "locked");
        ASSERT_TRUE(checked(*join));
        ASSERT_TRUE(joinFails(*join));
        // Here the file named is the output "v", taken from v.001, and the folder appears by its
        // name without the path.
        EXPECT_EQ(join->statusLabel()->text(),
                  QStringLiteral("You don’t have permission to save the file “v” in the folder “locked”."));
        EXPECT_EQ(shownColor(join->statusLabel()), PLMFileToolOrangeColor());
        EXPECT_TRUE(join->joinButton()->isEnabled());
    }
    // This covers both jobs above: neither may leave a file or a temporary in the locked folder.
    EXPECT_TRUE(namesIn(tree.path("locked")).isEmpty());
    EXPECT_EQ(namesIn(tree.path("in")), QStringList({"data.bin", "v.001", "v.002"}));
}
