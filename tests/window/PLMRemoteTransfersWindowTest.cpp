// SPDX-License-Identifier: GPL-3.0-or-later
// Copy and Move by their keys between a pane on the fake connection and a
// local pane: F5 downloads, F6 back uploads and removes the local item (the
// move's message last), and
// a declined question leaves both sides as they were. Drops of every kind
// onto the panes: remote to remote through a staging folder, refusals
// before the move question, zip entries out of and files into archives.
#include "core/PLMKeymap.h"
#include "features/shelf/PLMCollectShelfViewController.h"
#include "features/shelf/PLMMainWindowCollectShelf.h"
#include "pane/PLMPane.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMPaneProviders.h"
#include "platform/PLMStandardLocations.h"
#include "platform/PLMTemporaryRoot.h"
#include "providers/PLMArchiveLocations.h"
#include "providers/PLMTrashProvider.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestFakeRemote.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "ui/PLMAlert.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"
#include "window/status/PLMStatusTasks.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Waits for an alert, clicks the button with this title and waits until no alert is visible, so
// that the next alert a test finds is a new one and not the one just answered. A missing button is
// a failure, but it ends just this helper and the test goes on.
void answerAlert(const QString &title)
{
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    QMessageBox *alert = PLMVisibleAlert();
    for (QAbstractButton *button : PLMAlertButtons(alert)) {
        if (button->text().remove(u'&') == title) {
            button->click();
            ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
            // Returns right after the click, because the alert and the buttons in the list may no
            // longer exist.
            return;
        }
    }
    FAIL() << "no button " << title.toStdString();
}

// Both sides live in one tree on the disk: "server" is what the fake remote serves and "local" is
// the folder of the right pane. The window gets its providers from a factory set in SetUp, which
// also notes each fake remote so that script can reach them. Tests act through press, drop or the
// shelf, wait for a message, an alert or idle tasks, and compare the files on both sides.
class PLMRemoteTransfersWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.folder("server/pub").folder("local");
        const QString server = tree.path("server");
        // The factory is stored in a static place and not in this fixture, so its lambda takes
        // copies: the server's path and a shared pointer to the list. It holds no reference to the
        // fixture.
        auto made = remotes;
        // Must be set before the controller is made, because the window asks it for the providers
        // of its panes.
        PLMMainWindowController::setProviderFactory(
            [server, made](PLMProviderKind kind) -> std::unique_ptr<PLMProvider> {
                if (kind == PLMProviderKind::Connection) {
                    auto remote = std::make_unique<PLMTestFakeRemote>(server);
                    // The list just borrows the pointer; the unique_ptr returned on the next line
                    // passes the ownership to the caller.
                    made->append(remote.get());
                    return remote;
                }
                // Kinds other than the connection get their real provider, so local folders,
                // archives and the Trash in these tests are not imitated.
                return PLMMakeRealPaneProvider(kind);
            });
        controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(PLMTestFakeRemote::url("/pub/"));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("local") + u'/'));
        controller->showWindow();
        ASSERT_TRUE(PLMWaitFor([&] {
            return !controller->leftPane()->isListingInProgress() && !controller->rightPane()->isListingInProgress();
        }));
    }

    void TearDown() override
    {
        // The window is destroyed while the factory is still in place. The empty function
        // afterwards takes the fake remote away from windows made by later tests.
        controller.reset();
        PLMMainWindowController::setProviderFactory({});
    }

    // Reloads the pane and waits for the name, as the tests write files without telling the pane.
    // A failed ASSERT leaves this helper but not the test.
    void select(PLMPane *pane, const QString &name)
    {
        pane->reload();
        ASSERT_TRUE(PLMWaitFor([&] {
            for (const PLMItemRef &item : pane->items()) {
                if (item->name == name) {
                    return true;
                }
            }
            return false;
        }));
        PLMTestSelectMatching(*pane, name);
        ASSERT_EQ(pane->selectedURLs().size(), 1);
    }

    // Bypasses keyboard focus by calling the window's key handler directly. The active pane is the
    // source, so tests set it first.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return controller->commandWindow()->keyDown(&event);
    }

    // Every connection of the window (its panes' and its transfers').
    void script(const QByteArray &path, const PLMTestFakeRemote::Script &script)
    {
        // Reaches the remotes made so far; one that the factory makes after this call does not get
        // the script.
        for (PLMTestFakeRemote *remote : *remotes) {
            remote->script(path, script);
        }
    }

    // Calls what a pane calls when it accepts a drop, so no mouse is involved. The target is the
    // folder argument, which need not be the one that the pane shows.
    void drop(PLMPane *pane, const QList<QUrl> &urls, const QUrl &folder, bool move)
    {
        controller->paneDelegate()->filePaneAcceptDroppedURLs(pane, urls, folder, move);
    }

    // The names left in the staging folder of drops. A folder that was not created gives an empty
    // list, which counts as nothing staged.
    static QStringList stagedDrops()
    {
        return QDir(PLMStagingDirectory() + QStringLiteral("/RemoteDrag"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QString zip(const QString &name, const QString &member, const QByteArray &content)
    {
        tree.file(QStringLiteral("scratch/") + member, content);
        const QString archive = tree.path(name);
        QProcess process;
        // zip stores a member under the path it is given. Run inside "scratch", it records
        // "packed.txt" without any folder, and the archive itself lands outside of "scratch".
        process.setWorkingDirectory(tree.path("scratch"));
        process.start(QStringLiteral("zip"), {QStringLiteral("-q"), archive, member});
        // Waits up to 20 seconds. EXPECT is used since a function that returns a value cannot use
        // ASSERT.
        EXPECT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), 0);
        return archive;
    }

    PLMTestTree tree;
    // Shared with the factory's lambda, so the list stays valid for whichever of the two lives
    // longer.
    std::shared_ptr<QList<PLMTestFakeRemote *>> remotes = std::make_shared<QList<PLMTestFakeRemote *>>();
    std::unique_ptr<PLMMainWindowController> controller;
};

