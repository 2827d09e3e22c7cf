// SPDX-License-Identifier: GPL-3.0-or-later
// The rename, hash and verification windows, driven through their widgets.
// The sums of coreutils are the oracle of the digests.
#include "features/filetools/PLMBatchRenameWindowController.h"
#include "features/filetools/PLMFileHashWindowController.h"
#include "features/filetools/PLMHashVerificationWindowController.h"
#include "jobs/PLMJob.h"
#include "platform/PLMLocalPath.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "ui/PLMAlert.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs each file tool window on real files in a temporary tree and checks what its widgets,
// clipboard and folder show afterwards. The work goes on while the test waits, so a test triggers
// it through a button, key or method, waits until the window's busy flag falls, and only then
// reads texts, colours and results. Digests are compared with the output of the command line sum
// tools, and renames with a fresh listing of the folder. Tests that must act in the middle of a
// calculation use a huge sparse file to hold the window busy long enough.
QString sumOf(const QString &tool, const QString &path)
{
    QProcess process;
    process.start(tool, {path});
    // The output is read right after this, so the process must have ended first. A tool that
    // cannot be started leaves an empty output, and so an empty string that equals no digest.
    process.waitForFinished();
    // The sum tools print the digest, blanks and then the path, so the part before the first blank
    // is the digest alone.
    return QString::fromLatin1(process.readAllStandardOutput()).section(u' ', 0, 0);
}

// Hidden entries are listed too, so a temporary name left behind by a rename would break the
// comparison. The order is by name, so an expected list must be written sorted.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A file that takes the engine seconds to read (holes read as zeros).
void makeLargeSparseFile(const QString &path, qint64 size = qint64(2) << 30)
{
    // Growing an empty file with resize writes no data: the default size is 2 GiB, yet it takes
    // almost no disk space where the file system supports holes. A failed ASSERT here returns from
    // this helper only, not from the test that called it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

QColor textColor(const QLabel *label)
{
    // Asks the palette for the role the label draws its text with, so it follows a colour set
    // through the palette.
    return label->palette().color(label->foregroundRole());
}

// GoogleTest builds a new fixture for each test, so files made by one test do not reach the next.
// The helpers turn names in the tree into URLs, open a window on them and wait for its work to
// end.
class PLMFileToolWindowsTest : public ::testing::Test
{
protected:
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(tree.path(name)); }
    // Keeps the order of the names, which the tests rely on when they read a result or a plan by
    // its index.
    QList<QUrl> urls(const QStringList &names) const
    {
        QList<QUrl> list;
        for (const QString &name : names) {
            list.append(url(name));
        }
        return list;
    }

    // Builds the controller from whatever arguments its constructor takes, shows it and waits
    // until the window is exposed. The caller owns the controller, which goes at the end of the
    // caller's scope. An exposure that never comes is recorded as a failure, but the test goes on.
    template<typename Controller, typename... Arguments>
    std::unique_ptr<Controller> open(Arguments &&...arguments)
    {
        auto controller = std::make_unique<Controller>(std::forward<Arguments>(arguments)...);
        controller->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        return controller;
    }

    // The three waits below return false when the time runs out, so callers wrap them in
    // ASSERT_TRUE; reading results after a failed wait would only add misleading failures.
    static bool calculated(const PLMFileHashWindowController &window)
    {
        return PLMWaitFor([&window] { return !window.isCalculating(); });
    }
    static bool previewed(const PLMBatchRenameWindowController &window)
    {
        return PLMWaitFor([&window] { return !window.isPlanPending(); });
    }
    static bool verified(const PLMHashVerificationWindowController &window)
    {
        // Thirty seconds are granted because one test lets the window read a file of 512 MiB to
        // its end.
        return PLMWaitFor([&window] { return !window.isVerifying(); }, std::chrono::seconds(30));
    }

    // A member of the fixture, while the windows are locals of the test bodies: the windows are
    // destroyed first, and the tree goes after them.
    PLMTestTree tree;
};

} // namespace

// MARK: Hashes

