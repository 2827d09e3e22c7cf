// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMArchiveProvider.h"
#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTreeRemoval.h"
#include "providers/private/PLMArchiveLibrary.h"
#include "tests/providers/PLMProviderTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <QElapsedTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Creates the parent folders and writes the content in one go. The assertion returns from this
// helper alone, so a file that cannot be opened marks the test failed but the caller runs on. The
// QFile closes at the end of the scope, which flushes the bytes before a tool started next can
// read them.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Gives a marker text for a file that cannot be opened, so a missing file differs from an empty
// one and shows up by name in a failed comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs a program to its end in the given folder and fails the test unless it exits with 0. As in
// writeFile, a fatal assertion leaves only this helper: the calling test goes on and usually fails
// again at the first use of the file that was not made.
void run(const QString &workingDirectory, const QString &program, const QStringList &arguments,
         const QByteArray &input = {})
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    // Error output joins the normal output, so the readAll in the last assertion shows what the
    // tool complained about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted()) << program.toStdString();
    process.write(input);
    // Ends the tool's standard input once the bytes are written. A tool that reads to the end of
    // its input would otherwise wait until the 60 second limit below.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAll().toStdString();
}

// The code of a failure; a success fails the test instead of being read as
// one.
qint64 failureCode(const PLMResult<void> &result)
{
    // An EXPECT, not an ASSERT, because this function returns a value and a fatal assertion needs
    // a void function. The next line therefore still runs after a success and must not read an
    // error that is not there.
    EXPECT_FALSE(result) << "succeeded where a failure was expected";
    return result ? 0 : result.error().code();
}

// No free tool writes RAR: this writes RAR 4 archives of stored (not
// compressed) members, enough for libarchive's reader. Arguments: the archive,
// then members relative to the working folder.
const char *const kStoredRarWriter = R"(
import os, struct, sys, zlib
def block(kind, flags, body, data=b''):
    head = struct.pack('<BHH', kind, flags, 7 + len(body)) + body
    return struct.pack('<H', zlib.crc32(head) & 0xffff) + head + data
out = bytearray(b'Rar!\x1a\x07\x00') + block(0x73, 0, struct.pack('<HI', 0, 0))
def add(path):
    folder = os.path.isdir(path)
    data = b'' if folder else open(path, 'rb').read()
    name = path.encode()
    body = struct.pack('<IIBIIBBHI', len(data), len(data), 3, zlib.crc32(data), (46 << 25) | (1 << 21) | (1 << 16),
                       20, 0x30, len(name), 0o40755 if folder else 0o100644) + name
    out.extend(block(0x74, 0x8000 | (0xe0 if folder else 0), body, data))
    if folder:
        for child in sorted(os.listdir(path)):
            add(os.path.join(path, child))
for member in sys.argv[2:]:
    add(member)
out += block(0x7b, 0x4000, b'')
open(sys.argv[1], 'wb').write(out)
)";

// A source tree of a folder with a nested file, a name with two blanks and a
// hidden file, packed by the real tools.
class ArchiveFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing runs against a
        // folder that does not exist.
        ASSERT_TRUE(m_dir.isValid());
        // The tree sits one level below the temporary folder. Archives and output folders are made
        // beside it, so they are never packed into themselves.
        source = m_dir.path() + "/src";
        writeFile(source + "/docs/sub/a.txt", "alpha");
        writeFile(source + "/docs/two  blanks.txt", "two");
        writeFile(source + "/readme.txt", "readme");
        writeFile(source + "/.hidden", "h");
    }

    // Picks the packing tool by the suffix and returns the full path of the new archive. The tools
    // run inside the source folder, which keeps member names relative, such as "docs/sub/a.txt".
    // The path is returned even when the tool failed, since the assertions in run() do not stop
    // this function.
    QString pack(const QString &name)
    {
        const QString archive = m_dir.path() + "/" + name;
        // The hidden file is named here explicitly; the listing tests rely on it being in the
        // archive although browsing leaves it out.
        const QStringList members{"docs", "readme.txt", ".hidden"};
        // Only this test ignores case: "Photos.ZIP" must reach zip, and would otherwise fall
        // through to the bsdtar branch at the end.
        if (name.toLower().endsWith(".zip")) {
            run(source, "zip", QStringList{"-qr", archive} + members);
        } else if (name.endsWith(".7z")) {
            run(source, "7zz", QStringList{"a", "-bd", archive} + members);
        } else if (name.endsWith(".cpio")) {
            // The format is given outright instead of being left to the suffix, as it is for xar
            // below.
            run(source, "bsdtar", QStringList{"--format", "newc", "-cf", archive} + members);
        } else if (name.endsWith(".xar")) {
            run(source, "bsdtar", QStringList{"--format", "xar", "-cf", archive} + members);
        } else if (name.endsWith(".iso")) {
            // Graft points keep each member's own name: a bare folder
            // argument would contribute only its contents.
            QStringList grafts;
            // Each member becomes a pair of target and source, for example "docs=docs".
            for (const QString &member : members) {
                grafts.append(member + "=" + member);
            }
            // The Rock Ridge records asked for by -R hold the real names. Plain ISO 9660 names
            // would lose the lower case, the double blank and the leading dot that the tests
            // compare.
            run(source, "genisoimage", QStringList{"-quiet", "-R", "-graft-points", "-o", archive} + grafts);
        } else if (name.endsWith(".rar")) {
            // With -c, Python puts "-c" itself in sys.argv[0], so the archive is sys.argv[1] and
            // the members start at sys.argv[2], as the script expects.
            run(source, "/usr/bin/python3", QStringList{"-c", kStoredRarWriter, archive} + members);
        } else {
            // The -a option chooses format and compression from the suffix, so "t.tar.gz",
            // "t.tbz2", "t.txz" and "t.tar.Z" share this branch.
            run(source, "bsdtar", QStringList{"-a", "-cf", archive} + members);
        }
        return archive;
    }

    // Names something in the temporary folder itself, beside the source tree and not in it.
    QString path(const QString &name) const { return m_dir.path() + "/" + name; }

    // GoogleTest builds a new fixture object for each test, so each has its own folder, removed
    // with its content when the object is destroyed.
    QTemporaryDir m_dir;
    QString source;
};