TEST_F(PLMRemoteTransfersWindowTest, F5DownloadsAndF6UploadsBack)
{
    tree.file("server/pub/report.txt", "remote report").file("server/pub/photos/a.jpg", "jpeg");
    select(controller->leftPane(), QStringLiteral("photos"));
    controller->setActivePane(controller->leftPane());
    EXPECT_TRUE(press(Qt::Key_F5));
    ASSERT_TRUE(PLMWaitFor([&] { return tree.exists("local/photos/a.jpg"); }));
    EXPECT_EQ(tree.read("local/photos/a.jpg"), QByteArray("jpeg"));
    // The folder counts as an item: "photos" and "a.jpg" make 2.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QStringLiteral("Copied 2 remote item(s)"); }));
    EXPECT_TRUE(tree.exists("server/pub/photos/a.jpg"));

    // The last item that arrived is revealed: the pane went into "photos".
    ASSERT_TRUE(PLMWaitFor([&] {
        return controller->rightPane()->currentURL() == QUrl::fromLocalFile(tree.path("local/photos") + u'/');
    }));

    // F6 from the local pane: the file goes up and leaves this side.
    tree.file("local/notes.txt", "local notes");
    // The pane is inside "photos" now, so it has to go back before "notes.txt" can be listed and
    // selected.
    controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("local") + u'/'));
    select(controller->rightPane(), QStringLiteral("notes.txt"));
    controller->setActivePane(controller->rightPane());
    EXPECT_TRUE(press(Qt::Key_F6));
    // Removing the local item is the move's last step: the move's message
    // comes after it, and nothing of the deletion's own replaces it.
    const QString moved = QStringLiteral("Moved 1 item(s) to remote target");
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == moved; }))
        << controller->statusMessage().toStdString();
    EXPECT_FALSE(tree.exists("local/notes.txt"));
    EXPECT_EQ(tree.read("server/pub/notes.txt"), QByteArray("local notes"));
    // The removal's job lists the local folder again.
    EXPECT_TRUE(PLMWaitFor([&] {
        const PLMItemList &items = controller->rightPane()->items();
        return std::none_of(items.cbegin(), items.cend(),
                            [](const PLMItemRef &item) { return item->name == QStringLiteral("notes.txt"); });
    }));
    // Expects the wait to run out: for half a second the message must not change. A success
    // therefore costs the full 500 ms, and a late message from the deletion would end the wait
    // early and fail the check.
    EXPECT_FALSE(PLMWaitFor([&] { return controller->statusMessage() != moved; }, 500ms))
        << controller->statusMessage().toStdString();
    EXPECT_EQ(controller->statusTasks().activeCount(), 0);
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
}

