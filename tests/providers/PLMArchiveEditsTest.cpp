// SPDX-License-Identifier: GPL-3.0-or-later
// Edits of crafted archives: members an edit did not touch come out as they
// went in, and no edit writes outside the archive.
#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTreeRemoval.h"
#include "providers/PLMArchiveProvider.h"
#include "tests/providers/PLMArchiveTestFixtures.h"
#include "tests/support/PLMTestTree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace {

// Writes the crafted archives into the folder given as argv[1].
const char *const kCraft = R"(
import sys, tarfile, zipfile
out = sys.argv[1]
def hostile(t):
    add(t, 'dir', kind=tarfile.DIRTYPE, mode=0o750)
    add(t, 'dir/file', b'file data')
    add(t, 'abs-link', kind=tarfile.SYMTYPE, link='/etc/passwd', mode=0o777)
    add(t, 'fifo', kind=tarfile.FIFOTYPE)
    add(t, 'setuid', b'#!/bin/sh\n', mode=0o4755)
    add(t, 'owned', b'theirs', mode=0o664, uid=1234, gid=2345, uname='alice', gname='staff')
    add(t, 'hard', kind=tarfile.LNKTYPE, link='dir/file')
for name, mode in (('hostile.tar', 'w'), ('hostile.tar.gz', 'w:gz')):
    with tarfile.open(out + '/' + name, mode) as t:
        hostile(t)
with tarfile.open(out + '/gnu.tar', 'w', format=tarfile.GNU_FORMAT) as t:
    hostile(t)
with zipfile.ZipFile(out + '/hostile.zip', 'w') as z:
    i = zipfile.ZipInfo('owned', (2020, 1, 1, 0, 0, 0)); i.external_attr = 0o100664 << 16
    z.writestr(i, 'theirs')
    i = zipfile.ZipInfo('abs-link', (2020, 1, 1, 0, 0, 0)); i.external_attr = 0o120777 << 16
    z.writestr(i, '/etc/passwd')
    i = zipfile.ZipInfo('setuid', (2020, 1, 1, 0, 0, 0)); i.external_attr = 0o104755 << 16
    z.writestr(i, '#!/bin/sh\n')
# Links that each stay inside when their text is cleaned, but lead out of
# the folder the archive is unpacked in, one level per link, to ../OUT.
with tarfile.open(out + '/a/escape.tar', 'w') as t:
    add(t, 'x/y', kind=tarfile.DIRTYPE, mode=0o755)
    add(t, 'x/y/up', kind=tarfile.SYMTYPE, link='../..')
    add(t, 'e1', kind=tarfile.SYMTYPE, link='x/y/up/..')
    add(t, 'e2', kind=tarfile.SYMTYPE, link='e1/..')
    add(t, 'e3', kind=tarfile.SYMTYPE, link='e2/..')
    add(t, 'p', kind=tarfile.SYMTYPE, link='e3/OUT')
    add(t, 'ok.txt', b'ok')
)";

// One line per member: name, then everything its header and data say.
const char *const kDescribe = R"(
import hashlib, sys, tarfile, zipfile
path = sys.argv[1]
if path.endswith('.zip'):
    with zipfile.ZipFile(path) as z:
        for i in z.infolist():
            print(i.filename.rstrip('/'), oct(i.external_attr >> 16), i.date_time, hashlib.sha1(z.read(i)).hexdigest())
else:
    with tarfile.open(path) as t:
        for i in t.getmembers():
            data = t.extractfile(i).read() if i.isreg() else b''
            print(i.name, i.type, oct(i.mode), i.uid, i.gid, i.uname, i.gname, i.linkname, i.mtime,
                  hashlib.sha1(data).hexdigest())
)";

