// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMMenuItemValidation.h"
#include "jobs/deletion/PLMDeleteDecision.h"
#include "jobs/deletion/PLMPermanentRemoval.h"
#include "jobs/history/PLMFileHistory.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTrash.h"
#include "providers/PLMArchiveLocations.h"
#include "providers/PLMPrivilegedFileOps.h"
#include "providers/PLMProcessProvider.h"
#include "providers/PLMTrashProvider.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/PLMTestWindow.h"
#include "tests/support/PLMUnprivilegedRun.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Controller = PLMMainWindowController;

// Names an item without a trailing slash; the fixture's folder() adds one for the folders shown in
// panes.
QUrl fileURL(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// The decision is a plain function of the URLs, the place, the force flag and the Trash setting,
// so the whole table runs without touching a file.
TEST(PLMDeleteDecisionTest, TheQuestionAndWhoRemovesByKindForceAndPlace)
{
    const QList<QUrl> local{fileURL(QStringLiteral("/home/u/a.txt")), fileURL(QStringLiteral("/home/u/b.txt"))};
    // One remote item together with a local one: a single remote URL has to send the whole
    // selection down the remote route. The archive list below is mixed in the same way.
    const QList<QUrl> remote{QUrl(QStringLiteral("plm-connection://ID/x")), fileURL(QStringLiteral("/a"))};
    const QList<QUrl> archive{QUrl(QStringLiteral("plm-archive://a/x")), fileURL(QStringLiteral("/a"))};
    const QList<QUrl> device{QUrl(QStringLiteral("plm-device://phone/DCIM/1.jpg"))};
    // This names an entry in the list of devices, not a file on one, so it must not take the
    // device route.
    const QList<QUrl> deviceList{QUrl(QStringLiteral("plm-device://devices/phone"))};
    const QList<QUrl> processes{QUrl(QStringLiteral("plm-process://processes/12"))};
    using L = PLMDeleteLocation;
    using R = PLMDeleteRoute;
    struct Case {
        const char *name;
        QList<QUrl> urls;
        L location;
        bool force;
        bool moveToTrash;
        R route;
        QString message;
        QString button;
        bool forGood;
    };
    // The place is looked at before force: in the Trash both rows say "forever", and applications
    // go to the uninstall route even with force. With the setting off the route stays Engine, but
    // the question changes and forGood becomes true. Processes are never counted as removed for
    // good, even when killed by force.
    const Case cases[] = {
        {"nothing selected", {}, L::Files, true, true, R::Nothing, {}, {}, false},
        {"plain delete trashes", local, L::Files, false, true, R::Engine, "Move 2 item(s) to Trash?", "Trash", false},
        {"setting off: the engine removes, and the question says so", local, L::Files, false, false, R::Engine,
         "Permanently delete 2 item(s)?", "Delete Permanently", true},
        {"force", local, L::Files, true, true, R::Permanent, "Permanently delete 2 item(s)?", "Delete Permanently",
         true},
        {"in the Trash", local, L::Trash, false, true, R::Permanent, "Delete 2 item(s) forever?", "Delete Forever",
         true},
        {"in the Trash with force", local, L::Trash, true, true, R::Permanent, "Delete 2 item(s) forever?",
         "Delete Forever", true},
        {"remote wins over local", remote, L::Files, false, true, R::Remote, "Permanently delete 2 item(s)?",
         "Delete Permanently", true},
        {"remote with force", remote, L::Files, true, true, R::Remote, "Permanently delete 2 item(s)?",
         "Delete Permanently", true},
        {"archive", archive, L::Files, false, true, R::Archive, "Permanently delete 2 item(s)?", "Delete Permanently",
         true},
        {"device item", device, L::Files, false, true, R::Device, "Permanently delete 1 item(s)?", "Delete Permanently",
         true},
        {"the device list is no device item", deviceList, L::Files, false, true, R::Engine, "Move 1 item(s) to Trash?",
         "Trash", false},
        {"terminate", processes, L::Processes, false, true, R::Terminate, "Terminate 1 process(es)?", "Terminate",
         false},
        {"force kill", processes, L::Processes, true, true, R::Terminate, "Force kill 1 process(es)?", "Force Kill",
         false},
        {"applications ignore force", local, L::Applications, true, true, R::Uninstall, {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PLMDeleteDecision decision = PLMDecideDelete(c.urls, c.location, c.force, c.moveToTrash);
        EXPECT_EQ(decision.route, c.route);
        EXPECT_EQ(decision.question.message, c.message);
        // QList::value gives an empty string when there are no buttons, so the rows without a
        // question can be compared without an index check.
        EXPECT_EQ(decision.question.buttons.value(0), c.button);
        EXPECT_EQ(decision.removesForGood, c.forGood);
    }
}

TEST(PLMPermanentRemovalTest, RemovesEveryNameAndNeverFollowsALinkOut)
{
    PLMTestTree tree;
    // Holds names that break careless code: one with a line break, one that looks like an option,
    // an empty folder, and links that lead out of the folder to a file and to a folder that must
    // survive.
    tree.file("outside/keep.txt", "keep")
        .file("item/deep/er/x.txt", "x")
        .file("item/line\nbreak", "n")
        .file("item/-rf", "dash")
        .folder("item/empty")
        .link("item/to-outside", "../outside")
        .link("item/deep/file-link", "../../outside/keep.txt")
        .link("lone-link", "outside");
    // A name that is not UTF-8.
    const QByteArray odd = QFile::encodeName(tree.path("item/deep")) + "/caf\xe9";
    // Created through the system call with raw bytes, because the byte 0xE9 alone is not valid
    // UTF-8 and would not survive a trip through QString.
    const int fd = ::open(odd.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);

    // The function returns an optional error, so false means that the removal succeeded.
    EXPECT_FALSE(PLMRemoveItemAtPath(QFile::encodeName(tree.path("item"))));
    EXPECT_FALSE(QFileInfo::exists(tree.path("item")));
    // A link is removed as a link.
    EXPECT_FALSE(PLMRemoveItemAtPath(QFile::encodeName(tree.path("lone-link"))));
    // Asks about the link itself; QFileInfo::exists would follow it and report on the target.
    EXPECT_FALSE(QFileInfo(tree.path("lone-link")).isSymLink());
    // Covers both removals: the links inside "item" and the lone link all pointed here, and
    // following any of them would have lost this file.
    EXPECT_EQ(tree.read("outside/keep.txt"), "keep");

    // The first failure stops the run; what follows stays.
    tree.file("one", "1").file("three", "3");
    // "two" was never created, so the run removes "one", fails on "two" and must not go on to
    // "three".
    const PLMPermanentRemovalResult result
        = PLMRemoveURLsPermanently({fileURL(tree.path("one")), fileURL(tree.path("two")), fileURL(tree.path("three"))});
    EXPECT_EQ(result.removed, QList<QUrl>{fileURL(tree.path("one"))});
    EXPECT_EQ(result.failedURL, fileURL(tree.path("two")));
    ASSERT_TRUE(result.error);
    // A missing item is not a matter of rights, so it must not be classed as something an
    // administrator could solve.
    EXPECT_FALSE(PLMPrivilegedFileOps::isPermissionError(result.error));
    EXPECT_TRUE(tree.exists("three"));
    // Nothing but a name inside a folder is removed.
    EXPECT_TRUE(PLMRemoveItemAtPath("/"));
    // The last part of this path is "..", which leads to the folder above. It must be refused, or
    // the whole test tree would go.
    EXPECT_TRUE(PLMRemoveItemAtPath(QFile::encodeName(tree.path("outside")) + "/.."));
    EXPECT_TRUE(tree.exists("outside/keep.txt"));
}

// A refusal of a removal says what was refused: delete, not save.
TEST(PLMPermanentRemovalTest, ARefusalSaysDelete)
{
    PLMTestTree tree;
    tree.file("folder/kept.txt", "k");
    // An immutable file resists removal even when the test runs as root, which mode bits would not
    // do. The call gives 0 or an error number, and file systems or accounts that do not allow the
    // flag skip the test.
    if (const int refusal = PLMSetTestImmutable(tree.path("folder/kept.txt"), true); refusal != 0) {
        GTEST_SKIP() << "cannot make a file immutable here: " << std::strerror(refusal);
    }
    const PLMOptionalError error = PLMRemoveItemAtPath(QFile::encodeName(tree.path("folder")));
    // The flag is taken off before the error is examined, so a failed check cannot leave behind a
    // file that the tree is unable to remove.
    ASSERT_EQ(PLMSetTestImmutable(tree.path("folder/kept.txt"), false), 0);
    ASSERT_TRUE(error);
    EXPECT_TRUE(PLMPrivilegedFileOps::isPermissionError(error));
    // The removal was asked for "folder", but the message has to name the item inside it that
    // refused.
    EXPECT_EQ(error->localizedDescription(),
              QStringLiteral("You don’t have permission to delete “kept.txt” in the folder “folder”."));
}

// Keeps the order of PLMAlertButtons, because callers use a title's index to pick the button. The
// "&" that marks a shortcut letter is removed, so titles compare as the user reads them.
QStringList buttonTitles(const QMessageBox *alert)
{
    QStringList titles;
    for (const QAbstractButton *button : PLMAlertButtons(alert)) {
        titles.append(button->text().remove(u'&'));
    }
    return titles;
}

// Waits for an alert, checks its message and presses the button with that title.
void answerAlert(const QString &message, const QString &button)
{
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on
    // and its own checks have to notice.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    QMessageBox *alert = PLMVisibleAlert();
    EXPECT_EQ(alert->text(), message);
    const QStringList titles = buttonTitles(alert);
    // Without this check a missing title would give an index of -1 below.
    ASSERT_TRUE(titles.contains(button)) << titles.join(u',').toStdString();
    PLMAlertButtons(alert).at(titles.indexOf(button))->click();
    // Waits until this alert has gone, so the next wait for an alert cannot find the same one
    // again.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
}

// Assumes that an item keeps its name in the Trash, which holds only while no other item of that
// name is there. Tests that use it therefore need names of their own.
QString homeTrashPath(const QString &name)
{
    return PLMTrashProvider::homeTrashURL().toLocalFile() + u'/' + name;
}

// Answers as told and keeps the commands it was given, as pkexec would
// after the user authenticated.
class RecordingRunner final : public PLMElevationRunner
{
public:
    // Nothing is run: the command is kept and success is reported, so the item it names stays on
    // disk.
    void run(const QStringList &command, PLMIsolatedProcessCompletion completion) override
    {
        commands.append(command);
        PLMIsolatedProcessResult ok;
        ok.terminationStatus = 0;
        ok.reason = PLMProcessTerminationReason::Exit;
        // The completion is queued and not called from inside run, so the caller sees run return
        // first, as it would with a real process.
        PLMDispatch::async([completion, ok] { completion(ok); });
    }
    QList<QStringList> commands;
};

class PLMMainWindowDeletionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests press keys such as F8 and Ctrl+Backspace by code, so they depend on the
        // default bindings.
        PLMKeymap::resetDefaultHotkeys();
        tree.folder("src").folder("other");
    }
    // One case turns this setting off. It lives in the shared store, so it would otherwise turn
    // later deletions into permanent ones.
    void TearDown() override { PLMSettingsStore::sharedStore().setBool(true, QLatin1String(PLMSettingMoveToTrash)); }

    std::unique_ptr<Controller> makeWindow() { return PLMOpenTestWindow(folder("src"), folder("other")); }

    QUrl folder(const QString &name) const { return QUrl::fromLocalFile(tree.path(name) + u'/'); }

    // Says only that no listing is running, not which place is shown. Tests that send a pane
    // elsewhere therefore also check its kind or its URL.
    static bool listed(const PLMPane *pane) { return !pane->isListingInProgress(); }

    // Waits for a listing with items before it selects, because a pattern applied to an empty pane
    // matches nothing. Files have to be created before the window opens for this to find them.
    void select(PLMPane *pane, const QString &pattern)
    {
        ASSERT_TRUE(PLMWaitFor([&] { return listed(pane) && !pane->items().isEmpty(); }));
        PLMTestSelectMatching(*pane, pattern);
        ASSERT_FALSE(pane->selectedURLs().isEmpty()) << pattern.toStdString();
    }

    // Exactly the items of these names.
    void selectNames(PLMPane *pane, const QStringList &names)
    {
        // Selecting by pattern adds to what is already selected, so the old selection has to go
        // first.
        PLMTestDeselectAll(*pane);
        for (const QString &name : names) {
            PLMTestSelectMatching(*pane, name);
        }
        // Catches a name that is not listed as well as a pattern that matched more than one item.
        ASSERT_EQ(pane->selectedURLs().size(), names.size());
    }

    PLMTestTree tree;
};

TEST_F(PLMMainWindowDeletionTest, DeleteKeysAskThenTrashOrRemoveForGood)
{
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool moveToTrash;
        QString message;
        QString button;
        bool gone;
        bool trashed;
    };
    // The two "Trash" rows and the Shift rows show that F8 and Delete behave alike. With the
    // setting off, plain F8 asks the same question as Shift+F8, and the item must not turn up in
    // the Trash.
    const Case cases[] = {
        {"F8", Qt::Key_F8, {}, true, "Move 1 item(s) to Trash?", "Trash", true, true},
        {"Delete", Qt::Key_Delete, {}, true, "Move 1 item(s) to Trash?", "Trash", true, true},
        {"Cancel keeps the item", Qt::Key_F8, {}, true, "Move 1 item(s) to Trash?", "Cancel", false, false},
        {"Shift+F8", Qt::Key_F8, Qt::ShiftModifier, true, "Permanently delete 1 item(s)?", "Delete Permanently", true,
         false},
        {"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier, true, "Permanently delete 1 item(s)?", "Delete Permanently",
         true, false},
        {"F8 while the Trash is turned off",
         Qt::Key_F8,
         {},
         false,
         "Permanently delete 1 item(s)?",
         "Delete Permanently",
         true,
         false},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each case, item1.txt to item6.txt, because trashed files stay in the home
        // Trash and an old one would spoil the check there.
        const QString name = QStringLiteral("item%1.txt").arg(++index);
        tree.file(QStringLiteral("src/") + name, "x");
        // Set before the window is made and for each case, since one row turns it off.
        PLMSettingsStore::sharedStore().setBool(c.moveToTrash, QLatin1String(PLMSettingMoveToTrash));
        auto controller = makeWindow();
        select(controller->leftPane(), name);
        EXPECT_TRUE(PLMTestWindowKeyDown(*controller, c.key, c.modifiers));
        answerAlert(c.message, c.button);
        if (c.gone) {
            // The removal goes on after the alert has closed, so its result has to be waited for.
            ASSERT_TRUE(PLMWaitFor([&] { return !tree.exists(QStringLiteral("src/") + name); }));
        } else {
            EXPECT_TRUE(tree.exists(QStringLiteral("src/") + name));
        }
        EXPECT_EQ(QFileInfo::exists(homeTrashPath(name)), c.trashed);
        // Only what went to the Trash can be undone.
        if (c.trashed) {
            ASSERT_TRUE(PLMWaitFor([&] { return controller->fileHistory().undoStack().size() == 1; }));
        } else {
            bool recorded = false;
            // An empty undo list means something only once pending records have been written, so
            // the check waits for this callback first.
            controller->fileHistory().whenRecorded([&] { recorded = true; });
            ASSERT_TRUE(PLMWaitFor([&] { return recorded; }));
            EXPECT_TRUE(controller->fileHistory().undoStack().isEmpty());
        }
    }
}

