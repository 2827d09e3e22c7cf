// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMTrashProvider.h"
#include "core/PLMErrors.h"
#include "platform/PLMTrash.h"
#include "platform/PLMTreeRemoval.h"
#include "providers/PLMMountSeams.h"
#include "tests/providers/PLMProviderTestSupport.h"
#include "tests/support/PLMTestTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// Trashes, lists and restores real files through the provider and the platform calls, and checks
// the results against the trash-list and trash-put command line tools. The first three tests share
// the user's home trash, so each empties it before it starts and may then expect exact listings.
// Restores there go through restoreAndWait(), which turns the provider's callback into a plain
// result. Two tests ask about names and paths and move no file, and the last one starts this
// program again to get a volume of its own.
QString homeTrashFiles()
{
    return QDir::cleanPath(PLMTrashProvider::homeTrashURL().toLocalFile());
}

// The trash root is the folder that holds the items, so its parent is removed: that takes the
// records along with them. The path must have no trailing slash here, because QFileInfo::path() of
// "x/files/" is "x/files" and not "x".
void emptyHomeTrash()
{
    (void)PLMRemoveTree(QFile::encodeName(QFileInfo(QDir::cleanPath(homeTrashFiles())).path()));
}

// Runs a tool to its end, for at most 20 seconds, and returns its standard output followed by its
// error output, so that a failed expectation can show both. The exit code is stored where the
// caller passes a pointer for it.
QString runTool(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    // A tool that asks a question reads end of file at once instead of waiting for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(20000)) << program.toStdString();
    if (exitCode) {
        *exitCode = process.exitCode();
    }
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

struct RestoreResult {
    QList<QUrl> restored;
    PLMOptionalError error;
};

// Restores through a provider of its own and waits for the answer. The result and the flag are
// shared with the callback, not captured by reference: if the wait gives up first, a late answer
// still writes to live memory.
RestoreResult restoreAndWait(const QList<QUrl> &urls)
{
    PLMTrashProvider provider;
    auto result = std::make_shared<RestoreResult>();
    auto done = std::make_shared<bool>(false);
    provider.restoreURLs(urls, [result, done](QList<QUrl> restored, PLMOptionalError error) {
        result->restored = restored;
        result->error = error;
        *done = true;
    });
    // The callback sets the flag last, so both fields are filled once this wait succeeds.
    EXPECT_TRUE(PLMWaitFor([&] { return *done; }));
    return *result;
}

TEST(Trash, ItemTrashedByUsIsListedByTrashCliAndRestored)
{
    emptyHomeTrash();
    PLMTestTree tree;
    tree.file("report.txt", "data").folder("Folder");
    // The returned URL is where the item now lies in the Trash; the later questions and the
    // restore all start from it, not from the original path.
    PLMResult<QUrl> trashed = PLMTrashItemAtURL(QUrl::fromLocalFile(tree.path("report.txt")));
    ASSERT_TRUE(trashed.ok()) << trashed.error().localizedDescription().toStdString();
    EXPECT_FALSE(tree.exists("report.txt"));
    EXPECT_TRUE(PLMTrashProvider::URLLooksInsideTrash(trashed.value()));
    EXPECT_EQ(PLMTrashProvider::originalURLForTrashedURL(trashed.value()).toLocalFile(), tree.path("report.txt"));
    PLMResult<QUrl> trashedFolder = PLMTrashItemAtURL(QUrl::fromLocalFile(tree.path("Folder")));
    ASSERT_TRUE(trashedFolder.ok());
    // A trashed folder's URL keeps the trailing slash that marks it as a folder.
    EXPECT_TRUE(trashedFolder.value().path().endsWith('/'));

    const QString listed = runTool("trash-list", {});
    // An independent tool reads the record, which shows that its format is one others understand,
    // not just one this program can read back.
    EXPECT_TRUE(listed.contains(tree.path("report.txt"))) << listed.toStdString();

    PLMTrashProvider provider;
    PLMListingResult listing = PLMListAndWait(provider, PLMTrashProvider::trashURL());
    ASSERT_FALSE(listing.error);
    // The exact list holds because the Trash was emptied at the start; there is no ".." entry,
    // unlike in a listing of a local folder.
    EXPECT_EQ(listing.names(), QStringList({"Folder", "report.txt"}));

    RestoreResult restored = restoreAndWait({trashed.value()});
    ASSERT_FALSE(restored.error) << restored.error->localizedDescription().toStdString();
    EXPECT_EQ(restored.restored.value(0).toLocalFile(), tree.path("report.txt"));
    EXPECT_EQ(tree.read("report.txt"), "data");
    // The record must go with the restored item, or the Trash would go on naming a file that is no
    // longer there.
    EXPECT_FALSE(QFileInfo::exists(PLMTrashInfoPathForTrashedPath(trashed.value().toLocalFile())));
}

// The reverse direction: the tool writes the record and the provider has to read it. Both the old
// name and the first substitute are taken by then, so the item must come back under a third name.
TEST(Trash, ItemTrashedByTrashCliIsListedAndRestoredUnderAFreeName)
{
    emptyHomeTrash();
    PLMTestTree tree;
    tree.file("notes.md", "old");
    int status = -1;
    // The "--" ends the options, so the path can't be read as one.
    const QString output = runTool("trash-put", {"--", tree.path("notes.md")}, &status);
    ASSERT_EQ(status, 0) << output.toStdString();
    ASSERT_FALSE(tree.exists("notes.md"));
    // With "notes.md" and "notes restored.md" both present, the first free name is "notes restored
    // 2.md".
    tree.file("notes.md", "new").file("notes restored.md", "taken too");

    PLMTrashProvider provider;
    // The path part of a plmtrash URL does not matter: this one lists the same Trash as
    // trashURL().
    PLMListingResult listing = PLMListAndWait(provider, QUrl("plmtrash://root/any/path"));
    ASSERT_FALSE(listing.error);
    ASSERT_TRUE(listing.item("notes.md"));
    const QUrl trashed = listing.item("notes.md")->url;
    EXPECT_TRUE(PLMTrashProvider::canRestoreURL(trashed));

    RestoreResult restored = restoreAndWait({trashed});
    ASSERT_FALSE(restored.error) << restored.error->localizedDescription().toStdString();
    EXPECT_EQ(restored.restored.value(0).toLocalFile(), tree.path("notes restored 2.md"));
    EXPECT_EQ(tree.read("notes restored 2.md"), "old");
    // The file that took the old name keeps its content; a restore never overwrites it.
    EXPECT_EQ(tree.read("notes.md"), "new");
    EXPECT_FALSE(runTool("trash-list", {}).contains("notes"));
}

// One item whose folder has gone must stop the whole request, including the item that could have
// been restored.
TEST(Trash, RestoreIsAllOrNothing)
{
    emptyHomeTrash();
    PLMTestTree tree;
    tree.file("keep/one.txt", "1").file("gone/two.txt", "2");
    PLMResult<QUrl> one = PLMTrashItemAtURL(QUrl::fromLocalFile(tree.path("keep/one.txt")));
    PLMResult<QUrl> two = PLMTrashItemAtURL(QUrl::fromLocalFile(tree.path("gone/two.txt")));
    ASSERT_TRUE(one.ok() && two.ok());
    (void)PLMRemoveTree(QFile::encodeName(tree.path("gone")));

    // The restorable item comes first on purpose: a restore that checked and moved one item at a
    // time would already have put "one.txt" back before it met the missing folder.
    RestoreResult vanished = restoreAndWait({one.value(), two.value()});
    ASSERT_TRUE(vanished.error);
    EXPECT_TRUE(vanished.error->is(PLMErrorDomain, 4));
    EXPECT_EQ(vanished.error->localizedDescription(), "The original folder for “two.txt” no longer exists.");
    EXPECT_TRUE(vanished.restored.isEmpty());
    // Still in the Trash, so the refusal came without a lasting move.
    EXPECT_FALSE(tree.exists("keep/one.txt"));

    // Without a record (the record file lost) nothing can be restored.
    QFile::remove(PLMTrashInfoPathForTrashedPath(one.value().toLocalFile()));
    // The item itself is still in the Trash; without its record there is no original path to
    // return it to.
    EXPECT_FALSE(PLMTrashProvider::canRestoreURL(one.value()));
    RestoreResult unrecorded = restoreAndWait({one.value()});
    ASSERT_TRUE(unrecorded.error);
    EXPECT_EQ(unrecorded.error->code(), 4);
    EXPECT_EQ(unrecorded.error->localizedDescription(),
              "The original location is unavailable. Pelmar can restore items it moved to Trash.");
}

// Asks for target names with a made-up set of taken paths, so no file is needed. The text "
// restored" goes before the last extension, then a number from 2 upwards is added until a name is
// free: with "a.txt", "a restored.txt" and "a restored 2.txt" taken, the result is "a restored
// 3.txt". The leading dot of ".bashrc" starts no extension, and of "a.tar.gz" just ".gz" counts as
// one.
TEST(Trash, RestoreTargetNames)
{
    const struct {
        const char *original;
        QSet<QByteArray> taken;
        const char *expected;
    } cases[] = {
        {"/d/a.txt", {}, "/d/a.txt"},
        {"/d/a.txt", {"/d/a.txt"}, "/d/a restored.txt"},
        {"/d/a.txt", {"/d/a.txt", "/d/a restored.txt", "/d/a restored 2.txt"}, "/d/a restored 3.txt"},
        {"/d/Folder", {"/d/Folder"}, "/d/Folder restored"},
        {"/d/.bashrc", {"/d/.bashrc"}, "/d/.bashrc restored"},
        {"/d/a.tar.gz", {"/d/a.tar.gz"}, "/d/a.tar restored.gz"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PLMTrashRestoreTargetPath(c.original, [&](const QByteArray &p) { return c.taken.contains(p); }),
                  c.expected);
    }
    // Here every path without a hyphen counts as taken, so no numbered name is ever free. The
    // search must still end, with a name of another form that does not keep ".txt" at its end.
    const QByteArray last = PLMTrashRestoreTargetPath("/d/a.txt", [](const QByteArray &p) { return !p.contains('-'); });
    EXPECT_TRUE(last.startsWith("/d/a restored ")) << last.toStdString();
    EXPECT_FALSE(last.endsWith(".txt"));
}

// Checks which paths count as lying in a trash folder, by their form alone, and which requests the
// provider turns down.
TEST(Trash, PathQuestionsAndRefusals)
{
    // The per-volume folder names contain the user's id, so the expected paths are built for
    // whoever runs the test.
    const QString uid = QString::number(::getuid());
    const QString home = homeTrashFiles();
    const struct {
        QString path;
        QString root;
    } cases[] = {
        {home + "/x/y", home},
        {"/media/disk/.Trash-" + uid + "/files/a", "/media/disk/.Trash-" + uid + "/files"},
        {"/media/disk/.Trash/" + uid + "/files/a", "/media/disk/.Trash/" + uid + "/files"},
        {"/media/disk/.Trash/99999/files/a", ""},
        {"/media/disk/.Trash-" + uid + "/info/a.trashinfo", ""},
        {"/home/x/file", ""},
    };
    for (const auto &c : cases) {
        // A path in another user's folder (99999), in "info" instead of "files", or outside any
        // trash gives an empty URL. The volume paths need not exist.
        const QUrl root = PLMTrashProvider::trashRootSuggestedByPath(QUrl::fromLocalFile(c.path));
        EXPECT_EQ(QDir::cleanPath(root.toLocalFile()), c.root.isEmpty() ? QString() : c.root) << c.path.toStdString();
    }
    EXPECT_TRUE(PLMTrashProvider::isTrashRootURL(QUrl::fromLocalFile(home)));
    // Just the root itself is a trash root; a path below it is merely inside one.
    EXPECT_FALSE(PLMTrashProvider::isTrashRootURL(QUrl::fromLocalFile(home + "/x")));

    PLMTrashProvider provider;
    bool atOnce = false;
    // A folder that is no trash is refused before listURL() returns, which is why the callback may
    // capture locals by reference and the flag is checked without a wait.
    provider.listURL(QUrl::fromLocalFile("/tmp"), PLMHiddenItems::Skip, [&](PLMItemList items, PLMOptionalError e) {
        atOnce = true;
        EXPECT_TRUE(items.isEmpty());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), 262);
    });
    EXPECT_TRUE(atOnce);
    // The Trash offers no creating, deleting or renaming through these calls, and each one reports
    // the same error code.
    for (auto start : std::initializer_list<std::function<void(PLMErrorCompletion)>>{
             [&](PLMErrorCompletion done) { provider.createDirectoryNamed("x", PLMTrashProvider::trashURL(), done); },
             [&](PLMErrorCompletion done) { provider.deleteURLs({PLMTrashProvider::trashURL()}, done); },
             [&](PLMErrorCompletion done) { provider.renameURL(PLMTrashProvider::trashURL(), "x", done); }}) {
        PLMOptionalError error = PLMWaitForError(start);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 3328);
    }
}

