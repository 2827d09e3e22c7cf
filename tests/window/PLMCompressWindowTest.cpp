// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMKeymap.h"
#include "pane/PLMPane.h"
#include "pane/listing/PLMPaneListing.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/PLMTestWindow.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "ui/PLMConversionProgressWindow.h"
#include "window/PLMMainWindowController.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

using Controller = PLMMainWindowController;

// Runs archive creation from the key press to the files on disk, in a main window whose left pane
// shows src and whose right pane shows dst. A test selects files on the left, opens the dialog,
// sets its widgets by object name and clicks a button, then waits for a status message or an alert
// before it checks dst. The waits matter because the work goes on after the click returns. The
// fixture makes a new tree for each test, so dst starts empty and whatever is found there came
// from that test.
class PLMCompressWindowTest : public ::testing::Test
{
protected:
    // The key map is shared by the whole process, so it is reset in case an earlier test changed
    // Opt+F5. The file "-dash" looks like an option to a command line tool and must still be
    // packed as a file.
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.file("src/a.txt", "a").file("src/b.txt", "b").file("src/-dash", "dash").folder("dst");
    }

    // The left pane is the source and the right pane the target. The slash at the end of each path
    // makes it a folder URL.
    std::unique_ptr<Controller> makeWindow()
    {
        return PLMOpenTestWindow(QUrl::fromLocalFile(tree.path("src") + u'/'),
                                 QUrl::fromLocalFile(tree.path("dst") + u'/'));
    }

    static bool press(Controller &controller, const QString &shortcut)
    {
        return PLMTestWindowPress(controller, shortcut);
    }

    // Waits for an alert that holds the archive name field, so that another alert, such as a
    // refusal, is not taken for the dialog. A failed wait does not stop the test and the result
    // may then be null, so callers assert on it before use.
    static QMessageBox *dialog()
    {
        EXPECT_TRUE(PLMWaitFor([] {
            return PLMVisibleAlert() && PLMVisibleAlert()->findChild<QLineEdit *>(QStringLiteral("archiveBaseName"));
        }));
        return PLMVisibleAlert();
    }

    // Lists the names one per line through the zipinfo tool. Sorting makes the result independent
    // of the order in the archive and puts "-dash" before the letters. If the tool cannot start,
    // the list is empty and the comparison fails.
    static QStringList zipListing(const QString &path)
    {
        QProcess unzip;
        unzip.start(QStringLiteral("zipinfo"), {QStringLiteral("-1"), path});
        unzip.waitForFinished(10000);
        QStringList names = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        names.sort();
        return names;
    }

    // Outlives the controller, which is a local of the test body, so the window is gone before the
    // tree is.
    PLMTestTree tree;
};

} // namespace

