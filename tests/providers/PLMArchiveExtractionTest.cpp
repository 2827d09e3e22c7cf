// SPDX-License-Identifier: GPL-3.0-or-later
// Extraction and listing of crafted archives: nothing lands or leads outside
// the destination, what was there before stays as it was, and errors are our
// own sentences.
#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTreeRemoval.h"
#include "providers/PLMArchiveProvider.h"
#include "tests/providers/PLMArchiveTestFixtures.h"
#include "tests/support/PLMUnprivilegedRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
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
# Links that each stay inside when their text is cleaned, but lead out one
# level per link.
with tarfile.open(out + '/escape.tar', 'w') as t:
    add(t, 'x/y', kind=tarfile.DIRTYPE, mode=0o755)
    add(t, 'x/y/up', kind=tarfile.SYMTYPE, link='../..')
    add(t, 'e1', kind=tarfile.SYMTYPE, link='x/y/up/..')
    add(t, 'e2', kind=tarfile.SYMTYPE, link='e1/..')
    add(t, 'p', kind=tarfile.SYMTYPE, link='e2/victim')
    add(t, 'in', kind=tarfile.SYMTYPE, link='x/y/up/ok.txt')
    add(t, 'ok.txt', b'ok')
with tarfile.open(out + '/plain.tar', 'w') as t:
    add(t, 'new.txt', b'new')
    add(t, 'keep-mode', b'from the archive')
with tarfile.open(out + '/evil.tar', 'w') as t:
    add(t, '../escaped.txt', b'x')
    add(t, 'ok.txt', b'ok')
with tarfile.open(out + '/refused.tar', 'w') as t:
    add(t, '../a', b'x')
    add(t, 'x/../../b', b'x')
with zipfile.ZipFile(out + '/refused.zip', 'w') as z:
    z.writestr('../zipescaped.txt', 'x')
with tarfile.open(out + '/names.tar', 'w') as t:
    add(t, 'back\\slash.txt', b'b')
    add(t, 'new\nline.txt', b'n')
    add(t, 'tab\tand  blanks.txt', b't')