// Flattens a listing into sorted text, so that comparisons do not depend on the order in which a
// format stores its members. A folder gets a trailing slash, which tells an empty folder "made/"
// from a file "made". Sorting goes by character code: ".hidden" comes before "README", and that
// before "docs/".
QStringList rowPaths(const PLMArchiveListing &rows)
{
    QStringList paths;
    for (const PLMArchiveListingEntry &row : rows) {
        paths.append(row.path + (row.directory ? "/" : ""));
    }
    paths.sort();
    return paths;
}

// Works on names alone: none of the archives mentioned here has to exist on disk.
TEST(ArchiveProviderNames, FormatsURLsAndPaths)
{
    EXPECT_EQ(PLMArchiveProvider::formatForArchiveFileURL(QUrl::fromLocalFile("/x/Photos.TAR.GZ")),
              PLMArchiveFormat::TarGzip);
    EXPECT_EQ(PLMArchiveProvider::formatForArchiveFileURL(QUrl::fromLocalFile("/x/data.tar.Z")),
              PLMArchiveFormat::TarCompress);
    // Only the end of the name decides, so a ".zip" in the middle does not make a text file an
    // archive.
    EXPECT_EQ(PLMArchiveProvider::formatForArchiveFileURL(QUrl::fromLocalFile("/x/notes.zip.txt")),
              PLMArchiveFormat::Unsupported);
    // The suffix fits, but the location is not a local file.
    EXPECT_FALSE(PLMArchiveProvider::isSupportedArchiveFileURL(QUrl("https://h/a.zip")));
    // Pins the size of the suffix list; adding or removing a suffix means changing this number as
    // well.
    EXPECT_EQ(PLMArchiveProvider::supportedArchiveSuffixes().size(), 28);
    EXPECT_FALSE(PLMArchiveProvider::isWritableArchiveFileURL(QUrl::fromLocalFile("/x/a.rar")));

    // Each row gives a raw entry path, its normalized form and whether it may be used. Leading
    // "./" and "/" and a trailing "/" go, while ".." stays in the text and makes the path unsafe.
    // It counts only as a whole component between slashes: "a/.." is refused, but "..\x" is an
    // ordinary name because a backslash does not separate. "/" becomes the empty path, which is
    // safe and stands for the archive's root.
    const struct {
        const char *input;
        const char *normalized;
        bool safe;
    } paths[] = {
        {"./a/b/", "a/b", true},
        {"\\dir\\f.txt", "\\dir\\f.txt", true}, // "\\" belongs to the name
        {"/", "", true},
        {"././x", "x", true},
        {"a///b", "a//b", true},
        {"../etc", "../etc", false},
        {"..", "..", false},
        {"a/../b", "a/../b", false},
        {"/../../x", "../../x", false},
        {"a/..", "a/..", false},
        {"..\\x", "..\\x", true},
    };
    for (const auto &row : paths) {
        EXPECT_EQ(PLMArchiveProvider::normalizedEntryPath(row.input), row.normalized) << row.input;
        EXPECT_EQ(PLMArchiveProvider::isSafeEntryPath(row.input), row.safe) << row.input;
    }

    // The second archive name and the second entry hold characters that mean something in a URL.
    // "%41" must not come back as "A", "%25" must not come back as "%", and "#" or "?" must not
    // cut the path short. The empty entry checks the archive's root.
    for (const QString archive : {"/Users/u/a.zip", "/tmp/odd %41 & + # ?.zip"}) {
        for (const QString entry : {"docs/read me.txt", "100%25 done/x#y?.txt", ""}) {
            // Packs the archive and the entry into one location; the checks below take both out
            // again and expect them unchanged.
            const QUrl url = PLMArchiveProvider::archiveURLForFileURL(QUrl::fromLocalFile(archive), entry);
            EXPECT_EQ(url.scheme(), "plm-archive");
            EXPECT_EQ(url.host(), "browse");
            EXPECT_EQ(PLMArchiveProvider::entryPathForArchiveURL(url), entry);
            EXPECT_EQ(PLMArchiveProvider::fileURLForArchiveURL(url), QUrl::fromLocalFile(archive));
        }
    }

    // A path that is not UTF-8 keeps its bytes through the location, and so
    // does its password: another file whose name only reads alike has none.
    const QUrl bytes = PLMFileURLFromBytes("/tmp/odd \xff.zip");
    const QUrl inside = PLMArchiveProvider::archiveURLForFileURL(bytes, "a.txt");
    EXPECT_EQ(PLMArchiveProvider::fileURLForArchiveURL(inside), bytes);
    EXPECT_EQ(PLMArchiveProvider::entryPathForArchiveURL(inside), "a.txt");
    // Passwords are kept per archive through static calls, so they outlast a provider object and
    // this test. That is why each test clears what it has set.
    PLMArchiveProvider::setPassword("pw", bytes);
    EXPECT_EQ(PLMArchiveProvider::passwordForArchiveFileURL(bytes), "pw");
    // The bytes 0xFE and 0xFF both decode to the replacement character, so a lookup by decoded
    // text would find the other file's password here.
    EXPECT_FALSE(PLMArchiveProvider::passwordForArchiveFileURL(PLMFileURLFromBytes("/tmp/odd \xfe.zip")));
    PLMArchiveProvider::setPassword("", bytes);

    const QUrl file = QUrl::fromLocalFile("/tmp/secret.7z");
    PLMArchiveProvider::setPassword("pw", file);
    EXPECT_EQ(PLMArchiveProvider::passwordForArchiveFileURL(file), "pw");
    // Setting an empty password removes the stored one: the lookup then finds nothing, rather than
    // an empty string.
    PLMArchiveProvider::setPassword("", file);
    EXPECT_FALSE(PLMArchiveProvider::passwordForArchiveFileURL(file));
}