TEST_F(PLMFileToolWindowsTest, HashSummariesFollowTheResults)
{
    tree.file("a.txt", "same").file("b.txt", "same").file("c.txt", "other").file("empty", "").folder("folder");
    ASSERT_EQ(::mkfifo(tree.path("fifo").toLocal8Bit().constData(), 0600), 0);
    struct Case {
        const char *name;
        QStringList files;
        QString summary;
    };
    // Errors outrank the comparison of digests, and each refused item counts once: the FIFO and
    // the folder make 2 errors although a.txt succeeds. In the three-file case a.txt and b.txt
    // share one digest and c.txt has its own, hence 2 distinct hashes.
    const Case cases[] = {
        {"one file", {"a.txt"}, QStringLiteral("Hash calculated")},
        {"an empty file", {"empty"}, QStringLiteral("Hash calculated")},
        {"two equal files", {"a.txt", "b.txt"}, QStringLiteral("All selected files are identical for this hash")},
        {"two of three equal", {"a.txt", "b.txt", "c.txt"}, QStringLiteral("Files differ - 2 distinct hashes")},
        {"a folder among the files", {"a.txt", "folder"}, QStringLiteral("Finished with 1 error")},
        // Refused before it is opened: an open would wait for a writer.
        {"a FIFO among the files", {"fifo", "a.txt", "folder"}, QStringLiteral("Finished with 2 errors")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Nobody clicks Calculate here: the window starts its first calculation by itself when it
        // opens.
        auto window = open<PLMFileHashWindowController>(urls(c.files));
        ASSERT_TRUE(calculated(*window));
        EXPECT_EQ(window->statusText(), c.summary);
        // The bar must be full even in the cases that end with errors, so refused items have to
        // count as progress too.
        EXPECT_EQ(window->progressIndicator()->value(), window->progressIndicator()->maximum());
        EXPECT_TRUE(window->calculateButton()->isEnabled());
        EXPECT_FALSE(window->cancelButton()->isEnabled());
    }
}

// At the window's opening size a SHA-256 shows whole beside the name, and
// F2 on its row opens it as a read-only field with the digest selected;
// Return there closes the field, not the window's Calculate.
TEST_F(PLMFileToolWindowsTest, TheSha256ShowsWholeAndF2SelectsIt)
{
    tree.file("a.txt", "alpha");
    const QString sha256 = sumOf(QStringLiteral("sha256sum"), tree.path("a.txt"));
    auto window = open<PLMFileHashWindowController>(urls({"a.txt"}));
    ASSERT_TRUE(calculated(*window));
    // A widget reports keyboard focus only in an active window, so the focus checks below would
    // fail without this.
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    PLMFileHashTableView *table = window->tableView();
    const QModelIndex hash = table->model()->index(0, PLMFileHashTableModel::Hash);
    ASSERT_EQ(hash.data().toString(), sha256);
    const QRect cell = table->visualRect(hash);
    // This is the gap Qt's standard item delegate leaves on each side of the text, hence twice the
    // margin in the comparison below.
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    // Measured with the font the model gives for this cell, which may differ from the font of the
    // table.
    const int text = QFontMetrics(hash.data(Qt::FontRole).value<QFont>()).horizontalAdvance(sha256);
    EXPECT_LE(text + 2 * margin, cell.width()) << "the digest is elided";
    EXPECT_LE(cell.right(), table->viewport()->width()) << "the digest runs past the view";

    table->setFocus();
    // The current cell is deliberately the name, not the digest: F2 has to open the digest of the
    // row whichever column is current.
    table->setCurrentIndex(table->model()->index(0, PLMFileHashTableModel::Name));
    QTest::keyClick(table, Qt::Key_F2);
    auto *field = table->findChild<QLineEdit *>(QStringLiteral("hashCellField"));
    ASSERT_TRUE(field);
    ASSERT_TRUE(PLMWaitFor([field] { return field->hasFocus(); }));
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->selectedText(), sha256);
    // Kept to show afterwards that Return stayed in the field: a new calculation would have
    // changed the status text or set the busy flag.
    const QString status = window->statusText();
    QTest::keyClick(field, Qt::Key_Return);
    // The view may delete the closed editor later or merely hide it, so both count as closed. It
    // is looked up again each time because the old pointer may already dangle.
    EXPECT_TRUE(PLMWaitFor([table] {
        return !table->findChild<QLineEdit *>(QStringLiteral("hashCellField"))
            || !table->findChild<QLineEdit *>(QStringLiteral("hashCellField"))->isVisible();
    }));
    EXPECT_FALSE(window->isCalculating());
    EXPECT_EQ(window->statusText(), status);
    EXPECT_EQ(table->model()->index(0, PLMFileHashTableModel::Hash).data().toString(), sha256);
}