# A zip whose headers declare 10 bytes for a member that inflates to 1 MiB.
with zipfile.ZipFile(out + '/bomb.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('big', b'\0' * (1 << 20))
data = bytearray(open(out + '/bomb.zip', 'rb').read())
local = data.find(b'PK\x03\x04'); central = data.find(b'PK\x01\x02')
data[local + 22:local + 26] = (10).to_bytes(4, 'little')
data[central + 24:central + 28] = (10).to_bytes(4, 'little')
open(out + '/bomb.zip', 'wb').write(data)
# Cut in the middle: the headers after the cut cannot be read.
import io, os
buffer = io.BytesIO()
with tarfile.open(fileobj=buffer, mode='w:gz') as t:
    for i in range(50):
        add(t, 'f%d' % i, os.urandom(4096))
open(out + '/cut.tar.gz', 'wb').write(buffer.getvalue()[:len(buffer.getvalue()) // 2])
)";

// Lists one level of a folder, sorted by name. QDir::System matters: without it QDir leaves out
// FIFOs and links whose target does not exist, so a leftover of that kind would go unnoticed where
// a test expects an empty destination.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A file that cannot be opened reads as "<missing>" instead of as empty bytes, so a comparison
// tells an absent file from one that came out empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every link below `folder` that leads somewhere outside it.
QStringList linksLeadingOutside(const QString &folder, const QString &top)
{
    QStringList outside;
    // Walks the tree below `folder` while `top` stays the same at every depth: a link deep down
    // may point anywhere below the destination, not just below its own folder. `top` has to be a
    // canonical path, since it is compared with canonicalFilePath().
    for (const QString &name : entries(folder)) {
        const QString path = folder + "/" + name;
        const QFileInfo info(path);
        // The link test comes before isDir(), because isDir() follows links. In the other order a
        // link to a folder would be walked like a real folder, and the walk could leave the
        // destination or run in circles.
        if (info.isSymLink()) {
            // readlink() writes no terminating zero. The zeroed buffer and the size less one
            // provide it, and a failed call leaves an empty target that does not count as
            // absolute.
            char target[4096] = {};
            (void)::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
            // Resolves the whole chain of links on disk, not the text of this one link. It is
            // empty when the chain ends at nothing, so a relative link that dangles is not
            // reported here and has to be checked by name.
            const QString resolved = info.canonicalFilePath();
            // An absolute target counts as leading outside even if it points into the destination.
            // The slash after `top` keeps a sibling apart: with top "/t/out", the path
            // "/t/outside" starts with "/t/out" but not with "/t/out/".
            if (target[0] == '/' || (!resolved.isEmpty() && resolved != top && !resolved.startsWith(top + "/"))) {
                outside.append(name);
            }
        } else if (info.isDir()) {
            // Puts the folder's name in front of each result, so the caller gets paths relative to
            // the folder it first asked about, such as "x/y/up".
            for (const QString &inner : linksLeadingOutside(path, top)) {
                outside.append(name + "/" + inner);
            }
        }
    }
    return outside;
}

// googletest builds a new fixture for each test, so each one gets its own temporary folder with
// freshly crafted archives, and nothing a test extracts is seen by the next. The folder goes away
// with m_dir.
class ArchiveExtraction : public ::testing::Test
{
protected:
    // A failed assertion here makes googletest skip the test body, so no test runs on an invalid
    // folder. The script calls add() without defining it; the helper that runs it has to supply
    // that function.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        base = m_dir.path();
        PLMRunArchiveScript(kCraft, {base});
    }
    QUrl archive(const char *name) const { return QUrl::fromLocalFile(base + "/" + name); }

    QTemporaryDir m_dir;
    QString base;
};

TEST_F(ArchiveExtraction, StaysInsideAndLeavesWhatWasThere)
{
    using Check = std::function<void(const QString &destination, const PLMResult<void> &result)>;
    // Each row runs in the order prepare, extract, check, in a destination of its own. An empty
    // `prepare` means that the destination starts out empty. The lambdas capture by reference and
    // read `base` through the fixture, so they must not outlive the test.
    const struct Row {
        const char *what;
        const char *archive;
        std::function<void(const QString &destination)> prepare;
        Check check;
    } rows[] = {
        {"links that lead out through other links are removed",
         "escape.tar",
         {},
         [&](const QString &destination, const PLMResult<void> &result) {
             // With the destination at base/out, x/y/up resolves to base/out itself. Then e1,
             // "x/y/up/..", is base, and e2, "e1/..", is the folder above base, although the text
             // of e1 cleans to the harmless "x/y". Dropping such links is not an error: the
             // extraction still succeeds.
             EXPECT_TRUE(result) << result.error().localizedDescription().toStdString();
             EXPECT_EQ(linksLeadingOutside(destination, QFileInfo(destination).canonicalFilePath()), QStringList());
             EXPECT_EQ(readFile(destination + "/ok.txt"), "ok");
             EXPECT_EQ(readFile(destination + "/in"), "ok") << "a link leading inside stays";
             // Asked by name because p ends at a "victim" that need not exist. The canonical path
             // of such a link is empty, so linksLeadingOutside() would pass over it.
             for (const char *gone : {"e1", "e2", "p"}) {
                 EXPECT_FALSE(QFileInfo(destination + "/" + gone).isSymLink()) << gone;
             }
         }},
        {"items already in the destination are left alone", "plain.tar",
         [&](const QString &destination) {
             // This link leads outside just like the ones removed in the row above, but it was
             // there before. The clean-up after an extraction has to tell the archive's own items
             // from those it found.
             ASSERT_TRUE(QFile::link("/etc", destination + "/keep-link"));
             // A FIFO, a set-id file and a read-only folder are things that would be dropped or
             // given other modes if the archive had brought them. Here they belong to the user and
             // must keep both type and mode.
             ASSERT_EQ(::mkfifo(QFile::encodeName(destination + "/keep-fifo").constData(), 0600), 0);
             QFile file(destination + "/keep-setid");
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.close();
             ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), 04755), 0);
             QDir().mkpath(destination + "/keep-folder");
             ASSERT_EQ(::chmod(QFile::encodeName(destination + "/keep-folder").constData(), 0555), 0);
         },
         [&](const QString &destination, const PLMResult<void> &result) {
             EXPECT_TRUE(result) << result.error().localizedDescription().toStdString();
             // The full list is compared, so a lost item and an extra one both fail. Despite its
             // name, keep-mode comes from the archive, as does new.txt; the other four were
             // prepared.
             EXPECT_EQ(entries(destination),
                       (QStringList{"keep-fifo", "keep-folder", "keep-link", "keep-mode", "keep-setid", "new.txt"}));
             EXPECT_EQ(QFileInfo(destination + "/keep-link").symLinkTarget(), "/etc");
             struct stat st;
             // lstat() looks at the item without opening it. Opening a FIFO for reading would
             // block until a writer turned up.
             ASSERT_EQ(::lstat(QFile::encodeName(destination + "/keep-fifo").constData(), &st), 0);
             EXPECT_TRUE(S_ISFIFO(st.st_mode));
             ASSERT_EQ(::stat(QFile::encodeName(destination + "/keep-setid").constData(), &st), 0);
             // The mask 07777 takes in the set-id and sticky bits as well as the permissions. With
             // 0777 a cleared set-user-id bit, 04755 turned into 0755, would pass.
             EXPECT_EQ(st.st_mode & 07777, 04755u);
             ASSERT_EQ(::stat(QFile::encodeName(destination + "/keep-folder").constData(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0555u);
             EXPECT_EQ(readFile(destination + "/new.txt"), "new");
         }},
        {"an item that would land outside is refused in our words",
         "evil.tar",
         {},
         [&](const QString &destination, const PLMResult<void> &result) {
             ASSERT_FALSE(result);
             EXPECT_EQ(result.error().localizedDescription(),
                       "“evil.tar” holds an item that would land outside the destination.");
             // The refused item comes first in the archive and ok.txt after it. The result is an
             // error, yet the members that may land are still brought out.
             EXPECT_EQ(readFile(destination + "/ok.txt"), "ok");
             // The destination is a direct child of `base`, so "../escaped.txt" would land exactly
             // here.
             EXPECT_FALSE(QFileInfo::exists(base + "/escaped.txt"));
         }},
        {"writing more than declared stops and keeps nothing",
         "bomb.zip",
         {},
         [&](const QString &destination, const PLMResult<void> &result) {
             ASSERT_FALSE(result);
             // The script sets the size to 10 in the local header and in the central directory
             // alike, so the two agree with each other and the lie shows only once more than 10
             // bytes come out of the member.
             EXPECT_EQ(result.error().code(), kPLMArchiveOverflowError);
             EXPECT_EQ(result.error().localizedDescription(),
                       "“bomb.zip” holds more data than it declares; the extraction was stopped.");
             // Not even the bytes written before the stop may remain, as a cut-off "big" could be
             // taken for the real file.
             EXPECT_EQ(entries(destination), QStringList());
         }},
        {"a damaged archive keeps nothing, also what came before the damage",
         "cut.tar.gz",
         {},
         [&](const QString &destination, const PLMResult<void> &result) {
             ASSERT_FALSE(result);
             // The 50 members hold random bytes, which do not compress, so cutting the file in
             // half leaves many whole members before the damage. They could be read, and still
             // none of them may stay.
             EXPECT_EQ(entries(destination), QStringList());
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Takes the first two words of the row's description: "links that lead out…" gives
        // "out-links-that". Those two words must differ from row to row, or two rows would share a
        // destination and see each other's files.
        const QString destination = base + "/out-" + QString::fromUtf8(row.what).section(' ', 0, 1).replace(' ', '-');
        ASSERT_TRUE(QDir().mkpath(destination));
        if (row.prepare) {
            row.prepare(destination);
        }
        row.check(destination, PLMArchiveProvider::extractArchiveFileURL(archive(row.archive), destination));
        // No item whose name starts with ".plm-" may remain, whatever the outcome. QDir::Hidden is
        // needed to see names that begin with a dot.
        EXPECT_EQ(QDir(destination).entryList({".plm-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
        EXPECT_FALSE(QFileInfo::exists(base + "/victim"));
    }
}

// One crafted tar per case, written into argv[1]; argv[2] is a folder
// outside the destination that holds "secret". Entries that try to escape
// carry "escaped".
const char *const kEscapes = R"(
import sys, tarfile
out, outside = sys.argv[1], sys.argv[2]
far = '../' * 40 + outside.lstrip('/')
def tar(name):
    return tarfile.open(out + '/' + name, 'w', format=tarfile.GNU_FORMAT, encoding='utf-8',
                        errors='surrogateescape')
with tar('up.tar') as t:
    add(t, '../x', b'escaped'); add(t, 'ok', b'ok')
with tar('absolute.tar') as t:
    add(t, outside + '/abs', b'inside'); add(t, 'ok', b'ok')
with tar('updown.tar') as t:
    add(t, 'a/../../x', b'escaped'); add(t, 'ok', b'ok')
with tar('link-out.tar') as t:
    add(t, 'l', kind=tarfile.SYMTYPE, link=outside); add(t, 'l/f', b'escaped'); add(t, 'ok', b'ok')
with tar('relative-link-out.tar') as t:
    add(t, 'd', kind=tarfile.DIRTYPE, mode=0o755)
    add(t, 'd/up', kind=tarfile.SYMTYPE, link=far); add(t, 'd/up/f', b'escaped'); add(t, 'ok', b'ok')
with tar('file-then-folder.tar') as t:
    add(t, 'x', b'file'); add(t, 'x/f', b'f')
with tar('link-then-file.tar') as t:
    add(t, 'l', kind=tarfile.SYMTYPE, link=outside + '/secret'); add(t, 'l', b'mine')
with tar('hardlink-out.tar') as t:
    add(t, 'h', kind=tarfile.LNKTYPE, link=outside + '/secret')
    add(t, 'h2', kind=tarfile.LNKTYPE, link='../outside/secret'); add(t, 'ok', b'ok')
with tar('hardlink-through-link.tar') as t:
    add(t, 'l', kind=tarfile.SYMTYPE, link=outside); add(t, 'h', kind=tarfile.LNKTYPE, link='l/secret')
    add(t, 'ok', b'ok')
with tar('hardlink-to-link.tar') as t:
    add(t, 'l', kind=tarfile.SYMTYPE, link=outside + '/secret'); add(t, 'h', kind=tarfile.LNKTYPE, link='l')
    add(t, 'ok', b'ok')
with tar('through-inner-link.tar') as t:
    add(t, 'sub', kind=tarfile.DIRTYPE, mode=0o755); add(t, 'in', kind=tarfile.SYMTYPE, link='sub')
    add(t, 'in/f', b'escaped'); add(t, 'ok', b'ok')
with tar('into-existing.tar') as t:
    add(t, 'pre/f', b'escaped')
with tar('bytes.tar') as t:
    add(t, '\udcff.txt', b'ff'); add(t, '\udcff/../../x', b'escaped'); add(t, 'd\udcfe/f', b'f')
with tar('modes.tar') as t:
    add(t, 'setid', b'#!/bin/sh\n', mode=0o6755); add(t, 'fifo', kind=tarfile.FIFOTYPE)
    add(t, 'ro', kind=tarfile.DIRTYPE, mode=0o500); add(t, 'ro/f', b'f', mode=0o400)
    add(t, 'inner', kind=tarfile.SYMTYPE, link='ro/f'); add(t, 'hard', kind=tarfile.LNKTYPE, link='ro/f')
)";

// Works in bytes because some of the names here are not valid UTF-8 and would not survive a
// QString. As the expected lists show, a folder reads "x/", a file "x/f = f" and a link "in ->
// sub".
QList<QByteArray> treeBytes(const QByteArray &folder)
{
    return PLMArchiveTreeBytes(folder);
}

TEST(ArchiveExtractionLinks, NothingIsWrittenOutsideTheDestination)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    const QString outside = base + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    {
        QFile secret(outside + "/secret");
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
    }
    PLMRunArchiveScript(kEscapes, {base, outside});
    const QByteArray outsideLink = QFile::encodeName(outside);
    QList<QByteArray> absolute{"ok = ok"};
    // Builds the folders that the absolute name becomes below the destination. For
    // "/tmp/T/outside" it adds "tmp/T/outside/", "tmp/T/" and "tmp/". On the last round
    // lastIndexOf() gives -1, left(-1) is empty and the loop ends.
    for (QByteArray folder = outsideLink.mid(1); !folder.isEmpty(); folder = folder.left(folder.lastIndexOf('/'))) {
        absolute.append(folder + '/');
    }
    absolute.append(outsideLink.mid(1) + "/abs = inside");
    // The expected list is compared in order, and where "ok = ok" belongs among the folders
    // depends on the path of the temporary folder.
    std::sort(absolute.begin(), absolute.end());

    // Refused and Fails are both errors. They differ in the code: Refused demands
    // kPLMArchiveUnsafePathError, and Fails demands some other one.
    enum Outcome { Succeeds, Refused, Fails };
    const struct Row {
        const char *archive;
        Outcome outcome;        // Refused: the result says an item would land outside
        QList<QByteArray> tree; // empty: only counted
        std::function<void(const QString &destination)> prepare = {};
    } rows[] = {
        {"up.tar", Refused, {"ok = ok"}},
        // An absolute name is taken as relative to the destination.
        {"absolute.tar", Succeeds, absolute},
        {"updown.tar", Refused, {"ok = ok"}},
        // The link is not kept and nothing goes through it.
        {"link-out.tar", Refused, {"ok = ok"}},
        {"relative-link-out.tar", Refused, {"d/", "ok = ok"}},
        // A later folder replaces a file, as with tar.
        {"file-then-folder.tar", Succeeds, {"x/", "x/f = f"}},
        // A later file replaces the link instead of writing through it.
        {"link-then-file.tar", Succeeds, {"l = mine"}},
        {"hardlink-out.tar", Refused, {"ok = ok"}},
        {"hardlink-through-link.tar", Refused, {"ok = ok"}},
        {"hardlink-to-link.tar", Succeeds, {"ok = ok"}},
        // Not even a link that stays inside is written through.
        {"through-inner-link.tar", Refused, {"in -> sub", "ok = ok", "sub/"}},
        // Nor one that was there before.
        {"into-existing.tar",
         Fails,
         {"pre -> " + outsideLink},
         [&](const QString &destination) { ASSERT_TRUE(QFile::link(outside, destination + "/pre")); }},
        {"bytes.tar", Refused, {"d\xfe/", "d\xfe/f = f", "\xff.txt = ff"}},
        // No set-id bits and no special files; a read-only folder is still
        // ours to fill and remove.
        {"modes.tar", Succeeds, {"hard = f", "inner -> ro/f", "ro/", "ro/f = f", "setid = #!/bin/sh\n"}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.archive);
        const QString destination = base + "/out-" + QString::fromLatin1(row.archive);
        ASSERT_TRUE(QDir().mkpath(destination));
        if (row.prepare) {
            row.prepare(destination);
        }
        const PLMResult<void> result
            = PLMArchiveProvider::extractArchiveFileURL(QUrl::fromLocalFile(base + "/" + row.archive), destination);
        if (row.outcome == Succeeds) {
            EXPECT_TRUE(result) << result.error().localizedDescription().toStdString();
        } else {
            EXPECT_FALSE(result);
            // Checks the code in both directions: a Refused row fails with a different code, and a
            // Fails row fails if it gets the unsafe-path code. Testing !result first keeps error()
            // from being asked of a success.
            EXPECT_EQ(!result && result.error().code() == kPLMArchiveUnsafePathError, row.outcome == Refused)
                << result.error().localizedDescription().toStdString();
        }
        EXPECT_EQ(treeBytes(QFile::encodeName(destination)), row.tree);
        // Checked after each row, so a write into the outside folder is reported under the archive
        // that caused it.
        EXPECT_EQ(treeBytes(QFile::encodeName(outside)), QList<QByteArray>{"secret = secret"});
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(outside + "/secret").constData(), &st), 0);
        // A hard link has no target to read and leaves the outside folder looking the same. The
        // link count gives it away: one more name for "secret" anywhere would make it 2.
        EXPECT_EQ(st.st_nlink, 1u) << "a hard link to a file outside";
        // Searches all of `base`, not just the destination: "../x" from base/out-up.tar would land
        // in base/x, which neither of the two tree comparisons above looks at.
        for (const QByteArray &item : treeBytes(QFile::encodeName(base))) {
            EXPECT_FALSE(item.endsWith(" = escaped")) << item.toStdString();
        }
    }
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(base + "/out-modes.tar/setid").constData(), &st), 0);
    // The archive stores mode 06755, which has both set-id bits, so each of them must have been
    // cleared on the way out.
    EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u);
    ASSERT_EQ(::stat(QFile::encodeName(base + "/out-modes.tar/ro").constData(), &st), 0);
    // The archive gives "ro" mode 0500. The owner's write bit has been added, which makes 0700;
    // the bits for group and others are not compared.
    EXPECT_EQ(st.st_mode & S_IRWXU, mode_t(S_IRWXU));
    // Names that are not text are beyond QTemporaryDir.
    EXPECT_TRUE(bool(PLMRemoveTree(QFile::encodeName(base + "/out-bytes.tar"), PLMLockedFolders::Unlock)));
}

