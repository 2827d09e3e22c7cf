// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/archives/PLMArchiveCompression.h"
#include "window/archives/PLMArchiveCommandLine.h"

#include "platform/PLMLocalPath.h"
#include "platform/PLMLongRunningProcess.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Without a tool, "zip" gets /usr/bin/zip and any other identifier gets /usr/bin/bsdtar, so a 7z
// or rar row has to name its own tool. The path is only stored, not looked up, which lets a test
// describe a tool that is not installed.
PLMArchiveFormat format(const char *identifier, const char *tool = nullptr)
{
    const QString id = QLatin1String(identifier);
    if (tool) {
        return {id, QLatin1String(tool)};
    }
    return {id, id == QLatin1String("zip") ? QStringLiteral("/usr/bin/zip") : QStringLiteral("/usr/bin/bsdtar")};
}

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
    QMap<QString, QByteArray> out;
    // Hidden makes dot files count. Folders themselves are not listed, so the comparison says
    // nothing about an empty folder.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // Keys are relative to the folder, so two trees in different places compare equal when
        // their files match. The map sorts them, so the order in which the iterator finds files
        // does not matter.
        out.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return out;
}

// Returns the script's exit code, or -1 when a signal ended the shell. Paths go in as positional
// arguments and are not pasted into the script, so names with spaces or quotes need no escaping
// here.
int runShell(const QString &script, const QStringList &arguments)
{
    QProcess process;
    // What the tools write to standard error lands in the test's own output, where it helps to
    // explain a failed exit code.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With "sh -c", the first word after the script becomes $0. The extra "sh" fills that place,
    // so that {archive, folder} arrive as $1 and $2 and not as $0 and $1.
    process.start(QStringLiteral("/bin/sh"),
                  QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + arguments);
    process.waitForFinished(60000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Sets only the environment and leaves the callbacks as they are by default. Tests that watch
// progress, cancel, or look at the process take a copy and set the one callback they need.
PLMCompressionHooks quietHooks()
{
    PLMCompressionHooks hooks;
    // The list holds the test's own variables as NAME=value strings.
    hooks.baseEnvironment = QProcessEnvironment::systemEnvironment().toStringList();
    return hooks;
}

// Searches the formats the program offers and returns a copy with the tool it chose, unlike
// format(), which fixes the tool itself. An unlisted identifier gives nullopt, so callers that
// dereference the result directly need the format to be offered.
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

// Builds a command for each row and compares program, arguments, environment, standard input and
// list file as a whole. No tool is started, so rows for 7zz and rar work without them.
TEST(PLMArchiveCommandLine, FormatLevelPasswordAndNamesGiveTheCommand)
{
    struct Case {
        const char *name;
        PLMArchiveFormat format;
        int level;
        const char *password;
        bool recovery;
        bool encode;
        bool links;
        QStringList arguments; // A stands for the archive, L for the list
        QStringList environment;
        QByteArray input;
        QByteArray list;
    };
    // Expected only in the rows that ask for encoded file names. Zip gets an extra argument as
    // well, while tar gets the environment alone.
    const QStringList utf8 = strings({"LANG=en_US.UTF-8", "LC_CTYPE=UTF-8"});
    // The rows show three ways to hand over names: zip reads them from standard input one a line,
    // 7z and rar from a list file, the bsdtar formats from standard input with a NUL after each.
    // The NUL rows give the length 6 (2+1+2+1) because a plain C string would end at the first
    // NUL. A 7z or rar password goes in twice, as "pw\npw\n". The rar rows pin level 1 to -m0, 5
    // to -m2 and 9 to -m4.
    const Case cases[] = {
        {"zip",
         format("zip"),
         9,
         "",
         false,
         false,
         false,
         strings({"-r", "-q", "-nw", "-9", "A", "-@"}),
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
         strings({"-r", "-q", "-nw", "-0", "-UN=UTF8", "A", "-@"}),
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
         strings({"a", "-t7z", "-mx=3", "-bd", "-spd", "-scsUTF-8", "A", "@L"}),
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
         strings({"a", "-t7z", "-mx=9", "-bd", "-spd", "-scsUTF-8", "-p", "-mhe=on", "A", "@L"}),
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
         QByteArray("pw\npw\n"),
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
        // The suffix matters for the bsdtar rows: with -a, bsdtar picks the compression from the
        // archive's name, so "tar.gz" has to give /dst/A.tar.gz.
        job.archivePath = QStringLiteral("/dst/A.") + c.format.identifier;
        job.listFilePath = QStringLiteral("/work/names");
        // One name looks like an option and the other like a pattern. The rows expect both
        // unchanged in the input or the list, and not among the arguments.
        job.names = {QByteArray("-a"), QByteArray("b*")};
        job.level = c.level;
        job.password = QString::fromUtf8(c.password);
        job.recoveryRecord = c.recovery;
        job.encodeFileNames = c.encode;
        job.namesAreLinks = c.links;
        const auto built = PLMArchiveCommandFor(job);
        // The result holds either a command or an error. Stopping here keeps std::get from
        // throwing when the job was refused.
        ASSERT_TRUE(std::holds_alternative<PLMArchiveCommand>(built));
        const PLMArchiveCommand &command = std::get<PLMArchiveCommand>(built);
        QStringList expected = c.arguments;
        // The anchors limit the replacement to an argument that is exactly "A", which becomes
        // "/dst/A.zip" in the zip rows. The second pattern turns "@L" into "@/work/names" in the
        // same way.
        expected.replaceInStrings(QRegularExpression(QStringLiteral("^A$")), job.archivePath);
        expected.replaceInStrings(QRegularExpression(QStringLiteral("^@L$")), QLatin1Char('@') + job.listFilePath);
        EXPECT_EQ(command.program, c.format.tool);
        EXPECT_EQ(command.arguments, expected);
        EXPECT_EQ(command.environment, c.environment);
        EXPECT_EQ(command.standardInput, c.input);
        EXPECT_EQ(command.listFile, c.list);
        // The password never shows in the arguments or the environment.
        if (!job.password.isEmpty()) {
            // Standard input is left out of this search because that is where 7z and rar are meant
            // to receive the password. The tar row is searched too, although tar makes no use of
            // its password.
            for (const QString &text : command.arguments + command.environment) {
                EXPECT_FALSE(text.contains(job.password)) << text.toStdString();
            }
        }
    }
}

// In a list with one name a line, "two\nlines" would be read as the two names "two" and "lines",
// so zip, 7z and rar must refuse it. Tar names end in a NUL, so the same name passes there.
TEST(PLMArchiveCommandLine, LineBreaksAreRefusedWhereNamesGoOneALine)
{
    struct Case {
        const char *format;
        QByteArray name;
        const char *password;
        bool refused;
    };
    // The last row has a harmless name but a password with a line break, which would upset the
    // lines sent to 7z on standard input. A lone carriage return in a name is refused as well.
    const Case cases[] = {
        {"zip", "two\nlines", "", true},  {"7z", "carriage\rreturn", "", true}, {"rar", "a\nb", "", true},
        {"tar", "two\nlines", "", false}, {"7z", "plain", "two\nlines", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " in " + c.format);
        PLMArchiveJob job;
        // The tool path is a dummy, since only the building of the command is tested.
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

TEST(PLMArchiveCommandLine, LabelsAndDefaultLevels)
{
    // The index is the level. Levels 0 and 1 share "Fast", 5 is "Normal", 9 is "Maximum", and the
    // others show their number.
    const char *labels[] = {"Fast", "Fast", "2", "3", "4", "Normal", "6", "7", "8", "Maximum"};
    for (int level = 0; level <= 9; ++level) {
        EXPECT_EQ(PLMCompressionLabelForLevel(level), QLatin1String(labels[level])) << level;
    }
    // Going from label to level is not an exact inverse: "Fast" gives 1 and not 0, and an unknown
    // label falls back to 5.
    EXPECT_EQ(PLMDefaultCompressionLevel(QStringLiteral("Fast")), 1);
    EXPECT_EQ(PLMDefaultCompressionLevel(QStringLiteral("Maximum")), 9);
    EXPECT_EQ(PLMDefaultCompressionLevel(QStringLiteral("Normal")), 5);
    EXPECT_EQ(PLMDefaultCompressionLevel(QStringLiteral("other")), 5);
    // Progress starts at 0.02 and spans 0.93, with the share of bytes read held between 0.05 and
    // 0.95. A total of zero gives 0.0665 without a division by zero, 50 of 100 gives 0.485, and
    // 500 of 100 stops at 0.9035.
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
        bool folders;        // the format holds folders
    };
    // Several rows decompress with gzip, bzip2, xz or uncompress in a pipe, so that the
    // compression itself is checked and not left to tar's own detection. The iso row makes the
    // extracted files writable again, because entries in a read-only folder cannot be deleted.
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
        // A failed ASSERT leaves the whole test function, so the formats after this one would not
        // be tried.
        ASSERT_TRUE(found) << "not offered";
        // A new tree for each format keeps files extracted for one format out of the comparison
        // for the next.
        PLMTestTree tree;
        tree.folder("dst").folder("out");
        // A leading dash, a star and both kinds of quote are what a tool or a shell would misread
        // if a name reached it as an option, a pattern or script text.
        tree.file("src/-dash", "dash\n").file("src/star*", "star\n").file("src/quote'\"", "quote\n");
        // The ar row is the one without folders, so it gets only the top-level files. The others
        // also have to carry a nested file of 20001 bytes.
        if (c.folders) {
            tree.file("src/folder/inner.txt", QByteArray(20000, 'x') + '\n');
        }
        QList<QUrl> sources;
        // The sources are the entries of src and not src itself, so the archive holds
        // "folder/inner.txt" without a leading "src/". The comparison of out with src depends on
        // that.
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
        // The exit code of a pipe is that of its last command, tar here. A decompressor that
        // failed early would therefore show up in the comparison of contents below.
        ASSERT_EQ(runShell(QLatin1String(c.extract), {request.archivePath, tree.path("out")}), 0);
        EXPECT_EQ(contentsBelow(tree.path("out")), contentsBelow(tree.path("src")));
    }
}

// Archives sources that lie in different folders. Each is stored under its own last name, which is
// why two sources with the same last name cannot go into one archive.
TEST(PLMArchiveCompression, SourcesFromSeveralFoldersKeepTheirNames)
{
    for (const char *id : {"tar", "zip", "7z"}) {
        SCOPED_TRACE(id);
        PLMTestTree tree;
        tree.folder("dst").folder("out");
        // The file two/a.txt takes no part in the first archive. It is there for the second
        // request, where it has the same name as one/a.txt.
        tree.file("one/a.txt", "a").file("two/deep/b.txt", "b").file("two/a.txt", "clash");
        PLMCompressionRequest request;
        request.format = *offered(QLatin1String(id));
        request.archivePath = tree.path(QStringLiteral("dst/x.") + QLatin1String(id));
        request.sources = {QUrl::fromLocalFile(tree.path("one/a.txt")), QUrl::fromLocalFile(tree.path("two/deep"))};
        ASSERT_FALSE(PLMCreateArchive(request, quietHooks()));
        ASSERT_EQ(runShell(QStringLiteral("bsdtar -xf \"$1\" -C \"$2\""), {request.archivePath, tree.path("out")}), 0);
        // The parent folders are gone: two/deep/b.txt comes out as deep/b.txt and one/a.txt as
        // a.txt.
        EXPECT_EQ(contentsBelow(tree.path("out")),
                  (QMap<QString, QByteArray>{{QStringLiteral("a.txt"), "a"}, {QStringLiteral("deep/b.txt"), "b"}}));

        // Two sources of one name: refused, nothing written.
        request.sources = {QUrl::fromLocalFile(tree.path("one/a.txt")), QUrl::fromLocalFile(tree.path("two/a.txt"))};
        // A new archive name is needed, since x already exists from the first request and would
        // hide whether the refused one wrote anything.
        request.archivePath = tree.path(QStringLiteral("dst/y.") + QLatin1String(id));
        const PLMOptionalError error = PLMCreateArchive(request, quietHooks());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), kPLMArchiveNameRefusedError);
        EXPECT_FALSE(QFileInfo::exists(request.archivePath));
    }
}

TEST(PLMArchiveCompression, NamesThatAreNotUTF8KeepTheirBytesInTar)
{
    PLMTestTree tree;
    tree.folder("src").folder("dst").folder("out");
    // Neither 0xE9 before a space nor 0xFF is valid UTF-8. The space and the dot also end the hex
    // escapes, which would otherwise take in further hex digits.
    const QByteArray name("caf\xe9 \xff.txt");
    const QByteArray path = QFile::encodeName(tree.path("src")) + '/' + name;
    // The file is made with the system call so that its name reaches the disk byte for byte,
    // without passing through a QString.
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "bytes", 5), 5);
    ::close(fd);
    PLMCompressionRequest request;
    request.format = format("tar");
    request.archivePath = tree.path("dst/bytes.tar");
    // The URL is made from the raw bytes for the same reason: a path decoded to text first could
    // name another file.
    request.sources = {PLMFileURLFromBytes(path)};
    ASSERT_FALSE(PLMCreateArchive(request, quietHooks()));
    ASSERT_EQ(runShell(QStringLiteral("tar -xf \"$1\" -C \"$2\""), {request.archivePath, tree.path("out")}), 0);
    // The check asks for the exact bytes with access(), because a folder listing read as QString
    // might not give them back.
    EXPECT_EQ(::access(QByteArray(QFile::encodeName(tree.path("out")) + '/' + name).constData(), F_OK), 0);
}

