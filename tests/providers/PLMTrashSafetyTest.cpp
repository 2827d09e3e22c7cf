// SPDX-License-Identifier: GPL-3.0-or-later
// The Trash against full volumes, volumes the volume list hides and trash
// folders planted by someone else. Each volume row gets a tmpfs of its own,
// mounted by this program run again inside `unshare -m` (one run per row, so
// that no cached mount table or trash-folder list outlives its volume).
#include "core/PLMMountDetection.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTrash.h"
#include "providers/PLMTrashProvider.h"
#include "tests/providers/PLMProviderTestSupport.h"
#include "tests/support/PLMTestTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

using namespace std::chrono_literals;

namespace {

constexpr char kRowVariable[] = "PLM_TRASH_SAFETY_ROW";
constexpr char kVolumeVariable[] = "PLM_TRASH_SAFETY_VOLUME";
// Has to differ from the user the rows run as; giving files to it needs root, which
// TrashSafety.Volumes demands before it starts a child.
constexpr uid_t kOtherUser = 65534;

QString uid()
{
    return QString::number(::getuid());
}

// Creates missing parent folders and replaces old content. A failed ASSERT in a helper like this
// ends the helper and not the test that called it, so the test runs on with the failure recorded.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

// Writes until the volume refuses more.
void fillVolume(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    // The flush matters: QFile buffers small writes, so write() alone could go on succeeding after
    // the volume is full. The loop ends at the first short write or failed flush.
    while (file.write(block) == block.size() && file.flush()) { }
}

// Lays out a complete, well-formed trash item with its record. When the provider ignores it, the
// reason must then be the folder's owner or mode and not a broken record.
void plantTrash(const QString &trash, const QString &name)
{
    writeFile(trash + "/files/" + name, "planted");
    writeFile(trash + "/info/" + name + ".trashinfo",
              "[Trash Info]\nPath=/somewhere/" + name.toUtf8() + "\nDeletionDate=2024-01-01T00:00:00\n");
}

// The iterator yields what lies below the path but not the path itself, hence the separate first
// call. lchown() changes a link itself and leaves its target alone.
void chownTree(const QString &path, uid_t owner)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner, owner), 0);
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), owner, owner), 0);
    }
}

// Includes hidden entries and, through QDir::System, broken links and special files, so nothing
// left behind goes unnoticed. Sorting by name allows a comparison with a fixed list, and a missing
// folder gives an empty one.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Lists the whole Trash through a new provider. An error is recorded as a failure, but the names
// are returned all the same.
QStringList trashListing()
{
    PLMTrashProvider provider;
    PLMListingResult listing = PLMListAndWait(provider, PLMTrashProvider::trashURL());
    EXPECT_FALSE(listing.error);
    return listing.names();
}

