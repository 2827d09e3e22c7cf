// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/archives/PLMArchiveCompression.h"
#include "jobs/archives/PLMArchiveCommandLine.h"
#include "jobs/archives/PLMArchiveToolLog.h"

#include "core/PLMErrors.h"
#include "jobs/archives/PLMArchiveExtraction.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMLongRunningProcess.h"
#include "tests/providers/PLMArchiveTestFixtures.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Builds a format by hand, without asking whether the program offers it or whether the tool
// exists. Without a tool, "zip" gets /usr/bin/zip and any other identifier gets bsdtar, so
// format("tar.gz") gives {"tar.gz", "/usr/bin/bsdtar"}. Cases for 7z and rar therefore have to
// pass their own tool.
PLMArchiveFormat format(const char *identifier, const char *tool = nullptr)
{
    const QString id = QLatin1String(identifier);
    if (tool) {
        return {id, QLatin1String(tool)};
    }
    return {id, id == QLatin1String("zip") ? QStringLiteral("/usr/bin/zip") : QStringLiteral("/usr/bin/bsdtar")};
}

// Decodes each literal as UTF-8, so expected texts such as "café" or the three bytes of U+FFFD
// compare as characters and not as single bytes.
QStringList strings(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *text : list) {
        out.append(QString::fromUtf8(text));
    }
    return out;
}

// Every file below `folder`, relative, with its content.
QMap<QString, QByteArray> contentsBelow(const QString &folder)
{
    // A QMap is ordered by key, so two trees compare equal whatever order the file system lists
    // them in. Only files are entered: an empty folder leaves no trace in the comparison.
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // Paths relative to `folder` let the extracted tree be compared directly with the source
        // tree, although the two lie in different places.
        out.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return out;
}

