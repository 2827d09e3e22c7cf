// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMErrors.h"
#include "core/PLMKeymap.h"
#include "features/archives/PLMMainWindowExtraction.h"
#include "jobs/archives/PLMArchiveExtraction.h"
#include "pane/PLMPane.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMStandardLocations.h"
#include "providers/PLMArchiveLocations.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/PLMTestWindow.h"
#include "tests/support/PLMUnprivilegedRun.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "ui/PLMConversionProgressWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMStatusTasks.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes archives into the folder given as argv[1].
const char *const kCraft = R"(
import io, sys, tarfile, zipfile
out = sys.argv[1]
def add(t, name, data=b'', kind=tarfile.REGTYPE, link=''):
    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link
    i.size = len(data) if kind == tarfile.REGTYPE else 0
    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
with tarfile.open(out + '/photos.tar.gz', 'w:gz') as t:
    add(t, 'a.jpg', b'new a')
    add(t, 'album', kind=tarfile.DIRTYPE)
    add(t, 'album/b.jpg', b'new b')
with zipfile.ZipFile(out + '/notes.zip', 'w') as z:
    z.writestr('todo.txt', 'zip todo')
    z.writestr('-dash *star', 'odd')
with tarfile.open(out + '/evil.tar', 'w') as t:
    add(t, 'ok.txt', b'ok')
    add(t, '../escaped.txt', b'x')
with tarfile.open(out + '/links.tar', 'w') as t:
    add(t, 'up', kind=tarfile.SYMTYPE, link='../../..')
    add(t, 'victim', kind=tarfile.SYMTYPE, link='/etc/passwd')
    add(t, 'fine.txt', b'fine')
open(out + '/broken.tar.gz', 'wb').write(b'\x1f\x8b\x08\x00' + b'not gzip at all' * 50)
)";

// Runs the script above, which sees the folder as sys.argv[1]. False covers a Python that does not
// start, one that takes longer than a minute, and a script that fails. Writing the archives from
// code allows entries such as "../escaped.txt" and links that point outside.
bool runPython(const QString &folder)
{
    QProcess process;
    process.start("/usr/bin/python3", {"-c", kCraft, folder});
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// Hidden and System bring in dot names and links without a target, so a leftover working folder or
// a dangling link is seen too. The order is by name, which puts "a 2.jpg" before "a.jpg" because a
// space sorts before a dot.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The marker text keeps a file that cannot be opened apart from an empty one, which gives an empty
// array.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList names(const QList<QUrl> &urls)
{
    QStringList out;
    for (const QUrl &url : urls) {
        out.append(QString::fromUtf8(PLMLocalFileNameBytes(url)));
    }
    return out;
}

// googletest makes a new fixture object for each test, so each one starts with its own tree,
// freshly written archives and an empty out folder.
class ArchiveExtractionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tree.folder("archives").folder("out");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its archives.
        ASSERT_TRUE(runPython(tree.path("archives")));
    }
    QUrl archive(const QString &name) const { return QUrl::fromLocalFile(tree.path("archives/" + name)); }
    // The trailing slash marks the URL as that of a folder.
    QUrl out() const { return QUrl::fromLocalFile(tree.path("out") + u'/'); }

    PLMTestTree tree;
};

} // namespace

TEST(PLMArchiveExtractionNamesTest, FolderAndNumberedNames)
{
    // The ending is matched without regard to case, and a double ending such as .tar.gz goes as
    // one. For ".tar.gz" that would leave no name at all, so only ".gz" goes and ".tar" remains.
    // The last row shows that bytes that are not UTF-8 are kept.
    const struct {
        QByteArray archive, folder;
    } folders[] = {
        {"photos.tar.gz", "photos"}, {"Photos.TAR.BZ2", "Photos"}, {"notes.zip", "notes"},
        {"a.b.7z", "a.b"},           {".tar.gz", ".tar"},          {"caf\xe9.tgz", "caf\xe9"},
    };
    for (const auto &row : folders) {
        EXPECT_EQ(PLMExtractionFolderName(row.archive), row.folder) << row.archive.constData();
    }
    // With true the number goes before the extension, giving "a 2.txt". A leading dot does not
    // start an extension, hence ".hidden 3". With false the name is taken whole, so "photos.v1"
    // becomes "photos.v1 2".
    EXPECT_EQ(PLMNumberedName("a.txt", 2, true), "a 2.txt");
    EXPECT_EQ(PLMNumberedName(".hidden", 3, true), ".hidden 3");
    EXPECT_EQ(PLMNumberedName("photos.v1", 2, false), "photos.v1 2");
}