TEST_F(PLMMainWindowDeletionTest, F8TrashesAFolderAndUndoPutsItBack)
{
    tree.file("src/Folder/inside.txt", "in");
    auto controller = makeWindow();
    select(controller->leftPane(), QStringLiteral("Folder"));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F8));
    answerAlert(QStringLiteral("Move 1 item(s) to Trash?"), QStringLiteral("Trash"));
    ASSERT_TRUE(PLMWaitFor([&] { return !tree.exists("src/Folder"); }));
    // The folder leaves the source before the history is sure to be written, so Undo is waited for
    // separately.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->validateCommand(PLMCommand::Undo).enabled; }));
    EXPECT_EQ(controller->validateCommand(PLMCommand::Undo).title, QStringLiteral("Undo Delete"));
    controller->handleCommand(PLMCommand::Undo);
    ASSERT_TRUE(PLMWaitFor([&] { return tree.exists("src/Folder/inside.txt"); }));
    // Reading the file shows that the contents came back, not just a folder of that name.
    EXPECT_EQ(tree.read("src/Folder/inside.txt"), "in");
}

TEST_F(PLMMainWindowDeletionTest, InTheTrashDeleteIsForeverAndRestoreIsAllOrNothing)
{
    tree.file("src/kept.txt", "k").file("src/lost.txt", "l").file("src/gone.txt", "g").folder("src/sub");
    // Trashed by us, with their records; "lost.txt" loses its record.
    QList<QUrl> trashed;
    // The order fixes the indexes used below: 0 is kept.txt, 1 is lost.txt and 2 is gone.txt.
    for (const char *name : {"kept.txt", "lost.txt", "gone.txt"}) {
        const PLMResult<QUrl> url = PLMTrashItemAtURL(fileURL(tree.path(QStringLiteral("src/") + name)));
        ASSERT_TRUE(url);
        trashed.append(url.value());
    }
    // The record holds where an item came from, so without it lost.txt cannot be restored.
    ASSERT_TRUE(QFile::remove(PLMTrashInfoPathForTrashedPath(trashed.at(1).toLocalFile())));

    auto controller = makeWindow();
    PLMPane *left = controller->leftPane();
    left->goToURL(PLMTrashProvider::trashURL());
    // The pane's kind is checked as well, because the source folder shown before could satisfy the
    // other two conditions.
    ASSERT_TRUE(PLMWaitFor([&] { return left->isTrashResource() && listed(left) && !left->items().isEmpty(); }));

    // A restore that cannot put one item back moves none.
    selectNames(left, {QStringLiteral("kept.txt"), QStringLiteral("lost.txt")});
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_Backspace, Qt::ControlModifier));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_TRUE(PLMVisibleAlert()->text().startsWith(QStringLiteral("The original location is unavailable")))
        << PLMVisibleAlert()->text().toStdString();
    PLMAlertButtons(PLMVisibleAlert()).first()->click();
    // kept.txt still has its record and could go back alone. It has to stay in the Trash because
    // lost.txt, selected with it, cannot.
    EXPECT_FALSE(tree.exists("src/kept.txt"));
    EXPECT_TRUE(QFileInfo::exists(trashed.at(0).toLocalFile()));

    // With its record it goes back, and the pane showing its folder selects it.
    ASSERT_TRUE(PLMWaitFor([&] { return PLMVisibleAlert() == nullptr; }));
    // The right pane is sent to the original folder so that the selection after the restore can be
    // seen there.
    controller->rightPane()->goToURL(folder("src"));
    selectNames(left, {QStringLiteral("kept.txt")});
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_Backspace, Qt::ControlModifier));
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QLatin1String("Restored 1 item"); }));
    EXPECT_EQ(tree.read("src/kept.txt"), "k");
    ASSERT_TRUE(PLMWaitFor(
        [&] { return controller->rightPane()->selectedURLs() == QList<QUrl>{fileURL(tree.path("src/kept.txt"))}; }));

    // Delete in the Trash removes for good, without Shift.
    ASSERT_TRUE(PLMWaitFor([&] { return listed(left); }));
    selectNames(left, {QStringLiteral("gone.txt")});
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F8));
    answerAlert(QStringLiteral("Delete 1 item(s) forever?"), QStringLiteral("Delete Forever"));
    // The file and its record are separate files and need not go at the same moment, so each has
    // its own wait.
    ASSERT_TRUE(PLMWaitFor([&] { return !QFileInfo::exists(trashed.at(2).toLocalFile()); }));
    ASSERT_TRUE(
        PLMWaitFor([&] { return !QFileInfo::exists(PLMTrashInfoPathForTrashedPath(trashed.at(2).toLocalFile())); }));
}