// Runs a script with its arguments as $1, $2 and so on. They are handed over as separate arguments
// and not pasted into the script, so paths and passwords with spaces, quotes or dollar signs
// arrive unchanged as long as the script quotes them. A shell ended by a signal gives -1, which
// cannot be mistaken for success.
int runShell(const QString &script, const QStringList &arguments)
{
    QProcess process;
    // What the script writes to standard error goes to the test's own, so the reason for a failed
    // extraction can be read beside the failed assertion.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The word "sh" after the script becomes $0. Without it the first real argument would take
    // that place and each $1 in the scripts would mean the second one.
    process.start(QStringLiteral("/bin/sh"),
                  QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + arguments);
    process.waitForFinished(60000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Hooks with nothing but the environment of the test process filled in. Tests that want to watch
// or cancel a run start from these and set the callbacks they need.
PLMCompressionHooks quietHooks()
{
    PLMCompressionHooks hooks;
    hooks.baseEnvironment = QProcessEnvironment::systemEnvironment().toStringList();
    return hooks;
}

// Looks a format up among those the program offers, so the tool is the one found there, unlike
// format(), which makes one up. It gives nullopt for an unlisted identifier; the tests that
// dereference the result at once need that format to be offered on the machine they run on.
std::optional<PLMArchiveFormat> offered(const QString &identifier)
{
    for (const PLMArchiveFormat &f : PLMArchiveFormats()) {
        if (f.identifier == identifier) {
            return f;
        }
    }
    return std::nullopt;
}

} // namespace

// Checks the built command field by field against a table, without starting a process, so formats
// such as rar can be covered where their tool is not installed.
TEST(PLMArchiveCommandLine, FormatLevelPasswordAndNamesGiveTheCommand)
{
    struct Case {
        const char *name;
        PLMArchiveFormat format;
        // The level on a scale of 0 to 9. The zip, 7z and gzip, bzip2, xz and lzma rows expect it
        // passed on as it is. The rar rows expect a shorter scale: 1 gives -m0, 5 gives -m2 and 9
        // gives -m4. Formats without a level, such as tar, tz or iso, must not mention it.
        int level;
        const char *password;
        bool recovery;
        // Asks for UTF-8 names. The zip row expects both an argument, -UN=UTF8, and the locale
        // variables, while the tar row expects the variables alone.
        bool encode;
        // Tells that the names handed over are themselves links. The cpio row then expects -H,
        // with which bsdtar follows the links it is given by name but stores links it meets
        // further down as links.
        bool links;
        QStringList arguments; // A stands for the archive, L for the list
        QStringList environment;
        // What the tool reads on standard input. For zip and bsdtar these are the names, one a
        // line for zip's -@ and each ended by a NUL for --null -T -. For 7z it is the password,
        // given twice because the tool asks for it again; its names go into `list` instead.
        QByteArray input;
        QByteArray list;
    };
    const QStringList utf8 = strings({"LANG=en_US.UTF-8", "LC_CTYPE=UTF-8"});
    // The NUL-separated inputs are built with an explicit length, as the constructor would
    // otherwise stop at the first NUL: "-a\0b*\0" is 2 + 1 + 2 + 1 = 6 bytes, the last NUL
    // included. The literal's own hidden terminator is not counted.
    const Case cases[] = {
        {"zip",
         format("zip"),
         9,
         "",
         false,
         false,
         false,
         strings({"-q", "-nw", "-y", "-9", "A", "-@"}),
         {},
         QByteArray("-a\nb*\n"),
         {}},
        {"zip encoding names",
         format("zip"),
         0,
         "",
         false,
         true,
         false,
         strings({"-q", "-nw", "-y", "-0", "-UN=UTF8", "A", "-@"}),
         utf8,
         QByteArray("-a\nb*\n"),
         {}},
        {"7z without password",
         format("7z", "/usr/bin/7zz"),
         3,
         "",
         false,
         false,
         false,
         strings({"a", "-t7z", "-mx=3", "-bd", "-spd", "-snl", "-scsUTF-8", "A", "@L"}),
         {},
         {},
         QByteArray("-a\nb*\n")},
        {"7z asks its password on standard input",
         format("7z", "/usr/bin/7zz"),
         9,
         "s3cret",
         false,
         false,
         false,
         strings({"a", "-t7z", "-mx=9", "-bd", "-spd", "-snl", "-scsUTF-8", "-p", "-mhe=on", "A", "@L"}),
         {},
         QByteArray("s3cret\ns3cret\n"),
         QByteArray("-a\nb*\n")},
        {"rar level 1",
         format("rar", "/opt/rar"),
         1,
         "",
         false,
         false,
         false,
         strings({"a", "-r", "-m0", "-scfl", "-idq", "A", "@L"}),
         {},
         {},
         QByteArray("-a\nb*\n")},
        {"rar level 5 with recovery record",
         format("rar", "/opt/rar"),
         5,
         "",
         true,
         false,
         false,
         strings({"a", "-r", "-m2", "-scfl", "-idq", "-rr5p", "A", "@L"}),
         {},
         {},
         QByteArray("-a\nb*\n")},
        {"rar level 9",
         format("rar", "/opt/rar"),
         9,
         "pw",
         false,
         false,
         false,
         strings({"a", "-r", "-m4", "-scfl", "-idq", "-p", "A", "@L"}),
         {},
         {}, // the password goes to its terminal, not to standard input
         QByteArray("-a\nb*\n")},
        {"tar.gz level 9",
         format("tar.gz"),
         9,
         "",
         false,
         false,
         false,
         strings({"-c", "-a", "--options", "gzip:compression-level=9", "-f", "A", "--null", "-T", "-"}),
         {},
         QByteArray("-a\0b*\0", 6),
         {}},
        {"tbz2 level 1",
         format("tbz2"),
         1,
         "",
         false,
         false,
         false,
         strings({"-c", "-a", "--options", "bzip2:compression-level=1", "-f", "A", "--null", "-T", "-"}),
         {},
         QByteArray("-a\0b*\0", 6),
         {}},
        {"txz",
         format("txz"),
         4,
         "",
         false,
         false,
         false,
         strings({"-c", "-a", "--options", "xz:compression-level=4", "-f", "A", "--null", "-T", "-"}),
         {},
         QByteArray("-a\0b*\0", 6),
         {}},
        {"tlz",
         format("tlz"),
         2,
         "",
         false,
         false,
         false,
         strings({"-c", "-a", "--options", "lzma:compression-level=2", "-f", "A", "--null", "-T", "-"}),
         {},
         QByteArray("-a\0b*\0", 6),
         {}},
        {"tar ignores level and password; encoding is environment only",
         format("tar"),
         9,
         "ignored",
         false,
         true,
         false,
         strings({"-c", "-a", "-f", "A", "--null", "-T", "-"}),
         utf8,
         QByteArray("-a\0b*\0", 6),
         {}},
        {"tz is compressed",
         format("tz"),
         5,
         "",
         false,
         false,
         false,
         strings({"-c", "-a", "-Z", "-f", "A", "--null", "-T", "-"}),
         {},
         QByteArray("-a\0b*\0", 6),
         {}},
        {"iso with Rock Ridge and Joliet",
         format("iso"),
         5,
         "",
         false,
         false,
         false,
         strings({"-c", "-a", "--format", "iso9660", "--options", "iso9660:rockridge,iso9660:joliet", "-f", "A",
                  "--null", "-T", "-"}),
         {},
         QByteArray("-a\0b*\0", 6),
         {}},
        {"xar",
         format("xar"),
         5,
         "",
         false,
         false,
         false,
         strings({"-c", "-a", "--format", "xar", "-f", "A", "--null", "-T", "-"}),
         {},
         QByteArray("-a\0b*\0", 6),
         {}},
        {"a folder of links is followed",
         format("cpio"),
         5,
         "",
         false,
         false,
         true,
         strings({"-c", "-a", "-H", "-f", "A", "--null", "-T", "-"}),
         {},
         QByteArray("-a\0b*\0", 6),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMArchiveJob job;
        job.format = c.format;
        job.archivePath = QStringLiteral("/dst/A.") + c.format.identifier;
        job.listFilePath = QStringLiteral("/work/names");
        // One name looks like an option and the other like a wildcard. Both have to reach the tool
        // as entries of a list, unchanged; on a command line "-a" would be read as a switch.
        job.names = {QByteArray("-a"), QByteArray("b*")};
        job.level = c.level;
        job.password = QString::fromUtf8(c.password);
        job.recoveryRecord = c.recovery;
        job.encodeFileNames = c.encode;
        job.namesAreLinks = c.links;
        const auto built = PLMArchiveCommandFor(job);
        // This has to stop the test on failure, since std::get in the next step throws when the
        // variant holds the error.
        ASSERT_TRUE(std::holds_alternative<PLMArchiveCommand>(built));
        const PLMArchiveCommand &command = std::get<PLMArchiveCommand>(built);
        QStringList expected = c.arguments;
        // The anchors limit the replacement to an element that is the placeholder and nothing
        // else. In the first case "A" becomes "/dst/A.zip" while "-@" stays as it is.
        expected.replaceInStrings(QRegularExpression(QStringLiteral("^A$")), job.archivePath);
        expected.replaceInStrings(QRegularExpression(QStringLiteral("^@L$")), QLatin1Char('@') + job.listFilePath);
        EXPECT_EQ(command.program, c.format.tool);
        EXPECT_EQ(command.arguments, expected);
        EXPECT_EQ(command.environment, c.environment);
        EXPECT_EQ(command.standardInput, c.input);
        EXPECT_EQ(command.listFile, c.list);
        // Only rar with a password expects an answer on a terminal, two in all: the password and
        // its repetition. In the other rows both fields must be empty and zero, so a password for
        // 7z may not turn up there as well.
        const bool terminal = c.format.identifier == QLatin1String("rar") && !job.password.isEmpty();
        EXPECT_EQ(command.terminalPassword, terminal ? job.password.toUtf8() : QByteArray());
        EXPECT_EQ(command.terminalAnswers, terminal ? 2 : 0);
        // The password never shows in the arguments or the environment.
        if (!job.password.isEmpty()) {
            for (const QString &text : command.arguments + command.environment) {
                EXPECT_FALSE(text.contains(job.password)) << text.toStdString();
            }
        }
    }
}

// Where names are written one a line, a line break inside one would split it into two entries, so
// the job is refused before a command exists. Tar takes the same name because its entries end in a
// NUL, which no file name can contain.
TEST(PLMArchiveCommandLine, LineBreaksAreRefusedWhereNamesGoOneALine)
{
    struct Case {
        const char *format;
        QByteArray name;
        const char *password;
        bool refused;
    };
    // Passwords are held to a similar rule: a line break would end the answer early, and a
    // terminal acts on control characters such as 0x03 and 0x7f instead of passing them on.
    // Quotes, dollar signs and accented letters are allowed. The literal "ctrl\x03" is kept apart
    // from "c" because c is a hexadecimal digit and would otherwise become part of the escape.
    const Case cases[] = {
        {"zip", "two\nlines", "", true},
        {"7z", "carriage\rreturn", "", true},
        {"rar", "a\nb", "", true},
        {"tar", "two\nlines", "", false},
        {"7z", "plain", "two\nlines", true},
        {"rar", "plain",
         "ctrl\x03"
         "c",
         true},
        {"rar", "plain", "del\x7f", true},
        {"rar", "plain", "pass word'\"$ é", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " in " + c.format);
        PLMArchiveJob job;
        // The made-up tool path is the same for all rows, which is enough because nothing is run;
        // the identifier is what tells the rows apart.
        job.format = format(c.format, "/usr/bin/tool");
        job.archivePath = QStringLiteral("/dst/a");
        job.names = {c.name};
        job.password = QString::fromUtf8(c.password);
        const auto built = PLMArchiveCommandFor(job);
        EXPECT_EQ(std::holds_alternative<PLMErrorValue>(built), c.refused);
        if (c.refused) {
            EXPECT_EQ(std::get<PLMErrorValue>(built).code(), kPLMArchiveNameRefusedError);
        }
    }
}

// Labels and default levels are not exact inverses: levels 0 and 1 are both "Fast", yet "Fast"
// leads back to 1. A label that is not known gets the level of "Normal", 5.
TEST(PLMArchiveCommandLine, LabelsAndDefaultLevels)
{
    const char *labels[] = {"Fast", "Fast", "2", "3", "4", "Normal", "6", "7", "8", "Maximum"};
    for (int level = 0; level <= 9; ++level) {
        EXPECT_EQ(PLMCompressionLabelForLevel(level), QLatin1String(labels[level])) << level;
    }
    EXPECT_EQ(PLMDefaultCompressionLevel(QStringLiteral("Fast")), 1);
    EXPECT_EQ(PLMDefaultCompressionLevel(QStringLiteral("Maximum")), 9);
    EXPECT_EQ(PLMDefaultCompressionLevel(QStringLiteral("Normal")), 5);
    EXPECT_EQ(PLMDefaultCompressionLevel(QStringLiteral("other")), 5);
    // The share done is held between 0.05 and 0.95 and then mapped to 0.02 + 0.93 * share. An
    // empty job (0 of 0) gives 0.0665 without a division by zero, 50 of 100 gives 0.485, and 500
    // of 100, which would be a share of 5, stops at 0.9035.
    EXPECT_DOUBLE_EQ(PLMCompressionProgress(0, 0), 0.02 + 0.93 * 0.05);
    EXPECT_DOUBLE_EQ(PLMCompressionProgress(50, 100), 0.02 + 0.93 * 0.5);
    EXPECT_DOUBLE_EQ(PLMCompressionProgress(500, 100), 0.02 + 0.93 * 0.95);
}

// Every offered format is written, then read back by another program.
TEST(PLMArchiveCompression, EveryFormatRoundTripsThroughAnotherTool)
{
    struct Case {
        const char *format;
        const char *extract; // $1 the archive, $2 the folder to fill
        // False for ar, which stores a flat list of files. The nested folder is then not created
        // at all, so the whole of src can still be compared with what comes out.
        bool folders;        // the format holds folders
    };
    // Scripts for tools that unpack into the current folder change to $2 first, so $1 must be an
    // absolute path there. Several spellings of one format, such as tar.bz2, tbz and tbz2, have
    // rows of their own because each is a separate entry in the offered list.
    const Case cases[] = {
        {"zip", "unzip -q \"$1\" -d \"$2\"", true},
        {"tar", "tar -xf \"$1\" -C \"$2\"", true},
        {"tar.gz", "tar -xzf \"$1\" -C \"$2\"", true},
        {"tgz", "gzip -dc \"$1\" | tar -xf - -C \"$2\"", true},
        {"tar.bz2", "bzip2 -dc \"$1\" | tar -xf - -C \"$2\"", true},
        {"tbz", "tar -xjf \"$1\" -C \"$2\"", true},
        {"tbz2", "tar -xjf \"$1\" -C \"$2\"", true},
        {"tar.xz", "xz -dc \"$1\" | tar -xf - -C \"$2\"", true},
        {"txz", "tar -xJf \"$1\" -C \"$2\"", true},
        {"tar.lzma", "xz --format=lzma -dc \"$1\" | tar -xf - -C \"$2\"", true},
        {"tlz", "xz --format=lzma -dc \"$1\" | tar -xf - -C \"$2\"", true},
        {"tar.Z", "uncompress -c < \"$1\" | tar -xf - -C \"$2\"", true},
        {"tz", "uncompress -c < \"$1\" | tar -xf - -C \"$2\"", true},
        {"taz", "gzip -dc \"$1\" | tar -xf - -C \"$2\"", true},
        {"pax", "tar -xf \"$1\" -C \"$2\"", true},
        {"cpio", "cd \"$2\" && cpio -idm --quiet < \"$1\"", true},
        {"ar", "cd \"$2\" && ar x \"$1\"", false},
        {"shar", "cd \"$2\" && sh \"$1\" > /dev/null", true},
        {"iso", "xorriso -osirrox on -indev \"$1\" -extract / \"$2\" 2>/dev/null && chmod -R u+w \"$2\"", true},
        {"xar", "bsdtar -xf \"$1\" -C \"$2\"", true},
        {"7z", "7zz x -bd -y -o\"$2\" \"$1\" > /dev/null", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        const std::optional<PLMArchiveFormat> found = offered(QLatin1String(c.format));
        // A failed ASSERT leaves the whole test function, so one format that is not offered also
        // ends the run for the rows after it.
        ASSERT_TRUE(found) << "not offered";
        PLMTestTree tree;
        tree.folder("dst").folder("out");
        // The names try an option, a wildcard and both kinds of quotes, the three things that go
        // wrong when a name passes through a shell or is taken for an argument.
        tree.file("src/-dash", "dash\n").file("src/star*", "star\n").file("src/quote'\"", "quote\n");
        if (c.folders) {
            // Only the folder itself becomes a source below, so this file reaches the archive only
            // if the folder's contents are collected too.
            tree.file("src/folder/inner.txt", QByteArray(20000, 'x') + '\n');
        }
        QList<QUrl> sources;
        for (const QString &name : QDir(tree.path("src")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            sources.append(QUrl::fromLocalFile(tree.path(QStringLiteral("src/") + name)));
        }
        PLMCompressionRequest request;
        request.format = *found;
        request.archivePath = tree.path(QStringLiteral("dst/Archive.") + found->identifier);
        request.sources = sources;
        const PLMOptionalError error = PLMCreateArchive(request, quietHooks());
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
        // Only the archive: no hidden working file is left.
        EXPECT_EQ(QDir(tree.path("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Archive.") + found->identifier});
        // A failing extraction ends the test here, so it is not reported as a difference between
        // the two trees. The exit status of a pipe is that of its last command.
        ASSERT_EQ(runShell(QLatin1String(c.extract), {request.archivePath, tree.path("out")}), 0);
        EXPECT_EQ(contentsBelow(tree.path("out")), contentsBelow(tree.path("src")));
    }
}

TEST(PLMArchiveCompression, SourcesFromSeveralFoldersKeepTheirNames)
{
    for (const char *id : {"tar", "zip", "7z"}) {
        SCOPED_TRACE(id);
        PLMTestTree tree;
        tree.folder("dst").folder("out");
        tree.file("one/a.txt", "a").file("two/deep/b.txt", "b").file("two/a.txt", "clash");
        PLMCompressionRequest request;
        request.format = *offered(QLatin1String(id));
        request.archivePath = tree.path(QStringLiteral("dst/x.") + QLatin1String(id));
        request.sources = {QUrl::fromLocalFile(tree.path("one/a.txt")), QUrl::fromLocalFile(tree.path("two/deep"))};
        ASSERT_FALSE(PLMCreateArchive(request, quietHooks()));
        ASSERT_EQ(runShell(QStringLiteral("bsdtar -xf \"$1\" -C \"$2\""), {request.archivePath, tree.path("out")}), 0);
        EXPECT_EQ(contentsBelow(tree.path("out")),
                  (QMap<QString, QByteArray>{{QStringLiteral("a.txt"), "a"}, {QStringLiteral("deep/b.txt"), "b"}}));

        // Two sources of one name: refused, nothing written.
        request.sources = {QUrl::fromLocalFile(tree.path("one/a.txt")), QUrl::fromLocalFile(tree.path("two/a.txt"))};
        // A new archive name is needed because the first run has already written x; only with a
        // fresh path does the check for a missing file prove that the refused request wrote
        // nothing.
        request.archivePath = tree.path(QStringLiteral("dst/y.") + QLatin1String(id));
        const PLMOptionalError error = PLMCreateArchive(request, quietHooks());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), kPLMArchiveNameRefusedError);
        EXPECT_FALSE(QFileInfo::exists(request.archivePath));
    }
}

// Linux file names are bytes, not text. This follows a name that cannot be decoded from the disk
// into the archive and out again, and compares bytes at the end.
TEST(PLMArchiveCompression, NamesThatAreNotUTF8KeepTheirBytesInTar)
{
    PLMTestTree tree;
    tree.folder("src").folder("dst").folder("out");
    // Neither 0xE9 before a space nor 0xFF is valid UTF-8, so passing this name through a QString
    // could replace those bytes. That is why the file is made with open() from raw bytes.
    const QByteArray name("caf\xe9 \xff.txt");
    const QByteArray path = QFile::encodeName(tree.path("src")) + '/' + name;
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "bytes", 5), 5);
    ::close(fd);
    PLMCompressionRequest request;
    request.format = format("tar");
    request.archivePath = tree.path("dst/bytes.tar");
    // The URL is built from the bytes of the path; QUrl::fromLocalFile takes a QString, which this
    // name would not survive.
    request.sources = {PLMFileURLFromBytes(path)};
    ASSERT_FALSE(PLMCreateArchive(request, quietHooks()));
    ASSERT_EQ(runShell(QStringLiteral("tar -xf \"$1\" -C \"$2\""), {request.archivePath, tree.path("out")}), 0);
    // Looks for the exact bytes with access(), as a listing through QDir would decode the name
    // first.
    EXPECT_EQ(::access(QByteArray(QFile::encodeName(tree.path("out")) + '/' + name).constData(), F_OK), 0);
}

