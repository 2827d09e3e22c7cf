// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMKeymap.h"
#include "customisation/PLMNewFileTemplateStore.h"
#include "host/PLMMenuItemValidation.h"
#include "jobs/newitems/PLMNewItemFiles.h"
#include "pane/PLMPane.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/PLMTestWindow.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Controller = PLMMainWindowController;

// Reads the link itself instead of what it points to, so a dangling link gives its target too, and
// the bytes come back undecoded. readlink writes no terminating NUL, so the returned length has to
// bound the array. A path that is missing or is not a link gives "<no link>", which turns into a
// readable mismatch in the comparing test.
QByteArray linkTarget(const QString &path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QByteArray("<no link>") : QByteArray(buffer, length);
}

// Hidden brings in leftover dot files and System brings in dangling links, which Qt otherwise
// leaves out of a listing. The sort by name is case-sensitive, so "Reports" comes before "a.txt"
// in the expected lists.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// The word "symlink" is added first and the number is then placed in the whole link name.
// "notes.txt symlink" splits at its last dot into "notes" and ".txt symlink", which gives "notes
// (1).txt symlink", while "report symlink" has no dot and gets its number at the end.
TEST(PLMNewItemFilesTest, LinksAreNumberedBeforeTheLastDotOfTheLinkName)
{
    // An entry of `existing` may begin with "dangling:", which makes it a link to a missing target
    // instead of a file holding "taken".
    struct Case {
        const char *name;
        QStringList existing; // in the destination folder before the run
        QStringList sources;  // items of "src"; "remote:" marks a non-local URL
        QStringList expected; // link names made, in order
    };
    const Case cases[] = {
        {"a free name", {}, {"notes.txt"}, {"notes.txt symlink"}},
        {"the number goes before the last dot", {"notes.txt symlink"}, {"notes.txt"}, {"notes (1).txt symlink"}},
        {"taken numbers are skipped",
         {"notes.txt symlink", "notes (1).txt symlink"},
         {"notes.txt"},
         {"notes (2).txt symlink"}},
        {"a dangling link takes its name too", {"dangling:report symlink"}, {"report"}, {"report symlink (1)"}},
        {"remote items are skipped, local ones linked",
         {},
         {"remote:far.txt", "-dash", "two\nlines"},
         {"-dash symlink", "two\nlines symlink"}},
        {"only remote items: nothing", {}, {"remote:far.txt"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestTree tree;
        tree.folder("dst");
        for (const QString &name : c.existing) {
            // mid(9) cuts off the nine characters of "dangling:". A check that follows links
            // reports such a name as free, so this case needs the link itself to be seen.
            if (name.startsWith(QLatin1String("dangling:"))) {
                tree.link(QStringLiteral("dst/") + name.mid(9), QStringLiteral("/nonexistent-target"));
            } else {
                tree.file(QStringLiteral("dst/") + name, "taken");
            }
        }
        QList<QUrl> sources;
        QStringList localPaths;
        for (const QString &name : c.sources) {
            // mid(7) cuts off "remote:". The URL goes into the sources but not into localPaths,
            // which keeps localPaths in step with the links expected from the run.
            if (name.startsWith(QLatin1String("remote:"))) {
                sources.append(QUrl(QStringLiteral("plm-connection://server/") + name.mid(7)));
            } else {
                tree.file(QStringLiteral("src/") + name, "x");
                sources.append(QUrl::fromLocalFile(tree.path(QStringLiteral("src/") + name)));
                localPaths.append(tree.path(QStringLiteral("src/") + name));
            }
        }
        const PLMSymlinkRun run = PLMMakeSymlinks(sources, QUrl::fromLocalFile(tree.path("dst") + u'/'));
        EXPECT_FALSE(run.error);
        QStringList made;
        for (const QUrl &url : run.created) {
            made.append(url.fileName());
        }
        EXPECT_EQ(made, c.expected);
        // Each link points at its source's absolute path; nothing was replaced.
        for (qsizetype i = 0; i < run.created.size(); ++i) {
            // The same index fits both lists because a remote source adds nothing to either. With
            // far.txt, -dash and "two\nlines" as sources, link 0 belongs to -dash.
            EXPECT_EQ(linkTarget(run.created.at(i).toLocalFile()), QFile::encodeName(localPaths.at(i)));
        }
        for (const QString &name : c.existing) {
            // Dangling entries are passed over here, since opening one would follow it to its
            // missing target and fail.
            if (!name.startsWith(QLatin1String("dangling:"))) {
                QFile kept(tree.path(QStringLiteral("dst/") + name));
                ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
                EXPECT_EQ(kept.readAll(), "taken");
            }
        }
    }
}

// The bytes E9 and FF in this name are not valid UTF-8, so a trip through QString would lose them.
// The test therefore builds each path from raw bytes and checks that both the new file and its
// link carry them unchanged.
TEST(PLMNewItemFilesTest, NamesThatAreNotUTF8KeepTheirBytes)
{
    PLMTestTree tree;
    tree.folder("src").folder("dst");
    const QByteArray name("caf\xe9 \xff.txt");
    // Just the folder part goes through encodeName; the name is appended as bytes and enters the
    // URL through PLMFileURLFromBytes.
    const QUrl source = PLMFileURLFromBytes(QFile::encodeName(tree.path("src")) + '/' + name);
    ASSERT_TRUE(PLMCreateEmptyFile(source).ok());
    const QByteArray sourcePath = QFile::encodeName(tree.path("src")) + '/' + name;
    struct stat status {
    };
    // Looking the file up by its raw path proves which bytes reached the disk. A name that had
    // been decoded and encoded again would not be found.
    ASSERT_EQ(::lstat(sourcePath.constData(), &status), 0) << "the file got other bytes";

    const PLMSymlinkRun run = PLMMakeSymlinks({source}, QUrl::fromLocalFile(tree.path("dst") + u'/'));
    ASSERT_FALSE(run.error);
    const QByteArray linkPath = QFile::encodeName(tree.path("dst")) + '/' + name + " symlink";
    // linkTarget takes a QString and could not address this link, so readlink is called directly
    // on the byte path.
    char target[4096];
    const ssize_t length = ::readlink(linkPath.constData(), target, sizeof target);
    ASSERT_GT(length, 0) << "no link under the source's own bytes";
    EXPECT_EQ(QByteArray(target, length), sourcePath);
    // Creating the same URL again has to fail, which shows that it leads to the file already there
    // and not to a differently encoded neighbour.
    EXPECT_FALSE(PLMCreateEmptyFile(source).ok());
}

// Both ways of creating a file meet a free name and taken ones. A refusal has to carry EEXIST, and
// whatever the outcome the folder must end with exactly one entry, under the awkward name that
// starts with a dash and holds a line break.
TEST(PLMNewItemFilesTest, NewFilesNeverReplaceAndLeaveNoHiddenFileBehind)
{
    struct Case {
        const char *name;
        const char *existing; // "file", "link" (dangling), "folder" or nullptr
        bool withContent;     // PLMWriteNewFile, else PLMCreateEmptyFile
        bool created;
    };
    const Case cases[] = {
        {"empty file, free name", nullptr, false, true},
        {"empty file over a file", "file", false, false},
        {"empty file over a dangling link", "link", false, false},
        {"empty file over a folder", "folder", false, false},
        {"content, free name", nullptr, true, true},
        {"content over a file", "file", true, false},
        {"content over a dangling link", "link", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestTree tree;
        tree.folder("dir");
        const QString target = tree.path("dir/-new\nname.txt");
        // Wrapping the literal in a QByteArray compares text instead of pointers. A null
        // `existing` equals none of the three words, so the name stays free.
        if (c.existing == QByteArray("file")) {
            tree.file("dir/-new\nname.txt", "old");
        } else if (c.existing == QByteArray("link")) {
            // The target "outside" does not exist. Creating a file through the link would bring it
            // into being, and that is what the later check on "outside" detects.
            tree.link("dir/-new\nname.txt", tree.path("outside"));
        } else if (c.existing == QByteArray("folder")) {
            tree.folder("dir/-new\nname.txt");
        }
        const QUrl url = QUrl::fromLocalFile(target);
        const PLMResult<void> result = c.withContent ? PLMWriteNewFile(url, "hello") : PLMCreateEmptyFile(url);
        EXPECT_EQ(result.ok(), c.created);
        if (!c.created) {
            EXPECT_EQ(PLMPOSIXCodeOfError(result.error()), EEXIST);
            EXPECT_FALSE(QFile::exists(tree.path("outside"))) << "a link was followed";
        } else {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.withContent ? QByteArray("hello") : QByteArray());
        }
        // Since entries() lists hidden names as well, a temporary file left by either a success or
        // a refusal would show up as a second entry.
        EXPECT_EQ(entries(tree.path("dir")), QStringList{QStringLiteral("-new\nname.txt")});
    }
}

// Staging the same prefix and file name twice must give two different parent folders, so that two
// files can both be called a.txt without meeting. Removal takes the URL of the file but has to
// delete the folder around it.
TEST(PLMNewItemFilesTest, StagedFilesLiveInAFreshFolderThatIsRemovedWhole)
{
    const PLMResult<QUrl> first = PLMStageNewFile(QStringLiteral("plm-template-"), QStringLiteral("a.txt"), "one");
    const PLMResult<QUrl> second = PLMStageNewFile(QStringLiteral("plm-template-"), QStringLiteral("a.txt"), "two");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(QFileInfo(first->toLocalFile()).path(), QFileInfo(second->toLocalFile()).path());
    EXPECT_TRUE(QFileInfo(first->toLocalFile()).dir().dirName().startsWith(QLatin1String("plm-template-")));
    for (const QUrl &staged : {*first, *second}) {
        const QString folder = QFileInfo(staged.toLocalFile()).path();
        PLMRemoveStagingFolderOf(staged);
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
    // These names do not stand for one file inside the staging folder: the empty name and "." mean
    // the folder itself, ".." its parent, and "a/b" a path one level further down.
    for (const char *bad : {"", ".", "..", "a/b"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PLMStageNewFile(QStringLiteral("plm-template-"), QString::fromUtf8(bad), "x").ok());
    }
    // Outside our root nothing is removed.
    PLMTestTree tree;
    tree.file("keep/file", "x");
    PLMRemoveStagingFolderOf(QUrl::fromLocalFile(tree.path("keep/file")));
    EXPECT_TRUE(QFile::exists(tree.path("keep/file")));
}

// The kind is worked out from the URL, and the scheme alone does not settle it: plm-device with
// the host "phone" is a Device folder, while the same scheme with the host "devices" gives None.
TEST(PLMNewItemFilesTest, FolderKinds)
{
    struct Case {
        const char *url;
        PLMNewItemFolderKind kind;
    };
    const Case cases[] = {
        {"file:///tmp/", PLMNewItemFolderKind::Local},
        {"plm-connection://server/dir/", PLMNewItemFolderKind::Connection},
        {"plm-archive:///tmp/a.zip#/sub", PLMNewItemFolderKind::Archive},
        {"plm-device://phone/DCIM/", PLMNewItemFolderKind::Device},
        {"plm-device://devices/", PLMNewItemFolderKind::None},
        {"plm-trash:///", PLMNewItemFolderKind::None},
        {"plm-process:///", PLMNewItemFolderKind::None},
        {"https://example.com/", PLMNewItemFolderKind::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(PLMNewItemFolderKindForURL(QUrl(QString::fromUtf8(c.url))), c.kind);
    }
}

// Runs the new-item commands through a real window that shows src on the left and dst on the
// right. A test opens the window with makeWindow, starts a command by key or by handleCommand,
// answers the sheet with enterName, reads a refusal with errorShown and then checks the disk.
// GoogleTest builds a new fixture for each test, so the tree starts fresh every time.
class PLMNewItemsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests press default shortcuts such as F7, so bindings changed earlier in the process
        // must not carry over.
        PLMKeymap::resetDefaultHotkeys();
        tree.file("src/a.txt", "a").file("src/b.txt", "b").file("src/c.log", "c").folder("dst");
    }

    std::unique_ptr<Controller> makeWindow()
    {
        auto controller = PLMOpenTestWindow(folder("src"), folder("dst"));
        EXPECT_TRUE(PLMWaitFor([&] { return listed(controller->rightPane()); }));
        return controller;
    }

    // The trailing slash marks the URL as a folder. Rows of folders are looked up in the same
    // form, as the F7 test does for Reports.
    QUrl folder(const QString &name) const { return QUrl::fromLocalFile(tree.path(name) + u'/'); }

    // An empty item list counts as not listed yet, so a pane that has not begun its first listing
    // does not pass as ready.
    static bool listed(const PLMPane *pane) { return !pane->isListingInProgress() && !pane->items().isEmpty(); }

    static bool press(Controller &controller, const QString &shortcut)
    {
        return PLMTestWindowPress(controller, shortcut);
    }

    // Waits for the name sheet, types `name` (unless null) and presses Return.
    static void enterName(const QString &name)
    {
        // A failed ASSERT returns from this helper alone; the calling test goes on and fails at
        // its own checks.
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        auto *field = PLMVisibleAlert()->findChild<QLineEdit *>(QStringLiteral("newItemNameField"));
        ASSERT_NE(field, nullptr);
        // A null QString keeps the name the sheet suggests, whereas an empty but non-null one
        // would clear the field.
        if (!name.isNull()) {
            field->setText(name);
        }
        // sendEvent delivers the key to the field at once, so the test does not depend on keyboard
        // focus.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(field, &enter);
        // A refused name can bring up an error alert right after the sheet, so waiting for no
        // alert at all could run out. An alert without a line edit also means that the name sheet
        // is gone.
        ASSERT_TRUE(PLMWaitFor(
            [] { return PLMVisibleAlert() == nullptr || PLMVisibleAlert()->findChild<QLineEdit *>() == nullptr; }));
    }

    // The error sheet's message, closed.
    static QString errorShown()
    {
        // Returning a marker instead of failing here lets the caller's comparison show which
        // message was expected.
        if (!PLMWaitFor([] { return PLMVisibleAlert() != nullptr; })) {
            return QStringLiteral("<no error>");
        }
        QMessageBox *alert = PLMVisibleAlert();
        // The text is copied before the click, because the click closes the alert it belongs to.
        const QString text = alert->text();
        PLMAlertButtons(alert).first()->click();
        EXPECT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
        return text;
    }

    void select(PLMPane *pane, const QString &pattern)
    {
        PLMTestSelectMatching(*pane, pattern);
        // Without this check a pattern that matches nothing would let the test run its command on
        // an empty selection.
        ASSERT_FALSE(pane->selectedURLs().isEmpty());
    }

    PLMTestTree tree;
};

// The typed name has blanks around it and a line break at its end, and the folder must still be
// called plain "Reports". The second half types the name of a file that is already listed and
// expects a refusal that leaves the folder's contents as they were.
TEST_F(PLMNewItemsWindowTest, F7MakesAFolderNamedWithoutItsBlanksAndRefusesAListedName)
{
    auto controller = makeWindow();
    EXPECT_TRUE(press(*controller, QStringLiteral("F7")));
    enterName(QStringLiteral("  Reports \n"));
    ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo(tree.path("src/Reports")).isDir(); }));
    EXPECT_TRUE(PLMWaitFor([&] {
        return PLMTestRowForURL(*controller->leftPane(), QUrl::fromLocalFile(tree.path("src/Reports") + u'/')) >= 0;
    }));

    // The exact listed name is refused before anything is tried.
    EXPECT_TRUE(press(*controller, QStringLiteral("F7")));
    enterName(QStringLiteral("a.txt"));
    EXPECT_EQ(errorShown(), QStringLiteral("An item with that name already exists."));
    EXPECT_EQ(entries(tree.path("src")),
              (QStringList{QStringLiteral("Reports"), QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                           QStringLiteral("c.log")}));
}

