// SPDX-License-Identifier: GPL-3.0-or-later
// The Collect Shelf in a main window: adding the active pane's selection,
// two windows over one saved list, refusals shown as sheets, renames through
// the provider, and colour tags on disk (read back with attr's getfattr).
#include "core/PLMErrors.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/filetools/PLMBatchRenameWindowController.h"
#include "features/filetools/PLMFileHashWindowController.h"
#include "features/shelf/PLMCollectShelfModel.h"
#include "features/shelf/PLMCollectShelfTableView.h"
#include "features/shelf/PLMCollectShelfViewController.h"
#include "features/shelf/PLMMainWindowCollectShelf.h"
#include "pane/PLMPane.h"
#include "platform/PLMFileTags.h"
#include "providers/PLMArchiveLocations.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestAttributes.h"
#include "tests/support/PLMTestStoredTabs.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/PLMTestWindow.h"
#include "tests/support/PLMUnprivilegedRun.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/targets/PLMMainWindowTargets.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Controller = PLMMainWindowController;
using Bar = PLMMainWindowBars::Bar;

// Carries the shared folder's path from the test run as root to its second run as an ordinary
// user. An unset variable tells the test that it was started directly.
constexpr char kForeignFolderVariable[] = "PLM_SHELF_FOREIGN_FOLDER";

// Runs a tool without a shell, so names with spaces or colons need no quoting, and returns what it
// wrote to standard output. A tool that cannot start or takes over ten seconds gives a marker text
// that matches no expected value, so the comparison fails with a readable message.
QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        return QStringLiteral("(did not finish)");
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

class PLMCollectShelfWindowTest : public ::testing::Test
{
protected:
    // Hotkeys, stored tabs and the saved shelf are shared by the whole process, so they are reset
    // before a test opens its window. Otherwise a window could start with tabs or shelf items from
    // the test before.
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        PLMForgetStoredTabs();
        PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(PLMCollectShelfURLsKey));
        tree.folder("src").folder("dst");
    }

    std::unique_ptr<Controller> makeWindow(const QString &left = QStringLiteral("src"),
                                           const QString &right = QStringLiteral("dst"))
    {
        return PLMOpenTestWindow(folder(left), folder(right));
    }

    // The slash at the end is the one difference from file() below. The shelf tells folder
    // references from file references by it, so the wrong helper makes a comparison fail.
    QUrl folder(const QString &name) const { return QUrl::fromLocalFile(tree.path(name) + u'/'); }
    QUrl file(const QString &name) const { return QUrl::fromLocalFile(tree.path(name)); }
    static bool listed(const PLMPane *pane) { return !pane->isListingInProgress(); }

    // Waits until the pane has finished listing and shows at least as many items as there are
    // names, since a file not yet listed cannot be selected. A failed ASSERT leaves just this
    // helper and the test goes on, with the failure recorded.
    static void selectNames(PLMPane *pane, const QStringList &names)
    {
        ASSERT_TRUE(PLMWaitFor([&] { return listed(pane) && pane->items().size() >= names.size(); }));
        PLMTestDeselectAll(*pane);
        for (const QString &name : names) {
            PLMTestSelectMatching(*pane, name);
        }
        ASSERT_EQ(pane->selectedURLs().size(), names.size());
    }

    static PLMMainWindowCollectShelf &shelf(Controller &controller)
    {
        return *PLMMainWindowCollectShelf::of(controller);
    }

    // Joins the visible alert's title text and its explanation with "|", so one comparison covers
    // both. Gives an empty string when no alert is open.
    static QString alertText()
    {
        QMessageBox *alert = PLMVisibleAlert();
        return alert ? alert->text() + u'|' + alert->informativeText() : QString();
    }
    // Closes the alert and waits until none is visible. Without the wait, the next check for an
    // alert could be met by the old one. It also passes when no alert is open.
    static void dismissAlert()
    {
        if (QMessageBox *alert = PLMVisibleAlert()) {
            alert->done(0);
        }
        EXPECT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    }

    // A member of the fixture, so it outlives the windows, which are local to the test bodies. The
    // files stay in place while a window may still use them.
    PLMTestTree tree;
};

} // namespace