// Per-volume trash needs a second file system: a tmpfs mounted in a private
// mount namespace. The test runs itself again inside `unshare -m`.
constexpr char kVolumeEnvironment[] = "PLM_TRASH_VOLUME_MOUNT";

// The test plays two parts, told apart by the environment variable. Without it, the test makes an
// empty folder, starts this program again with the variable naming that folder, and passes on the
// child's verdict. With it, the test is that child: it mounts the volume and does the actual
// checks.
TEST(TrashVolume, ItemsOnAnotherFileSystemGoToThatVolumesTrash)
{
    const QByteArray mountPoint = qgetenv(kVolumeEnvironment);
    if (mountPoint.isEmpty()) {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "mounting a test volume needs root";
        }
        PLMTestTree tree;
        tree.folder("volume");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kVolumeEnvironment, tree.path("volume"));
        child.setProcessEnvironment(environment);
        child.setStandardInputFile(QProcess::nullDevice());
        // Private propagation keeps the child's mount out of the parent's namespace, and the mount
        // goes away with the namespace if the child ends early.
        child.start("unshare",
                    QStringList{"-m", "--propagation", "private", "--", QCoreApplication::applicationFilePath(),
                                "--gtest_filter=TrashVolume.*"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
        // Root in a container may still lack the right to make a namespace, which shows in the
        // output; that is a skip and not a failure.
        if (output.contains("unshare failed") || output.contains("Operation not permitted")) {
            GTEST_SKIP() << "unshare is not permitted here: " << output.toStdString();
        }
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // The parent must stop here, as the code below mounts over the folder named by the
        // variable.
        return;
    }
    ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "mode=0755"), 0) << strerror(errno);
    const QString top = QString::fromLocal8Bit(mountPoint);
    PLMMountSeams seams;
    // The provider is told about the new volume directly, so the listing below does not hang on
    // how the system's own volume list treats a tmpfs.
    seams.mountedVolumePaths = [top] { return QStringList{"/", top}; };
    PLMSetMountSeams(seams);

    QFile file(top + "/on-volume.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("v");
    file.close();
    PLMResult<QUrl> trashed = PLMTrashItemAtURL(QUrl::fromLocalFile(top + "/on-volume.txt"));
    ASSERT_TRUE(trashed.ok()) << trashed.error().localizedDescription().toStdString();
    // The fresh volume has no shared ".Trash" folder, so the item goes to the folder named after
    // the user's id at the volume's top.
    const QString volumeTrash = top + "/.Trash-" + QString::number(::getuid()) + "/files";
    EXPECT_EQ(QDir::cleanPath(QFileInfo(trashed.value().toLocalFile()).path()), volumeTrash);
    EXPECT_EQ(QDir::cleanPath(PLMTrashProvider::trashRootSuggestedByPath(trashed.value()).toLocalFile()), volumeTrash);

    PLMTrashProvider provider;
    PLMListingResult listing = PLMListAndWait(provider, PLMTrashProvider::trashURL());
    ASSERT_FALSE(listing.error);
    // The listing of the whole Trash has to gather items from the volume as well as from the home
    // trash.
    EXPECT_TRUE(listing.item("on-volume.txt"));

    RestoreResult restored = restoreAndWait({trashed.value()});
    ASSERT_FALSE(restored.error) << restored.error->localizedDescription().toStdString();
    EXPECT_TRUE(QFileInfo::exists(top + "/on-volume.txt"));
    // An empty set of seams brings the real ones back.
    PLMSetMountSeams({});
    ::umount(mountPoint.constData());
}

} // namespace