TEST(ArchiveProviderParsers, ToolOutputs)
{
    // Leading and double blanks, a link row, a bad UTF-8 byte decoded with
    // replacement, an unsafe row dropped, a repeated row kept once.
    const QString tar = "drwxr-xr-x  0 root   root        0 Dec 14 12:08 d/\n"
                        "-rw-r--r--  0 root   root        7 Dec 14 12:08 d/two  blanks.txt\n"
                        "-rw-r--r--  0 root   root        1 Dec 14 12:08  lead\n"
                        "lrwxrwxrwx  0 root   root        0 Dec 14 12:09 lnk -> /etc\n"
                        "-rw-r--r--  0 root   root        3 Dec 14 12:08 ../evil\n"
                        "-rw-r--r--  0 root   root        9 Dec 14 12:08 d/two  blanks.txt\n"
        + QString::fromUtf8("-rw-r--r--  0 root   root        2 Dec 14 12:08 bad\xff.txt\n");
    // Seven rows go in and five come out: "../evil" is dropped as unsafe and the second "d/two
    // blanks.txt" is a repeat.
    const PLMArchiveListing rows = PLMArchiveProvider::parseTarVerboseListing(tar);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], (PLMArchiveListingEntry{"d", true, 0}));
    // The first of two equal rows wins, so the size is 7 and not the 9 of the later one.
    EXPECT_EQ(rows[1], (PLMArchiveListingEntry{"d/two  blanks.txt", false, 7}));
    // Just one blank separates the time from the name; a second one belongs to the name.
    EXPECT_EQ(rows[2].path, " lead");
    // The link's target after " -> " is cut off and is not part of the path.
    EXPECT_EQ(rows[3].path, "lnk");
    EXPECT_EQ(rows[4].path, QString("bad") + QChar(0xFFFD) + ".txt");

    // The two header lines and the closing summary are not entries and must not turn up as rows.
    // The name starts after the time and keeps its own blank, as in "a b.txt".
    const QString zip = "Archive:  t.zip\nZip file size: 611 bytes, number of entries: 2\n"
                        "drwxr-xr-x  3.0 unx        0 bx        0 stor 26-Dec-14 12:08 d/\n"
                        "-rw-r--r--  3.0 unx        3 tx        3 stor 26-Dec-14 12:08 d/a b.txt\n"
                        "2 files, 3 bytes uncompressed, 3 bytes compressed:  0.0%\n";
    EXPECT_EQ(PLMArchiveProvider::parseZipInfoLongListing(zip),
              (PLMArchiveListing{{"d", true, 0}, {"d/a b.txt", false, 3}}));
    // No line with enough columns: read as plain names.
    EXPECT_EQ(rowPaths(PLMArchiveProvider::parseZipInfoLongListing("a/\na/b\n")), (QStringList{"a/", "a/b"}));

    // Records are blocks of "Key = value" lines parted by an empty line. The last one has neither
    // an Attributes line nor an empty line after it, so it checks that such a record counts as a
    // file and is not lost at the end of the text. Its leading slash is removed.
    const QString sevenZip = "Path = d\nSize = 0\nAttributes = D drwxr-xr-x\n\n"
                             "Path = d/x.txt\nSize = 12\nAttributes = A -rw-r--r--\n\n"
                             "Path = /abs\nSize = 1\n";
    EXPECT_EQ(PLMArchiveProvider::parseSevenZipStructuredListing(sevenZip),
              (PLMArchiveListing{{"d", true, 0}, {"d/x.txt", false, 12}, {"abs", false, 1}}));
}

// Joins the packed source tree with a file name as parameter; the suffix of that name selects the
// format under test.
class ArchiveFormats : public ArchiveFixture, public ::testing::WithParamInterface<const char *>
{
};