// The name is free when it is typed (the pane does not list it), and taken
// by another program before the folder is made: the creation fails cleanly
// and the other program's folder keeps what it holds.
TEST_F(PLMNewItemsWindowTest, F7NeverTakesOverAFolderMadeMeanwhile)
{
    auto controller = makeWindow();
    EXPECT_TRUE(press(*controller, QStringLiteral("F7")));
    // The sheet has to be open before src/Late is made, otherwise the pane might list the name
    // first and the refusal would come from the list.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    tree.file("src/Late/theirs.txt", "theirs");
    enterName(QStringLiteral("Late"));
    // A part of the message is enough here, while a listed name is checked against its exact
    // sentence in the test above.
    EXPECT_TRUE(errorShown().contains(QStringLiteral("already exists"))) << "no error for a name taken meanwhile";
    EXPECT_EQ(tree.read("src/Late/theirs.txt"), "theirs");
    EXPECT_EQ(entries(tree.path("src/Late")), QStringList{QStringLiteral("theirs.txt")});
}

// Three attempts go through the same sheet: a free name, a name the pane lists, and a name put on
// disk just before the key press. Both refusals must show the same sentence and leave the file's
// bytes alone.
TEST_F(PLMNewItemsWindowTest, ShiftF7MakesAnEmptyFileAndNeverReplacesOne)
{
    auto controller = makeWindow();
    EXPECT_TRUE(press(*controller, QStringLiteral("Shift+F7")));
    enterName(QStringLiteral("new-file.txt"));
    ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo(tree.path("src/new-file.txt")).isFile(); }));
    EXPECT_EQ(QFileInfo(tree.path("src/new-file.txt")).size(), 0);
    // The next attempt is meant to meet a listed name, so the test goes on only after the new row
    // has appeared.
    ASSERT_TRUE(PLMWaitFor([&] {
        return PLMTestRowForURL(*controller->leftPane(), QUrl::fromLocalFile(tree.path("src/new-file.txt"))) >= 0;
    }));

    // Listed already: 1722, the file keeps its content.
    tree.file("src/new-file.txt", "kept");
    EXPECT_TRUE(press(*controller, QStringLiteral("Shift+F7")));
    enterName(QStringLiteral("new-file.txt"));
    EXPECT_EQ(errorShown(), QStringLiteral("A file with that name already exists."));
    QFile kept(tree.path("src/new-file.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept");

    // Not listed yet but on disk: refused on the disk, not replaced.
    tree.file("src/late.txt", "late");
    EXPECT_TRUE(press(*controller, QStringLiteral("Shift+F7")));
    enterName(QStringLiteral("late.txt"));
    // The pane may or may not have picked up late.txt by now. The expected message is the same
    // either way, so the result does not hang on that timing.
    EXPECT_EQ(errorShown(), QStringLiteral("A file with that name already exists."));
    QFile late(tree.path("src/late.txt"));
    ASSERT_TRUE(late.open(QIODevice::ReadOnly));
    EXPECT_EQ(late.readAll(), "late");
}