// More folders than stay open at once, visited in turns and nested: each is
// opened again when it comes back, and every file lands in its own.
TEST(ArchiveExtractionFolders, ManyFoldersComeOutWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PLMRunArchiveScript(R"(
import sys, tarfile
with tarfile.open(sys.argv[1] + '/many.tar', 'w') as t:
    for round in range(2):
        for n in range(600):
            folder = 'flat%d' % n if n % 2 else 'deep/%d/in' % n
            add(t, '%s/f%d' % (folder, round), ('%s %d' % (folder, round)).encode())
)",
                        {dir.path()});
    const QString destination = dir.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(destination));
    const PLMResult<void> result
        = PLMArchiveProvider::extractArchiveFileURL(QUrl::fromLocalFile(dir.path() + "/many.tar"), destination);
    ASSERT_TRUE(result) << result.error().localizedDescription().toStdString();
    // The script puts odd numbers in "flat1" and even ones in "deep/0/in", and goes through all
    // 600 folders twice. The second file of a folder therefore comes after files for 599 other
    // folders.
    int files = 0;
    for (const QByteArray &item : treeBytes(QFile::encodeName(destination))) {
        // Folders end in a slash. A file's line cannot, as its content ends in the round number.
        if (item.endsWith('/')) {
            continue;
        }
        ++files;
        // "<folder>/f<round> = <folder> <round>"
        const QByteArray path = item.left(item.indexOf(" = "));
        const QByteArray folder = path.left(path.lastIndexOf('/'));
        // For "flat1/f0 = flat1 0" the path is "flat1/f0", the folder "flat1" and the text after
        // the last "/f" is "0", which gives "flat1 0" again. A file written into the wrong folder
        // would hold the name of another one.
        EXPECT_EQ(item.mid(item.indexOf(" = ") + 3), folder + ' ' + path.mid(path.lastIndexOf("/f") + 2))
            << item.toStdString();
    }
    // 600 folders times 2 rounds. The loop checks just the files it finds, so without the count
    // missing files would go unnoticed.
    EXPECT_EQ(files, 1200);
}