TEST_F(PLMCollectShelfWindowTest, AddToCollectShelfTakesTheSelectionAndShowsTheShelf)
{
    tree.file("src/a.txt", "a").file("src/b.txt", "b").file("src/c.txt", "c");
    auto controller = makeWindow();
    // Nothing selected: a beep, the shelf stays hidden.
    PLMTestDeselectAll(*controller->leftPane());
    controller->handleCommand(PLMCommand::AddSelectionToCollectShelf);
    EXPECT_FALSE(controller->bars()->isVisible(Bar::CollectShelf));
    EXPECT_TRUE(shelf(*controller).panel()->URLs().isEmpty());

    // a.txt goes in alone first, so the second command brings one item the shelf already has and
    // two new ones.
    selectNames(controller->leftPane(), {QStringLiteral("a.txt")});
    controller->handleCommand(PLMCommand::AddSelectionToCollectShelf);
    selectNames(controller->leftPane(), {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
    controller->handleCommand(PLMCommand::AddSelectionToCollectShelf);
    EXPECT_EQ(shelf(*controller).panel()->URLs(),
              (QList<QUrl>{file("src/a.txt"), file("src/b.txt"), file("src/c.txt")}));
    // The message says 3 although just b.txt and c.txt were new, so it does not report the number
    // of rows added.
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("Collected 3 items"));
    EXPECT_TRUE(controller->bars()->isVisible(Bar::CollectShelf));
    // Showing the shelf gave it the focus: window commands act on it now.
    ASSERT_TRUE(PLMWaitFor([&] { return shelf(*controller).hasKeyboardFocus(); }));
    // The last addition left its new rows selected, so with the focus in the shelf a file command
    // gets b.txt and c.txt and not the pane's three files. The destination is still the pane's
    // folder.
    EXPECT_EQ(controller->targets()->fileActionURLs(), (QList<QUrl>{file("src/b.txt"), file("src/c.txt")}));
    EXPECT_EQ(controller->targets()->fileActionDestinationURL(), folder("src"));
}

// Both windows save to the same stored list, so a window has to take in what the other one saved
// before it writes its own change.
TEST_F(PLMCollectShelfWindowTest, TwoWindowsKeepEachOthersItems)
{
    auto first = makeWindow();
    auto second = makeWindow();
    shelf(*first).collectExternalURLs({file("src/one")});
    shelf(*second).collectExternalURLs({file("src/two")});
    // The first window has not been told about "two". If it saved just what it knew, the list
    // would hold one and three, and the count below would be 2. The files do not exist; the shelf
    // stores URLs.
    shelf(*first).collectExternalURLs({file("src/three")});
    const QStringList saved
        = PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(PLMCollectShelfURLsKey)).toStringList();
    EXPECT_EQ(saved.size(), 3);
    // A removal in the second is not undone by the first's next save.
    PLMCollectShelfViewController *panel = shelf(*second).panel();
    // Brings in "three", which the first window added after this panel's last change. Row 0 is
    // then "one", the item to be removed.
    panel->synchronize();
    ASSERT_EQ(panel->URLs().size(), 3);
    panel->tableView()->selectionModel()->select(panel->model()->index(0, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    panel->removeSelectedURLs();
    shelf(*first).collectExternalURLs({file("src/four")});
    // "one" stays away although the first window had it on its shelf earlier: the addition started
    // from the saved list of two and three and put four after them.
    EXPECT_EQ(shelf(*first).panel()->URLs(), (QList<QUrl>{file("src/two"), file("src/three"), file("src/four")}));
    EXPECT_EQ(first->statusMessage(), QStringLiteral("Collected 1 item from the desktop"));
}

TEST_F(PLMCollectShelfWindowTest, RefusedTransfersAndActionsShowTheirSentence)
{
    tree.file("src/a.txt", "a").file("src/gone.txt", "g");
    auto controller = makeWindow();
    // pack.zip is not created. The URL alone marks the item as an archive entry, and that is
    // enough for the move to be refused.
    const QUrl entry = PLMArchiveLocations::archiveURLForFileURL(file("src/pack.zip"), QStringLiteral("e.txt"));
    PLMMainWindowCollectShelf &s = shelf(*controller);
    s.collectExternalURLs({file("src/a.txt"), entry});
    PLMCollectShelfViewController *panel = s.panel();
    // With nothing selected the move takes the whole shelf, so the archive entry is in the set.
    panel->tableView()->clearSelection();

    // Move Here with an archive item: the panel's sheet.
    panel->moveHere();
    // The alert is waited for and not expected at once, because it may open after the call has
    // returned.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_TRUE(alertText().startsWith(QStringLiteral("Move unavailable for this Shelf set|Moving archive entries")))
        << alertText().toStdString();
    dismissAlert();

    // A direct call probes the disk first: a deleted item is named.
    QFile::remove(tree.path("src/gone.txt"));
    s.transferCollectShelfURLs({file("src/gone.txt")}, false);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_TRUE(alertText().contains(QStringLiteral("gone.txt is no longer available."))) << alertText().toStdString();
    dismissAlert();
    s.performCollectShelfAction(8, {file("src/a.txt")});
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_TRUE(alertText().contains(QStringLiteral("This action needs supported image files only.")));
    dismissAlert();
    // Batch Rename opens its window on the Shelf's items.
    s.performCollectShelfAction(3, {file("src/a.txt")});
    // The controller keeps its extra windows in a list of guarded pointers, where an entry for a
    // window that is gone reads as null. The cast gives null for those and for other kinds of
    // window, and the first match is kept.
    PLMBatchRenameWindowController *rename = nullptr;
    ASSERT_TRUE(PLMWaitFor([&] {
        for (const QPointer<PLMWindowController> &kept : controller->utilityWindows()) {
            rename = rename ? rename : qobject_cast<PLMBatchRenameWindowController *>(kept.data());
        }
        return rename != nullptr;
    }));
    EXPECT_EQ(rename->urls(), QList<QUrl>{file("src/a.txt")});
    rename->window()->close();
}

TEST_F(PLMCollectShelfWindowTest, HashOnAZipEntryHashesAStagedCopyThatGoesWithTheWindow)
{
    tree.file("src/inner.txt", "from the archive").folder("src/sub");
    QProcess zip;
    // Running zip inside src stores the entry as plain "inner.txt", the name the archive URL uses
    // below. The assertion also fails when zip cannot be started, so the test needs that tool
    // installed.
    zip.setWorkingDirectory(tree.path("src"));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("pack.zip"), QStringLiteral("inner.txt")});
    ASSERT_TRUE(zip.waitForFinished(10000));
    auto controller = makeWindow();
    PLMMainWindowCollectShelf &s = shelf(*controller);
    const QUrl entry = PLMArchiveLocations::archiveURLForFileURL(file("src/pack.zip"), QStringLiteral("inner.txt"));

    // A folder among the items: refused before anything is staged.
    s.hashCollectShelfURLs({entry, folder("src/sub")});
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_TRUE(alertText().startsWith(QStringLiteral("Hash requires files."))) << alertText().toStdString();
    dismissAlert();

    s.hashCollectShelfURLs({entry});
    PLMFileHashWindowController *hashes = nullptr;
    // Waits for two things, the window and the end of its calculation, because the results are not
    // complete before that.
    ASSERT_TRUE(PLMWaitFor([&] {
        for (const QPointer<PLMWindowController> &kept : controller->utilityWindows()) {
            hashes = hashes ? hashes : qobject_cast<PLMFileHashWindowController *>(kept.data());
        }
        return hashes != nullptr && !hashes->isCalculating();
    }));
    ASSERT_EQ(hashes->results().size(), 1);
    // The path is copied out while the window is open, so it can still be checked after the window
    // has closed.
    const QString staged = hashes->urls().first().toLocalFile();
    EXPECT_TRUE(QFileInfo::exists(staged));
    // The staged copy lies outside the test's folder, so hashing adds nothing next to the archive.
    EXPECT_FALSE(staged.startsWith(tree.root()));
    // sha256sum prints the hash, then spaces and the path, so the part before the first space is
    // the hash. It is taken from the original file, whose content is the same as the entry's.
    EXPECT_EQ(hashes->results().first().hashValue,
              runTool(QStringLiteral("sha256sum"), {tree.path("src/inner.txt")}).section(u' ', 0, 0));
    hashes->window()->close();
    // The copy may be removed a little after the window closes, hence the wait.
    EXPECT_TRUE(PLMWaitFor([&] { return !QFileInfo::exists(staged); }));
}