// A connection item on the Collect Shelf is copied or moved into a local
// active pane by the same download batch as F5 and F6; only a move within one
// connection is left to its server.
TEST_F(PLMRemoteTransfersWindowTest, ShelfItemsOfAConnectionCopyOrMoveHere)
{
    // The last field says whether the server still has the file afterwards: true for the copy,
    // false for the move.
    const struct {
        bool move;
        const char *status;
        bool kept;
    } cases[] = {{false, "Copied 1 remote item(s)", true}, {true, "Moved 1 remote item(s)", false}};
    PLMMainWindowCollectShelf &shelf = *PLMMainWindowCollectShelf::of(*controller);
    // The local pane is the target, as the shelf sends its items to the active pane.
    controller->setActivePane(controller->rightPane());
    for (const auto &c : cases) {
        // Each round starts alike: the file is back on the server, the local copy is gone so that
        // no overwrite question comes up, and the message is cleared so that text from the round
        // before cannot end the wait.
        tree.file("server/pub/report.txt", "remote report");
        QFile::remove(tree.path("local/report.txt"));
        controller->setStatusMessage(QString());
        shelf.collectExternalURLs({PLMTestFakeRemote::url("/pub/report.txt")});
        shelf.transferCollectShelfURLs({PLMTestFakeRemote::url("/pub/report.txt")}, c.move);
        if (c.move) {
            // As a drop: the move asks first.
            answerAlert(QStringLiteral("Move"));
        }
        // The batch has ended once the window says what it did.
        ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QLatin1String(c.status); }))
            << c.status << ": " << controller->statusMessage().toStdString();
        EXPECT_EQ(tree.read("local/report.txt"), QByteArray("remote report")) << c.status;
        EXPECT_EQ(tree.exists("server/pub/report.txt"), c.kept) << c.status;
    }
}

// Copy Here of a zip entry from the Shelf's button: into a pane on the
// connection it is staged and uploaded; the Trash refuses it with its own
// sentence and nothing is staged into it.
TEST_F(PLMRemoteTransfersWindowTest, ShelfArchiveEntriesCopyIntoAConnectionOrAreRefusedByTheTrash)
{
    const QString archive = zip(QStringLiteral("box.zip"), QStringLiteral("packed.txt"), "from the zip");
    // Names the entry inside the archive and not the archive file, so a copy has to unpack it
    // first.
    const QUrl entry
        = PLMArchiveLocations::archiveURLForFileURL(QUrl::fromLocalFile(archive), QStringLiteral("packed.txt"));
    PLMMainWindowCollectShelf &shelf = *PLMMainWindowCollectShelf::of(*controller);
    shelf.collectExternalURLs({entry});

    // The left pane shows the connection's /pub/.
    controller->setActivePane(controller->leftPane());
    shelf.panel()->copyHere();
    ASSERT_TRUE(PLMWaitFor([&] { return tree.exists("server/pub/packed.txt"); }))
        << controller->statusMessage().toStdString();
    // The name can appear on the server before its bytes do, so the content is waited for too and
    // not just read once.
    ASSERT_TRUE(PLMWaitFor([&] { return tree.read("server/pub/packed.txt") == QByteArray("from the zip"); }));

    // The Trash's own folder, a local one.
    PLMPane *trash = controller->rightPane();
    const QString trashFolder = PLMTrashProvider::homeTrashURL().toLocalFile();
    // The folder may not exist yet for the test's user, and the pane needs something to list.
    ASSERT_TRUE(QDir().mkpath(trashFolder));
    // Opened by its plain local path. The pane must still recognise it as the Trash, or the copy
    // would go through as into a common folder.
    trash->goToURL(QUrl::fromLocalFile(trashFolder + u'/'));
    ASSERT_TRUE(PLMWaitFor([&] { return trash->isTrashResource() && !trash->isListingInProgress(); }));
    controller->setActivePane(trash);
    // The entry was collected once, before the first copy. Copying leaves it on the shelf, so the
    // same entry is offered to the Trash.
    shelf.panel()->copyHere();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(PLMVisibleAlert()->text(),
              QStringLiteral("Copy cannot use Trash as a target. Use Delete to move items to Trash."));
    answerAlert(QStringLiteral("OK"));
    EXPECT_FALSE(QFileInfo::exists(trashFolder + QStringLiteral("/packed.txt")));
}