TEST_F(PLMFileToolWindowsTest, HashesEqualTheCoreutilsSums)
{
    tree.file("data.bin", 3'000'000).file("empty", "");
    auto window = open<PLMFileHashWindowController>(urls({"data.bin", "empty"}));
    // The order must match the entries of the algorithm popup, since the loop counter serves as
    // index for both.
    const char *const tools[] = {"sha256sum", "sha512sum", "sha1sum", "md5sum"};
    for (int algorithm = 0; algorithm < 4; ++algorithm) {
        SCOPED_TRACE(tools[algorithm]);
        // Lets the calculation the window began on opening come to its end before the algorithm is
        // changed. In later rounds the window is already idle here.
        ASSERT_TRUE(calculated(*window));
        window->algorithmPopup()->setCurrentIndex(algorithm);
        window->calculateButton()->click();
        ASSERT_TRUE(calculated(*window));
        ASSERT_EQ(window->results().size(), 2);
        EXPECT_EQ(window->results().at(0).hashValue, sumOf(QLatin1String(tools[algorithm]), tree.path("data.bin")));
        // The empty file checks the digest of no bytes at all, which is a valid result and not an
        // error.
        EXPECT_EQ(window->results().at(1).hashValue, sumOf(QLatin1String(tools[algorithm]), tree.path("empty")));
    }
}

TEST_F(PLMFileToolWindowsTest, CancelDuringTheSecondFileKeepsTheThirdWaitingAndCopiesTheFirst)
{
    tree.file("first.txt", "one").file("third.txt", "three");
    makeLargeSparseFile(tree.path("second.bin"));
    auto window = open<PLMFileHashWindowController>(urls({"first.txt", "second.bin", "third.txt"}));
    // Once the first result is there, the second file is being read or about to be, and its 2 GiB
    // keep the window busy until the click on Cancel lands.
    ASSERT_TRUE(PLMWaitFor([&] { return PLMIsCompletedFileHash(window->results().at(0)); }));
    window->cancelButton()->click();
    ASSERT_TRUE(calculated(*window));

    EXPECT_EQ(window->statusText(), QStringLiteral("Calculation cancelled"));
    const PLMFileHashResult &second = window->results().at(1);
    // The file that was interrupted holds an error of its own, while the third, never reached,
    // keeps its waiting text and gets none.
    ASSERT_TRUE(second.error.has_value());
    EXPECT_EQ(second.error->localizedDescription(), QStringLiteral("Hash calculation cancelled."));
    EXPECT_EQ(window->tableView()->model()->index(1, 1).data(Qt::ForegroundRole).value<QColor>(),
              PLMFileToolRedColor());
    EXPECT_EQ(window->results().at(2).hashValue, QLatin1String(kPLMFileHashWaiting));

    // A known text goes on the clipboard first, so a copy that did nothing could not pass on what
    // was left there earlier.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    window->copyResults();
    // Only completed rows are copied, as digest, tab and name. With one such row there is no line
    // feed at the end.
    EXPECT_EQ(QApplication::clipboard()->text(),
              sumOf(QStringLiteral("sha256sum"), tree.path("first.txt")) + u'\t' + QStringLiteral("first.txt"));
    EXPECT_EQ(window->statusText(), QStringLiteral("Results copied"));
}

TEST_F(PLMFileToolWindowsTest, NothingCompletedLeavesTheClipboardAlone)
{
    // A folder yields an error and no digest, so the calculation ends with nothing that could be
    // copied.
    tree.folder("folder");
    auto window = open<PLMFileHashWindowController>(urls({"folder"}));
    ASSERT_TRUE(calculated(*window));
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    window->copyResults();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_EQ(window->statusText(), QStringLiteral("No completed hashes to copy"));
}

TEST_F(PLMFileToolWindowsTest, AResultAfterCloseChangesNothing)
{
    makeLargeSparseFile(tree.path("big.bin"));
    auto window = open<PLMFileHashWindowController>(urls({"big.bin"}));
    // Makes sure the close below comes in the middle of the calculation; otherwise the test would
    // prove nothing.
    ASSERT_TRUE(window->isCalculating());
    window->window()->close();
    // The worker stops at its next chunk; whatever it sends is dropped.
    QTest::qWait(300);
    EXPECT_EQ(window->results().at(0).hashValue, QLatin1String(kPLMFileHashWaiting));
    EXPECT_FALSE(window->results().at(0).error.has_value());
    // The end of the calculation is dropped along with its results, so the window stays in the
    // state it had when it closed, busy flag included. Waiting for that flag to fall after a close
    // would therefore run into the timeout.
    EXPECT_TRUE(window->isCalculating());
    EXPECT_TRUE(window->statusText().startsWith(QStringLiteral("Calculating SHA-256 for 1 file...")));
}