TEST_F(PLMCollectShelfWindowTest, CopyHereTakesLocalAndArchiveItemsIntoTheActivePane)
{
    tree.file("src/inner.txt", "from the archive").file("src/plain.txt", "plain");
    QProcess zip;
    zip.setWorkingDirectory(tree.path("src"));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("pack.zip"), QStringLiteral("inner.txt")});
    ASSERT_TRUE(zip.waitForFinished(10000));
    // With the original gone from src, a file that appears in dst can have come just from the
    // archive.
    QFile::remove(tree.path("src/inner.txt"));
    auto controller = makeWindow();
    // The active pane is the destination. The right one shows dst, so this has to happen before
    // the transfers.
    controller->setActivePane(controller->rightPane());
    PLMMainWindowCollectShelf &s = shelf(*controller);
    const QUrl entry = PLMArchiveLocations::archiveURLForFileURL(file("src/pack.zip"), QStringLiteral("inner.txt"));

    // An archive entry alone asks nothing.
    s.transferCollectShelfURLs({entry}, false);
    ASSERT_TRUE(PLMWaitFor([&] { return tree.exists(QStringLiteral("dst/inner.txt")); }));
    EXPECT_EQ(tree.read(QStringLiteral("dst/inner.txt")), QByteArray("from the archive"));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);

    // Local with archive asks first, naming the kinds and the folder.
    QFile::remove(tree.path("dst/inner.txt"));
    s.transferCollectShelfURLs({file("src/plain.txt"), entry}, false);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    // The kinds are in alphabetical order although the local item was passed first, and the folder
    // is shown as a path without a slash at its end.
    EXPECT_EQ(alertText(),
              QStringLiteral("Copy mixed Shelf set?|Pelmar will copy 2 items from Archive, Local to %1. "
                             "Virtual items are staged only when their provider requires it; originals "
                             "remain unchanged.")
                  .arg(tree.path("dst")));
    // The first button accepts the copy. Nothing is copied until it is clicked.
    PLMAlertButtons(PLMVisibleAlert()).value(0)->click();
    // The earlier copy of inner.txt was deleted before this transfer, so finding it again shows
    // that the second one wrote it.
    ASSERT_TRUE(PLMWaitFor(
        [&] { return tree.exists(QStringLiteral("dst/inner.txt")) && tree.exists(QStringLiteral("dst/plain.txt")); }));
    // A copy leaves its source where it was.
    EXPECT_TRUE(tree.exists(QStringLiteral("src/plain.txt")));
}