TEST_F(PLMMainWindowDeletionTest, APlainDeleteInAnArchiveSaysItIsForGoodAndRemovesTheEntry)
{
    tree.file("pack/a.txt", "a").file("pack/b.txt", "b");
    QProcess zip;
    // Run inside the folder so that the entries are stored as "a.txt" and "b.txt", without a path
    // in front.
    zip.setWorkingDirectory(tree.path("pack"));
    zip.start(QStringLiteral("zip"),
              {QStringLiteral("-q"), tree.path("src/pack.zip"), QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    ASSERT_TRUE(PLMWaitFor([&] { return zip.state() == QProcess::NotRunning; }));
    ASSERT_EQ(zip.exitCode(), 0);
    auto controller = makeWindow();
    PLMPane *left = controller->leftPane();
    left->goToURL(PLMArchiveLocations::archiveRootURLForFileURL(fileURL(tree.path("src/pack.zip"))));
    ASSERT_TRUE(
        PLMWaitFor([&] { return left->currentURL().scheme() == QLatin1String("plm-archive") && listed(left); }));
    selectNames(left, {QStringLiteral("a.txt")});
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F8));
    answerAlert(QStringLiteral("Permanently delete 1 item(s)?"), QStringLiteral("Delete Permanently"));
    // Lists the archive with an outside program, one name to a line, so the result does not depend
    // on the code that changed it.
    const auto entries = [&] {
        QProcess list;
        list.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), tree.path("src/pack.zip")});
        PLMWaitFor([&] { return list.state() == QProcess::NotRunning; });
        return QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    };
    // Polled by listing the archive anew each time, and compared as a whole list, so b.txt has to
    // be the only entry left.
    ASSERT_TRUE(PLMWaitFor([&] { return entries() == QStringList{QStringLiteral("b.txt")}; }));
    // An entry taken out of an archive does not pass through the Trash, so nothing may be offered
    // for undo.
    EXPECT_TRUE(controller->fileHistory().undoStack().isEmpty());
}