QUrl fileURL(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// One situation on a volume of its own. The mount options go to tmpfs as they stand, so a row can
// set the size and mode it needs. A failed ASSERT inside the function leaves just that function,
// after which the caller still unmounts the volume.
struct VolumeRow {
    const char *name;
    const char *mountOptions;
    // Runs with the volume mounted at `top`; holds the row's expectations.
    std::function<void(const QString &top)> run;
};

// A row's place in this table is its index for the child process, and its name shows in the trace
// of a failure.
const VolumeRow kVolumeRows[] = {
    {"a full volume: no item lies in the Trash without its record", "size=256k,mode=0755",
     [](const QString &top) {
         // Trashing one item while there is still room creates the trash folders, so the later
         // attempt fails, if it does, on the record and not on making folders.
         writeFile(top + "/first.txt", "1");
         ASSERT_TRUE(PLMTrashItemAtURL(fileURL(top + "/first.txt")).ok()); // the trash folders exist now
         // Written before the filler, so the item is complete and its record is what has to find
         // room.
         writeFile(top + "/keep.txt", "kept");
         fillVolume(top + "/filler");

         PLMResult<QUrl> trashed = PLMTrashItemAtURL(fileURL(top + "/keep.txt"));
         const QString trash = top + "/.Trash-" + uid();
         // Both outcomes are allowed: a success must have a record that leads back to the original
         // path, and a failure must name the item and leave it in place with its content.
         if (trashed.ok()) {
             EXPECT_EQ(PLMTrashProvider::originalURLForTrashedURL(trashed.value()).toLocalFile(), top + "/keep.txt");
         } else {
             EXPECT_TRUE(trashed.error().localizedDescription().contains("“keep.txt”"))
                 << trashed.error().localizedDescription().toStdString();
             QFile kept(top + "/keep.txt");
             ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
             EXPECT_EQ(kept.readAll(), "kept");
         }
         // On a full volume a file can often still be created though nothing can be written to it,
         // so an empty record is the trace a half-finished attempt would leave.
         for (const QString &record : entries(trash + "/info")) {
             EXPECT_GT(QFileInfo(trash + "/info/" + record).size(), 0) << record.toStdString();
         }
         // The other direction: each item in the Trash, "first.txt" included, needs a record that
         // can be read.
         for (const QString &item : entries(trash + "/files")) {
             EXPECT_TRUE(PLMReadTrashInfo(trash + "/files/" + item)) << item.toStdString();
         }
     }},
    {"a volume the volume list hides: its items show in the Trash and restore", "mode=0755",
     [](const QString &top) {
         // Checks the row's own premise: were the volume browsable, the expectations below would
         // pass without testing anything.
         for (const PLMMountSnapshotEntry &mount : PLMMountSnapshot()) {
             if (mount.path == top) {
                 ASSERT_FALSE(mount.isBrowsable) << "the row needs a volume the list hides";
             }
         }
         writeFile(top + "/hidden.txt", "h");
         PLMResult<QUrl> trashed = PLMTrashItemAtURL(fileURL(top + "/hidden.txt"));
         ASSERT_TRUE(trashed.ok()) << trashed.error().localizedDescription().toStdString();
         // The Trash has to find this volume by some way other than the list of browsable volumes.
         EXPECT_TRUE(trashListing().contains("hidden.txt"));
         EXPECT_TRUE(PLMTrashProvider::canRestoreURL(trashed.value()));
     }},
    {"another user's .Trash-uid is neither listed nor written", "mode=0755",
     [](const QString &top) {
         const QString foreign = top + "/.Trash-" + uid();
         plantTrash(foreign, "planted.txt");
         // The row runs as root, which file permissions would not stop from writing here, so it
         // takes a check of the owner to keep the provider out.
         chownTree(foreign, kOtherUser);
         writeFile(top + "/mine.txt", "m");

         PLMResult<QUrl> trashed = PLMTrashItemAtURL(fileURL(top + "/mine.txt"));
         // With the user's folder name occupied by someone else, trashing is refused and the file
         // stays where it was.
         EXPECT_FALSE(trashed.ok());
         EXPECT_TRUE(QFileInfo::exists(top + "/mine.txt"));
         // Neither an item nor a record was added next to the planted ones.
         EXPECT_EQ(entries(foreign + "/files"), QStringList{"planted.txt"});
         EXPECT_EQ(entries(foreign + "/info"), QStringList{"planted.txt.trashinfo"});
         EXPECT_FALSE(trashListing().contains("planted.txt"));
     }},
    {"a .Trash-uid that is a link is not followed", "mode=0755",
     [](const QString &top) {
         // The target belongs to the same user and already has a "files" folder, so the link
         // itself is the one reason to refuse it.
         QDir().mkpath(top + "/elsewhere/files");
         ASSERT_TRUE(QFile::link(top + "/elsewhere", top + "/.Trash-" + uid()));
         writeFile(top + "/mine.txt", "m");
         EXPECT_FALSE(PLMTrashItemAtURL(fileURL(top + "/mine.txt")).ok());
         EXPECT_TRUE(QFileInfo::exists(top + "/mine.txt"));
         EXPECT_EQ(entries(top + "/elsewhere/files"), QStringList());
     }},
    {"a .Trash without the sticky bit is not used", "mode=0755",
     [](const QString &top) {
         plantTrash(top + "/.Trash/" + uid(), "planted.txt");
         // Set after the folders are made, since mkpath() is subject to the umask. Mode 0777 lets
         // everyone write but lacks the sticky bit, so users could rename or delete each other's
         // folders in it.
         ASSERT_EQ(::chmod(QFile::encodeName(top + "/.Trash").constData(), 0777), 0);
         writeFile(top + "/mine.txt", "m");
         PLMResult<QUrl> trashed = PLMTrashItemAtURL(fileURL(top + "/mine.txt"));
         ASSERT_TRUE(trashed.ok()) << trashed.error().localizedDescription().toStdString();
         // The unsuitable shared folder is passed over, not treated as an error: the item goes to
         // ".Trash-" plus the user's id instead.
         EXPECT_EQ(trashed.value().toLocalFile(), top + "/.Trash-" + uid() + "/files/mine.txt");
         const QStringList listed = trashListing();
         EXPECT_TRUE(listed.contains("mine.txt"));
         // Reading follows the same rule as writing: what lies in the rejected folder is not
         // shown, even though the user owns it.
         EXPECT_FALSE(listed.contains("planted.txt"));
     }},
    {"a sticky .Trash holds the user's trash", "mode=0755",
     [](const QString &top) {
         QDir().mkpath(top + "/.Trash");
         // The leading 1 is the sticky bit, the one difference from the mode in the row above.
         ASSERT_EQ(::chmod(QFile::encodeName(top + "/.Trash").constData(), 01777), 0);
         writeFile(top + "/mine.txt", "m");
         PLMResult<QUrl> trashed = PLMTrashItemAtURL(fileURL(top + "/mine.txt"));
         ASSERT_TRUE(trashed.ok()) << trashed.error().localizedDescription().toStdString();
         // The test made just ".Trash"; the user's folder inside it and its "files" folder come
         // from the trashing call.
         EXPECT_EQ(trashed.value().toLocalFile(), top + "/.Trash/" + uid() + "/files/mine.txt");
         EXPECT_EQ(PLMTrashProvider::originalURLForTrashedURL(trashed.value()).toLocalFile(), top + "/mine.txt");
         EXPECT_TRUE(trashListing().contains("mine.txt"));
     }},
};

// Runs one row inside the mount namespace.
TEST(TrashSafetyVolumeRow, Inside)
{
    // The filter of a normal run picks this test too, and there it has no volume to work on, so a
    // missing variable means skip.
    const QByteArray row = qgetenv(kRowVariable);
    if (row.isEmpty()) {
        GTEST_SKIP() << "runs inside the mount namespace of TrashSafety.Volumes";
    }
    // The index is used unchecked; it comes from the loop over this same table in
    // TrashSafety.Volumes.
    const VolumeRow &c = kVolumeRows[row.toInt()];
    const QByteArray mountPoint = qgetenv(kVolumeVariable);
    ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, c.mountOptions), 0) << std::strerror(errno);
    c.run(QFile::decodeName(mountPoint));
    ::umount2(mountPoint.constData(), MNT_DETACH);
}