TEST_F(PLMCollectShelfWindowTest, RenameKeepsTheShelfReference)
{
    tree.folder("src/Photos").file("src/a.txt", "a");
    auto controller = makeWindow();
    PLMMainWindowCollectShelf &s = shelf(*controller);
    s.collectExternalURLs({folder("src/Photos"), file("src/a.txt")});

    // Two spaces are refused because nothing is left once the spaces around a name are dropped.
    // The other two are not names of one item: ".." is the parent folder and "x/y" a path.
    const struct {
        const char *typed;
        const char *error; // empty: renamed
    } refused[] = {{"  ", "Enter a valid name without slash characters."},
                   {"..", "Enter a valid name without slash characters."},
                   {"x/y", "Enter a valid name without slash characters."}};
    for (const auto &r : refused) {
        s.renameCollectShelfURLToName(file("src/a.txt"), QLatin1String(r.typed));
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        EXPECT_TRUE(alertText().contains(QLatin1String(r.error))) << r.typed;
        // Has to close before the next name is tried, or the wait for an alert would find this
        // one.
        dismissAlert();
    }
    // Spaces around the name go; a folder stays a folder reference.
    s.renameCollectShelfURLToName(folder("src/Photos"), QStringLiteral("  Trip 2024 "));
    // The rename finishes some time after the call, and its message marks the moment when the disk
    // and the shelf can be checked.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QStringLiteral("Renamed to Trip 2024"); }));
    EXPECT_TRUE(QFileInfo(tree.path("src/Trip 2024")).isDir());
    // The renamed folder is still the first item: its URL is changed in place and not removed and
    // added at the end.
    EXPECT_EQ(s.panel()->URLs().first(), folder("src/Trip 2024"));
    EXPECT_TRUE(s.panel()->URLs().first().toString().endsWith(u'/'));
    // A colon is a valid name here.
    s.renameCollectShelfURLToName(file("src/a.txt"), QStringLiteral("a:b.txt"));
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QStringLiteral("Renamed to a:b.txt"); }));
    EXPECT_EQ(s.panel()->URLs().last(), file("src/a:b.txt"));
}