// Member name -> the rest of its description.
QMap<QString, QString> describe(const QString &archive)
{
    // The key is the text before the first space and the value is all the rest, so "fifo b'6'
    // 0o644 ..." is stored under "fifo". This works because the crafted member names contain no
    // spaces. If an archive held two members of one name, the later line would replace the earlier
    // and the map would be smaller than the archive.
    QMap<QString, QString> members;
    for (const QString &line : PLMRunArchiveScript(kDescribe, {archive}).split('\n', Qt::SkipEmptyParts)) {
        members.insert(line.section(' ', 0, 0), line.section(' ', 1));
    }
    return members;
}

// An empty entryPath stands for the top level of the archive, which is how the add rows use it.
QUrl entryURL(const QString &archive, const QString &entryPath)
{
    return PLMArchiveProvider::archiveURLForFileURL(QUrl::fromLocalFile(archive), entryPath);
}

// Runs a table of edits, each on a fresh copy of its archive, and compares describe() output from
// before and after. A row names only what it adds and removes; everything else must come out with
// an identical description.
TEST(ArchiveEdits, KeepUntouchedMembersAndStayInside)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    // The script writes a/escape.tar but does not create the folder, so it has to exist first.
    QDir().mkpath(base + "/a");
    // The place the link chain aims at. x/y/up resolves to the folder the archive is unpacked in,
    // e1, e2 and e3 each climb one level further, and p then names OUT, three levels above the
    // unpack folder.
    QDir().mkpath(base + "/OUT");
    PLMRunArchiveScript(kCraft, {base});
    QFile newFile(base + "/new.txt");
    ASSERT_TRUE(newFile.open(QIODevice::WriteOnly));
    newFile.write("new");
    // Closing flushes the content, so the edits read "new" and not an empty file.
    newFile.close();
    const QUrl newURL = QUrl::fromLocalFile(base + "/new.txt");

    using Edit = std::function<PLMResult<void>(const QString &archive)>;
    const Edit addNew = [&](const QString &archive) {
        return PLMArchiveProvider::addFileURLs({newURL}, entryURL(archive, ""), false, false);
    };
    const struct Row {
        const char *what;
        const char *archive;
        Edit edit;
        qint64 refusedWith; // 0: the edit succeeds
        // Full member names as describe() keys them: the folder "made" created in dir is listed as
        // "dir/made". Together with `gone` they also give the expected member count.
        QStringList added;
        QStringList gone;
    } rows[] = {
        {"add to a tar", "hostile.tar", addNew, 0, {"new.txt"}, {}},
        {"add to a gzip tar", "hostile.tar.gz", addNew, 0, {"new.txt"}, {}},
        {"add to a GNU tar", "gnu.tar", addNew, 0, {"new.txt"}, {}},
        {"add to a zip", "hostile.zip", addNew, 0, {"new.txt"}, {}},
        {"new folder in a tar",
         "hostile.tar",
         [](const QString &archive) { return PLMArchiveProvider::createDirectory("made", entryURL(archive, "dir")); },
         0,
         {"dir/made"},
         {}},
        {"delete from a tar",
         "hostile.tar",
         [](const QString &archive) { return PLMArchiveProvider::deleteEntries({entryURL(archive, "setuid")}); },
         0,
         {},
         {"setuid"}},
        {"delete the member a hard link points to",
         "hostile.tar",
         [](const QString &archive) { return PLMArchiveProvider::deleteEntries({entryURL(archive, "dir/file")}); },
         0,
         {},
         {"dir/file"}},
        {"rename in a tar",
         "hostile.tar",
         [](const QString &archive) { return PLMArchiveProvider::renameEntry(entryURL(archive, "fifo"), "pipe"); },
         0,
         {"pipe"},
         {"fifo"}},
        {"add through a chain of links",
         "a/escape.tar",
         [&](const QString &archive) {
             // Here the destination is itself a link, the last in the chain.
             return PLMArchiveProvider::addFileURLs({newURL}, entryURL(archive, "p"), false, false);
         },
         kPLMArchiveUnsafePathError,
         {},
         {}},
        {"new folder through a chain of links",
         "a/escape.tar",
         [](const QString &archive) { return PLMArchiveProvider::createDirectory("n", entryURL(archive, "p")); },
         kPLMArchiveUnsafePathError,
         {},
         {}},
        {"add below a link",
         "a/escape.tar",
         [&](const QString &archive) {
             // Here the link is a middle part of the path: e3 is a member of the archive, but
             // e3/OUT is not, so a check of the final name alone would find no link.
             return PLMArchiveProvider::addFileURLs({newURL}, entryURL(archive, "e3/OUT"), false, false);
         },
         kPLMArchiveUnsafePathError,
         {},
         {}},
    };
    QMap<QString, QMap<QString, QString>> described; // by archive, before any edit
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row works on a fresh copy of its archive.
        const QString archive = base + "/" + row.archive;
        const QString pristine = archive + ".pristine";
        // Several rows share one archive. The first row to use it saves the untouched copy and its
        // description; later rows reuse both, so the crafted original is described once per
        // archive.
        if (!QFileInfo::exists(pristine)) {
            ASSERT_TRUE(QFile::copy(archive, pristine));
            described.insert(row.archive, describe(archive));
        }
        // QFile::copy does not overwrite an existing file, so the copy edited by the previous row
        // has to go first.
        QFile::remove(archive);
        ASSERT_TRUE(QFile::copy(pristine, archive));
        const QMap<QString, QString> before = described.value(row.archive);
        // With an empty map the comparison loop below would run zero times and prove nothing.
        ASSERT_FALSE(before.isEmpty());

        PLMResult<void> result = row.edit(archive);
        // Checked for each row, before the refused and successful cases part, so an edit that
        // reports an error after writing outside is caught too. Hidden entries are included to
        // catch temporary files.
        EXPECT_EQ(QDir(base + "/OUT").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        if (row.refusedWith != 0) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code(), row.refusedWith);
            // A refusal must leave each member as it was, not merely return the right error.
            EXPECT_EQ(describe(archive), before);
            continue;
        }
        ASSERT_TRUE(result) << result.error().localizedDescription().toStdString();
        const QMap<QString, QString> after = describe(archive);
        // This row cannot use the general comparison: "hard" was a link to the deleted member, so
        // its own header has to change although the row names only dir/file as gone.
        if (row.gone == QStringList{"dir/file"}) {
            // The link's name now holds the data it shared.
            const QString data = before.value("dir/file").section(' ', -1);
            // The description starts with the member type as Python prints it, and b'0' is a
            // regular file. Before the edit "hard" had the hard link type, b'1'.
            EXPECT_TRUE(after.value("hard").startsWith("b'0' ")) << after.value("hard").toStdString();
            // The last field is the SHA-1 of the data. It is compared with that of dir/file
            // because the script hashes empty data for a link, so the old value of "hard" would
            // not tell what it shared.
            EXPECT_EQ(after.value("hard").section(' ', -1), data);
            // Seven members become six: only the name dir/file disappears.
            EXPECT_EQ(after.size(), before.size() - 1);
            continue;
        }
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (row.gone.contains(it.key())) {
                EXPECT_FALSE(after.contains(it.key())) << it.key().toStdString();
            } else {
                // value() gives an empty string for a missing key, so a member that was lost fails
                // here just like one that was altered.
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
            }
        }
        for (const QString &name : row.added) {
            EXPECT_TRUE(after.contains(name)) << name.toStdString();
        }
        // Catches members that nobody asked for, which the loops above would not notice. For the
        // rename in hostile.tar this is 7 + 1 - 1 = 7.
        EXPECT_EQ(after.size(), before.size() + row.added.size() - row.gone.size());
        // The general loop cannot compare a renamed member, as its old key is gone and its new key
        // is not in `before`.
        if (row.gone == QStringList{"fifo"}) {
            // A renamed member keeps everything but its name.
            EXPECT_EQ(after.value("pipe"), before.value("fifo"));
        }
    }
}