TEST_F(PLMFileToolWindowsTest, CopyingOneHashNamesTheAlgorithmThatMadeIt)
{
    tree.file("a.txt", "a").file("b.txt", "b");
    auto window = open<PLMFileHashWindowController>(urls({"a.txt", "b.txt"}));
    ASSERT_TRUE(calculated(*window));
    // Chosen after the calculation: the next Calculate would use it.
    window->algorithmPopup()->setCurrentIndex(PLMFileHashMD5);
    window->tableView()->selectRow(1);
    window->tableView()->setFocus();
    // Shift+Insert in the table copies the digest of the selected row alone, without the tab and
    // name that copyResults adds.
    QTest::keyClick(window->tableView(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), sumOf(QStringLiteral("sha256sum"), tree.path("b.txt")));
    EXPECT_EQ(window->statusText(), QStringLiteral("SHA-256 hash copied for b.txt"));

    // With no row selected the query says no, and a copy asked for all the same ends in a status
    // text.
    window->tableView()->clearSelection();
    EXPECT_FALSE(window->canCopySelectedHash());
    window->copySelectedHashToClipboard();
    EXPECT_EQ(window->statusText(), QStringLiteral("Select a completed hash to copy"));
}

TEST_F(PLMFileToolWindowsTest, ACopyWaitsForACompletedHash)
{
    tree.file("a.txt", "a");
    makeLargeSparseFile(tree.path("big.bin"));
    // The large file comes first, so a.txt in row 1 is still waiting when its copy action is
    // checked.
    auto window = open<PLMFileHashWindowController>(urls({"big.bin", "a.txt"}));
    window->tableView()->selectRow(1);
    // Brings the enabled state of the action up to date with the selection; the test calls it
    // before each look at the action.
    window->tableView()->validateCopyAction();
    EXPECT_FALSE(window->tableView()->copyHashAction()->isEnabled());
    window->cancelCalculation();
    ASSERT_TRUE(calculated(*window));
    // The cancelled row holds an error, not a hash.
    window->tableView()->selectRow(0);
    window->tableView()->validateCopyAction();
    EXPECT_FALSE(window->tableView()->copyHashAction()->isEnabled());
}

// MARK: Verification

TEST_F(PLMFileToolWindowsTest, TheExpectedHashIsTheFirstRunOfTheRightLength)
{
    const QString sha256 = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    const QString sha1 = QStringLiteral("a94a8fe5ccb19ba61c4c0873d391e987982fbbd3");
    struct Case {
        const char *name;
        QString text;
        qsizetype length;
        std::optional<QString> expected;
    };
    // Builds 2000 checksum lines: the first digest is 64 times b, the others 64 times c. The
    // expected answer is the b digest, so a search that went on to a later line would be caught.
    QString sums;
    for (int i = 0; i < 2000; ++i) {
        sums += QStringLiteral("%1  file-%2.bin\n").arg(QString(64, i == 0 ? u'b' : u'c')).arg(i);
    }
    // A run counts only if its length is exactly the one asked for: 64 digits are not cut down to
    // 40 for SHA-1, and 63 do not pass for 64. Upper-case digits come back in lower case, and text
    // without a fitting run gives nullopt.
    const Case cases[] = {
        {"a checksum line with a trailing line feed", sha256 + QStringLiteral("  test.txt\n"), 64, sha256},
        {"upper-case digits", QStringLiteral("  ") + sha256.toUpper() + QStringLiteral(" \n"), 64, sha256},
        {"a SHA-256 hash while SHA-1 is chosen", sha256, 40, std::nullopt},
        {"the first of two runs", sha1 + u' ' + QString(40, u'0'), 40, sha1},
        {"a run one digit short", sha256.left(63), 64, std::nullopt},
        {"blanks only", QStringLiteral("   "), 64, std::nullopt},
        {"a whole SHA256SUMS file", sums, 64, QString(64, u'b')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PLMNormalizedExpectedHash(c.text, c.length), c.expected);
    }
}