// Run as a user whom modes bind: folders and files the archive gives no
// write bits still fill, and what came out can be removed again.
TEST(ArchiveExtractionModes, LockedFoldersStillFillAsTheirOwner)
{
    // Mode bits do not hold root back, so as root this test would prove nothing. It starts itself
    // again without privileges and takes the exit status of that run as its result. If the second
    // run is still root, it skips instead of starting yet another one.
    if (::geteuid() == 0) {
        if (PLMIsUnprivilegedRerun()) {
            GTEST_SKIP() << "could not drop privileges";
        }
        EXPECT_EQ(PLMRunTestUnprivileged(QStringLiteral("ArchiveExtractionModes.*")), 0);
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PLMRunArchiveScript(R"(
import sys, tarfile
with tarfile.open(sys.argv[1] + '/locked.tar', 'w') as t:
    add(t, 'ro', kind=tarfile.DIRTYPE, mode=0o500)
    add(t, 'ro/sub', kind=tarfile.DIRTYPE, mode=0o000)
    add(t, 'ro/sub/f', b'f', mode=0o000)
    add(t, 'ro/g', b'g', mode=0o444)
    add(t, 'ro/g', b'again', mode=0o444)
)",
                        {dir.path()});
    const QString destination = dir.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(destination));
    const PLMResult<void> result
        = PLMArchiveProvider::extractArchiveFileURL(QUrl::fromLocalFile(dir.path() + "/locked.tar"), destination);
    ASSERT_TRUE(result) << result.error().localizedDescription().toStdString();
    // The folders come before their contents in the archive, with modes 0500 and 0000, so applying
    // those modes at once would shut out what follows. "ro/g" is stored twice, and the later
    // content must win although the earlier file is read-only.
    EXPECT_EQ(treeBytes(QFile::encodeName(destination)),
              (QList<QByteArray>{"ro/", "ro/g = again", "ro/sub/", "ro/sub/f = f"}));
    EXPECT_TRUE(bool(PLMRemoveTree(QFile::encodeName(destination))));
}