TEST_F(PLMCollectShelfWindowTest, ShelfTagsReplaceColourTagsAndKeepOthers)
{
    tree.file("src/a.txt", "a").file("src/b.txt", "b");
    // The tags are stored as extended attributes of the files, which not every file system takes.
    // The test is skipped there, as it is without the attr tools it needs to write and read them
    // from outside.
    if (!PLMTestSupportsUserAttributes(tree.path("src"))) {
        GTEST_SKIP() << "the file system takes no user attributes";
    }
    if (QStandardPaths::findExecutable(QStringLiteral("setfattr")).isEmpty()) {
        GTEST_SKIP() << "attr is not installed";
    }
    auto controller = makeWindow();
    PLMMainWindowCollectShelf &s = shelf(*controller);
    const QString a = tree.path("src/a.txt");
    // Gives a.txt one ordinary tag and one colour in the comma-separated form, written by an
    // outside tool so that the program has to read tags it did not write. b.txt starts without
    // any.
    runTool(QStringLiteral("setfattr"),
            {QStringLiteral("-n"), QStringLiteral("user.xdg.tags"), QStringLiteral("-v"),
             QStringLiteral("project,Green"), a});
    const QList<QUrl> urls{file("src/a.txt"), file("src/b.txt")};

    s.applyTag(QStringLiteral("Red"), urls);
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QStringLiteral("Tagged 2 items Red"); }));
    // Reads the attribute with getfattr and not with the program's own reader, so what is checked
    // is the text really stored on disk.
    const QString read = runTool(QStringLiteral("getfattr"),
                                 {QStringLiteral("--absolute-names"), QStringLiteral("--only-values"),
                                  QStringLiteral("-n"), QStringLiteral("user.xdg.tags"), a});
    // Green is gone, project is kept, and Red stands after it.
    EXPECT_EQ(read.trimmed(), QStringLiteral("project,Red"));
    // b.txt was tagged Red above, so this checks that a second colour replaces the first. The set
    // has one item, and the message uses the singular.
    s.applyTag(QStringLiteral("Blue"), {file("src/b.txt")});
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QStringLiteral("Tagged 1 item Blue"); }));
    EXPECT_EQ(PLMReadFileTags(tree.path("src/b.txt")).value(), QStringList{QStringLiteral("Blue")});

    // An empty tag clears the colours. a.txt keeps project, while b.txt had just a colour and ends
    // up with no tags.
    s.applyTag(QString(), urls);
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QStringLiteral("Cleared tags from 2 items"); }));
    EXPECT_EQ(PLMReadFileTags(a).value(), QStringList{QStringLiteral("project")});
    EXPECT_TRUE(PLMReadFileTags(tree.path("src/b.txt")).value().isEmpty());

    // A set holding an archive item beeps and writes nothing.
    const QUrl entry = PLMArchiveLocations::archiveURLForFileURL(file("src/pack.zip"), QStringLiteral("e.txt"));
    // A known message is set first, so finding it unchanged shows that the refused call reported
    // nothing.
    controller->setStatusMessage(QStringLiteral("before"));
    s.applyTag(QStringLiteral("Red"), {file("src/a.txt"), entry});
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("before"));
    // a.txt could have been tagged by itself, but the archive item stops the whole set, so it
    // still has just project.
    EXPECT_EQ(PLMReadFileTags(a).value(), QStringList{QStringLiteral("project")});
}