TEST_F(PLMCompressWindowTest, OptF5CompressesTheSelectionIntoAFreshArchive)
{
    auto controller = makeWindow();
    PLMTestSelectMatching(*controller->leftPane(), QStringLiteral("*"));
    ASSERT_EQ(controller->leftPane()->selectedURLs().size(), 3);
    // A taken name moves the archive to the next number.
    tree.file("dst/src.zip", "taken");

    ASSERT_TRUE(press(*controller, QStringLiteral("Opt+F5")));
    QMessageBox *alert = dialog();
    ASSERT_NE(alert, nullptr);
    // findChild() gives null when no widget of that type has the name, hence the assertion on all
    // five before the first use.
    auto *name = alert->findChild<QLineEdit *>(QStringLiteral("archiveBaseName"));
    auto *formatMenu = alert->findChild<QComboBox *>(QStringLiteral("archiveFormat"));
    auto *lock = alert->findChild<QCheckBox *>(QStringLiteral("passwordLock"));
    auto *slider = alert->findChild<QSlider *>(QStringLiteral("compressionLevel"));
    auto *label = alert->findChild<QLabel *>(QStringLiteral("compressionLabel"));
    ASSERT_TRUE(name && formatMenu && lock && slider && label);
    // Several items: the folder's name.
    EXPECT_EQ(name->text(), QStringLiteral("src"));
    EXPECT_EQ(formatMenu->currentText(), QStringLiteral("zip"));

    // A format without passwords switches the lock off.
    lock->setChecked(true);
    // Unchecking matters as well as disabling: a lock left checked would still ask for a password
    // the format cannot hold. The switch back to zip is needed for the archive name expected
    // below.
    formatMenu->setCurrentText(QStringLiteral("tar"));
    EXPECT_FALSE(lock->isEnabled());
    EXPECT_FALSE(lock->isChecked());
    formatMenu->setCurrentText(QStringLiteral("zip"));
    EXPECT_TRUE(lock->isEnabled());
    slider->setValue(9);
    EXPECT_EQ(label->text(), QStringLiteral("Compression: Maximum"));

    // The first button starts the compression; the last one is Cancel.
    PLMAlertButtons(alert).first()->click();
    // The dialog proposes "src" and src.zip is taken, so the next free name is "src 2.zip".
    const QString archive = tree.path("dst/src 2.zip");
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QLatin1String("Created src 2.zip"); },
                           std::chrono::seconds(30)));
    EXPECT_EQ(zipListing(archive),
              (QStringList{QStringLiteral("-dash"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    // The archive that was there is neither overwritten nor added to.
    EXPECT_EQ(tree.read("dst/src.zip"), "taken");
    // Hidden entries are listed too, so a temporary file left behind would show up here. The space
    // sorts before the dot, which puts "src 2.zip" first.
    EXPECT_EQ(QDir(tree.path("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("src 2.zip"), QStringLiteral("src.zip")}));
    // The pane may pick up the new file later than the status message appears, so its row is
    // waited for.
    EXPECT_TRUE(
        PLMWaitFor([&] { return PLMTestRowForURL(*controller->rightPane(), QUrl::fromLocalFile(archive)) >= 0; }));
}

// Compress and Convert share their check of the items' destination: a
// flattened target pane, which disables both in the menus, refuses either in
// its own word when it runs anyway (a shelf action, D-Bus), and nothing is
// made.
TEST_F(PLMCompressWindowTest, CompressAndConvertRefuseAFlattenedTargetPane)
{
    auto controller = makeWindow();
    PLMTestSelectMatching(*controller->leftPane(), QStringLiteral("a.txt"));
    ASSERT_EQ(controller->leftPane()->selectedURLs().size(), 1);
    controller->rightPane()->listing().setFlattenHierarchy(true);
    ASSERT_TRUE(controller->rightPane()->isFlattened());
    // The two refusals differ in their first word alone, which is filled into the shared text
    // below.
    const struct {
        PLMCommand command;
        const char *action;
    } cases[] = {{PLMCommand::CompressSelection, "Compression"}, {PLMCommand::ShowConvertDialog, "Conversion"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_FALSE(controller->validateCommand(c.command).enabled);
        // Calls the command directly, past the disabled state just checked, so the refusal has to
        // come from the command itself.
        controller->handleCommand(c.command);
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        EXPECT_EQ(PLMVisibleAlert()->text(),
                  QStringLiteral("%1 needs a normal target folder. Turn off Flatten File Hierarchy in the target "
                                 "pane first.")
                      .arg(QLatin1String(c.action)));
        PLMAlertButtons(PLMVisibleAlert()).first()->click();
        // The alert must be gone before the next round, or that round's wait would be met by the
        // old one.
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    }
    EXPECT_TRUE(QDir(tree.path("dst")).isEmpty());
}

TEST_F(PLMCompressWindowTest, CancelAndDifferentPasswordsMakeNothing)
{
    auto controller = makeWindow();
    PLMTestSelectMatching(*controller->leftPane(), QStringLiteral("a.txt"));

    // Cancel makes nothing.
    ASSERT_TRUE(press(*controller, QStringLiteral("Opt+F5")));
    QMessageBox *alert = dialog();
    ASSERT_NE(alert, nullptr);
    // One item: its own name, extension included.
    EXPECT_EQ(alert->findChild<QLineEdit *>(QStringLiteral("archiveBaseName"))->text(), QStringLiteral("a.txt"));
    PLMAlertButtons(alert).last()->click();
    // Without this wait dialog() could return the cancelled dialog instead of the second one.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));

    // Passwords that differ are refused.
    ASSERT_TRUE(press(*controller, QStringLiteral("Opt+F5")));
    alert = dialog();
    ASSERT_NE(alert, nullptr);
    // The lock is switched on first so that the two password fields count.
    alert->findChild<QCheckBox *>(QStringLiteral("passwordLock"))->setChecked(true);
    alert->findChild<QLineEdit *>(QStringLiteral("password"))->setText(QStringLiteral("one"));
    alert->findChild<QLineEdit *>(QStringLiteral("confirmPassword"))->setText(QStringLiteral("two"));
    PLMAlertButtons(alert).first()->click();
    // Waits for the text and not just for an alert, since the compression dialog is itself an
    // alert.
    ASSERT_TRUE(PLMWaitFor(
        [] { return PLMVisibleAlert() && PLMVisibleAlert()->text() == QLatin1String("Passwords do not match."); }));
    PLMAlertButtons(PLMVisibleAlert()).first()->click();
    EXPECT_TRUE(QDir(tree.path("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// A compression has no log of its own: the tool's lines and the failure go to
// the window's latest conversion or extraction log.
TEST_F(PLMCompressWindowTest, TheToolsOutputGoesToTheWindowsConversionLog)
{
    auto controller = makeWindow();
    // The log is opened by hand, as no conversion runs here. QPointer turns null when the window
    // is deleted, which the end of the test waits for.
    QPointer<PLMConversionProgressWindow> log
        = PLMConversionProgressWindow::showConversionProgressForCount(1, controller->window());
    // The log is looked up by window, so this makes sure that the compression will find this one.
    ASSERT_EQ(PLMConversionProgressWindow::currentForWindow(controller->window()), log.data());
    PLMTestSelectMatching(*controller->leftPane(), QStringLiteral("a.txt"));

    ASSERT_TRUE(press(*controller, QStringLiteral("Opt+F5")));
    QMessageBox *alert = dialog();
    ASSERT_NE(alert, nullptr);
    // Gone before zip looks for it: zip says so and fails.
    ASSERT_TRUE(QFile::remove(tree.path("src/a.txt")));
    PLMAlertButtons(alert).first()->click();
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QLatin1String("Compression failed"); },
                           std::chrono::seconds(30)));
    // The status message and the log lines need not arrive together, so the closing line gets its
    // own wait before the text is read.
    ASSERT_TRUE(PLMWaitFor([&] {
        return log && log->logView()->toPlainText().contains(QLatin1String("Archive tool exited with status 12."));
    }));
    // Three lines at least: the tool with its archive name, what the tool printed, and the exit
    // status at the end.
    const QStringList lines = log->logView()->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), QStringLiteral("zip a.txt.zip"));
    EXPECT_TRUE(lines.at(1).startsWith(QLatin1String("zip error: Nothing to do!"))) << lines.at(1).toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Archive tool exited with status 12."));
    // A failed run leaves no partial archive behind, hidden or not.
    EXPECT_TRUE(QDir(tree.path("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // With the log window closed the lines go nowhere.
    log->close();
    // Waits for the window to be deleted and not merely hidden; after that the lookup finds no log
    // for this window.
    ASSERT_TRUE(PLMWaitFor([&] { return log.isNull(); }));
    EXPECT_EQ(PLMConversionProgressWindow::currentForWindow(controller->window()), nullptr);
}