TEST_F(ArchiveExtraction, ListingShowsMembersAsStored)
{
    // Both files hold the same bytes. Just the suffix differs, and with it the sentence the error
    // is expected to start with.
    for (const char *name : {"broken.zip", "broken.tar"}) {
        QFile broken(base + "/" + name);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("PK not really an archive");
    }
    // A null `error` means that the listing succeeds and gives exactly `paths`, in archive order.
    // An archive whose members are all refused is such a success, with an empty list.
    const struct {
        const char *archive;
        QStringList paths;
        const char *error; // how the error starts, when the listing fails
    } rows[] = {
        // Every member refused: nothing to show, not the tool's header lines.
        {"refused.tar", {}, nullptr},
        {"refused.zip", {}, nullptr},
        // One name each, not split at "\" or at an escape.
        {"names.tar", {"back\\slash.txt", "new\nline.txt", "tab\tand  blanks.txt"}, nullptr},
        // Failures in our words first.
        {"broken.zip", {}, "“broken.zip” could not be read: "},
        {"broken.tar", {}, "“broken.tar” is damaged or not an archive Pelmar can read."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.archive);
        PLMResult<PLMArchiveListing> listing = PLMArchiveProvider::listingEntriesForArchiveURL(archive(row.archive));
        if (row.error) {
            ASSERT_FALSE(listing);
            // Compares just the start, because what follows the colon in the sentence for the zip
            // is not fixed here.
            EXPECT_TRUE(listing.error().localizedDescription().startsWith(QString::fromUtf8(row.error)))
                << listing.error().localizedDescription().toStdString();
            continue;
        }
        ASSERT_TRUE(listing) << listing.error().localizedDescription().toStdString();
        QStringList paths;
        for (const PLMArchiveListingEntry &entry : *listing) {
            paths.append(entry.path);
        }
        EXPECT_EQ(paths, row.paths);
    }
    // Such a name comes out under itself.
    const QString destination = base + "/names-out";
    QDir().mkpath(destination);
    // The backslash has to survive the way into an entry URL and back out as part of the name.
    // Taken for a separator, it would ask for "slash.txt" in a folder "back".
    ASSERT_TRUE(PLMArchiveProvider::extractArchiveEntryURLs(
        {PLMArchiveProvider::archiveURLForFileURL(archive("names.tar"), "back\\slash.txt")},
        QUrl::fromLocalFile(destination)));
    EXPECT_EQ(entries(destination), QStringList{"back\\slash.txt"});
}

