// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/textcompare/PLMTextDiffFiles.h"
#include "platform/PLMLocalPath.h"
#include "tests/providers/PLMArchiveTestFixtures.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMUnprivilegedRun.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Checks how text files for a comparison are decoded, encoded, read and saved, using real files in
// a scratch tree. Decoding gives a text and a record of its encoding; encoding that pair again
// must return the original bytes, so the first test runs both directions on each row. The save
// tests then look at the disk: content, mode, inode, link and leftover temporaries. Expected
// refusals are mostly told apart by error domain and code. Two tests depend on special conditions
// (no root rights, a tiny volume) and may hand their body to another run, returning early
// themselves.
QByteArray bytes(std::initializer_list<unsigned char> list)
{
    QByteArray out;
    for (const unsigned char c : list) {
        out.append(char(c));
    }
    return out;
}

// Every decodable case comes back as the same bytes when saved unchanged.
TEST(PLMTextDiffFilesTest, DecodesAndWritesBackTheSameBytes)
{
    struct Case {
        const char *name;
        QByteArray data;
        PLMTextFileEncoding encoding;
        QString text;
    };
    // The zero byte lands at index kPLMTextDiffBinaryProbeLength, the first one outside the probe,
    // so this row pins the boundary from its outer side.
    QByteArray lateZero(kPLMTextDiffBinaryProbeLength, 'a');
    lateZero.append('\0');
    // Texts of several MiB, decoded across whole huge pages; the UTF-8 one
    // fills half the room made for it.
    constexpr int kLarge = 3 * 1024 * 1024;
    QByteArray largeUtf8;
    QByteArray largeUtf16;
    QString largeText;
    // Each of the 1,572,864 rounds adds two bytes to both arrays, giving 3 MiB each. Every 64th
    // round is a line break, so the large texts have lines and do not consist of one repeated
    // character.
    for (int i = 0; i < kLarge / 2; ++i) {
        largeUtf8.append(i % 64 == 63 ? "\r\n" : "\xC3\xA9");
        largeUtf16.append(i % 64 == 63 ? bytes({'\n', 0}) : bytes({0xAC, 0x20}));
        largeText.append(i % 64 == 63 ? u'\n' : u'\u20AC');
    }
    // The mark goes into the bytes but not into largeText: decoding reports it through the
    // encoding's flag instead of leaving it in the text.
    largeUtf16.prepend(bytes({0xFF, 0xFE}));
    // The single invalid byte comes last, after 3 MiB of valid UTF-8. The whole text must still
    // come out as Latin-1 from its start, with each C3 A9 pair as two characters.
    const QByteArray largeLatin1 = largeUtf8 + "\xFF";
    // The flag beside each encoding says whether a leading mark was taken off; encoding needs it
    // to put the mark back. Only one mark is removed: EF BB BF twice followed by x gives U+FEFF
    // and x.
    const Case cases[] = {
        {"UTF-8", "h\xC3\xA9\r\nx", {PLMTextEncoding::UTF8, false}, u"hé\r\nx"_qs},
        {"UTF-8 with its mark", "\xEF\xBB\xBFh\xC3\xA9", {PLMTextEncoding::UTF8, true}, u"hé"_qs},
        {"UTF-8 mark then a second one kept",
         "\xEF\xBB\xBF\xEF\xBB\xBFx",
         {PLMTextEncoding::UTF8, true},
         u"\uFEFFx"_qs},
        {"UTF-16 LE with zero bytes",
         bytes({0xFF, 0xFE, 'a', 0, '\n', 0}),
         {PLMTextEncoding::UTF16LE, true},
         u"a\n"_qs},
        {"UTF-16 BE", bytes({0xFE, 0xFF, 0, 'a', 0x20, 0x28}), {PLMTextEncoding::UTF16BE, true}, u"a\u2028"_qs},
        {"even-length Latin-1 without a zero byte is never UTF-16",
         "\xE9t\xE9\r",
         {PLMTextEncoding::Latin1, false},
         u"été\r"_qs},
        {"an empty file", "", {PLMTextEncoding::UTF8, false}, u""_qs},
        {"one zero byte is not binary", QByteArray(1, '\0'), {PLMTextEncoding::UTF8, false}, QString(QChar(0))},
        {"a zero byte past the first MiB is not binary",
         lateZero,
         {PLMTextEncoding::UTF8, false},
         QString::fromLatin1(lateZero)},
        {"invalid UTF-8 after a mark is Latin-1, the mark's bytes kept",
         "\xEF\xBB\xBF\x61\n\xFF",
         {PLMTextEncoding::Latin1, false},
         u"\u00EF\u00BB\u00BFa\n\u00FF"_qs},
        {"a UTF-8 sequence cut at the end is Latin-1",
         "a\r\n\xC3",
         {PLMTextEncoding::Latin1, false},
         u"a\r\n\u00C3"_qs},
        {"a UTF-16 mark on an odd length is Latin-1",
         bytes({0xFF, 0xFE, 'a', 0, 'b'}),
         {PLMTextEncoding::Latin1, false},
         QString::fromLatin1(bytes({0xFF, 0xFE, 'a', 0, 'b'}))},
        {"large UTF-8", largeUtf8, {PLMTextEncoding::UTF8, false}, QString::fromUtf8(largeUtf8)},
        {"large UTF-16 LE", largeUtf16, {PLMTextEncoding::UTF16LE, true}, largeText},
        {"large Latin-1", largeLatin1, {PLMTextEncoding::Latin1, false}, QString::fromLatin1(largeLatin1)},
    };
    for (const Case &c : cases) {
        const PLMResult<PLMDecodedText> decoded = PLMTextDiffDecode(c.data);
        ASSERT_TRUE(decoded.ok()) << c.name;
        EXPECT_EQ(decoded->encoding, c.encoding) << c.name;
        EXPECT_EQ(decoded->text, c.text) << c.name;
        // Encodes what was decoded, not the table's values, so a fault in either direction breaks
        // the round trip.
        EXPECT_EQ(PLMTextDiffEncode(decoded->text, decoded->encoding), c.data) << c.name;
    }
}