TEST_F(PLMRemoteTransfersWindowTest, TheOverwriteQuestionGuardsBothDirections)
{
    // The same name with different content on each side, so the bytes tell which file won.
    tree.file("server/pub/same.txt", "remote").file("local/same.txt", "local");
    struct Case {
        const char *name;
        // Keeps a pointer to the member function and not to a pane, so each case names the side it
        // starts from; the loop calls it on the controller.
        PLMPane *(PLMMainWindowController::*source)() const;
        int key;
        QString answer;
        QByteArray remote, local;
    } cases[] = {
        {"download declined", &PLMMainWindowController::leftPane, Qt::Key_F5, QStringLiteral("Cancel"), "remote",
         "local"},
        {"upload declined", &PLMMainWindowController::rightPane, Qt::Key_F5, QStringLiteral("Cancel"), "remote",
         "local"},
        {"download replaces", &PLMMainWindowController::leftPane, Qt::Key_F5, QStringLiteral("Continue"), "remote",
         "remote"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMPane *source = (controller.get()->*c.source)();
        select(source, QStringLiteral("same.txt"));
        controller->setActivePane(source);
        EXPECT_TRUE(press(c.key));
        answerAlert(c.answer);
        // Once nothing is active the answer has been carried out, so unchanged bytes mean a
        // refusal and not a copy that is still to come.
        ASSERT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }));
        EXPECT_EQ(tree.read("server/pub/same.txt"), c.remote);
        EXPECT_EQ(tree.read("local/same.txt"), c.local);
    }
    // Neither the declined copies nor the replacing one may leave a partial or backup file, hidden
    // ones included.
    EXPECT_EQ(QDir(tree.path("local")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"same.txt"});
}

TEST_F(PLMRemoteTransfersWindowTest, RemoteToRemoteDropsGoThroughAStagingFolder)
{
    // sourcesStay is checked for both dropped items, while arrived concerns "dir/b.txt" alone, the
    // file whose upload can be made to fail.
    struct Case {
        const char *name;
        bool move;
        bool failUpload;
        bool sourcesStay;
        bool arrived;
    } cases[] = {
        {"copy", false, false, true, true},
        {"move whose upload fails", true, true, true, false},
        {"move", true, false, false, true},
    };
    controller->rightPane()->goToURL(PLMTestFakeRemote::url("/in/"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The target is emptied so that names from the round before raise no overwrite question.
        // The sources are written again below because the last case moves them away.
        QDir(tree.path("server/in")).removeRecursively();
        tree.folder("server/in");
        tree.file("server/pub/a.txt", "a").file("server/pub/dir/b.txt", "b");
        PLMTestFakeRemote::Script upload;
        // An error code of 0 means no failure. The script is set in every round, so the 549 of the
        // second case does not stay on for the third.
        upload.errorCode = c.failUpload ? 549 : 0;
        upload.operations = PLMTestFakeRemote::Upload;
        script("/in/dir/b.txt", upload);
        drop(controller->rightPane(), {PLMTestFakeRemote::url("/pub/a.txt"), PLMTestFakeRemote::url("/pub/dir/")},
             PLMTestFakeRemote::url("/in/"), c.move);
        if (c.move) {
            answerAlert(QStringLiteral("Move"));
        }
        if (c.failUpload) {
            // The code from the script comes back in the sentence, which shows that the alert
            // reports the upload's own error and not some other failure.
            ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
            EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("The server answered 549."));
            answerAlert(QStringLiteral("OK"));
        } else {
            ASSERT_TRUE(PLMWaitFor([&] { return tree.exists("server/in/dir/b.txt"); }));
        }
        // Both are needed: idle tasks show that the transfer is over, and the empty folder shows
        // that its staged copies were removed, after the failed upload as well.
        ASSERT_TRUE(
            PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0 && stagedDrops().isEmpty(); }));
        // In the failing move "a.txt" has arrived while "dir/b.txt" has not, yet both sources
        // stay. One failed item keeps the move from deleting anything on the source side.
        EXPECT_EQ(tree.exists("server/pub/a.txt"), c.sourcesStay);
        EXPECT_EQ(tree.exists("server/pub/dir/b.txt"), c.sourcesStay);
        // True in all three cases: "a.txt" is uploaded even when the other item fails, and it is
        // not taken back afterwards.
        EXPECT_EQ(tree.exists("server/in/a.txt"), true);
        EXPECT_EQ(tree.exists("server/in/dir/b.txt"), c.arrived);
    }
}