// A destination too small for what the archive declares needs a small file
// system: a tmpfs in a private mount namespace. The test runs itself again
// inside `unshare -m`.
constexpr char kSmallVolume[] = "PLM_ARCHIVE_SMALL_VOLUME";

TEST(ArchiveExtractionSpace, WhatDoesNotFitIsRefusedBeforeWriting)
{
    const QByteArray mountPoint = PLMSmallVolumeOrRunInside(kSmallVolume, "ArchiveExtractionSpace.*");
    // An empty path means that this process has no volume to fill and that the checks below are
    // not for it. Going on would try to mount over an empty path.
    if (mountPoint.isEmpty()) {
        return;
    }
    // The 4 MiB limit is what the sizes below are chosen against. The mount belongs to the private
    // namespace, so the rest of the system does not see it.
    ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=4m"), 0) << strerror(errno);
    const QString volume = QString::fromLocal8Bit(mountPoint);
    // 64 MiB of zeros packs into a few dozen KiB, beside the volume: in one
    // member, and in members of 1 MiB that each fit.
    const QString outside = QFileInfo(volume).path();
    PLMRunArchiveScript(R"(
import io, sys, tarfile
for name, count, size in (('zeros.tar.gz', 1, 64 << 20), ('pieces.tar.gz', 64, 1 << 20)):
    with tarfile.open(sys.argv[1] + '/' + name, 'w:gz') as t:
        for n in range(count):
            i = tarfile.TarInfo('zeros%d' % n); i.size = size
            t.addfile(i, io.BytesIO(b'\0' * i.size))
)",
                        {outside});
    const QString destination = volume + "/out";
    QDir().mkpath(destination);
    // Both archives unpack to 64 MiB, sixteen times the volume. In pieces.tar.gz each member of 1
    // MiB would fit by itself, so a check of single members would let it through; the sum has to
    // be compared.
    for (const char *name : {"zeros.tar.gz", "pieces.tar.gz"}) {
        SCOPED_TRACE(name);
        PLMResult<void> result
            = PLMArchiveProvider::extractArchiveFileURL(QUrl::fromLocalFile(outside + "/" + name), destination);
        ASSERT_FALSE(result);
        // The wording shows that the refusal came from comparing sizes beforehand, and not from a
        // write that failed once the volume was full.
        EXPECT_TRUE(result.error().localizedDescription().startsWith(QStringLiteral("“%1” needs ").arg(name)))
            << result.error().localizedDescription().toStdString();
        EXPECT_EQ(entries(destination), QStringList());
    }
    // A member copied out by its entry fills the volume part-way: the error
    // says so and no half of it is left looking like the member.
    const PLMResult<void> copied = PLMArchiveProvider::extractArchiveEntryURLs(
        {PLMArchiveProvider::archiveURLForFileURL(QUrl::fromLocalFile(outside + "/zeros.tar.gz"), "zeros0")},
        QUrl::fromLocalFile(destination));
    ASSERT_FALSE(copied);
    // 64 MiB cannot fit into 4 MiB, so the copy breaks off in the middle of the member and what
    // was written of it has to be removed again.
    EXPECT_EQ(entries(destination), QStringList());
    ::umount(mountPoint.constData());
}

} // namespace