// Each row prepares the out folder, extracts one archive into it, and compares the created names,
// the folder's entries afterwards and some contents. What was there before must keep its content,
// and a failed archive must leave nothing behind.
TEST_F(ArchiveExtractionTest, NothingIsOverwrittenAndNothingEscapes)
{
    const QString outPath = tree.path("out");
    const struct Row {
        const char *what;
        const char *archive;
        bool folderPerArchive;
        // May be empty, for rows that start from an empty out folder.
        std::function<void()> prepare;
        QStringList created;    // names, in order
        QStringList expectedIn; // entries of "out" afterwards
        std::function<void(const PLMArchiveExtractionOutcome &)> check;
    } rows[] = {
        {"a clashing item takes the next free name",
         "photos.tar.gz",
         false,
         [&] { tree.file("out/a.jpg", "mine"); },
         {"a 2.jpg", "album"},
         {"a 2.jpg", "a.jpg", "album"},
         [&](const PLMArchiveExtractionOutcome &outcome) {
             EXPECT_EQ(readFile(outPath + "/a.jpg"), "mine");
             EXPECT_EQ(readFile(outPath + "/a 2.jpg"), "new a");
             // Exactly one item had to be renamed, so there is one note, and it gives the new
             // name.
             ASSERT_EQ(outcome.notes.size(), 1);
             EXPECT_TRUE(outcome.notes.first().contains("a 2.jpg"));
         }},
        {"an existing folder of the archive's name is merged into",
         "photos.tar.gz",
         true,
         [&] { tree.file("out/photos/a.jpg", "mine").file("out/photos/other", "kept"); },
         {"photos"},
         {"photos"},
         [&](const PLMArchiveExtractionOutcome &) {
             // Merging follows the same rule inside the folder: the existing a.jpg stays, the new
             // one becomes "a 2.jpg", and the album folder is added beside them.
             EXPECT_EQ(entries(outPath + "/photos"), (QStringList{"a 2.jpg", "a.jpg", "album", "other"}));
             EXPECT_EQ(readFile(outPath + "/photos/a.jpg"), "mine");
             EXPECT_EQ(readFile(outPath + "/photos/album/b.jpg"), "new b");
         }},
        {"a file of the archive's name makes a numbered folder",
         "notes.zip",
         true,
         [&] { tree.file("out/notes", "a file"); },
         {"notes 2"},
         {"notes", "notes 2"},
         [&](const PLMArchiveExtractionOutcome &) {
             // A file cannot be merged into, so it stays as it was and the folder takes the next
             // free name.
             EXPECT_EQ(readFile(outPath + "/notes"), "a file");
             EXPECT_EQ(readFile(outPath + "/notes 2/-dash *star"), "odd");
         }},
        {"an entry leading outside fails the archive and leaves nothing",
         "evil.tar",
         false,
         {},
         {},
         {},
         [&](const PLMArchiveExtractionOutcome &outcome) {
             // The archive's first entry, ok.txt, is harmless, yet it must not remain either: one
             // entry leading outside fails the whole archive.
             EXPECT_TRUE(outcome.error);
             // Seen from out, "../escaped.txt" is this path in the tree's root. A file that landed
             // in out itself would already have failed the comparison of entries.
             EXPECT_FALSE(QFileInfo::exists(tree.path("escaped.txt")));
         }},
        {"links leading outside are dropped",
         "links.tar",
         false,
         {},
         {"fine.txt"},
         {"fine.txt"},
         [&](const PLMArchiveExtractionOutcome &outcome) { EXPECT_FALSE(outcome.error); }},
        {"a corrupt archive leaves nothing",
         "broken.tar.gz",
         true,
         {},
         {},
         {},
         [&](const PLMArchiveExtractionOutcome &outcome) { EXPECT_TRUE(outcome.error); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one fixture, so out is emptied and made again before each of them. The
        // archives are only read and can stay.
        PLMRemoveTestTree(outPath);
        ASSERT_TRUE(QDir().mkpath(outPath));
        // Calling an empty std::function throws, so the rows without preparation are passed over.
        if (row.prepare) {
            row.prepare();
        }
        const PLMArchiveExtractionOutcome outcome
            = PLMExtractArchiveIntoFolder(archive(row.archive), out(), row.folderPerArchive);
        // The order counts here, as the created names are compared as a list.
        EXPECT_EQ(names(outcome.created), row.created);
        EXPECT_EQ(entries(outPath), row.expectedIn) << "the private folder is gone, nothing else came";
        row.check(outcome);
    }
}

TEST_F(ArchiveExtractionTest, ACancelledArchiveLeavesNothing)
{
    PLMCancellationToken token;
    // Cancelling before the call makes the result independent of timing.
    token.cancel();
    const PLMArchiveExtractionOutcome outcome
        = PLMExtractArchiveIntoFolder(archive("photos.tar.gz"), out(), true, &token);
    ASSERT_TRUE(outcome.error);
    // Cancellation comes back as an error of its own kind, so a caller can tell it from a failed
    // extraction.
    EXPECT_TRUE(PLMErrorIsCancellation(*outcome.error));
    EXPECT_EQ(entries(tree.path("out")), QStringList());
}

// Extracts the same archive twice, first without a password and then with the right one. The first
// try must report the password error and leave out empty.
TEST_F(ArchiveExtractionTest, AnEncryptedZipAsksForItsPassword)
{
    QProcess zip;
    zip.setWorkingDirectory(tree.path("archives"));
    zip.start("zip", {"-q", "-P", "s3cret", "locked.zip", "notes.zip"});
    // Also false when zip could not be started, so a machine without it skips the test.
    if (!zip.waitForFinished(30000) || zip.exitCode() != 0) {
        GTEST_SKIP() << "zip is not installed";
    }
    // Passwords are set per archive URL and not passed to the extraction call, so this makes sure
    // the first try has none.
    PLMArchiveLocations::setPassword(QString(), archive("locked.zip"));
    PLMArchiveExtractionOutcome outcome = PLMExtractArchiveIntoFolder(archive("locked.zip"), out(), true);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), kPLMArchivePasswordError);
    EXPECT_EQ(entries(tree.path("out")), QStringList());

    PLMArchiveLocations::setPassword(QStringLiteral("s3cret"), archive("locked.zip"));
    outcome = PLMExtractArchiveIntoFolder(archive("locked.zip"), out(), true);
    // Cleared before the checks, so the password does not stay set for later tests whatever they
    // find.
    PLMArchiveLocations::setPassword(QString(), archive("locked.zip"));
    EXPECT_FALSE(outcome.error);
    // The entry notes.zip is itself an archive and comes out as a plain file: nested archives are
    // not unpacked.
    EXPECT_EQ(entries(tree.path("out/locked")), QStringList{"notes.zip"});
}