TEST(PLMTextDiffFilesTest, RefusesBinaryAndLossyEncodings)
{
    // The length is given because the literal holds a zero byte; without it the array would stop
    // at "ab" and nothing binary would be tested.
    const PLMResult<PLMDecodedText> binary = PLMTextDiffDecode(QByteArray("ab\0cd", 5));
    ASSERT_FALSE(binary.ok());
    EXPECT_TRUE(binary.error().is(PLMTextDiffErrorDomain, 2));
    // The euro sign is U+20AC, above Latin-1's last character U+00FF. Encoding has to fail, since
    // a substitute character would silently change the user's text.
    EXPECT_FALSE(PLMTextDiffEncode(u"€"_qs, {PLMTextEncoding::Latin1, false}));
    // Half of a surrogate pair has no UTF-8 form, so even a Unicode encoding can refuse a text.
    EXPECT_FALSE(PLMTextDiffEncode(QString(QChar(0xD800)), {PLMTextEncoding::UTF8, false}));
}

TEST(PLMTextDiffFilesTest, ReadsUpToTheLimitAndRefusesWhatIsNotAFile)
{
    PLMTestTree tree;
    // One file is exactly at the limit and one a single byte above it, so an off-by-one in the
    // size check fails one of them.
    tree.file("edge.txt", kPLMTextDiffMaximumFileSize).file("over.txt", kPLMTextDiffMaximumFileSize + 1);
    ASSERT_EQ(mkfifo(QFile::encodeName(tree.path("fifo")).constData(), 0600), 0);
    const PLMResult<PLMDecodedText> edge = PLMTextDiffReadFile(QUrl::fromLocalFile(tree.path("edge.txt")));
    ASSERT_TRUE(edge.ok());
    EXPECT_EQ(edge->text.size(), kPLMTextDiffMaximumFileSize);
    const PLMResult<PLMDecodedText> over = PLMTextDiffReadFile(QUrl::fromLocalFile(tree.path("over.txt")));
    ASSERT_FALSE(over.ok());
    EXPECT_TRUE(over.error().is(PLMTextDiffErrorDomain, 1));
    EXPECT_TRUE(over.error().localizedDescription().startsWith(u"over.txt is larger than the 32 MB"_qs));
    // Neither special file has a useful size to check: a plain open of the fifo would wait for a
    // writer, and /dev/zero reports no length yet never ends. A reader that misses this hangs the
    // test or fills memory.
    for (const QString &path : {tree.path("fifo"), u"/dev/zero"_qs, tree.path("missing")}) {
        EXPECT_FALSE(PLMTextDiffReadFile(QUrl::fromLocalFile(path)).ok()) << path.toStdString();
    }
}