// Copying out by the names the listing shows: a name that is not UTF-8 reads
// with U+FFFD there and is found by its bytes on disk; a copy that cannot
// bring every member fails and names what it left out, so that a move keeps
// the entries.
TEST(ArchiveEntryCopy, EveryMemberComesOutOrTheCopyFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PLMRunArchiveScript(R"(
import sys, tarfile
with tarfile.open(sys.argv[1] + '/names.tar', 'w', format=tarfile.GNU_FORMAT, encoding='utf-8',
                  errors='surrogateescape') as t:
    add(t, 'top', kind=tarfile.DIRTYPE, mode=0o755)
    add(t, 'top/p\udcff', b'p'); add(t, 'top/ok', b'ok')
    add(t, 'd\udcff', kind=tarfile.DIRTYPE, mode=0o755); add(t, 'd\udcff/f', b'f')
    add(t, 'with-link', kind=tarfile.DIRTYPE, mode=0o755); add(t, 'with-link/in', b'in')
    add(t, 'with-link/sibling', kind=tarfile.SYMTYPE, link='../top/ok')
)",
                        {dir.path()});
    const QUrl archive = QUrl::fromLocalFile(dir.path() + "/names.tar");
    const QString fffd(QChar(0xFFFD));
    // The link in the last case points to "../top/ok", which exists in the archive but lies
    // outside the one folder being copied. Leaving it out silently would lose it in a move.
    const struct {
        const char *what;
        QString entry;
        QList<QByteArray> tree; // what the destination holds afterwards
        const char *missed;     // named in the error; null: succeeds
    } cases[] = {
        {"a folder holding such a name", "top", {"top/", "top/ok = ok", "top/p\xff = p"}, nullptr},
        {"such a name itself", "d" + fffd, {"d\xff/", "d\xff/f = f"}, nullptr},
        {"a link leading outside what is copied",
         "with-link",
         {"with-link/", "with-link/in = in"},
         "with-link/sibling"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString destination = dir.path() + "/out-" + QString::fromLatin1(c.what).replace(' ', '-');
        ASSERT_TRUE(QDir().mkpath(destination));
        const PLMResult<void> copied = PLMArchiveProvider::extractArchiveEntryURLs(
            {PLMArchiveProvider::archiveURLForFileURL(archive, c.entry)}, QUrl::fromLocalFile(destination));
        // Success is expected exactly when the case names no missed member, so a copy that leaves
        // something out and still reports success fails here.
        EXPECT_EQ(bool(copied), c.missed == nullptr);
        if (!copied) {
            EXPECT_TRUE(copied.error().localizedDescription().contains(QLatin1String(c.missed)))
                << copied.error().localizedDescription().toStdString();
        }
        // Compared after a failure too: the members that could be copied stay, as "with-link/in"
        // does, and the link that was left out is absent.
        EXPECT_EQ(treeBytes(QFile::encodeName(destination)), c.tree);
    }
    // Opened by itself, such a member is found by its bytes too.
    const PLMResult<QUrl> opened = PLMArchiveProvider::extractArchiveEntryURLToTemporaryFile(
        PLMArchiveProvider::archiveURLForFileURL(archive, "top/p" + fffd));
    ASSERT_TRUE(opened) << opened.error().localizedDescription().toStdString();
    const QByteArray path = PLMCleanLocalPathBytes(*opened);
    // Starts with the slash before "top", so cutting this many bytes off the path at the end gives
    // the temporary folder that holds "top", and the removal takes all of it.
    const QByteArray member("/top/p\xff");
    ASSERT_TRUE(path.endsWith(member)) << path.toStdString();
    // Opening one member also brings its neighbour: "ok" lies beside it in the same folder. The
    // path is cut at its last slash and kept in bytes, since the name would not survive as text.
    EXPECT_EQ(treeBytes(path.left(path.lastIndexOf('/'))), (QList<QByteArray>{"ok = ok", "p\xff = p"}));
    (void)PLMRemoveTree(path.left(path.size() - member.size()), PLMLockedFolders::Unlock);
}