TEST_F(PLMMainWindowDeletionTest, DeleteInTheProcessViewerTerminatesAndShiftKills)
{
    struct Case {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        QString message;
        QString button;
        int signal;
    };
    const Case cases[] = {
        {"F8 terminates", {}, "Terminate 1 process(es)?", "Terminate", SIGTERM},
        {"Shift+F8 force kills", Qt::ShiftModifier, "Force kill 1 process(es)?", "Force Kill", SIGKILL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A process of our own under a name nobody else runs.
        const QString name = QStringLiteral("plmdel%1").arg(int(c.signal));
        // A process started through a link carries the link's name, so an ordinary sleep can be
        // found under a name of our own.
        tree.link(name, QStringLiteral("/bin/sleep"));
        QProcess sleeper;
        sleeper.start(tree.path(name), {QStringLiteral("60")});
        ASSERT_TRUE(sleeper.waitForStarted());
        auto controller = makeWindow();
        PLMPane *left = controller->leftPane();
        left->goToURL(PLMProcessProvider::processesURL());
        ASSERT_TRUE(PLMWaitFor(
            [&] {
                if (!left->isProcessViewer() || !listed(left)) {
                    return false;
                }
                // The selection is made afresh on each poll, because the new process may be
                // missing from an early listing. Exactly one match is needed, as the next key
                // press ends whatever is selected.
                PLMTestDeselectAll(*left);
                PLMTestSelectMatching(*left, name);
                return left->selectedURLs().size() == 1;
            },
            std::chrono::seconds(30))); // every process is read, slow on a busy machine
        EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F8, c.modifiers));
        answerAlert(c.message, c.button);
        ASSERT_TRUE(PLMWaitFor([&] { return sleeper.state() == QProcess::NotRunning; }));
        // Qt reports a process ended by a signal as CrashExit, and on Unix its exit code is then
        // the signal's number. This tells SIGTERM from SIGKILL.
        EXPECT_EQ(sleeper.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(sleeper.exitCode(), c.signal);
    }
}