// Packs one text at level 0 and at level 9. Should a format ignore the level, both archives would
// be of about the same size, which the strict comparison at the end is there to catch.
TEST(PLMArchiveCompression, LevelsChangeSizes)
{
    PLMTestTree tree;
    // Words in a pseudo-random order: text that each level packs differently.
    static const char *const words[] = {"archive", "level", "folder", "name", "pane", "window", "tool", "bytes"};
    QByteArray text;
    // A fixed seed gives the same text in each run, so the sizes do not depend on chance.
    quint32 state = 12345;
    for (int i = 0; i < 200000; ++i) {
        // The product is meant to wrap at 32 bits. The first step gives 3554416254; shifted by 16
        // that is 54236, and modulo 8 it is 4, so the first word is "pane". Shifted by 8 it leaves
        // 9 modulo 13, so a space follows and not a line break.
        state = state * 1103515245u + 12345u;
        // The higher bits are used because the lowest bits of such a generator repeat after a few
        // steps, and modulo 8 would look at just those. The modulus has to match the number of
        // words.
        text += words[(state >> 16) % 8];
        text += (state >> 8) % 13 == 0 ? '\n' : ' ';
    }
    tree.file("src/text.txt", text).folder("dst");
    for (const char *id : {"zip", "tar.gz", "tar.xz", "7z"}) {
        SCOPED_TRACE(id);
        qint64 sizes[2] = {};
        for (int i = 0; i < 2; ++i) {
            PLMCompressionRequest request;
            request.format = *offered(QLatin1String(id));
            request.level = i == 0 ? 0 : 9;
            request.archivePath = tree.path(QStringLiteral("dst/level%1.").arg(request.level) + QLatin1String(id));
            request.sources = {QUrl::fromLocalFile(tree.path("src/text.txt"))};
            ASSERT_FALSE(PLMCreateArchive(request, quietHooks()));
            sizes[i] = QFileInfo(request.archivePath).size();
        }
        EXPECT_GT(sizes[0], sizes[1]);
    }
}