TEST(PLMTextDiffFilesTest, WritesThroughLinksKeepingTheMode)
{
    PLMTestTree tree;
    tree.file("real.txt", "old", {.mode = 0640}).link("link.txt", "real.txt");
    ASSERT_TRUE(PLMTextDiffWriteFile(QUrl::fromLocalFile(tree.path("link.txt")), "new").ok());
    EXPECT_EQ(tree.read("real.txt"), QByteArray("new"));
    struct stat info {
    };
    // lstat looks at the link itself. A save that renamed a new file over link.txt would leave a
    // regular file there, with the right content but real.txt still old.
    ASSERT_EQ(lstat(QFile::encodeName(tree.path("link.txt")).constData(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(QFile::encodeName(tree.path("real.txt")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A failed save leaves the file as it was and no hidden temporary beside it.
void expectUntouched(const QString &folder, const QString &name, const QByteArray &content)
{
    // The assertion ends only this helper, not the calling test, which goes on with its next line.
    QFile file(folder + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
    // QDir::Hidden is needed because names starting with a dot are otherwise left out of the
    // listing, and the check would pass whatever was left behind.
    EXPECT_EQ(QDir(folder).entryList({u".plm-*"_qs}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// A read-only file is refused and stays as it was; a file the user may
// write in a folder they may not change is written in place, keeping its
// inode (and so its other names, owner and attributes).
TEST(PLMTextDiffFilesTest, SavingReadOnlyFilesAndFolders)
{
    // Root is not bound by permission bits, so both saves would behave differently. The test is
    // run again without privileges; if that run is still root it skips instead of starting yet
    // another.
    if (::geteuid() == 0) {
        if (PLMIsUnprivilegedRerun()) {
            GTEST_SKIP() << "could not drop privileges";
        }
        EXPECT_EQ(PLMRunTestUnprivileged(u"PLMTextDiffFilesTest.SavingReadOnlyFilesAndFolders"_qs), 0);
        return;
    }
    PLMTestTree tree;
    // The file is made before its folder gets mode 0555, after which nothing can be created in it.
    tree.file("locked/a.txt", "old", {.mode = 0644}).folder("locked", {.mode = 0555});
    tree.file("open/b.txt", "old", {.mode = 0444});
    struct stat before {
    };
    ASSERT_EQ(::stat(QFile::encodeName(tree.path("locked/a.txt")).constData(), &before), 0);
    ASSERT_TRUE(PLMTextDiffWriteFile(QUrl::fromLocalFile(tree.path("locked/a.txt")), "new").ok());
    EXPECT_EQ(tree.read("locked/a.txt"), QByteArray("new"));
    struct stat after {
    };
    ASSERT_EQ(::stat(QFile::encodeName(tree.path("locked/a.txt")).constData(), &after), 0);
    // A new file renamed into place would have another inode; an equal one shows that the existing
    // file was written.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // The folder is writable, so replacing b.txt by a rename would succeed despite its mode 0444.
    // The refusal therefore has to come from looking at the file itself.
    const PLMResult<void> saved = PLMTextDiffWriteFile(QUrl::fromLocalFile(tree.path("open/b.txt")), "new");
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().is(PLMCocoaErrorDomain, PLMFileWriteNoPermissionError))
        << saved.error().localizedDescription().toStdString();
    expectUntouched(tree.path("open"), u"b.txt"_qs, "old");
    ::chmod(QFile::encodeName(tree.path("locked")).constData(), 0755);
}

// Of two names that read alike, the save writes the one of the window's
// URL, whose bytes are not UTF-8.
TEST(PLMTextDiffFilesTest, SavesTheFileOfItsOwnNameBytes)
{
    PLMTestTree tree;
    const PLMLookalikeFiles files = PLMMakeLookalikeFiles(tree.root(), "old", "old");
    // The URL is built from raw bytes, because a name that is not UTF-8 may not survive a trip
    // through QString.
    ASSERT_TRUE(PLMTextDiffWriteFile(PLMFileURLFromBytes(files.notUTF8), "new").ok());
    EXPECT_EQ(PLMReadFileBytes(files.notUTF8), "new");
    EXPECT_EQ(PLMReadFileBytes(files.lookalike), "old");
}

constexpr char kSmallVolume[] = "PLM_TEXT_DIFF_SMALL_VOLUME";

TEST(PLMTextDiffFilesSpace, SavingOnAFullVolumeFailsAndKeepsTheFile)
{
    const QByteArray mountPoint = PLMSmallVolumeOrRunInside(kSmallVolume, "PLMTextDiffFilesSpace.*");
    if (mountPoint.isEmpty()) {
        return;
    }
    // The volume holds 64 KiB: enough for "old", but a sixteenth of the 1 MiB saved below.
    ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    const QString volume = QString::fromLocal8Bit(mountPoint);
    {
        // The inner scope closes the file, which flushes "old" to the volume before the save
        // starts.
        QFile file(volume + u"/a.txt"_qs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    const PLMResult<void> saved
        = PLMTextDiffWriteFile(QUrl::fromLocalFile(volume + u"/a.txt"_qs), QByteArray(1 << 20, 'x'));
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().is(PLMCocoaErrorDomain, PLMFileWriteOutOfSpaceError))
        << saved.error().localizedDescription().toStdString();
    expectUntouched(volume, u"a.txt"_qs, "old");
}

// A file deleted while its window is open is written anew.
TEST(PLMTextDiffFilesTest, SavingAFileDeletedMeanwhileCreatesItAgain)
{
    PLMTestTree tree;
    tree.file("gone.txt", "old");
    // The URL still names the file, but the save now finds nothing to replace and no mode to keep.
    QFile::remove(tree.path("gone.txt"));
    ASSERT_TRUE(PLMTextDiffWriteFile(QUrl::fromLocalFile(tree.path("gone.txt")), "new").ok());
    EXPECT_EQ(tree.read("gone.txt"), QByteArray("new"));
}

} // namespace