TEST(PLMArchiveCompression, LevelsChangeSizes)
{
    PLMTestTree tree;
    // Words in a pseudo-random order: text that each level packs differently.
    static const char *const words[] = {"archive", "level", "folder", "name", "pane", "window", "tool", "bytes"};
    QByteArray text;
    // A fixed seed gives the same text on each run, so the sizes compared below do not depend on
    // chance.
    quint32 state = 12345;
    for (int i = 0; i < 200000; ++i) {
        // The unsigned 32-bit product wraps by definition, which is what this kind of generator
        // relies on.
        state = state * 1103515245u + 12345u;
        // The word comes from higher bits because the lowest bits of such a generator repeat after
        // a few steps. With eight words the remainder is an index from 0 to 7.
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
            // The two rounds use the ends of the range, giving level0 and level9 side by side in
            // dst. The comparison is strict, so a tool that ignored its level would fail it.
            request.level = i == 0 ? 0 : 9;
            request.archivePath = tree.path(QStringLiteral("dst/level%1.").arg(request.level) + QLatin1String(id));
            request.sources = {QUrl::fromLocalFile(tree.path("src/text.txt"))};
            ASSERT_FALSE(PLMCreateArchive(request, quietHooks()));
            sizes[i] = QFileInfo(request.archivePath).size();
        }
        EXPECT_GT(sizes[0], sizes[1]);
    }
}