TEST_F(PLMNewItemsWindowTest, MakeSymlinkLinksTheSelectionBesideIt)
{
    // Takes the first link name, so the run has to number it: "a.txt symlink" splits at its dot
    // and becomes "a (1).txt symlink".
    tree.file("src/a.txt symlink", "taken");
    auto controller = makeWindow();
    select(controller->leftPane(), QStringLiteral("a.txt"));
    // Its menu item is pressed in the application's tests.
    controller->handleCommand(PLMCommand::MakeSymlink);
    ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo(tree.path("src/a (1).txt symlink")).isSymLink(); }));
    EXPECT_EQ(linkTarget(tree.path("src/a (1).txt symlink")), QFile::encodeName(tree.path("src/a.txt")));
}

TEST_F(PLMNewItemsWindowTest, NewFolderWithSelectionMovesTheItemsAndUndoPutsThemBack)
{
    auto controller = makeWindow();
    select(controller->leftPane(), QStringLiteral("*.txt"));
    EXPECT_TRUE(press(*controller, QStringLiteral("Ctrl+Shift+F7")));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    // The pattern *.txt selects a.txt and b.txt but not c.log, hence the count of 2 in the sheet.
    EXPECT_EQ(PLMVisibleAlert()->informativeText(), QStringLiteral("Move 2 selected items into a new folder."));
    enterName(QStringLiteral("texts"));
    ASSERT_TRUE(PLMWaitFor([&] {
        return entries(tree.path("src/texts")) == QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
    }));
    EXPECT_EQ(entries(tree.path("src")), (QStringList{QStringLiteral("c.log"), QStringLiteral("texts")}));
    EXPECT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QLatin1String("Moved 2 items into texts"); }));

    // The files can be in place before the move is recorded for undo, so the test waits for the
    // command to become enabled before it reads the title.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->validateCommand(PLMCommand::Undo).enabled; }));
    EXPECT_EQ(controller->validateCommand(PLMCommand::Undo).title, QStringLiteral("Undo Move"));
    controller->handleCommand(PLMCommand::Undo);
    ASSERT_TRUE(
        PLMWaitFor([&] { return QFile::exists(tree.path("src/a.txt")) && QFile::exists(tree.path("src/b.txt")); }));
}