TEST_F(ArchiveExtractionTest, AFolderWithoutWritePermissionGetsNothing)
{
    // Permission bits do not stop root from writing, so as root the test runs itself again without
    // privileges and takes that result.
    if (::geteuid() == 0) {
        // If the second run is still root, it skips. Starting yet another run here would go on
        // without end.
        if (PLMIsUnprivilegedRerun()) {
            GTEST_SKIP() << "could not drop privileges";
        }
        // The name is given as text and has to change together with the test's own name.
        EXPECT_EQ(
            PLMRunTestUnprivileged(QStringLiteral("ArchiveExtractionTest.AFolderWithoutWritePermissionGetsNothing")),
            0);
        return;
    }
    const QByteArray outPath = QFile::encodeName(tree.path("out"));
    // Mode 0555 still allows listing the folder but not creating anything in it.
    ASSERT_EQ(::chmod(outPath.constData(), 0555), 0);
    // Both ways need to create something in out, either the archive's folder or the items
    // themselves, so both must fail with a message and report nothing as created.
    for (const bool folderPerArchive : {true, false}) {
        const PLMArchiveExtractionOutcome outcome
            = PLMExtractArchiveIntoFolder(archive("photos.tar.gz"), out(), folderPerArchive);
        ASSERT_TRUE(outcome.error);
        EXPECT_FALSE(outcome.error->localizedDescription().isEmpty());
        EXPECT_TRUE(outcome.created.isEmpty());
    }
    EXPECT_EQ(entries(tree.path("out")), QStringList());
    // The owner gets write permission back, so that entries can be created and deleted in the
    // folder again.
    ASSERT_EQ(::chmod(outPath.constData(), 0755), 0);
}