// Creates an archive with a password, looks at the running tool's arguments and environment from
// the started hook, then extracts once with a wrong password and once with the right one.
TEST(PLMArchiveCompression, PasswordsOpenTheArchiveAndNeverShowOnACommandLine)
{
    struct Case {
        const char *format;
        const char *extract; // $1 archive, $2 folder, $3 password
        // Says whether the started hook is expected to fire. With a password the zip row expects
        // no tool process at all, while the 7z row expects one.
        bool toolRuns;
    };
    const Case cases[] = {
        {"zip", "unzip -q -P \"$3\" \"$1\" -d \"$2\" > /dev/null 2>&1", false},
        {"7z", "7zz x -bd -y -p\"$3\" -o\"$2\" \"$1\" > /dev/null 2>&1", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        PLMTestTree tree;
        tree.file("src/secret.txt", QByteArray(4 << 20, 's')).folder("dst");
        // Holds a space, both quotes, a dollar sign and a letter outside ASCII, so any step that
        // quotes or re-encodes the password wrongly keeps the archive from opening.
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
        // The mutex covers both variables while the hook writes them. They are read only after
        // PLMCreateArchive has returned.
        hooks.started = [&](std::shared_ptr<PLMLongRunningProcess> process) {
            // The id of a process group is the process id of its leader, so it also names the
            // leader's folder under /proc.
            const pid_t pid = process->processGroup();
            const std::lock_guard guard(lock);
            started = true;
            for (const char *what : {"cmdline", "environ"}) {
                QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
                if (file.open(QIODevice::ReadOnly)) {
                    // The entries in both files are separated by NUL bytes. A byte array keeps
                    // those, so the search below runs over the whole content.
                    seen += file.readAll();
                }
            }
        };
        ASSERT_FALSE(PLMCreateArchive(request, hooks));
        EXPECT_EQ(started, c.toolRuns);
        EXPECT_FALSE(seen.contains(password.toUtf8()));
        const QString wrong = tree.path("wrong");
        const QString right = tree.path("right");
        QDir().mkpath(wrong);
        QDir().mkpath(right);
        // The exit code is not used here, as what counts is whether the content came out.
        runShell(QLatin1String(c.extract), {request.archivePath, wrong, QStringLiteral("not it")});
        // An extractor may leave an empty or partial file after a wrong password, so the size is
        // compared and not the existence. A missing file has size 0 and passes too.
        EXPECT_FALSE(QFileInfo(wrong + QStringLiteral("/secret.txt")).size() == (4 << 20));
        EXPECT_EQ(runShell(QLatin1String(c.extract), {request.archivePath, right, password}), 0);
        EXPECT_EQ(tree.read("right/secret.txt").size(), 4 << 20);
    }
}

// Runs a failing or cancelled job for each row, then checks the error code and that dst holds
// nothing, not even a hidden working file.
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
        // In the script $$ is the shell's own process id, so the tool ends by a signal and returns
        // no exit code of its own.
        tree.file("killed.sh", "#!/bin/sh\nkill -KILL $$\n");
        // Without the execute bit the script could not be started, and the row would no longer
        // test a tool that dies while running.
        QFile::setPermissions(tree.path("killed.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        PLMCompressionRequest request;
        request.format = c.format;
        // The script's path is known only once the tree exists, so the table holds the marker
        // "KILLED" and the real path is filled in here.
        if (request.format.tool == QLatin1String("KILLED")) {
            request.format.tool = tree.path("killed.sh");
        }
        request.archivePath = tree.path("dst/out.zip");
        request.sources = {QUrl::fromLocalFile(tree.path("src/big.bin"))};
        request.level = 9;
        PLMCompressionHooks hooks = quietHooks();
        std::atomic<int> polls{0};
        // The first poll raises the counter to 1 and cancels at once. In the other rows c.cancel
        // is false, so the counter is not touched.
        hooks.isCancelled = [&] { return c.cancel && ++polls >= 1; };
        const PLMOptionalError error = PLMCreateArchive(request, hooks);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
        // Hidden entries are listed as well, so a partial archive left under a dot name would fail
        // the test.
        EXPECT_TRUE(QDir(tree.path("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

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
        // Uses the fixed tools /usr/bin/zip and /usr/bin/bsdtar, whatever PLMArchiveFormats()
        // would choose.
        request.format = format(id);
        request.level = 9;
        request.archivePath = tree.path(QStringLiteral("dst/p.") + QLatin1String(id));
        request.sources = {QUrl::fromLocalFile(tree.path("src/a.bin")), QUrl::fromLocalFile(tree.path("src/b.bin"))};
        PLMCompressionHooks hooks = quietHooks();
        QList<double> reports;
        // The list has no lock, so the hook must not be called from two threads at once. It is
        // read only after the job has returned.
        hooks.progress = [&](double progress) { reports.append(progress); };
        ASSERT_FALSE(PLMCreateArchive(request, hooks));
        ASSERT_GE(reports.size(), 3);
        // Equal neighbours still count as sorted, so this alone would accept a value that never
        // moves. The count of distinct values below rules that out.
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        // By the progress formula 0.3 means that about 30 percent of the bytes were seen as read:
        // (0.3 - 0.02) / 0.93 is about 0.301.
        EXPECT_GT(reports.last(), 0.3);
        // 0.9035 is the cap of the formula, 0.02 + 0.93 * 0.95. The tiny extra allows for
        // rounding.
        EXPECT_LE(reports.last(), 0.9035 + 1e-9);
        // Several distinct steps between the first and the last.
        EXPECT_GE(QSet<double>(reports.begin(), reports.end()).size(), 3);
    }
}