// Delete Forever in the Trash that stops partway: each item removed takes
// its record with it, and the one that failed and those after it keep theirs.
TEST_F(PLMMainWindowDeletionTest, DeleteForeverThatStopsRemovesTheRecordsOfWhatWent)
{
    // Files all: a folder would be listed, and removed, first.
    tree.file("src/a-first.txt", "a").file("src/b-locked.txt", "b").file("src/c-last.txt", "c");
    QList<QUrl> trashed;
    for (const char *name : {"a-first.txt", "b-locked.txt", "c-last.txt"}) {
        const PLMResult<QUrl> url = PLMTrashItemAtURL(fileURL(tree.path(QStringLiteral("src/") + name)));
        ASSERT_TRUE(url);
        trashed.append(url.value());
    }
    const QString locked = trashed.at(1).toLocalFile();
    // The flag is set only after the file has been trashed, because an immutable file cannot be
    // moved.
    if (const int refusal = PLMSetTestImmutable(locked, true); refusal != 0) {
        GTEST_SKIP() << "cannot make a file immutable here: " << std::strerror(refusal);
    }
    // Tells whether the record of one trashed item is still there, by its place in the list above.
    const auto record
        = [&](int index) { return QFileInfo::exists(PLMTrashInfoPathForTrashedPath(trashed.at(index).toLocalFile())); };
    auto controller = makeWindow();
    PLMPane *left = controller->leftPane();
    left->goToURL(PLMTrashProvider::trashURL());
    // Earlier tests of this run may have left items of their own there.
    ASSERT_TRUE(PLMWaitFor([&] { return left->isTrashResource() && listed(left) && left->items().size() >= 3; }));
    // The names sort with the locked file in the middle, so one item goes before the failure and
    // one is left after it.
    selectNames(left, {QStringLiteral("a-first.txt"), QStringLiteral("b-locked.txt"), QStringLiteral("c-last.txt")});
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F8));
    answerAlert(QStringLiteral("Delete 3 item(s) forever?"), QStringLiteral("Delete Forever"));
    // The refusal goes to the administrator; the user says no, and is told.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Administrator privileges required"));
    PLMAlertButtons(PLMVisibleAlert()).at(buttonTitles(PLMVisibleAlert()).indexOf(QStringLiteral("Cancel")))->click();
    // Waits for the text and not just for an alert, because the question answered a moment ago may
    // still be showing.
    ASSERT_TRUE(PLMWaitFor([] {
        return PLMVisibleAlert() != nullptr
            && PLMVisibleAlert()->text() == QLatin1String("Administrator operation cancelled.");
    }));
    PLMAlertButtons(PLMVisibleAlert()).first()->click();
    // Both the file and its record must be gone; a record left alone would describe an item that
    // no longer exists.
    ASSERT_TRUE(PLMWaitFor([&] { return !QFileInfo::exists(trashed.at(0).toLocalFile()) && !record(0); }));
    EXPECT_TRUE(QFileInfo::exists(locked));
    EXPECT_TRUE(record(1));
    EXPECT_TRUE(QFileInfo::exists(trashed.at(2).toLocalFile()));
    EXPECT_TRUE(record(2));
    // Lifts the flag, or the file could not be cleared from the Trash afterwards.
    ASSERT_EQ(PLMSetTestImmutable(locked, false), 0);
}