TEST(PLMConversionProgressWindowTest, TheLogGrowsAtItsEnd)
{
    // A QPointer turns null when its object is deleted, which is how the end of the test sees that
    // closing the window also destroys it.
    QPointer<PLMConversionProgressWindow> window = PLMConversionProgressWindow::showConversionProgressForCount(3);
    EXPECT_EQ(window->size(), QSize(560, 190));
    EXPECT_EQ(window->counterLabel()->text(), "0 of 3 converted");
    EXPECT_EQ(window->progressBar()->maximum(), 3);
    window->appendConversionLogLine("first");
    // An empty line adds nothing to the log, not even a line break, so the text stays
    // "first\nsecond\n".
    window->appendConversionLogLine(QString());
    window->appendConversionLogLine("second");
    EXPECT_EQ(window->logView()->toPlainText(), "first\nsecond\n");
    // A value above the maximum is held at it: 9 of 3 shows as 3.
    window->setProgressValue(9);
    EXPECT_EQ(window->progressBar()->value(), 3);
    window->close();
    EXPECT_TRUE(PLMWaitFor([&] { return window.isNull(); }));
}

// Adds a real window to the archives of the base fixture, so the same extraction is driven by the
// shortcut, the question and the progress window.
class PLMArchiveExtractionWindowTest : public ArchiveExtractionTest
{
protected:
    std::unique_ptr<PLMMainWindowController> makeWindow()
    {
        // The tests press Opt+F9, so the default keys must be in force before the window opens.
        PLMKeymap::resetDefaultHotkeys();
        // The folder of archives opens in the left pane, and out is the target that the question
        // refers to.
        return PLMOpenTestWindow(QUrl::fromLocalFile(tree.path("archives") + u'/'), out());
    }
    static bool press(PLMMainWindowController &controller, const QString &shortcut)
    {
        return PLMTestWindowPress(controller, shortcut);
    }
};

TEST_F(PLMArchiveExtractionWindowTest, AltF9ExtractsEachArchiveAndACorruptOneDoesNotStopTheOthers)
{
    // A selected file that is no archive: four items are selected, but the question must count
    // three.
    tree.file("archives/readme.txt", "not an archive");
    auto controller = makeWindow();
    PLMPane *left = controller->leftPane();
    for (const char *name : {"photos.tar.gz", "broken.tar.gz", "notes.zip", "readme.txt"}) {
        PLMTestSelectMatching(*left, QString::fromUtf8(name));
    }
    ASSERT_EQ(left->selectedURLs().size(), 4);

    EXPECT_TRUE(press(*controller, QStringLiteral("Opt+F9")));
    // The question does not have to be up when the key press returns, so the test waits for it.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    QMessageBox *alert = PLMVisibleAlert();
    EXPECT_EQ(alert->informativeText(), "Extract 3 archive(s) to target pane:");
    auto *perArchive = alert->findChild<QCheckBox *>();
    ASSERT_NE(perArchive, nullptr);
    // The box starts checked, so each archive gets its own folder. That is why out ends up with
    // "notes" and "photos".
    EXPECT_TRUE(perArchive->isChecked());
    PLMAlertButtons(alert).first()->click();

    PLMMainWindowExtraction &extraction = PLMMainWindowExtraction::of(*controller);
    ASSERT_TRUE(PLMWaitFor(
        [&] {
            // The window may not exist yet on the first polls, so the null check has to come
            // before the label is read.
            return extraction.progressWindow() != nullptr
                && extraction.progressWindow()->counterLabel()->text().startsWith("Extraction complete");
        },
        std::chrono::seconds(30)));
    PLMConversionProgressWindow *window = extraction.progressWindow();
    EXPECT_EQ(window->counterLabel()->text(), "Extraction complete. 1 failed.");
    // A failed archive still counts as done, so the bar reaches 3 although one of the three
    // failed.
    EXPECT_EQ(window->progressBar()->value(), 3);
    const QString log = window->logView()->toPlainText();
    EXPECT_TRUE(log.contains("broken.tar.gz: ")) << log.toStdString();
    // The corrupt archive has left no folder "broken", and notes.zip, selected after it, was still
    // extracted.
    EXPECT_EQ(entries(tree.path("out")), (QStringList{"notes", "photos"}));
    EXPECT_EQ(readFile(tree.path("out/photos/album/b.jpg")), "new b");
    EXPECT_EQ(readFile(tree.path("out/notes/todo.txt")), "zip todo");
    // The job's entry in the status tasks has to go as well, and it may do so a little after the
    // label changes.
    EXPECT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }));
    window->close();
}