// Takes one archive through the whole cycle: list, browse, extract, then add, rename, delete and
// create if the format can be written. The edits build on each other, and the last listing checks
// their sum, so a new edit here also changes the expected list at the end.
TEST_P(ArchiveFormats, ListsExtractsAndRewrites)
{
    const QString archive = pack(GetParam());
    const QUrl file = QUrl::fromLocalFile(archive);

    PLMResult<PLMArchiveListing> rows = PLMArchiveProvider::listingEntriesForArchiveURL(file);
    ASSERT_TRUE(rows) << rows.error().localizedDescription().toStdString();
    QStringList files;
    for (const PLMArchiveListingEntry &row : *rows) {
        // Folder rows are skipped because not every format stores them; the files must be the same
        // in all.
        if (!row.directory) {
            files.append(row.path);
        }
    }
    files.sort();
    EXPECT_EQ(files, (QStringList{".hidden", "docs/sub/a.txt", "docs/two  blanks.txt", "readme.txt"}));

    // One level at a time, folders first, hidden rows left out.
    PLMArchiveProvider provider;
    // Browsing goes through a provider object and an archive location, unlike the static call
    // above, which takes the archive's file URL and returns the full depth at once.
    PLMListingResult root = PLMListAndWait(provider, PLMArchiveProvider::archiveRootURLForFileURL(file));
    ASSERT_FALSE(root.error);
    EXPECT_EQ(root.names(), (QStringList{"..", "docs", "readme.txt"}));
    // The ".." row leads out of the archive to the folder that holds it. A folder URL may or may
    // not end in a slash, so one is cut off before comparing.
    EXPECT_EQ(root.items[0]->url.toLocalFile().chopped(root.items[0]->url.toLocalFile().endsWith('/') ? 1 : 0),
              QFileInfo(archive).path());
    EXPECT_EQ(root.item("readme.txt")->size, 6u);
    // The URL of a listed folder is itself a location that can be listed, which is how browsing
    // goes deeper.
    PLMListingResult docs = PLMListAndWait(provider, root.item("docs")->url);
    EXPECT_EQ(docs.names(), (QStringList{"..", "sub", "two  blanks.txt"}));

    // Selected entries out to a folder, with free names when taken.
    const QString out = path("out");
    QDir().mkpath(out);
    // Takes the name beforehand: the extracted file must become "readme 2.txt".
    writeFile(out + "/readme.txt", "old");
    ASSERT_TRUE(PLMArchiveProvider::extractArchiveEntryURLs({root.item("docs")->url, root.item("readme.txt")->url},
                                                            QUrl::fromLocalFile(out)));
    EXPECT_EQ(readFile(out + "/readme 2.txt"), "readme");
    EXPECT_EQ(readFile(out + "/docs/sub/a.txt"), "alpha");

    // A folder can be extracted this way too, with its content. The result lies in a temporary
    // folder of its own that the caller has to remove, hence the removal of its parent below.
    PLMResult<QUrl> single = PLMArchiveProvider::extractArchiveEntryURLToTemporaryFile(docs.item("sub")->url);
    ASSERT_TRUE(single);
    EXPECT_TRUE(QFileInfo(single->toLocalFile()).isDir());
    (void)PLMRemoveTree(QFile::encodeName(QFileInfo(single->toLocalFile()).path()));

    // Formats that can only be read, such as RAR, are done here.
    if (!PLMArchiveProvider::isWritableArchiveFileURL(file)) {
        return;
    }
    const QByteArray before = readFile(archive);
    writeFile(path("new.txt"), "new");
    ASSERT_TRUE(
        PLMArchiveProvider::addFileURLs({QUrl::fromLocalFile(path("new.txt"))}, root.item("docs")->url, false, false));
    // Adding the same name again is refused with an error of its own instead of replacing the
    // entry. The message is compared literally since it has to name the entry in the way.
    PLMResult<void> again
        = PLMArchiveProvider::addFileURLs({QUrl::fromLocalFile(path("new.txt"))}, root.item("docs")->url, false, false);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code(), kPLMArchiveContainsNamedError);
    EXPECT_EQ(again.error().localizedDescription(), "Archive already contains new.txt.");
    ASSERT_TRUE(PLMArchiveProvider::renameEntry(root.item("readme.txt")->url, "README"));
    // The provider's edits report through a completion, and PLMWaitForError waits for it. No error
    // means success, so the result has to be false.
    ASSERT_FALSE(PLMWaitForError(
        [&](PLMErrorCompletion done) { provider.deleteURLs({docs.item("sub")->url}, std::move(done)); }));
    EXPECT_FALSE(PLMWaitForError([&](PLMErrorCompletion done) {
        provider.createDirectoryNamed("made", root.item("docs")->url, std::move(done));
    }));
    // Guards against edits that report success without having touched the archive.
    EXPECT_NE(readFile(archive), before);

    rows = PLMArchiveProvider::listingEntriesForArchiveURL(file);
    ASSERT_TRUE(rows);
    QStringList after = rowPaths(*rows);
    after.removeAll("docs/"); // some formats list folders, some do not
    // "docs/sub/a.txt" went with its deleted folder. "docs/made/" must be there even in formats
    // that list no other folders, because an empty folder has no file whose path would imply it.
    EXPECT_EQ(after, (QStringList{".hidden", "README", "docs/made/", "docs/new.txt", "docs/two  blanks.txt"}));
}