TEST(PLMArchiveCompression, PasswordsOpenTheArchiveAndNeverShowOnACommandLine)
{
    struct Case {
        const char *format;
        const char *extract; // $1 archive, $2 folder, $3 password
        // Whether the `started` hook is expected to be called. A zip with a password is written
        // without it, so there `seen` stays empty; for 7z a process is started and its arguments
        // and environment are looked at.
        bool toolRuns;
    };
    // The extracting tools do get the password as an argument. That does not disturb the check,
    // which looks only at the process reported while the archive is being made.
    const Case cases[] = {
        {"zip", "unzip -q -P \"$3\" \"$1\" -d \"$2\" > /dev/null 2>&1", false},
        {"7z", "7zz x -bd -y -p\"$3\" -o\"$2\" \"$1\" > /dev/null 2>&1", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        PLMTestTree tree;
        // The size, 4 << 20 or 4194304 bytes, later serves to tell a complete extraction from a
        // partial or empty one.
        tree.file("src/secret.txt", QByteArray(4 << 20, 's')).folder("dst");
        const QString password = QStringLiteral("pass word'\"$ é");
        PLMCompressionRequest request;
        request.format = *offered(QLatin1String(c.format));
        request.archivePath = tree.path(QStringLiteral("dst/locked.") + QLatin1String(c.format));
        request.sources = {QUrl::fromLocalFile(tree.path("src/secret.txt"))};
        request.password = password;
        request.level = 9;
        PLMCompressionHooks hooks = quietHooks();
        std::mutex lock;
        QByteArray seen;
        bool started = false;
        // The group number is used as a process number, which works for the leader of a group
        // because the two are equal. The lock covers `seen` and `started`, so the hook may be
        // called on another thread than the test's.
        hooks.started = [&](std::shared_ptr<PLMLongRunningProcess> process) {
            const pid_t pid = process->processGroup();
            const std::lock_guard guard(lock);
            started = true;
            for (const char *what : {"cmdline", "environ"}) {
                QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
                if (file.open(QIODevice::ReadOnly)) {
                    seen += file.readAll();
                }
            }
        };
        ASSERT_FALSE(PLMCreateArchive(request, hooks));
        EXPECT_EQ(started, c.toolRuns);
        EXPECT_FALSE(seen.contains(password.toUtf8()));
        // Each attempt gets a folder of its own, so a file left by the wrong password cannot pass
        // for the result of the right one.
        const QString wrong = tree.path("wrong");
        const QString right = tree.path("right");
        QDir().mkpath(wrong);
        QDir().mkpath(right);
        runShell(QLatin1String(c.extract), {request.archivePath, wrong, QStringLiteral("not it")});
        // The size is compared, not the existence, because a tool may create the file before it
        // finds the password wrong. A missing file has size 0 in QFileInfo and passes too.
        EXPECT_FALSE(QFileInfo(wrong + QStringLiteral("/secret.txt")).size() == (4 << 20));
        EXPECT_EQ(runShell(QLatin1String(c.extract), {request.archivePath, right, password}), 0);
        EXPECT_EQ(tree.read("right/secret.txt").size(), 4 << 20);
    }
}

// Four ways for a run to end badly: the tool cannot be started, it returns an error, a signal ends
// it, or the caller cancels. Each must give its own error code and leave the target folder empty.
TEST(PLMArchiveCompression, FailuresAndCancellationLeaveNoArchive)
{
    struct Case {
        const char *name;
        PLMArchiveFormat format;
        bool cancel;
        qint64 code;
    };
    const Case cases[] = {
        {"a missing tool", format("7z", "/nonexistent/7zz"), false, PLMFileReadNoSuchFileError},
        {"a tool that fails", format("tar", "/bin/false"), false, kPLMArchiveToolFailedError},
        {"a tool killed by a signal", format("tar", "KILLED"), false, kPLMArchiveToolFailedError},
        {"cancelled", format("zip"), true, 3072},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestTree tree;
        tree.file("src/big.bin", qint64(8) << 20).folder("dst");
        // The script sends the signal to itself through $$, so the run ends by a signal and not
        // with an exit code, a different case from /bin/false.
        tree.file("killed.sh", "#!/bin/sh\nkill -KILL $$\n");
        QFile::setPermissions(tree.path("killed.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        PLMCompressionRequest request;
        request.format = c.format;
        if (request.format.tool == QLatin1String("KILLED")) {
            request.format.tool = tree.path("killed.sh");
        }
        request.archivePath = tree.path("dst/out.zip");
        request.sources = {QUrl::fromLocalFile(tree.path("src/big.bin"))};
        request.level = 9;
        PLMCompressionHooks hooks = quietHooks();
        std::atomic<int> polls{0};
        // Cancels at the first poll. For the other rows the left side is false, so the counter is
        // not touched and the answer stays no. The counter is atomic so that polling may come from
        // another thread.
        hooks.isCancelled = [&] { return c.cancel && ++polls >= 1; };
        const PLMOptionalError error = PLMCreateArchive(request, hooks);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
        // Hidden entries are listed as well, so a working file with a leading dot counts as
        // something left behind.
        EXPECT_TRUE(QDir(tree.path("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

// Records each progress value of a run and checks the whole series: never falling, within the
// range of the mapping, and made of more than one jump.
TEST(PLMArchiveCompression, ProgressRisesWhileTheToolReads)
{
    for (const char *id : {"zip", "tar.gz"}) {
        SCOPED_TRACE(id);
        PLMTestTree tree;
        tree.folder("src").folder("dst");
        // Data that does not compress keeps the tool busy for a while.
        ASSERT_EQ(runShell(QStringLiteral("head -c 24M /dev/urandom > \"$1\"/a.bin && head -c 24M /dev/urandom > "
                                          "\"$1\"/b.bin"),
                           {tree.path("src")}),
                  0);
        PLMCompressionRequest request;
        request.format = format(id);
        request.level = 9;
        request.archivePath = tree.path(QStringLiteral("dst/p.") + QLatin1String(id));
        request.sources = {QUrl::fromLocalFile(tree.path("src/a.bin")), QUrl::fromLocalFile(tree.path("src/b.bin"))};
        PLMCompressionHooks hooks = quietHooks();
        QList<double> reports;
        hooks.progress = [&](double progress) { reports.append(progress); };
        ASSERT_FALSE(PLMCreateArchive(request, hooks));
        ASSERT_GE(reports.size(), 3);
        // is_sorted accepts equal neighbours, so a series that stands still would pass here; the
        // count of distinct values at the end is what rules that out.
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        // By the mapping 0.02 + 0.93 * share, 0.3 stands for about 30 percent of the input. The
        // two sources are equally large, so having read one of them would already give 0.485.
        EXPECT_GT(reports.last(), 0.3);
        // 0.9035 is 0.02 + 0.93 * 0.95, the highest value the mapping gives; the rest of the bar
        // is not reached by reading input. The tiny allowance is for rounding.
        EXPECT_LE(reports.last(), 0.9035 + 1e-9);
        // Several distinct steps between the first and the last.
        EXPECT_GE(QSet<double>(reports.begin(), reports.end()).size(), 3);
    }
}

namespace {

// Stands in for rar, which Debian does not ship: asks for the password on its
// controlling terminal as rar does (FAKE_RAR_ASKS times, 2 by default), then
// writes what it was given as the "archive": its arguments, its environment,
// the names of its list file and the password it read.
constexpr char kFakeRar[] = R"(#!/usr/bin/python3
import json, os, sys
args = sys.argv[1:]
archive = [a for a in args if not a.startswith('-') and not a.startswith('@')][1]
names = open([a for a in args if a.startswith('@')][0][1:]).read().split('\n')
print('RAR 7.00   Copyright (c) stand-in')
answers = []
if '-p' in args:
    ask, answer = open('/dev/tty', 'w'), open('/dev/tty')
    for i in range(int(os.environ.get('FAKE_RAR_ASKS', '2'))):
        ask.write('Enter password (will not be echoed): ' if i == 0 else 'Reenter password: ')
        ask.flush()
        answers.append(answer.readline().rstrip('\n'))
open(archive, 'w').write(json.dumps({'argv': sys.argv, 'environ': dict(os.environ), 'names': names,
                                     'answers': answers}))
for name in names:
    if name:
        print('Adding    %s    OK' % name)
print('Done')
)";

} // namespace

// rar reads its password from a terminal only: it is answered there, and it
// shows nowhere else (arguments, environment, the log).
TEST(PLMArchiveCompression, RarGetsItsPasswordOnATerminal)
{
    struct Case {
        const char *name;
        const char *password;
        const char *asks;
        bool accepted;
    };
    const Case cases[] = {
        {"with a password", "pass word'\"$ é", "2", true},
        {"without one", "", "2", true},
        {"asked once more than it should", "s3cret", "3", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestTree tree;
        tree.file("src/a.txt", "a").file("src/-b", "b").folder("dst").file("rar", kFakeRar);
        QFile::setPermissions(tree.path("rar"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        PLMCompressionRequest request;
        request.format = {QStringLiteral("rar"), tree.path("rar")};
        request.archivePath = tree.path("dst/out.rar");
        request.sources = {QUrl::fromLocalFile(tree.path("src/a.txt")), QUrl::fromLocalFile(tree.path("src/-b"))};
        request.password = QString::fromUtf8(c.password);
        PLMCompressionHooks hooks = quietHooks();
        // The variable is added to the hooks' copy of the environment, so neither the test process
        // nor the next row sees it.
        hooks.baseEnvironment.append(QStringLiteral("FAKE_RAR_ASKS=") + QLatin1String(c.asks));
        QStringList log;
        hooks.log = [&](const QString &lines) { log.append(lines.split(QLatin1Char('\n'))); };
        const PLMOptionalError error = PLMCreateArchive(request, hooks);
        for (const QString &line : log) {
            // The test for an empty password is needed because any string contains the empty
            // string, and each line would then count as a leak.
            EXPECT_FALSE(!request.password.isEmpty() && line.contains(request.password)) << line.toStdString();
        }
        if (!c.accepted) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->localizedDescription(), QStringLiteral("rar did not accept the password."));
            EXPECT_TRUE(
                QDir(tree.path("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
            continue;
        }
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
        // The log opens with the tool's name and the file name of the archive, not with the full
        // command. value(0) gives an empty string for an empty log, so the comparison fails
        // without reading past the end.
        EXPECT_EQ(log.value(0), QStringLiteral("rar out.rar"));
        EXPECT_TRUE(log.contains(QStringLiteral("Adding    -b    OK"))) << log.join('|').toStdString();
        const QJsonObject written = QJsonDocument::fromJson(tree.read("dst/out.rar")).object();
        const QStringList answers = written.value("answers").toVariant().toStringList();
        EXPECT_EQ(answers, request.password.isEmpty() ? QStringList() : QStringList(2, request.password));
        // The sources keep their order. The empty last entry comes from splitting at line breaks:
        // the list file ends in one, and "a.txt\n-b\n" splits into three parts.
        EXPECT_EQ(written.value("names").toVariant().toStringList(), strings({"a.txt", "-b", ""}));
        if (!request.password.isEmpty()) {
            // Only the arguments and the environment are joined here. The answers are left out
            // because they hold the password by design.
            const QByteArray outside = QJsonDocument(written.value("argv").toArray()).toJson()
                + QJsonDocument(written.value("environ").toObject()).toJson();
            // JSON writes é escaped: look for the plain start of the password.
            EXPECT_FALSE(outside.contains("pass word"));
        }
    }
}

// The tool's output on its way to the log: whole lines, readable, bounded.
TEST(PLMArchiveToolLog, OutputBecomesBoundedLines)
{
    struct Case {
        const char *name;
        QList<QByteArray> reads;
        // The bound counts lines of the tool's own output. The notice about what is left out comes
        // on top, so a bound of 3 gives four lines in the last case.
        int maximumLines;
        QStringList lines;
    };
    // In the case of the carriage returns, "\r\n" must not add an empty line between "60%" and
    // "done". The long line is 1400 characters over two reads: its first 500 and one ellipsis are
    // kept, and the rest is passed over up to the line break, after which "next" is whole again.
    const Case cases[] = {
        {"a line split between reads", {"ab", "c\nd"}, 10, strings({"abc", "d"})},
        {"carriage returns end lines", {"50%\r60%\r\ndone\n"}, 10, strings({"50%", "60%", "done"})},
        {"colours removed", {"\x1b[31mred\x1b", "[0m\n"}, 10, strings({"red"})},
        {"a character split between reads", {"caf\xc3", "\xa9\n"}, 10, strings({"café"})},
        {"invalid bytes shown, not dropped", {"bad \xff byte\n"}, 10, strings({"bad \xEF\xBF\xBD byte"})},
        {"blank lines dropped", {"\n\n  \nx\n"}, 10, strings({"x"})},
        {"a long line cut once",
         {QByteArray(700, 'x'), QByteArray(700, 'y') + "\nnext\n"},
         10,
         {QString(500, QLatin1Char('x')) + QChar(0x2026), QStringLiteral("next")}},
        {"lines past the bound left out",
         {"1\n2\n3\n4\n5\n"},
         3,
         strings({"1", "2", "3", "(further output of the tool is left out)"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log carries state from one read to the next, such as an unfinished line, half a
        // character or half a colour sequence, so each case needs a new one.
        PLMArchiveToolLog log(c.maximumLines);
        QStringList lines;
        for (const QByteArray &read : c.reads) {
            lines += log.take(read);
        }
        // A last line without a line break comes out only here. In the first case take() can
        // complete "abc" at the second read, while "d" has to wait for finish().
        lines += log.finish();
        EXPECT_EQ(lines, c.lines);
    }
}

// A full volume: compressing into it and extracting into it fail readably,
// leave nothing behind and leave the sources as they were. A small volume is
// a tmpfs in a private mount namespace: the test runs itself again inside
// `unshare -m`.
TEST(PLMArchiveFullVolume, CompressAndExtractLeaveNothingBehind)
{
    // An empty result means that this process has no private volume to work on, so the body below
    // is left to the run inside the namespace.
    const QByteArray mountPoint = PLMSmallVolumeOrRunInside("PLM_ARCHIVE_FULL_VOLUME", "PLMArchiveFullVolume.*");
    if (mountPoint.isEmpty()) {
        return;
    }
    ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
    const QString volume = QString::fromLocal8Bit(mountPoint);
    // Sources and ready-made archives go beside the mount point, not below it, so they neither use
    // up the small volume nor show up among its entries.
    const QString outside = QFileInfo(volume).path();
    // Lists the volume with its subfolders, hidden files and system entries such as broken links,
    // so a forgotten working file or half-extracted folder is found at any depth.
    const auto volumeEntries = [&] {
        QStringList names;
        QDirIterator it(volume, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            names.append(it.next());
        }
        return names;
    };
    // Random data does not shrink: 4 MiB need more than the volume holds.
    ASSERT_EQ(
        runShell(QStringLiteral("mkdir -p \"$1\"/src && head -c 4M /dev/urandom > \"$1\"/src/random.bin"), {outside}),
        0);
    const QString source = outside + QStringLiteral("/src/random.bin");
    const QByteArray sourceBytes = [&] {
        QFile file(source);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    struct Compression {
        const char *format;
        const char *password;
    };
    // Both zip rows are needed because a zip with a password is not written by the external tool,
    // and running out of space then shows itself in another way. The caller must get the same
    // error and the same sentence in each row.
    for (const Compression &c : {Compression{"zip", ""}, Compression{"zip", "pw"}, Compression{"tar.gz", ""},
                                 Compression{"7z", ""}, Compression{"7z", "pw"}}) {
        SCOPED_TRACE(std::string("compress ") + c.format + (*c.password ? " with a password" : ""));
        PLMCompressionRequest request;
        request.format = *offered(QLatin1String(c.format));
        request.archivePath = volume + QStringLiteral("/out.") + QLatin1String(c.format);
        request.sources = {QUrl::fromLocalFile(source)};
        request.password = QString::fromUtf8(c.password);
        const PLMOptionalError error = PLMCreateArchive(request, quietHooks());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), PLMFileWriteOutOfSpaceError) << error->localizedDescription().toStdString();
        EXPECT_EQ(error->localizedDescription(),
                  QStringLiteral("The file “out.%1” couldn’t be saved because there isn’t enough space.")
                      .arg(QLatin1String(c.format)));
        // An empty volume is also what the next row starts from: anything left over would take
        // space and could make a later failure look right for the wrong reason.
        EXPECT_EQ(volumeEntries(), QStringList());
    }

    // Extraction: an archive that says it does not fit, and one whose many
    // small files fill the volume part of the way through (each takes a
    // whole block, more than the bytes it declares).
    const QString big = outside + QStringLiteral("/big.tar.gz");
    const QString many = outside + QStringLiteral("/many.tar");
    // The 600 files hold 2 to 4 bytes each, 2292 bytes together, which would seem to fit. With
    // blocks of 4 KiB they need about 2.3 MiB, more than the 1 MiB there is, so the lack of space
    // shows only while files are being written.
    ASSERT_EQ(runShell(QStringLiteral("cd \"$1\"/src && tar -czf \"$2\" random.bin && mkdir ../many && cd ../many && "
                                      "for i in $(seq 600); do echo $i > f$i; done && tar -cf \"$3\" ."),
                       {outside, big, many}),
              0);
    for (const QString &archive : {big, many}) {
        SCOPED_TRACE(archive.toStdString());
        const QByteArray before = [&] {
            QFile file(archive);
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        // Extraction is tried both with and without a folder per archive, since what has to be
        // removed after a failure differs between the two.
        for (const bool perArchive : {true, false}) {
            const PLMArchiveExtractionOutcome outcome
                = PLMExtractArchiveIntoFolder(QUrl::fromLocalFile(archive), QUrl::fromLocalFile(volume), perArchive);
            ASSERT_TRUE(outcome.error);
            const QString text = outcome.error->localizedDescription();
            // Two wordings are accepted, as the extraction may be refused beforehand because of
            // the size it needs or may fail when the volume is full.
            EXPECT_TRUE(text.contains(QLatin1String("space")) || text.contains(QLatin1String(" needs ")))
                << text.toStdString();
            EXPECT_TRUE(outcome.created.isEmpty());
            EXPECT_EQ(volumeEntries(), QStringList());
        }
        QFile file(archive);
        file.open(QIODevice::ReadOnly);
        // Compared with the bytes read beforehand: a failed extraction must not change or remove
        // the archive it read from.
        EXPECT_EQ(file.readAll(), before);
    }
    QFile file(source);
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(file.readAll(), sourceBytes);
    ::umount(mountPoint.constData());
}

// Nothing outside the selection enters an archive: a link is stored as a
// link in every format, whether the sources share a folder or not, and a
// socket is left out with a word in the log.
TEST(PLMArchiveCompression, LinksStayLinksAndSocketsAreLeftOut)
{
    struct Case {
        const char *format;
        const char *password;
        const char *extract; // $1 the archive, $2 the folder, $3 the password
    };
    const Case cases[] = {
        {"zip", "", "bsdtar -xf \"$1\" -C \"$2\""},
        {"zip", "pw", "bsdtar --passphrase \"$3\" -xf \"$1\" -C \"$2\""},
        {"7z", "", "7zz x -bd -y -snld -o\"$2\" \"$1\" > /dev/null"},
        {"tar", "", "bsdtar -xf \"$1\" -C \"$2\""},
    };
    for (const Case &c : cases) {
        for (const bool severalFolders : {false, true}) {
            SCOPED_TRACE(std::string(c.format) + (*c.password ? " with a password" : "")
                         + (severalFolders ? ", sources from two folders" : ""));
            PLMTestTree tree;
            tree.folder("dst").folder("out").file("outside/secret", "secret").file("src/folder/plain", "plain");
            tree.file("other/single", "single");
            // One link has an absolute target outside the selected folder, the other a relative
            // one inside it. If links were followed, the contents of "secret" would end up in an
            // archive whose user chose only src/folder.
            tree.link("src/folder/out", tree.path("outside/secret")).link("src/folder/near", "plain");
            const QByteArray socketPath = QFile::encodeName(tree.path("src/folder/sock"));
            // bind() is what creates the entry in the folder; the socket is never listened on. Its
            // descriptor stays open until the archive is made.
            const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path has a fixed size, and the path of a temporary folder can be long. Demanding
            // strictly less keeps at least one byte of the zeroed structure as the ending NUL.
            ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
            std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
            ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

            PLMCompressionRequest request;
            request.format = *offered(QLatin1String(c.format));
            request.password = QLatin1String(c.password);
            request.archivePath = tree.path(QStringLiteral("dst/x.") + QLatin1String(c.format));
            request.sources = {QUrl::fromLocalFile(tree.path("src/folder"))};
            if (severalFolders) {
                request.sources.append(QUrl::fromLocalFile(tree.path("other/single")));
            }
            PLMCompressionHooks hooks = quietHooks();
            QString log;
            hooks.log = [&log](const QString &lines) { log += lines + QLatin1Char('\n'); };
            const PLMOptionalError error = PLMCreateArchive(request, hooks);
            ::close(socketFd);
            ASSERT_FALSE(error) << error->localizedDescription().toStdString();
            ASSERT_EQ(
                runShell(QLatin1String(c.extract), {request.archivePath, tree.path("out"), QLatin1String(c.password)}),
                0);
            // A link, not the file's contents (7-Zip puts its own folder before an
            // absolute target when it extracts one).
            EXPECT_TRUE(QFileInfo(tree.path("out/folder/out")).isSymLink());
            EXPECT_TRUE(QFileInfo(tree.path("out/folder/out")).symLinkTarget().endsWith(tree.path("outside/secret")));
            EXPECT_TRUE(QFileInfo(tree.path("out/folder/near")).isSymLink());
            EXPECT_EQ(tree.read("out/folder/plain"), "plain");
            EXPECT_FALSE(QFileInfo::exists(tree.path("out/folder/sock")));
            // Ties the extra file to the row that asked for it, so it must be there with two
            // source folders and must not appear with one.
            EXPECT_EQ(QFileInfo::exists(tree.path("out/single")), severalFolders);
            // None of the sources is a link itself, so no entry at the top may be one. This
            // matters when names are gathered from several folders by way of links: the archive
            // must hold what they lead to and not the links.
            for (const QString &name : QDir(tree.path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
                EXPECT_FALSE(QFileInfo(tree.path(QStringLiteral("out/") + name)).isSymLink()) << qPrintable(name);
            }
            // The message about the skipped socket is asked for only with zip and 7z without a
            // password; that the socket is missing from the result is checked in all rows.
            if (QLatin1String(c.format) != QLatin1String("tar") && !*c.password) {
                EXPECT_TRUE(log.contains(QStringLiteral("folder/sock"))) << qPrintable(log);
            }
        }
    }
}