// An archive that is itself an entry of another archive is staged as a local
// copy, extracted from it, and the copy goes when the job ends.
TEST_F(PLMArchiveExtractionWindowTest, AltF9ExtractsAnArchiveThatIsNotALocalFile)
{
    QProcess zip;
    zip.setWorkingDirectory(tree.path("archives"));
    zip.start("zip", {"-q", "outer.zip", "photos.tar.gz"});
    ASSERT_TRUE(zip.waitForFinished(30000) && zip.exitCode() == 0);
    const QString stagingRoot = PLMStagingDirectory();
    // Lists the staged copies by file name at any depth below the staging folder.
    const auto stagedCopies = [&] {
        QStringList found;
        QDirIterator it(stagingRoot, {"photos.tar.gz"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            found.append(it.next());
        }
        return found;
    };
    // The staging folder lies outside the test's tree and may already hold files of this name, so
    // the end is compared with this list and not with an empty one.
    const QStringList before = stagedCopies();

    auto controller = makeWindow();
    PLMPane *left = controller->leftPane();
    left->goToURL(PLMArchiveLocations::archiveRootURLForFileURL(archive("outer.zip")));
    // Both conditions are needed: before the listing starts nothing is in progress either, and the
    // pane may have no items yet.
    ASSERT_TRUE(PLMWaitFor([&] { return !left->isListingInProgress() && left->items().size() >= 1; }));
    // The shortcut acts on the active pane, so the left one is made active before the selection.
    controller->setActivePane(left);
    PLMTestSelectMatching(*left, "photos.tar.gz");
    ASSERT_EQ(left->selectedURLs().size(), 1);
    // Makes sure the test takes the path through a staged copy: a selection that was a local file
    // could be extracted in place.
    ASSERT_FALSE(left->selectedURLs().first().isLocalFile());

    EXPECT_TRUE(press(*controller, QStringLiteral("Opt+F9")));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(PLMVisibleAlert()->informativeText(), "Extract 1 archive(s) to target pane:");
    PLMAlertButtons(PLMVisibleAlert()).first()->click();

    PLMMainWindowExtraction &extraction = PLMMainWindowExtraction::of(*controller);
    ASSERT_TRUE(PLMWaitFor(
        [&] {
            return extraction.progressWindow() != nullptr
                && extraction.progressWindow()->counterLabel()->text().startsWith("Extraction complete");
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(extraction.progressWindow()->counterLabel()->text(), "Extraction complete.");
    // The folder takes its name from the archive inside outer.zip, not from outer.zip or from the
    // place of the staged copy.
    EXPECT_EQ(entries(tree.path("out")), QStringList{"photos"});
    EXPECT_EQ(readFile(tree.path("out/photos/album/b.jpg")), "new b");
    EXPECT_EQ(readFile(tree.path("out/photos/a.jpg")), "new a");
    // The staged copy is removed in the background.
    EXPECT_TRUE(PLMWaitFor([&] { return stagedCopies() == before; }, std::chrono::seconds(10)));
    extraction.progressWindow()->close();
}