TEST_F(PLMRemoteTransfersWindowTest, RemoteDropsOnTheTrashOrAFlattenedPaneAreRefusedFirst)
{
    tree.file("server/pub/a.txt", "a");
    struct Case {
        const char *name;
        bool trash;
        QString message;
    } cases[] = {
        {"Trash", true, QStringLiteral("Move cannot use Trash as a target. Use Delete to move items to Trash.")},
        {"flattened", false,
         QStringLiteral("Move needs a normal target folder. Turn off Flatten File Hierarchy in this pane first.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMPane *pane = controller->rightPane();
        if (c.trash) {
            // Reached here by the Trash's own address; the shelf test opens the same kind of pane
            // by its local path.
            pane->goToURL(QUrl(QStringLiteral("plmtrash:///")));
            ASSERT_TRUE(PLMWaitFor([&] { return pane->isTrashResource(); }));
        } else {
            pane->goToURL(QUrl::fromLocalFile(tree.path("local") + u'/'));
            // After the Trash round the pane first has to leave it. Otherwise the drop would be
            // refused for the wrong reason and with the other message.
            ASSERT_TRUE(PLMWaitFor([&] { return !pane->isTrashResource(); }));
            pane->listing().setFlattenHierarchy(true);
        }
        // Asks for a move, the kind of drop that brings up a question when it is allowed. The
        // first alert to appear therefore tells whether the refusal came before it.
        drop(pane, {PLMTestFakeRemote::url("/pub/a.txt")}, pane->currentURL(), true);
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        // The refusal, never the question.
        EXPECT_EQ(PLMVisibleAlert()->text(), c.message);
        answerAlert(QStringLiteral("OK"));
        EXPECT_TRUE(tree.exists("server/pub/a.txt"));
        // Switched off again so that the setting does not pass from one case to the next.
        pane->listing().setFlattenHierarchy(false);
    }
}

TEST_F(PLMRemoteTransfersWindowTest, ZipEntriesDropOutAndFilesDropInAfterTheQuestion)
{
    const QString archive = zip(QStringLiteral("box.zip"), QStringLiteral("same.txt"), "zipped");
    const QUrl archiveFile = QUrl::fromLocalFile(archive);
    PLMPane *local = controller->rightPane();
    const QUrl localFolder = QUrl::fromLocalFile(tree.path("local") + u'/');

    // An entry dragged onto the local pane is copied out.
    drop(local, {PLMArchiveLocations::archiveURLForFileURL(archiveFile, QStringLiteral("same.txt"))}, localFolder,
         false);
    // The name appears before its bytes: the copy-out ends with its task.
    ASSERT_TRUE(
        PLMWaitFor([&] { return tree.exists("local/same.txt") && controller->statusTasks().activeCount() == 0; }));
    EXPECT_EQ(tree.read("local/same.txt"), QByteArray("zipped"));

    // A local file of the same name dropped into the zip asks first.
    tree.file("other/same.txt", "from disk");
    // The archive's top folder as a drop target, so "same.txt" meets the member of the same name
    // directly.
    const QUrl zipRoot = PLMArchiveLocations::archiveRootURLForFileURL(archiveFile);
    struct Case {
        const char *answer;
        QByteArray member;
    } cases[] = {{"Cancel", "zipped"}, {"Continue", "from disk"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // The left pane shows the connection, yet the file must go into the archive: the folder
        // passed with the drop decides.
        drop(controller->leftPane(), {QUrl::fromLocalFile(tree.path("other/same.txt"))}, zipRoot, false);
        answerAlert(QString::fromLatin1(c.answer));
        ASSERT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }));
        QProcess unzip;
        // With -p unzip writes just the member's bytes to its output, without names or headings,
        // so the output can be compared as it is.
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, QStringLiteral("same.txt")});
        ASSERT_TRUE(unzip.waitForFinished(20000));
        EXPECT_EQ(unzip.readAllStandardOutput(), c.member);
    }
    // The drop was a copy, so the file on the disk stays after it has gone into the archive.
    EXPECT_TRUE(tree.exists("other/same.txt"));
}