// 7-Zip archives are rewritten by 7zz from an unpacked tree: members whose
// names are not UTF-8 reach it by their bytes and come back as they were.
TEST(ArchiveEdits, SevenZipRewriteKeepsNamesThatAreNotText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    // Paths and names are handled as bytes throughout the script, so Python never has to decode
    // them. The bytes fd, fe and ff cannot occur in valid UTF-8, which makes these names
    // unreadable as text in a file, in a folder and in a file inside that folder.
    PLMRunArchiveScript(R"(
import os, subprocess, sys
out = sys.argv[1].encode()
os.makedirs(out + b'/src/d\xfe')
for name, data in ((b'p\xff', b'p'), (b'd\xfe/q\xfd', b'q'), (b'plain', b'plain')):
    open(out + b'/src/' + name, 'wb').write(data)
subprocess.run(['7zz', 'a', '-bd', '-y', out + b'/pristine.7z', b'p\xff', b'd\xfe', b'plain'], cwd=out + b'/src',
               check=True, stdout=subprocess.DEVNULL)
open(out + b'/new.txt', 'wb').write(b'new')
)",
                        {base});
    // In these listings a folder ends in "/" and a file reads "name = data", so a damaged name and
    // damaged content both show up as a different line.
    const QList<QByteArray> kept{"d\xfe/", "d\xfe/q\xfd = q", "p\xff = p"};
    using Edit = std::function<PLMResult<void>(const QString &archive)>;
    const struct Row {
        const char *what;
        Edit edit;
        // For the delete row this is empty, which is what asserts that "plain" is gone.
        QList<QByteArray> changed; // besides `kept`
    } rows[] = {
        {"add",
         [&](const QString &archive) {
             return PLMArchiveProvider::addFileURLs({QUrl::fromLocalFile(base + "/new.txt")}, entryURL(archive, ""),
                                                    false, false);
         },
         {"new.txt = new", "plain = plain"}},
        {"rename another member",
         [](const QString &archive) { return PLMArchiveProvider::renameEntry(entryURL(archive, "plain"), "renamed"); },
         {"renamed = plain"}},
        {"delete another member",
         [](const QString &archive) { return PLMArchiveProvider::deleteEntries({entryURL(archive, "plain")}); },
         {}},
        {"new folder",
         [](const QString &archive) { return PLMArchiveProvider::createDirectory("made", entryURL(archive, "")); },
         {"made/", "plain = plain"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString archive = base + "/edited.7z";
        // On the first pass there is nothing to remove, and the result is ignored; on later passes
        // the copy below would fail without it.
        QFile::remove(archive);
        ASSERT_TRUE(QFile::copy(base + "/pristine.7z", archive));
        const PLMResult<void> result = row.edit(archive);
        ASSERT_TRUE(result) << result.error().localizedDescription().toStdString();
        // Each row unpacks into its own folder, such as out-rename-another-member, so files from
        // one row cannot appear in the listing of the next.
        const QString out = base + "/out-" + QString::fromLatin1(row.what).replace(' ', '-');
        // The archive is unpacked by 7zz itself and not by the provider, so the check does not
        // depend on the code being tested. check=True makes the script fail if 7zz does.
        PLMRunArchiveScript("import subprocess, sys\n"
                            "subprocess.run(['7zz', 'x', '-bd', '-y', '-o' + sys.argv[2], sys.argv[1]], check=True,"
                            " stdout=subprocess.DEVNULL)\n",
                            {archive, out});
        QList<QByteArray> expected = kept + row.changed;
        // Sorted by byte value to match the order of the listing. For the add row "plain = plain"
        // comes before the name p\xff, because ff is greater than the letter l.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(PLMArchiveTreeBytes(QFile::encodeName(out)), expected);
    }
    // Names that are not text are beyond QTemporaryDir.
    EXPECT_TRUE(bool(PLMRemoveTree(QFile::encodeName(base), PLMLockedFolders::Unlock)));
}

// An archive reached through a link is changed where it lies; the link stays.
TEST(ArchiveEdits, ThroughALinkChangesTheTarget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    // Needed although this test does not use escape.tar: the script writes that file too and would
    // stop without the folder.
    QDir().mkpath(base + "/a");
    PLMRunArchiveScript(kCraft, {base});
    ASSERT_TRUE(QFile::link(base + "/hostile.tar", base + "/link.tar"));
    QFile newFile(base + "/new.txt");
    ASSERT_TRUE(newFile.open(QIODevice::WriteOnly));
    newFile.write("new");
    newFile.close();

    ASSERT_TRUE(PLMArchiveProvider::addFileURLs({QUrl::fromLocalFile(base + "/new.txt")},
                                                entryURL(base + "/link.tar", ""), false, false));
    // Saving by renaming a new file over the given path would turn the link into a regular file.
    EXPECT_TRUE(QFileInfo(base + "/link.tar").isSymLink());
    // Read by the target's own path, so the edit must have reached the real archive.
    EXPECT_TRUE(describe(base + "/hostile.tar").contains("new.txt"));
    // The name starts with a dot, so QDir::Hidden is needed for a leftover work folder or file to
    // be seen at all.
    EXPECT_EQ(QDir(base).entryList({".plm-edit-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// An added file is read by its name's bytes (of two names that read alike,
// the one given), and the archive is saved as every file is: a second name
// of it shows the edit too.
TEST(ArchiveEdits, AddsTheFileOfItsNameBytesAndKeepsTheArchivesOtherName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    QDir().mkpath(base + "/a");
    PLMRunArchiveScript(kCraft, {base});
    const PLMLookalikeFiles files = PLMMakeLookalikeFiles(base, "mine", "other");
    // A hard link: both names lead to the same file on disk. An edit that put a new file in place
    // of hostile.tar would leave "second name.tar" with the old content.
    ASSERT_EQ(::link(QFile::encodeName(base + "/hostile.tar").constData(),
                     QFile::encodeName(base + "/second name.tar").constData()),
              0);

    // The URL is built from the raw bytes, since a QString of this name would read the same as
    // that of its lookalike.
    ASSERT_TRUE(PLMArchiveProvider::addFileURLs({PLMFileURLFromBytes(files.notUTF8)},
                                                entryURL(base + "/hostile.tar", ""), false, false));
    // Looked up through the second name, so this one lookup tests both claims. The byte that is
    // not UTF-8 appears as U+FFFD in the member name, so the name cannot tell which of the two
    // files was added.
    const QString member = describe(base + "/second name.tar").value(QStringLiteral("caf\ufffd.txt"));
    const QString sha1 = QString::fromLatin1(QCryptographicHash::hash("mine", QCryptographicHash::Sha1).toHex());
    // The hash settles it: it must be that of "mine", not "other". A missing member gives an empty
    // string and fails as well.
    EXPECT_TRUE(member.endsWith(sha1)) << member.toStdString();
}

// An archive in a folder whose name is not UTF-8 is edited there, and its
// twin in the folder whose name reads alike stays as it was.
TEST(ArchiveEdits, EditsAnArchiveInAFolderWhoseNameIsNotText)
{
    PLMTestTree tree;
    tree.folder(QStringLiteral("a"));
    PLMRunArchiveScript(kCraft, {tree.root()});
    // The raw bytes, not a description: both boxes are written from them, and the twin is compared
    // with them at the end.
    const QByteArray original = PLMReadFileBytes(QFile::encodeName(tree.path("hostile.tar")));
    const QByteArray root = QFile::encodeName(tree.root());
    const QByteArray folder = root + "/caf\xe9";
    // ef bf bd is the UTF-8 form of U+FFFD, the character that replaces the stray byte e9 on
    // decoding. As text both folder names are therefore equal, and only their bytes keep them
    // apart.
    const QByteArray lookalike = root + "/caf\xef\xbf\xbd";
    for (const QByteArray &path : {folder, lookalike}) {
        // System calls take the path as bytes. Going through QDir and QString would lose the
        // difference between the two folders.
        ASSERT_EQ(::mkdir(path.constData(), 0755), 0);
        const int fd = ::open(QByteArray(path + "/box.tar").constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // One write must take the whole archive; a short count fails the test rather than leaving
        // a cut-off box.tar.
        ASSERT_EQ(::write(fd, original.constData(), size_t(original.size())), original.size());
        ::close(fd);
    }
    tree.file(QStringLiteral("added.txt"), "added");

    const QUrl archive = PLMArchiveProvider::archiveURLForFileURL(PLMFileURLFromBytes(folder + "/box.tar"), {});
    ASSERT_TRUE(PLMArchiveProvider::addFileURLs({QUrl::fromLocalFile(tree.path("added.txt"))}, archive, false, false));
    // A plain tar stores member names uncompressed, so the new name can be found in the raw bytes.
    EXPECT_TRUE(PLMReadFileBytes(folder + "/box.tar").contains("added.txt"));
    // Had the path passed through text on its way, the edit would have landed here.
    EXPECT_EQ(PLMReadFileBytes(lookalike + "/box.tar"), original);
}

// A full volume needs a small file system: a tmpfs in a private mount
// namespace. The test runs itself again inside `unshare -m`.
constexpr char kSmallVolume[] = "PLM_ARCHIVE_EDIT_SMALL_VOLUME";

TEST(ArchiveEditsSpace, AFullVolumeLeavesTheArchiveAsItWas)
{
    // The filter selects this suite for the run inside the namespace. An empty result means that
    // there is no volume to work on in this process, so the test body below is left to the inner
    // run.
    const QByteArray mountPoint = PLMSmallVolumeOrRunInside(kSmallVolume, "ArchiveEditsSpace.*");
    if (mountPoint.isEmpty()) {
        return;
    }
    // Mounting needs the private namespace, and there the mount stays invisible to the rest of the
    // system. One MiB holds the crafted archives but not the file added to them.
    ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
    const QString volume = QString::fromLocal8Bit(mountPoint);
    // 2 MiB that no compression shrinks, beside the volume.
    const QString big = QFileInfo(volume).path() + "/big.bin";
    {
        // Random data keeps its size under gzip and zip too, so 2 << 20 = 2,097,152 bytes exceed
        // the 1 MiB volume for each of the three formats. The enclosing block closes the file,
        // which flushes it before the first edit.
        QFile source("/dev/urandom");
        ASSERT_TRUE(source.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(source.read(2 << 20));
    }
    QDir().mkpath(volume + "/a");
    PLMRunArchiveScript(kCraft, {volume});
    for (const char *name : {"hostile.tar", "hostile.tar.gz", "hostile.zip"}) {
        SCOPED_TRACE(name);
        const QString archive = volume + "/" + name;
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Whole file content is kept here, not a description, because a failed edit must leave the
        // archive the same byte for byte.
        const QByteArray before = file.readAll();
        // Closed before the edit and opened again by path afterwards. A handle kept open could go
        // on showing the old file even if another had taken its place.
        file.close();

        PLMResult<void> result
            = PLMArchiveProvider::addFileURLs({QUrl::fromLocalFile(big)}, entryURL(archive, ""), false, false);
        ASSERT_FALSE(result);
        // The error has to name the cause, so a general write failure is not enough.
        EXPECT_EQ(result.error().code(), PLMFileWriteOutOfSpaceError)
            << result.error().localizedDescription().toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        // Leftovers would also eat into the little space that the next archive in the loop has to
        // work with.
        EXPECT_EQ(QDir(volume).entryList({".plm-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
    }
    ::umount(mountPoint.constData());
}

} // namespace