// An archive whose own name is not UTF-8 (byte 0xFF) is listed, its entries
// come out and it is changed in place, by every reader: zipinfo, 7-Zip and
// libarchive.
TEST_F(ArchiveFixture, AnArchiveNamedByBytesThatAreNotText)
{
    // Archive and output names carry the suffix, so the three rounds do not meet each other's
    // files.
    for (const char *suffix : {".zip", ".7z", ".tar.gz"}) {
        SCOPED_TRACE(suffix);
        // Packed under a plain name first: the tools get their arguments as QString, which cannot
        // carry a lone 0xFF byte. The rename below then works on raw bytes.
        const QString packed = pack(QStringLiteral("packed") + QLatin1String(suffix));
        const QByteArray archive = QFile::encodeName(m_dir.path()) + "/t\xff" + suffix;
        ASSERT_EQ(::rename(QFile::encodeName(packed).constData(), archive.constData()), 0);
        // Built from the bytes; going through a QString would lose the 0xFF and name a file that
        // does not exist.
        const QUrl file = PLMFileURLFromBytes(archive);

        PLMResult<PLMArchiveListing> rows = PLMArchiveProvider::listingEntriesForArchiveURL(file);
        ASSERT_TRUE(rows) << rows.error().localizedDescription().toStdString();
        EXPECT_TRUE(rowPaths(*rows).contains("readme.txt")) << rowPaths(*rows).join(' ').toStdString();

        PLMArchiveProvider provider;
        PLMListingResult root = PLMListAndWait(provider, PLMArchiveProvider::archiveRootURLForFileURL(file));
        ASSERT_FALSE(root.error) << root.error->localizedDescription().toStdString();
        EXPECT_EQ(root.names(), (QStringList{"..", "docs", "readme.txt"}));
        EXPECT_EQ(PLMCleanLocalPathBytes(root.items[0]->url), QFile::encodeName(m_dir.path()));
        // An entry's location must still lead to the exact archive, since extracting and renaming
        // below start from nothing else.
        EXPECT_EQ(PLMArchiveProvider::fileURLForArchiveURL(root.item("readme.txt")->url), file);

        const QString out = path(QStringLiteral("out") + QLatin1String(suffix));
        QDir().mkpath(out);
        ASSERT_TRUE(
            PLMArchiveProvider::extractArchiveEntryURLs({root.item("readme.txt")->url}, QUrl::fromLocalFile(out)));
        EXPECT_EQ(readFile(out + "/readme.txt"), "readme");
        PLMResult<QUrl> opened
            = PLMArchiveProvider::extractArchiveEntryURLToTemporaryFile(root.item("readme.txt")->url);
        ASSERT_TRUE(opened) << opened.error().localizedDescription().toStdString();
        EXPECT_EQ(readFile(opened->toLocalFile()), "readme");
        (void)PLMRemoveTree(QFile::encodeName(QFileInfo(opened->toLocalFile()).path()));

        const PLMResult<void> renamed = PLMArchiveProvider::renameEntry(root.item("readme.txt")->url, "README");
        ASSERT_TRUE(renamed) << renamed.error().localizedDescription().toStdString();
        // Reads through the same URL as before, which shows that the rewritten archive went back
        // under its byte name and not under a decoded one.
        rows = PLMArchiveProvider::listingEntriesForArchiveURL(file);
        ASSERT_TRUE(rows);
        EXPECT_TRUE(rowPaths(*rows).contains("README")) << rowPaths(*rows).join(' ').toStdString();
        // Qt's folder removal cannot name the file: it goes by its bytes.
        EXPECT_EQ(::unlink(archive.constData()), 0);
    }
}

// Rewrites keep the class's own format, whatever the suffix's case.
INSTANTIATE_TEST_SUITE_P(RealTools, ArchiveFormats,
                         ::testing::Values("t.zip", "Photos.ZIP", "t.7z", "t.tar", "t.tar.gz", "t.tbz2", "t.txz",
                                           "t.tar.Z", "t.cpio", "t.xar", "t.iso", "t.rar"));