TEST_F(PLMMainWindowDeletionTest, APermissionFailureGoesToTheAdministratorForThatItemAlone)
{
    // Root is not held back by folder permissions, so the failure this test needs would not
    // happen. It runs itself again as an ordinary user and takes that result. If the second run is
    // still root it skips, which also keeps it from starting itself without end.
    if (::geteuid() == 0) {
        if (PLMIsUnprivilegedRerun()) {
            GTEST_SKIP() << "could not drop privileges";
        }
        // This has to stay the full name of this test; after a renaming, the second run would no
        // longer select it.
        EXPECT_EQ(PLMRunTestUnprivileged(QStringLiteral(
                      "PLMMainWindowDeletionTest.APermissionFailureGoesToTheAdministratorForThatItemAlone")),
                  0);
        return;
    }
    tree.file("src/a/x", "a").file("src/b/y", "b").file("src/c/z", "c");
    // Removing an entry needs write permission on its folder, so y cannot be removed from a folder
    // with mode 0555, while a and c present no difficulty.
    tree.folder("src/b", {0555, {}});
    auto runner = std::make_shared<RecordingRunner>();
    // Installed before the window is made, so no real request for administrator rights can start
    // during the test.
    PLMPrivilegedFileOps::setElevationRunner(runner);
    auto controller = makeWindow();
    // The pattern "?" stands for one character, so it picks a, b and c.
    select(controller->leftPane(), QStringLiteral("?"));
    ASSERT_EQ(controller->leftPane()->selectedURLs().size(), 3);
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F8, Qt::ShiftModifier));
    answerAlert(QStringLiteral("Permanently delete 3 item(s)?"), QStringLiteral("Delete Permanently"));
    // One question, for the second item.
    answerAlert(QStringLiteral("Administrator privileges required"), QStringLiteral("Continue"));
    ASSERT_TRUE(PLMWaitFor(
        [&] { return controller->statusMessage() == QLatin1String("Deleted with administrator privileges."); }));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
    // One command, naming only src/b: what was already removed and what had not been reached are
    // not handed to the administrator.
    ASSERT_EQ(runner->commands.size(), 1);
    // Cleaned before the comparison, so that a trailing slash in the command makes no difference.
    EXPECT_EQ(QDir::cleanPath(runner->commands.first().last()), tree.path("src/b"));
    EXPECT_FALSE(tree.exists("src/a"));
    // The run stopped at b and does not go on to c once the administrator's part is done.
    EXPECT_TRUE(tree.exists("src/c/z"));
    // The runner is set for the whole process, not for this window, so the recorder would
    // otherwise stay in place for later tests.
    PLMPrivilegedFileOps::setElevationRunner(nullptr);
    ::chmod(QFile::encodeName(tree.path("src/b")).constData(), 0755);
}

} // namespace