// New File and New from Template in a pane on the connection: the file is
// made locally, uploaded as a task of its own and never put over an item the
// pane did not show yet; nothing staged stays behind.
TEST_F(PLMRemoteTransfersWindowTest, NewFilesInAConnectionFolderAreUploaded)
{
    PLMPane *remotePane = controller->leftPane();
    controller->setActivePane(remotePane);
    struct Case {
        const char *what;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString name;
        // An empty status marks the case that must end in an error. The text for the template ends
        // after "from " and is compared as a beginning, so the case does not depend on the
        // template's name.
        QString status;    // after success; empty: an error is shown
        QByteArray before; // on the server before, unlisted
    } cases[] = {
        {"new file", Qt::Key_F7, Qt::ShiftModifier, QStringLiteral("todo.txt"), QStringLiteral("Created todo.txt"), {}},
        {"from template",
         Qt::Key_N,
         Qt::ControlModifier | Qt::AltModifier,
         QStringLiteral("plan.txt"),
         QStringLiteral("Created plan.txt from "),
         {}},
        {"a name taken on the server", Qt::Key_F7, Qt::ShiftModifier, QStringLiteral("late.txt"), QString(), "keep"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        remotePane->reload();
        ASSERT_TRUE(PLMWaitFor([&] { return !remotePane->isListingInProgress(); }));
        const QString onServer = QStringLiteral("server/pub/") + c.name;
        // Null and empty differ here: {} gives a null array and means that no file is planted. It
        // is written after the listing has ended, so the pane does not know that "late.txt" is
        // taken and the refusal has to come from the upload.
        if (!c.before.isNull()) {
            tree.file(onServer, c.before);
        }
        EXPECT_TRUE(press(c.key, c.modifiers));
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        // Found by its object name inside the alert. A null result would mean that another alert
        // came up instead of the question for a name.
        auto *field = PLMVisibleAlert()->findChild<QLineEdit *>(QStringLiteral("newItemNameField"));
        ASSERT_NE(field, nullptr);
        field->setText(c.name);
        answerAlert(QStringLiteral("Create"));
        if (c.status.isEmpty()) {
            ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
            EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("An item with that name already exists."));
            answerAlert(QStringLiteral("OK"));
            // The file that was on the server first must still hold "keep".
            EXPECT_EQ(tree.read(onServer), c.before);
        } else {
            ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage().startsWith(c.status); }));
            EXPECT_TRUE(tree.exists(onServer));
        }
        // Each case ends with no task running, so an upload of one cannot touch the message or the
        // alerts of the next.
        ASSERT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }));
    }
    // A new file has no content, and an empty array equals any other empty one. That the file
    // exists at all was checked in the loop.
    EXPECT_EQ(tree.read("server/pub/todo.txt"), QByteArray());
    // The staging folders are removed on a worker once each upload ends.
    const PLMResult<QString> root = PLMTemporaryRoot::path();
    ASSERT_TRUE(root.ok());
    EXPECT_TRUE(PLMWaitFor([&] {
        // Looks for both name patterns, one for each way of making a file, and so also covers the
        // upload that was refused. It is polled because the removal runs beside the window and may
        // end after the tasks do.
        return QDir(*root)
            .entryList({QStringLiteral("plm-empty-file-*"), QStringLiteral("plm-template-*")}, QDir::AllEntries)
            .isEmpty();
    }));
}

} // namespace