TEST_F(ArchiveFixture, ErrorsCarryTheToolsWords)
{
    // A thousand "x" bytes form no valid tar header, so the reader itself has to fail.
    writeFile(path("broken.tar"), QByteArray(1000, 'x'));
    PLMResult<PLMArchiveListing> rows
        = PLMArchiveProvider::listingEntriesForArchiveURL(QUrl::fromLocalFile(path("broken.tar")));
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().code(), kPLMArchiveToolFailedError);
    EXPECT_FALSE(rows.error().localizedDescription().isEmpty());

    // An encrypted 7z: without the password the error says so (the pane asks);
    // with it the listing works, and a rewrite keeps it encrypted.
    run(source, "7zz", {"a", "-bd", "-p", "-mhe=on", path("locked.7z"), "readme.txt"}, "SeCret\nSeCret\n");
    const QUrl locked = QUrl::fromLocalFile(path("locked.7z"));
    // The -mhe=on option encrypts the file names as well, so even listing needs the password. This
    // differs from the zips below, whose names are readable without one.
    rows = PLMArchiveProvider::listingEntriesForArchiveURL(locked);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().code(), kPLMArchivePasswordError);
    PLMArchiveProvider::setPassword("SeCret", locked);
    rows = PLMArchiveProvider::listingEntriesForArchiveURL(locked);
    ASSERT_TRUE(rows) << rows.error().localizedDescription().toStdString();
    EXPECT_EQ(rowPaths(*rows), QStringList{"readme.txt"});
    // This rewrite runs while the password is stored, so the new archive can be encrypted with it.
    ASSERT_TRUE(PLMArchiveProvider::createDirectory("x", PLMArchiveProvider::archiveRootURLForFileURL(locked)));
    // With the password gone, listing must fail again. If the rewrite had dropped the encryption,
    // the names would be readable now.
    PLMArchiveProvider::setPassword("", locked);
    rows = PLMArchiveProvider::listingEntriesForArchiveURL(locked);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().code(), kPLMArchivePasswordError);

    // An encrypted zip is never rewritten without its protection.
    run(source, "zip", {"-q", "-P", "pw", path("locked.zip"), "readme.txt"});
    const QByteArray zipBefore = readFile(path("locked.zip"));
    // No password is stored for this zip, and the refusal must leave its bytes as they were.
    PLMResult<void> refused = PLMArchiveProvider::createDirectory(
        "x", PLMArchiveProvider::archiveRootURLForFileURL(QUrl::fromLocalFile(path("locked.zip"))));
    ASSERT_FALSE(refused);
    EXPECT_EQ(readFile(path("locked.zip")), zipBefore);
    // Its entries list; extracting asks for the password until the right one
    // is stored. Both the old zip encryption and AES (made by 7-Zip, which
    // reads the password from its standard input) are read.
    run(source, "7zz", {"a", "-bd", "-tzip", "-mem=AES256", "-p", path("aes.zip"), "readme.txt"}, "pw\npw\n");
    for (const char *name : {"locked.zip", "aes.zip"}) {
        const QUrl lockedZip = QUrl::fromLocalFile(path(name));
        const QString out = path(QString(name) + "-out");
        QDir().mkpath(out);
        ASSERT_TRUE(PLMArchiveProvider::listingEntriesForArchiveURL(lockedZip)) << name;
        // The empty string means that no password is stored, "wrong" that a bad one is. Both must
        // give the password error and not a general tool failure, because that code is what leads
        // to asking again.
        for (const char *password : {"", "wrong"}) {
            PLMArchiveProvider::setPassword(password, lockedZip);
            EXPECT_EQ(failureCode(PLMArchiveProvider::extractArchiveFileURL(lockedZip, out)), kPLMArchivePasswordError)
                << name << " with \"" << password << '"';
        }
        PLMArchiveProvider::setPassword("pw", lockedZip);
        PLMResult<void> extracted = PLMArchiveProvider::extractArchiveFileURL(lockedZip, out);
        ASSERT_TRUE(extracted) << name << ": " << extracted.error().localizedDescription().toStdString();
        EXPECT_EQ(readFile(out + "/readme.txt"), "readme") << name;
        // Extracting a single entry is a separate call and must find the stored password by the
        // archive's file URL as well.
        PLMResult<QUrl> single = PLMArchiveProvider::extractArchiveEntryURLToTemporaryFile(
            PLMArchiveProvider::archiveURLForFileURL(lockedZip, "readme.txt"));
        ASSERT_TRUE(single) << name;
        EXPECT_EQ(readFile(single->toLocalFile()), "readme");
        (void)PLMRemoveTree(QFile::encodeName(QFileInfo(single->toLocalFile()).path()));
        PLMArchiveProvider::setPassword("", lockedZip);
    }

    // Read-only classes are refused before anything changes.
    writeFile(path("a.rar"), "not really");
    // The content is no RAR archive at all, so the read-only error can only come from the name,
    // before a reader has looked at the file.
    refused = PLMArchiveProvider::createDirectory(
        "x", PLMArchiveProvider::archiveRootURLForFileURL(QUrl::fromLocalFile(path("a.rar"))));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), kPLMArchiveReadOnlyError);
}

// Zips made by hand (no tool picks such a header): "check.zip" holds
// "readme" under the old zip encryption with the password "pw", its header
// also passing the one-byte check of the password "wrong", which then decrypts
// noise that only the CRC catches (one wrong password in 256 does that);
// "damaged.zip" holds it unencrypted, changed after its CRC was taken.
const char *const kCheckFailingZipWriter = R"(
import struct, sys, zlib
folder = sys.argv[1]
def crc_step(value, byte):
    return zlib.crc32(bytes([byte]), value ^ 0xffffffff) ^ 0xffffffff
class Keys:
    def __init__(self, password):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for c in password:
            self.update(c)
    def update(self, plain):
        k = self.k
        k[0] = crc_step(k[0], plain)
        k[1] = ((k[1] + (k[0] & 0xff)) * 134775813 + 1) & 0xffffffff
        k[2] = crc_step(k[2], k[1] >> 24)
    def stream(self):
        t = (self.k[2] | 2) & 0xffff
        return ((t * (t ^ 1)) >> 8) & 0xff
    def encrypt(self, data):
        out = bytearray()
        for plain in data:
            out.append(plain ^ self.stream())
            self.update(plain)
        return bytes(out)
    def decrypt(self, data):
        out = bytearray()
        for c in data:
            out.append(c ^ self.stream())
            self.update(out[-1])
        return bytes(out)
def write_zip(path, data, body, flags):
    name, crc = b'readme.txt', zlib.crc32(data)
    fields = (0, 0, 0x21, crc, len(body), len(data), len(name)) # stored, its date, CRC, sizes
    local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, flags, *fields, 0) + name
    central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, flags, *fields, 0, 0, 0, 0, 0o100644 << 16,
                          0) + name
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(local) + len(body), 0)
    open(path, 'wb').write(local + body + central + end)
data = b'readme'
check = zlib.crc32(data) >> 24
for seed in range(1 << 16):
    header = bytes((seed * 7 + i * 13) & 0xff for i in range(11)) + bytes([check])
    if Keys(b'wrong').decrypt(Keys(b'pw').encrypt(header))[11] == check:
        break
else:
    sys.exit('no header passes both checks')
write_zip(folder + '/check.zip', data, Keys(b'pw').encrypt(header + data), 1)
write_zip(folder + '/damaged.zip', data, b'reaDme', 0)
)";