TEST_F(PLMFileToolWindowsTest, EachVerificationOutcomeHasItsTextAndColour)
{
    tree.file("file.txt", "test").folder("folder");
    const QString sha256 = sumOf(QStringLiteral("sha256sum"), tree.path("file.txt"));
    struct Case {
        const char *name;
        QString file;
        int algorithm;
        QString text;
        QString title;
        QString detail;
        QColor color;
    };
    // The number is the popup index, 0 for SHA-256 and 2 for SHA-1. Red is kept for a real
    // mismatch; a hash of the wrong length and a file that cannot be read are orange, since
    // neither says anything about the contents.
    const Case cases[] = {
        {"a match", "file.txt", 0, sha256 + QStringLiteral("  file.txt\n"), QStringLiteral("Hash matches"),
         QStringLiteral("The file matches the trusted SHA-256 checksum."), PLMFileToolGreenColor()},
        {"a mismatch", "file.txt", 0, QString(64, u'0'), QStringLiteral("Hash does not match"),
         QStringLiteral("Do not trust this file until you confirm the checksum and source."), PLMFileToolRedColor()},
        {"a SHA-256 hash while SHA-1 is chosen", "file.txt", 2, sha256, QStringLiteral("Check the expected hash"),
         QStringLiteral("SHA-1 needs exactly 40 hexadecimal characters."), PLMFileToolOrangeColor()},
        {"a folder", "folder", 0, sha256, QStringLiteral("Could not verify file"),
         QStringLiteral("Choose files, not folders, to calculate hashes."), PLMFileToolOrangeColor()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto window = open<PLMHashVerificationWindowController>(url(c.file));
        // Verify is off while the field is empty and on as soon as it holds text, even text of the
        // wrong length; that is only reported once the check is started.
        EXPECT_FALSE(window->verifyButton()->isEnabled());
        window->algorithmPopup()->setCurrentIndex(c.algorithm);
        window->expectedHashField()->setText(c.text);
        ASSERT_TRUE(window->verifyButton()->isEnabled());
        QTest::keyClick(window->expectedHashField(), Qt::Key_Return);
        ASSERT_TRUE(verified(*window));
        // The busy flag and the title are waited for separately, so the comparison below cannot
        // catch the title while it still says that the check is running.
        ASSERT_TRUE(PLMWaitFor([&] { return window->resultTitle()->text() != QStringLiteral("Verifying..."); }));
        EXPECT_EQ(window->resultTitle()->text(), c.title);
        EXPECT_EQ(window->resultDetail()->text(), c.detail);
        EXPECT_EQ(textColor(window->resultTitle()), c.color);
        EXPECT_TRUE(window->expectedHashField()->isEnabled());
        EXPECT_FALSE(window->progressIndicator()->isVisible());
    }
}

TEST_F(PLMFileToolWindowsTest, ChangingTheAlgorithmResetsTheResultAndKeepsTheText)
{
    tree.file("file.txt", "test");
    auto window = open<PLMHashVerificationWindowController>(url("file.txt"));
    // Three digits fit no algorithm, so verify ends with the length message, which the change of
    // algorithm must then clear.
    window->expectedHashField()->setText(QStringLiteral("abc"));
    window->verify();
    EXPECT_EQ(window->resultTitle()->text(), QStringLiteral("Check the expected hash"));
    window->algorithmPopup()->setCurrentIndex(PLMFileHashSHA512);
    EXPECT_EQ(window->expectedHashField()->placeholderText(),
              QStringLiteral("Paste the expected 128-character SHA-512 hash"));
    EXPECT_EQ(window->resultTitle()->text(), QStringLiteral("Ready to verify"));
    EXPECT_EQ(window->expectedHashField()->text(), QStringLiteral("abc"));
}

TEST_F(PLMFileToolWindowsTest, AFileTouchedDuringVerificationIsReportedAsChanged)
{
    // Smaller than the default, 512 MiB, because this file has to be read to its end: the change
    // is reported with the final result.
    makeLargeSparseFile(tree.path("big.bin"), qint64(512) << 20);
    auto window = open<PLMHashVerificationWindowController>(url("big.bin"));
    // The length is right for SHA-256, so the check gets past the expected hash and starts to
    // read.
    window->expectedHashField()->setText(QString(64, u'a'));
    window->verifyButton()->click();
    ASSERT_TRUE(window->isVerifying());
    // Once the read is under way, after the size and time before it.
    ASSERT_TRUE(PLMWaitFor([&] { return window->progressIndicator()->value() > 0; }));
    // The first entry, the access time, is left alone; the second sets the modification time to
    // 1,000,000 seconds after the epoch. Size and contents stay as they were, so the time alone
    // must reveal the change.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("big.bin").toLocal8Bit().constData(), times, 0), 0);
    ASSERT_TRUE(verified(*window));
    // The change outranks the comparison: 64 times a is not the digest of this file either, yet
    // the title does not speak of a mismatch.
    EXPECT_EQ(window->resultTitle()->text(), QStringLiteral("File changed while verifying"));
    EXPECT_EQ(textColor(window->resultTitle()), PLMFileToolOrangeColor());
}

// After each check the field has the keys again, its text selected, so the
// next paste replaces it.
TEST_F(PLMFileToolWindowsTest, AVerificationGivesTheFieldBackSelected)
{
    tree.file("file.txt", "test");
    const QString sha256 = sumOf(QStringLiteral("sha256sum"), tree.path("file.txt"));
    auto window = open<PLMHashVerificationWindowController>(url("file.txt"));
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    QLineEdit *field = window->expectedHashField();
    ASSERT_TRUE(PLMWaitFor([field] { return field->hasFocus(); }));
    // The first text leads to a full check of the file, the second to a refusal for its form; the
    // field must come back selected on both paths.
    for (const QString &text : {sha256, QStringLiteral("not a hash")}) {
        SCOPED_TRACE(text.toStdString());
        // Typing replaces a selection, so the second text does not end up appended to the first.
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(verified(*window));
        EXPECT_TRUE(PLMWaitFor([field] { return field->hasFocus(); }));
        EXPECT_EQ(field->selectedText(), text);
    }
    EXPECT_EQ(window->resultTitle()->text(), QStringLiteral("Check the expected hash"));
}

TEST_F(PLMFileToolWindowsTest, CancelStopsAVerificationAndThenCloses)
{
    makeLargeSparseFile(tree.path("big.bin"));
    auto window = open<PLMHashVerificationWindowController>(url("big.bin"));
    window->expectedHashField()->setText(QString(64, u'a'));
    window->verifyButton()->click();
    // Escape stops the running check and leaves the window open. Once nothing runs, the Cancel
    // button closes it.
    QTest::keyClick(window->window(), Qt::Key_Escape);
    ASSERT_TRUE(verified(*window));
    EXPECT_EQ(window->resultTitle()->text(), QStringLiteral("Verification cancelled"));
    EXPECT_TRUE(window->window()->isVisible());
    window->cancelButton()->click();
    EXPECT_FALSE(window->window()->isVisible());
}

// MARK: Rename

TEST_F(PLMFileToolWindowsTest, RenameSummariesCountChangesAndConflicts)
{
    tree.file("a.txt", "").file("b.txt", "").file("c.txt", "").file("taken.txt", "");
    struct Case {
        const char *name;
        QStringList files;
        QString pattern;
        QString summary;
        bool canRename;
    };
    // The pattern stands for the name without its extension: x turns a.txt into x.txt, and taken
    // runs into the existing taken.txt. Conflicts count items, not pairs, so three files that
    // would all become same.txt make 3. A slash cannot be part of a file name, so both items of
    // the last case count. A plan that changes nothing cannot be applied either.
    const Case cases[] = {
        {"defaults",
         {"a.txt", "b.txt", "c.txt"},
         QStringLiteral("{name}"),
         QStringLiteral("0 of 3 items will change"),
         false},
        {"one item", {"a.txt"}, QStringLiteral("x"), QStringLiteral("1 of 1 item will change"), true},
        {"the suffix follows the total",
         {"a.txt", "b.txt"},
         QStringLiteral("{name}{n}"),
         QStringLiteral("2 of 2 items will change"),
         true},
        {"one conflict", {"a.txt"}, QStringLiteral("taken"), QStringLiteral("1 conflict - fix before renaming"), false},
        {"two conflicts",
         {"a.txt", "b.txt", "c.txt"},
         QStringLiteral("same"),
         QStringLiteral("3 conflicts - fix before renaming"),
         false},
        {"an invalid name",
         {"a.txt", "b.txt"},
         QStringLiteral("{name}/x"),
         QStringLiteral("2 conflicts - fix before renaming"),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto window = open<PLMBatchRenameWindowController>(urls(c.files));
        // The new pattern has to replace the one already in the field, not follow it.
        window->patternField()->selectAll();
        QTest::keyClicks(window->patternField(), c.pattern);
        EXPECT_FALSE(window->applyButton()->isEnabled()); // until the newest plan is shown
        ASSERT_TRUE(previewed(*window));
        EXPECT_EQ(window->summaryText(), c.summary);
        EXPECT_EQ(window->applyButton()->isEnabled(), c.canRename);
        // Compares two truth values: the summary is red exactly when it speaks of a conflict.
        EXPECT_EQ(textColor(window->summaryLabel()) == PLMFileToolRedColor(),
                  c.summary.contains(QStringLiteral("conflict")));
    }
}

TEST_F(PLMFileToolWindowsTest, DigitsAndTokensAsTyped)
{
    tree.file("a.txt", "");
    auto window = open<PLMBatchRenameWindowController>(urls({"a.txt"}));
    ASSERT_TRUE(previewed(*window));
    QLineEdit *pattern = window->patternField();
    pattern->setText(QStringLiteral("ab"));
    pattern->setCursorPosition(1);
    window->insertToken(QStringLiteral("{n}"));
    EXPECT_EQ(pattern->text(), QStringLiteral("a{n}b"));
    // The token goes in at the cursor, which ends up behind it: position 1 plus the three
    // characters of {n} gives 4.
    EXPECT_EQ(pattern->cursorPosition(), 4);
    // Selects the a, so the next token takes its place instead of being put beside it.
    pattern->setSelection(0, 1);
    window->insertToken(QStringLiteral("{ext}"));
    EXPECT_EQ(pattern->text(), QStringLiteral("{ext}{n}b"));

    pattern->setText(QStringLiteral("{n}"));
    struct Case {
        const char *digits;
        const char *name;
    };
    // The digits set the least width of the number: 3 gives 001. A 40 is held to 12 digits, while
    // 0 and the unreadable x leave the plain 1.
    const Case cases[] = {{"0", "1.txt"}, {"3", "001.txt"}, {"40", "000000000001.txt"}, {"x", "1.txt"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.digits);
        window->paddingField()->setText(QLatin1String(c.digits));
        ASSERT_TRUE(previewed(*window));
        EXPECT_EQ(window->plan().at(0).destinationURL.fileName(), QLatin1String(c.name));
        // The limit applies to the plan only; the field keeps the text just as it was typed.
        EXPECT_EQ(window->paddingField()->text(), QLatin1String(c.digits));
    }
    // The stepper continues from its own value, not from the typed one.
    window->paddingStepper()->upButton()->click();
    EXPECT_EQ(window->paddingField()->text(), QStringLiteral("3"));
}

TEST_F(PLMFileToolWindowsTest, ARenameHandsOneURLPerItemAndCloses)
{
    tree.file("a.txt", "A").file("b.txt", "B").file("keep", "K");
    auto window = open<PLMBatchRenameWindowController>(urls({"a.txt", "keep", "b.txt"}));
    QList<QUrl> handed;
    int calls = 0;
    window->setCompletionHandler([&](const QList<QUrl> &renamed) {
        handed = renamed;
        ++calls;
    });
    // The expression is matched against the name without its extension: a fits from start to end,
    // where a.txt would not. The captured letter returns through $1, so a.txt becomes new-a.txt,
    // and keep does not match and stays.
    window->findField()->setText(QStringLiteral("^([ab])$"));
    window->regexButton()->setChecked(true);
    window->replaceField()->setText(QStringLiteral("new-$1"));
    ASSERT_TRUE(previewed(*window));
    ASSERT_EQ(window->summaryText(), QStringLiteral("2 of 3 items will change"));
    QTest::keyClick(window->patternField(), Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([&] { return !window->window()->isVisible(); }));
    EXPECT_EQ(calls, 1);
    // The handler gets a URL for every item in the order they were given, the unchanged one with
    // its old URL in the middle, so a caller can pair old and new by index.
    EXPECT_EQ(handed, urls({"new-a.txt", "keep", "new-b.txt"}));
    EXPECT_EQ(namesIn(tree.root()), (QStringList{"keep", "new-a.txt", "new-b.txt"}));
}

TEST_F(PLMFileToolWindowsTest, AnItemDeletedBeforeRenameShowsTheErrorAndRestoresTheNames)
{
    tree.file("a.txt", "A").file("b.txt", "B").file("c.txt", "C");
    auto window = open<PLMBatchRenameWindowController>(urls({"a.txt", "b.txt", "c.txt"}));
    bool completed = false;
    window->setCompletionHandler([&](const QList<QUrl> &) { completed = true; });
    window->patternField()->setText(QStringLiteral("x-{name}"));
    ASSERT_TRUE(previewed(*window));
    ASSERT_TRUE(window->applyButton()->isEnabled());
    // Removed only after the plan was shown, so the window still offers the rename and the failure
    // arises while it is carried out.
    ASSERT_TRUE(QFile::remove(tree.path("c.txt")));
    window->applyButton()->click();
    ASSERT_TRUE(PLMWaitFor([&] { return !window->isRenaming(); }));
    QMessageBox *sheet = nullptr;
    // The window may own message boxes that are not shown, so the search takes only a visible one.
    ASSERT_TRUE(PLMWaitFor([&] {
        for (QMessageBox *box : window->window()->findChildren<QMessageBox *>()) {
            sheet = box->isVisible() ? box : sheet;
        }
        return sheet != nullptr;
    }));
    EXPECT_TRUE(sheet->text().contains(QStringLiteral("exist"))) << sheet->text().toStdString();
    sheet->accept();
    EXPECT_FALSE(completed);
    EXPECT_TRUE(window->window()->isVisible());
    // The failure of c.txt must leave the other two under their old names, with no x- name and no
    // temporary name in the folder.
    EXPECT_EQ(namesIn(tree.root()), (QStringList{"a.txt", "b.txt"}));
    ASSERT_TRUE(previewed(*window));
    // The plan is made again after the failure and still counts the missing c.txt as one of its
    // three items.
    EXPECT_EQ(window->summaryText(), QStringLiteral("3 of 3 items will change"));
}

TEST_F(PLMFileToolWindowsTest, OddNamesKeepTheirBytes)
{
    const QByteArray folder = QFile::encodeName(tree.root()) + '/';
    // A line feed inside a name, a byte that is never valid in UTF-8, and a leading dash. Linux
    // file systems commonly accept all three, because a name there is a string of bytes.
    const QByteArray names[] = {QByteArray("line\nfeed"), QByteArray("bad-\xff-utf8"), QByteArray("-dash")};
    QList<QUrl> list;
    for (const QByteArray &name : names) {
        // Made from the bytes: a QString path would not keep the invalid one.
        const QByteArray path = folder + name;
        // With O_EXCL the open fails if the name already exists, so each file is known to be new.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        list.append(PLMFileURLFromBytes(folder + name));
    }
    auto window = open<PLMBatchRenameWindowController>(list);
    window->patternField()->setText(QStringLiteral("{name}.old"));
    ASSERT_TRUE(previewed(*window));
    ASSERT_TRUE(window->applyButton()->isEnabled());
    window->applyButton()->click();
    // The part behind the stream operator runs only if the wait fails. It collects the texts of
    // the message boxes, so the failure tells why the window stayed open.
    ASSERT_TRUE(PLMWaitFor([&] { return !window->window()->isVisible(); })) << [&] {
        QString shown;
        for (QMessageBox *box : window->window()->findChildren<QMessageBox *>()) {
            shown += box->text();
        }
        return shown.toStdString();
    }();
    for (const QByteArray &name : names) {
        SCOPED_TRACE(name.toStdString());
        struct stat info {
        };
        const QByteArray renamed = folder + name + ".old";
        // Looks the new name up by its raw bytes; a detour through text could lose the invalid
        // byte and miss the file.
        EXPECT_EQ(::lstat(renamed.constData(), &info), 0);
    }
}

// Every name goes in place or none does: a cancel that comes while the
// rename runs (the window closing, the task list) does not make it a
// cancelled job, and its completion is still handed the new names.
TEST_F(PLMFileToolWindowsTest, ARenameUnderWayIsNeverReportedCancelled)
{
    tree.file("a.txt", "A").file("b.txt", "B");
    auto window = open<PLMBatchRenameWindowController>(urls({"a.txt", "b.txt"}));
    QList<QUrl> renamed;
    window->setCompletionHandler([&renamed](const QList<QUrl> &handed) { renamed = handed; });
    window->patternField()->setText(QStringLiteral("x-{name}"));
    ASSERT_TRUE(previewed(*window));
    window->applyRename();
    // A QPointer turns null when the job is deleted, so the check below it does not rest on a
    // dangling pointer.
    const QPointer<PLMJob> job = window->job();
    ASSERT_TRUE(job);
    struct {
        bool ended = false;
        bool cancelled = false;
    } end;
    // Notes how the job ended apart from the completion handler, so the test can tell a finished
    // job from a cancelled one even if the names are right in both cases.
    QObject::connect(job, &PLMJob::finished, [&end](const PLMOptionalError &, const QString &, bool cancelled) {
        end = {true, cancelled};
    });
    // Before the end can be delivered: both happen on this thread.
    window->window()->close();
    // Asks a second time, now directly at the job, after the close of the window. Neither request
    // may leave the folder half renamed or turn the end into a cancelled one.
    job->cancel();
    ASSERT_TRUE(PLMWaitFor([&] { return end.ended; }));
    EXPECT_FALSE(end.cancelled);
    // The window is already closed by now, and the handler must still be called with the new
    // names.
    EXPECT_EQ(renamed, urls({"x-a.txt", "x-b.txt"}));
    EXPECT_EQ(namesIn(tree.root()), (QStringList{"x-a.txt", "x-b.txt"}));
}