// A selected folder's URL ends in a slash; it is inside the shown folder too.
TEST_F(PLMNewItemsWindowTest, NewFolderWithSelectionTakesFolders)
{
    tree.file("src/box/in.txt", "i");
    auto controller = makeWindow();
    select(controller->leftPane(), QStringLiteral("box"));
    // Makes sure that the selection really has the slash form this test is about; without it the
    // test could pass and prove nothing.
    ASSERT_TRUE(controller->leftPane()->selectedURLs().first().path().endsWith(u'/'));
    EXPECT_TRUE(controller->validateCommand(PLMCommand::NewFolderWithSelection).enabled);
    EXPECT_TRUE(press(*controller, QStringLiteral("Ctrl+Shift+F7")));
    enterName(QStringLiteral("boxes"));
    ASSERT_TRUE(PLMWaitFor([&] { return QFile::exists(tree.path("src/boxes/box/in.txt")); }));
}

// Each refusal must leave src exactly as SetUp made it. That also lets the cases share one tree,
// since the next one starts from the same three files.
TEST_F(PLMNewItemsWindowTest, NewFolderWithSelectionRefusals)
{
    struct Case {
        const char *name;
        const char *selection;  // pattern, or nullptr for none
        const char *folderName; // typed, or nullptr when no sheet opens
        QString expected;
    };
    const Case cases[] = {
        {"no selection", nullptr, nullptr,
         QStringLiteral("Select local items in a normal folder to place them in a new folder.")},
        {"a slash in the name", "a.txt", "x/y", QStringLiteral("Enter a valid folder name without slashes.")},
        {"two dots", "a.txt", "..", QStringLiteral("Enter a valid folder name without slashes.")},
        {"an existing item", "a.txt", "c.log", QStringLiteral("An item with that name already exists.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case keeps the selection of the case before from leaking into this
        // one.
        auto controller = makeWindow();
        if (c.selection) {
            select(controller->leftPane(), QString::fromUtf8(c.selection));
        } else {
            PLMTestDeselectAll(*controller->leftPane());
        }
        controller->handleCommand(PLMCommand::NewFolderWithSelection);
        if (c.folderName) {
            enterName(QString::fromUtf8(c.folderName));
        }
        EXPECT_EQ(errorShown(), c.expected);
        EXPECT_EQ(entries(tree.path("src")),
                  (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.log")}));
    }
}

// The first half goes through the chooser and accepts its suggested name. The second half names
// the template by its identifier and types names that must be refused, the last of them an
// existing file whose content is checked at the end.
TEST_F(PLMNewItemsWindowTest, NewFromTemplateChoosesRendersAndNeverReplaces)
{
    auto controller = makeWindow();
    EXPECT_TRUE(press(*controller, QStringLiteral("Cmd+Opt+N")));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    auto *chooser = PLMVisibleAlert()->findChild<QComboBox *>(QStringLiteral("templateChooser"));
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->count(), 7);
    auto *field = PLMVisibleAlert()->findChild<QLineEdit *>(QStringLiteral("newItemNameField"));
    EXPECT_EQ(field->text(), QStringLiteral("new-file.txt"));
    // Another choice replaces what was typed.
    field->setText(QStringLiteral("typed"));
    chooser->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it to have the name field updated.
    Q_EMIT chooser->activated(1);
    EXPECT_EQ(field->text(), QStringLiteral("README.md"));
    // The null name keeps README.md, which the choice has just put into the field.
    enterName(QString());
    ASSERT_TRUE(PLMWaitFor([&] { return QFile::exists(tree.path("src/README.md")); }));
    QFile created(tree.path("src/README.md"));
    ASSERT_TRUE(created.open(QIODevice::ReadOnly));
    // Just the start is compared; the text after "Created " is left open.
    EXPECT_TRUE(created.readAll().startsWith("# README\n\nCreated "));
    EXPECT_TRUE(
        PLMWaitFor([&] { return controller->statusMessage() == QLatin1String("Created README.md from Markdown"); }));

    struct Case {
        const char *name;
        const char *typed;
        QString error;
    };
    const Case cases[] = {
        {"a colon", "a:b.txt", QStringLiteral("File names cannot contain a slash or colon.")},
        {"a token left", "{{Date}}.txt", QStringLiteral("The file name contains an unknown or incomplete token.")},
        {"a listed name", "a.txt", QStringLiteral("A file with that name already exists.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller->handleCommand(PLMCommand::NewFileFromTemplate, nullptr, QStringLiteral("builtin.text"));
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("New Plain Text"));
        enterName(QString::fromUtf8(c.typed));
        EXPECT_EQ(errorShown(), c.error);
    }
    QFile kept(tree.path("src/a.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "a");
}

// The template's name fills the token in both places: "{{name}}.md" becomes Notes.md and "#
// {{name}}\n" becomes "# Notes\n".
TEST_F(PLMNewItemsWindowTest, ATemplateShortcutAsksForItsFileName)
{
    PLMNewFileTemplate notes;
    notes.name = QStringLiteral("Notes");
    notes.suggestedFileName = QStringLiteral("{{name}}.md");
    notes.content = QStringLiteral("# {{name}}\n");
    notes.shortcut = QStringLiteral("Ctrl+Opt+K");
    // Saved before the window opens, so the shortcut is there to be pressed. The store is shared
    // by the process, which is why the template is removed again at the end.
    PLMNewFileTemplateStore::sharedStore().saveTemplate(notes);
    auto controller = makeWindow();
    EXPECT_TRUE(press(*controller, QStringLiteral("Ctrl+Opt+K")));
    enterName(QString());
    ASSERT_TRUE(PLMWaitFor([&] { return QFile::exists(tree.path("src/Notes.md")); }));
    QFile created(tree.path("src/Notes.md"));
    ASSERT_TRUE(created.open(QIODevice::ReadOnly));
    EXPECT_EQ(created.readAll(), "# Notes\n");
    PLMNewFileTemplateStore::sharedStore().removeTemplateWithIdentifier(notes.identifier);
}