// Data that fails its check never comes out, is never reported as extracted,
// and never lands over a file of the same name.
TEST_F(ArchiveFixture, DataFailingItsCheckNeverComesOut)
{
    // The script tries headers until the last of the 12 bytes decrypts to the expected check byte
    // under both passwords. If none does, it exits with a message and a nonzero status, which
    // run() reports.
    run(m_dir.path(), "/usr/bin/python3", {"-c", kCheckFailingZipWriter, m_dir.path()});
    // The expected code depends on what can be known: with encrypted data a failed check points to
    // the password, while "damaged.zip" has no encryption, so its CRC mismatch ("reaDme" stored
    // under the CRC of "readme") is a tool failure.
    const struct {
        const char *archive;
        const char *password;
        qint64 code;
    } cases[] = {
        {"check.zip", "", kPLMArchivePasswordError},
        {"check.zip", "wrong", kPLMArchivePasswordError},
        {"damaged.zip", "", kPLMArchiveToolFailedError},
    };
    for (const auto &c : cases) {
        const QUrl file = QUrl::fromLocalFile(path(c.archive));
        const QString out = path(QString("out-%1-%2").arg(c.archive, c.password));
        // Also creates the output folder. The existing "mine" makes an overwrite visible, even one
        // by decrypted noise.
        writeFile(out + "/readme.txt", "mine");
        PLMArchiveProvider::setPassword(c.password, file);
        EXPECT_EQ(failureCode(PLMArchiveProvider::extractArchiveFileURL(file, out)), c.code)
            << c.archive << " with \"" << c.password << '"';
        // Nothing else may lie in the folder: no "readme 2.txt" under a free name, and no hidden
        // partial file.
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"readme.txt"});
        EXPECT_EQ(readFile(out + "/readme.txt"), "mine") << c.archive << " with \"" << c.password << '"';
        PLMResult<QUrl> single = PLMArchiveProvider::extractArchiveEntryURLToTemporaryFile(
            PLMArchiveProvider::archiveURLForFileURL(file, "readme.txt"));
        EXPECT_FALSE(single) << c.archive << " with \"" << c.password << '"';
    }
    // The right password reads it.
    const QUrl check = QUrl::fromLocalFile(path("check.zip"));
    // Replaces the "wrong" left from the loop. Success here shows that the archive itself is sound
    // and the failures above came from the password.
    PLMArchiveProvider::setPassword("pw", check);
    const QString out = path("out-right");
    QDir().mkpath(out);
    PLMResult<void> extracted = PLMArchiveProvider::extractArchiveFileURL(check, out);
    ASSERT_TRUE(extracted) << extracted.error().localizedDescription().toStdString();
    EXPECT_EQ(readFile(out + "/readme.txt"), "readme");
    PLMArchiveProvider::setPassword("", check);
}