// A restore in one window empties the Trash shown in another: the
// folder-change notice reaches every pane of every window.
TEST_F(PLMMainWindowDeletionTest, ARestoreInOneWindowListsTheTrashOfAnotherAgain)
{
    tree.file("src/back.txt", "b");
    const PLMResult<QUrl> trashed = PLMTrashItemAtURL(fileURL(tree.path(QStringLiteral("src/back.txt"))));
    ASSERT_TRUE(trashed);
    const auto showsTrashed = [&](const PLMPane *pane) {
        // Compared by URL and not by name, because the Trash may hold items from other tests.
        const PLMItemList &items = pane->items();
        return std::any_of(items.begin(), items.end(),
                           [&](const PLMItemRef &item) { return item->url == trashed.value(); });
    };
    auto first = makeWindow();
    auto second = makeWindow();
    // Both windows have to show the item first, or its absence at the end would prove nothing.
    for (const auto &controller : {first.get(), second.get()}) {
        controller->leftPane()->goToURL(PLMTrashProvider::trashURL());
        ASSERT_TRUE(PLMWaitFor([&] {
            return controller->leftPane()->isTrashResource() && listed(controller->leftPane())
                && showsTrashed(controller->leftPane());
        }));
    }
    // The second window was opened last, so the first is shown again before it is sent the key.
    first->showWindow();
    selectNames(first->leftPane(), {QStringLiteral("back.txt")});
    EXPECT_TRUE(PLMTestWindowKeyDown(*first, Qt::Key_Backspace, Qt::ControlModifier));
    ASSERT_TRUE(PLMWaitFor([&] { return first->statusMessage() == QLatin1String("Restored 1 item"); }));
    EXPECT_EQ(tree.read("src/back.txt"), "b");
    // No key and no command goes to the second window, so its listing can change only through the
    // notice.
    EXPECT_TRUE(PLMWaitFor([&] { return listed(second->leftPane()) && !showsTrashed(second->leftPane()); }));
    EXPECT_TRUE(PLMWaitFor([&] { return !showsTrashed(first->leftPane()); }));
}