// Runs each row in its own child and fails with the child's output if the child does. Root is
// needed both for the mount and for changing owners.
TEST(TrashSafety, Volumes)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a test volume needs root";
    }
    for (size_t i = 0; i < std::size(kVolumeRows); ++i) {
        SCOPED_TRACE(kVolumeRows[i].name);
        PLMTestTree tree;
        // Each row gets a new tree, so the mount folder is empty and its path is free of anything
        // an earlier row left.
        tree.folder("volume");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kRowVariable, QString::number(i));
        environment.insert(kVolumeVariable, tree.path("volume"));
        child.setProcessEnvironment(environment);
        child.setStandardInputFile(QProcess::nullDevice());
        child.start("unshare",
                    {"-m", "--propagation", "private", "--", QCoreApplication::applicationFilePath(),
                     "--gtest_filter=TrashSafetyVolumeRow.Inside"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
        // The skip leaves the whole test, so the remaining rows are not tried either; the same
        // refusal would meet them.
        if (output.contains("unshare failed") || output.contains("Operation not permitted")) {
            GTEST_SKIP() << "unshare is not permitted here: " << output.toStdString();
        }
        // The child's exit code is non-zero when an expectation in it failed; the details are in
        // its output.
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    }
}

// Restoring items of one request that all came from one place.
TEST(TrashSafety, RestoreItemsFromOnePlace)
{
    // The names chosen within one request must take account of each other. With two items and the
    // place free, the first gets "a.txt" and the second, finding that name spoken for, "a
    // restored.txt". With the place taken, three items get " restored", " restored 2" and "
    // restored 3".
    const struct {
        const char *name;
        int items;
        bool originalTaken;
        QStringList expected; // restored names, in request order
    } cases[] = {
        {"two items", 2, false, {"a.txt", "a restored.txt"}},
        {"three items, the place taken again", 3, true, {"a restored.txt", "a restored 2.txt", "a restored 3.txt"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestTree tree;
        QList<QUrl> trashed;
        for (int i = 0; i < c.items; ++i) {
            // Trashing the file frees its name for the next round, and the number inside tells the
            // otherwise equal items apart.
            tree.file("a.txt", QByteArray::number(i));
            PLMResult<QUrl> one = PLMTrashItemAtURL(fileURL(tree.path("a.txt")));
            ASSERT_TRUE(one.ok()) << one.error().localizedDescription().toStdString();
            trashed.append(one.value());
        }
        if (c.originalTaken) {
            tree.file("a.txt", "new");
        }
        PLMTrashProvider provider;
        QList<QUrl> restored;
        PLMOptionalError error;
        bool done = false;
        provider.restoreURLs(trashed, [&](QList<QUrl> urls, PLMOptionalError e) {
            restored = urls;
            error = e;
            done = true;
        });
        ASSERT_TRUE(PLMWaitFor([&] { return done; }));
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
        QStringList names;
        for (int i = 0; i < restored.size(); ++i) {
            names.append(QFileInfo(restored[i].toLocalFile()).fileName());
            // The content proves that the URLs come back in request order: the item trashed as
            // number i must be at position i.
            EXPECT_EQ(tree.read(names.last()), QByteArray::number(i));
        }
        EXPECT_EQ(names, c.expected);
        for (const QUrl &url : trashed) {
            // Nothing may stay behind in the Trash, which a copy without a removal would leave.
            EXPECT_FALSE(QFileInfo::exists(url.toLocalFile()));
        }
    }
}

// Opens the file by its raw bytes, because QFile takes its name as a QString and the stray byte
// would not survive the conversion.
void writeBytesNamed(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

// Returns "(missing)" for a file that can't be opened, so that it differs from an empty one. The
// descriptor is handed to QFile, which closes it.
QByteArray readBytesNamed(const QByteArray &path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        return "(missing)";
    }
    return file.readAll();
}

// A name that is not UTF-8 goes to the Trash, shows and comes back by its
// bytes, beside a twin whose name reads the same once decoded.
TEST(TrashSafety, RestoreKeepsNameBytes)
{
    // The byte 0xff never occurs in valid UTF-8, so this name can't make the round trip through a
    // QString.
    const QByteArray name("a\xff.txt", 6);
    // Spells out the replacement character that decoding puts in place of the bad byte, so as text
    // the two names are equal while on disk they are two files.
    const QByteArray twin("a\xef\xbf\xbd.txt");
    const struct {
        const char *name;
        bool originalTaken;
        QByteArray restoredName;
    } cases[] = {
        {"to its own place", false, name},
        {"its place taken again", true, QByteArray("a\xff restored.txt", 15)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestTree tree;
        const QByteArray folder = QFile::encodeName(tree.root());
        const QByteArray original = folder + '/' + name;
        writeBytesNamed(original, "not UTF-8");
        writeBytesNamed(folder + '/' + twin, "twin");
        PLMResult<QUrl> trashed = PLMTrashItemAtURL(PLMFileURLFromBytes(original));
        ASSERT_TRUE(trashed.ok()) << trashed.error().localizedDescription().toStdString();
        // Compared as bytes: as text, the original and its twin would look alike and a lost byte
        // would go unseen.
        EXPECT_EQ(PLMCleanLocalPathBytes(PLMTrashProvider::originalURLForTrashedURL(trashed.value())), original);

        PLMTrashProvider provider;
        const PLMListingResult listing = PLMListAndWait(provider, PLMTrashProvider::trashURL());
        ASSERT_FALSE(listing.error);
        const QByteArray trashedPath = PLMCleanLocalPathBytes(trashed.value());
        EXPECT_TRUE(std::any_of(listing.items.begin(), listing.items.end(), [&](const PLMItemRef &item) {
            return PLMCleanLocalPathBytes(item->url) == trashedPath;
        })) << "the listed item's URL lost the name's bytes";

        if (c.originalTaken) {
            // Takes the original place again, so the restore has to build a new name, and must
            // insert " restored" without disturbing the stray byte.
            writeBytesNamed(original, "new");
        }
        QList<QUrl> restored;
        PLMOptionalError error;
        bool done = false;
        provider.restoreURLs({trashed.value()}, [&](QList<QUrl> urls, PLMOptionalError e) {
            restored = urls;
            error = e;
            done = true;
        });
        ASSERT_TRUE(PLMWaitFor([&] { return done; }));
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
        ASSERT_EQ(restored.size(), 1);
        EXPECT_EQ(PLMCleanLocalPathBytes(restored[0]), folder + '/' + c.restoredName);
        EXPECT_EQ(readBytesNamed(folder + '/' + c.restoredName), "not UTF-8");
        // A restore that went through decoded text would aim at the twin's name, so the twin must
        // still have its own content.
        EXPECT_EQ(readBytesNamed(folder + '/' + twin), "twin");
        EXPECT_EQ(readBytesNamed(trashedPath), "(missing)");
    }
}

} // namespace

// Another item takes a chosen place between choosing and moving: nothing is
// replaced, what moved already goes back to the Trash, and the Trash still
// knows every item (a second try restores them).
TEST(TrashSafety, APlaceTakenAfterChoosingFailsTheRestoreWhole)
{
    PLMTestTree tree;
    QList<QUrl> trashed;
    for (const char *name : {"first.txt", "second.txt"}) {
        // Each file contains its own name, which identifies it later under whatever name it comes
        // back.
        tree.file(QLatin1String(name), name);
        PLMResult<QUrl> one = PLMTrashItemAtURL(fileURL(tree.path(QLatin1String(name))));
        ASSERT_TRUE(one.ok()) << one.error().localizedDescription().toStdString();
        trashed.append(one.value());
    }
    // The hook runs after the target names are chosen and before the first move, and puts a
    // foreign file at the second item's target. The first item can still move, so the failure
    // comes halfway through.
    PLMTrashProvider::setBeforeRestoreMovesForTesting([&] { tree.file("second.txt", "someone else's"); });
    PLMTrashProvider provider;
    // Shared by both attempts, so that the second sends exactly the same request as the first.
    const auto restore = [&](QList<QUrl> &restored) {
        PLMOptionalError error;
        bool done = false;
        provider.restoreURLs(trashed, [&](QList<QUrl> urls, PLMOptionalError e) {
            restored = urls;
            error = e;
            done = true;
        });
        EXPECT_TRUE(PLMWaitFor([&] { return done; }));
        return error;
    };
    QList<QUrl> restored;
    const PLMOptionalError error = restore(restored);
    // Cleared before the second attempt, which would otherwise meet the same collision; the hook
    // also refers to the local tree and must not outlive it.
    PLMTrashProvider::setBeforeRestoreMovesForTesting({});
    ASSERT_TRUE(error);
    EXPECT_TRUE(restored.isEmpty());
    EXPECT_EQ(tree.read("second.txt"), "someone else's");
    // The first item had been moved before the second failed, so its absence here shows that the
    // move was undone.
    EXPECT_FALSE(tree.exists("first.txt")) << "the first item was not moved back";
    for (const QUrl &url : trashed) {
        EXPECT_TRUE(QFileInfo::exists(url.toLocalFile())) << url.toLocalFile().toStdString();
    }

    // The second try succeeds because the items and their records are all in place again.
    ASSERT_FALSE(restore(restored));
    ASSERT_EQ(restored.size(), 2);
    EXPECT_EQ(tree.read("first.txt"), "first.txt");
    // Read through the returned URL: "second.txt" is still occupied by the foreign file, so this
    // item had to come back under another name.
    EXPECT_EQ(tree.read(QFileInfo(restored[1].toLocalFile()).fileName()), "second.txt");
    EXPECT_EQ(tree.read("second.txt"), "someone else's");
}