TEST_F(ArchiveFixture, FailedRewriteLeavesTheArchive)
{
    const QString archive = pack("keep.tar.gz");
    const QByteArray before = readFile(archive);
    const QUrl root = PLMArchiveProvider::archiveRootURLForFileURL(QUrl::fromLocalFile(archive));
    // The callback plays an edit that fails halfway. Its own error, code 99, must come back
    // unchanged and the archive must not be replaced.
    PLMResult<void> result = PLMArchiveProvider::rebuildArchiveFileURL(
        QUrl::fromLocalFile(archive), [](const QString &) { return PLMResult<void>(PLMError(99, "no space")); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), 99);
    EXPECT_EQ(readFile(archive), before);
    // Unsafe names given to an edit are refused.
    EXPECT_EQ(failureCode(PLMArchiveProvider::createDirectory("../out", root)), kPLMArchiveUnsafePathError);
    // A new name has to be a single component; "a/b" would move the entry into another folder.
    EXPECT_EQ(failureCode(PLMArchiveProvider::renameEntry(
                  PLMArchiveProvider::archiveURLForFileURL(QUrl::fromLocalFile(archive), "readme.txt"), "a/b")),
              kPLMArchiveUnsafePathError);
    EXPECT_EQ(readFile(archive), before);
    // No edit folder is left beside the archive.
    EXPECT_EQ(QDir(m_dir.path()).entryList({".plm-edit-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// Crafted archives (made by Python's archive modules, which write any name):
// nothing lands outside the destination and no set-id bit survives.
TEST_F(ArchiveFixture, CraftedArchivesStayInside)
{
    // The target of the escape attempts. It is a real, writable folder, so an extractor that
    // follows a crafted path or link would succeed and leave a trace for the checks at the end.
    const QString outside = path("outside");
    QDir().mkpath(outside);
    // The order of members matters: the link "up" comes before "up/through.txt", so an extractor
    // that creates the link first would write the file through it into the outside folder. "hard"
    // tries to tie a name in the destination to the victim file, and mode 0o6755 carries both the
    // set-user and the set-group bit.
    const QString script = QString(R"(
import tarfile, zipfile, io, sys
out, target = sys.argv[1], sys.argv[2]
def add(t, name, data=b'x', mode=0o644, kind=tarfile.REGTYPE, link=''):
    i = tarfile.TarInfo(name); i.mode = mode; i.type = kind; i.linkname = link
    i.size = len(data) if kind == tarfile.REGTYPE else 0
    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
with tarfile.open(out + '/evil.tar', 'w', format=tarfile.GNU_FORMAT) as t:
    add(t, '../escaped.txt')
    add(t, target + '/absolute.txt')
    add(t, 'up', kind=tarfile.SYMTYPE, link=target)
    add(t, 'up/through.txt')
    add(t, 'rel', kind=tarfile.SYMTYPE, link='../../../../../../' + target)
    add(t, 'inside', kind=tarfile.SYMTYPE, link='ok.txt')
    add(t, 'ok.txt')
    add(t, 'setuid', mode=0o6755)
    add(t, 'hard', kind=tarfile.LNKTYPE, link=target + '/victim')
with zipfile.ZipFile(out + '/evil.zip', 'w') as z:
    z.writestr('../zipescaped.txt', 'x')
    z.writestr('/tmp/zipabsolute.txt', 'x')
    z.writestr('ok.txt', 'x')
)");
    writeFile(path("craft.py"), script.toUtf8());
    writeFile(outside + "/victim", "victim");
    // The script's sys.argv[1] is the folder for the two archives and sys.argv[2] the outside
    // folder that the crafted members aim at.
    run(m_dir.path(), "/usr/bin/python3", {path("craft.py"), m_dir.path(), outside});

    for (const char *name : {"evil.tar", "evil.zip"}) {
        const QUrl file = QUrl::fromLocalFile(path(name));
        const QString out = path(QString("out-") + name);
        QDir().mkpath(out);
        // The listing never shows unsafe rows.
        PLMResult<PLMArchiveListing> rows = PLMArchiveProvider::listingEntriesForArchiveURL(file);
        // Unsafe members are left out of the listing; they do not make it fail.
        ASSERT_TRUE(rows) << name;
        for (const PLMArchiveListingEntry &row : *rows) {
            EXPECT_TRUE(PLMArchiveProvider::isSafeEntryPath(row.path)) << row.path.toStdString();
        }
        // Whole-archive extraction, by the tools and in-process (the way of
        // archives with a password), may report the refused members; what it
        // wrote stays inside.
        for (const bool inProcess : {false, true}) {
            // Each way of extracting gets a fresh folder, so files written by one cannot satisfy
            // or spoil the checks of the other.
            const QString staging = path(QString("staging-%1-").arg(inProcess) + name);
            QDir().mkpath(staging);
            if (inProcess) {
                (void)PLMExtractArchiveInProcess(PLMCleanLocalPathBytes(file), staging, QString("pw"), nullptr);
            } else {
                (void)PLMArchiveProvider::extractArchiveFileURL(file, staging);
            }
            // The harmless member must come out even though others beside it are refused.
            EXPECT_EQ(readFile(staging + "/ok.txt"), "x") << name;
            struct stat st;
            if (!inProcess) { // the in-process reader leaves removing links to its caller
                // lstat looks at the name itself and does not follow a link, so it finds a
                // surviving link whether or not its target exists.
                EXPECT_NE(::lstat(QFile::encodeName(staging + "/up").constData(), &st), 0)
                    << "a link leading outside survived";
                EXPECT_NE(::lstat(QFile::encodeName(staging + "/rel").constData(), &st), 0)
                    << "a link leading outside survived";
            }
            // Only the tar has this member, and leaving it out is accepted too. If it was written,
            // 0o6755 must have lost its 0o6000 part.
            if (::stat(QFile::encodeName(staging + "/setuid").constData(), &st) == 0) {
                EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u);
            }
        }
        (void)PLMArchiveProvider::extractArchiveEntryURLs({PLMArchiveProvider::archiveRootURLForFileURL(file),
                                                           PLMArchiveProvider::archiveURLForFileURL(file, "ok.txt")},
                                                          QUrl::fromLocalFile(out));
    }
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"victim"});
    // Checks the content as well as the name, since writing through a hard link would change the
    // file without adding one.
    EXPECT_EQ(readFile(outside + "/victim"), "victim");
    // The staging and output folders lie directly in the temporary folder, so one step up with
    // "../" would land here.
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + "/escaped.txt"));
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + "/zipescaped.txt"));
    EXPECT_FALSE(QFileInfo::exists("/tmp/zipabsolute.txt"));
}

TEST_F(ArchiveFixture, CancellationEndsTheTool)
{
    // First case: the token is cancelled before the tool starts, and the result must still be a
    // cancellation rather than the outcome of a 30 second sleep.
    PLMCancellationToken token;
    token.cancel();
    PLMResult<QString> result = PLMArchiveProvider::runTool({"/bin/sleep", {"30"}, {}, {}, &token, 0});
    ASSERT_FALSE(result);
    EXPECT_TRUE(PLMErrorIsCancellation(result.error()));

    PLMCancellationToken later;
    // runTool blocks this thread, so the cancellation has to come from another one, 200 ms later
    // when the tool is running. The lambda holds the token by reference, which is valid because
    // the thread is joined before the token goes out of scope.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        later.cancel();
    });
    QElapsedTimer timer;
    timer.start();
    result = PLMArchiveProvider::runTool({"/bin/sleep", {"30"}, {}, {}, &later, 0});
    // Joined before the assertions: a fatal one returns from the test, and destroying a
    // std::thread that is still joinable ends the whole program.
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_TRUE(PLMErrorIsCancellation(result.error()));
    // Far below the 30 seconds of the sleep, so the call cannot have waited for the tool to finish
    // by itself, yet with room for a slow machine.
    EXPECT_LT(timer.elapsed(), 5000);

    // The null pointer means there is no token to cancel with. The shell prints nothing, so the
    // message has to be made up from the program's base name and its exit status.
    result = PLMArchiveProvider::runTool({"/bin/sh", {"-c", "exit 3"}, {}, {}, nullptr, 0});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().localizedDescription(), "sh exited with status 3.");
}

} // namespace