// Root may write any file's attributes: the refusal needs an ordinary user.
TEST_F(PLMCollectShelfWindowTest, ATagRefusedOnOneItemTagsTheOthers)
{
    // The root run prepares a folder with one file of its own, starts this same test again as an
    // ordinary user, and then cleans up. The checks themselves are in the second run, below this
    // block.
    if (::geteuid() == 0) {
        // A second run that is still root has to stop here, or it would start another run of
        // itself, and so on.
        if (PLMIsUnprivilegedRerun()) {
            GTEST_SKIP() << "could not drop privileges";
        }
        QByteArray shared("/tmp/plm-shelf-XXXXXX");
        // mkdtemp replaces the X characters in the buffer itself, so from here on shared holds the
        // real folder name.
        ASSERT_NE(::mkdtemp(shared.data()), nullptr);
        // mkdtemp makes a folder for its owner alone. The other user has to enter it and create
        // files there, so it is opened to everyone.
        ASSERT_EQ(::chmod(shared.constData(), 0777), 0);
        if (!PLMTestSupportsUserAttributes(QFile::decodeName(shared))) {
            QDir(QFile::decodeName(shared)).removeRecursively();
            GTEST_SKIP() << "/tmp takes no user attributes";
        }
        QFile root(QFile::decodeName(shared) + QStringLiteral("/b-root.txt"));
        ASSERT_TRUE(root.open(QIODevice::WriteOnly));
        root.close();
        // Others may read the file but not write it. Setting a tag on it is then refused, while
        // the check at the end can still read its tags.
        ASSERT_EQ(::chmod(QFile::encodeName(root.fileName()).constData(), 0644), 0);
        // The second run inherits the environment and finds the folder through this variable, so
        // it has to be set before that run starts.
        qputenv(kForeignFolderVariable, shared);
        // An EXPECT and not an ASSERT, so that the variable and the folder are cleaned up even
        // when the second run fails.
        EXPECT_EQ(PLMRunTestUnprivileged(QStringLiteral("PLMCollectShelfWindowTest.ATagRefusedOnOneItemTagsTheOthers")),
                  0);
        qunsetenv(kForeignFolderVariable);
        QDir(QFile::decodeName(shared)).removeRecursively();
        return;
    }
    const QString shared = qEnvironmentVariable(kForeignFolderVariable);
    if (shared.isEmpty()) {
        GTEST_SKIP() << "runs as a re-run of the root test";
    }
    QList<QUrl> urls;
    // The file that refuses is in the middle. c.txt being tagged therefore shows that the work
    // goes on after a refusal.
    for (const char *name : {"a.txt", "b-root.txt", "c.txt"}) {
        const QString path = shared + u'/' + QLatin1String(name);
        // b-root.txt is there already and must stay root's. The other two are created now and so
        // belong to the user running the test, who may tag them.
        if (!QFileInfo::exists(path)) {
            QFile own(path);
            ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        }
        urls.append(QUrl::fromLocalFile(path));
    }
    auto controller = makeWindow();
    shelf(*controller).applyTag(QStringLiteral("Red"), urls);
    // Three items went in and the message counts the two that were tagged. The alert for the
    // refused one comes as well, so both are waited for.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QStringLiteral("Tagged 2 items Red"); }));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(PLMReadFileTags(shared + QStringLiteral("/a.txt")).value(), QStringList{QStringLiteral("Red")});
    EXPECT_EQ(PLMReadFileTags(shared + QStringLiteral("/c.txt")).value(), QStringList{QStringLiteral("Red")});
    EXPECT_TRUE(PLMReadFileTags(shared + QStringLiteral("/b-root.txt")).value().isEmpty());
    dismissAlert();
}
