// SPDX-License-Identifier: GPL-3.0-or-later
// Conformance of the helper program's command line, exit statuses and answer
// file: they are an interface between two programs.
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// PLM_REMOTE_MOUNT_HELPER_PATH must expand to a string literal, because QStringLiteral works only
// on literals.
const QString kHelper = QStringLiteral(PLM_REMOTE_MOUNT_HELPER_PATH);

// Starts the helper directly, with no shell between, so each element of the list reaches it as one
// argument, even an empty one or one holding a newline. Returns the exit code, or -1 after
// recording a failure; no test expects -1, so the caller's own comparison fails too.
int runHelper(const QStringList &arguments)
{
    QProcess process;
    // With the null device as input, a read by the helper meets end of file at once instead of
    // waiting on a pipe.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(kHelper, arguments);
    // waitForFinished is false both when the program could not be started and when 20 seconds ran
    // out. A crash does count as finished, so the exit status is tested before the exit code is
    // given any meaning.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "helper did not finish";
        return -1;
    }
    // The helper prints nothing.
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(process.readAllStandardError().isEmpty());
    return process.exitCode();
}

// A missing file records a failure here. Bytes that are not a JSON object merely give an empty
// object, which the callers notice when the keys they look for are absent.
QJsonObject readAnswer(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no answer file at " << path.toStdString();
        return {};
    }
    const QByteArray bytes = file.readAll();
    // Inside a JSON string a newline is written as a backslash and an n, so a raw newline byte can
    // come only from indented layout. The check applies to answers without such an escape.
    EXPECT_FALSE(bytes.contains('\n') && !bytes.contains("\\n")) << "answer is not compact";
    return QJsonDocument::fromJson(bytes).object();
}

// The entries of an answer by name, checking every key and its type.
QMap<QString, QJsonObject> itemsByName(const QJsonObject &answer)
{
    // An answer holds either "error" or "items", not both. These checks do not stop the function:
    // without an array the loop has nothing to visit and the caller gets an empty map.
    EXPECT_FALSE(answer.contains(QStringLiteral("error")));
    EXPECT_TRUE(answer.value(QStringLiteral("items")).isArray());
    // QMap keeps its keys sorted, so callers can compare keys() with a list in sorted order
    // whatever order the helper wrote. Entries with the same shown name collapse into one, since
    // insert replaces the earlier value.
    QMap<QString, QJsonObject> byName;
    for (const QJsonValue &value : answer.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        // "nameEncoded" and "resolvedFolderPathEncoded" come only with
        // bytes that are not UTF-8.
        int encoded = 0;
        for (const char *key : {"nameEncoded", "resolvedFolderPathEncoded"}) {
            if (item.contains(QLatin1String(key))) {
                ++encoded;
                EXPECT_TRUE(item.value(QLatin1String(key)).isString()) << key;
            }
        }
        // The size check catches unknown keys: the twelve tested below are always there, so an
        // entry that also has "nameEncoded" must have exactly 13.
        EXPECT_EQ(item.size(), 12 + encoded) << QJsonDocument(item).toJson().toStdString();
        // A missing key yields an undefined value, for which isNull() is false. A value that is
        // not known must therefore be written as an explicit null; leaving the key out fails.
        auto isNumberOrNull = [](const QJsonValue &v) { return v.isDouble() || v.isNull(); };
        auto isStringOrNull = [](const QJsonValue &v) { return v.isString() || v.isNull(); };
        EXPECT_TRUE(item.value(QStringLiteral("name")).isString());
        EXPECT_TRUE(item.value(QStringLiteral("directory")).isBool());
        EXPECT_TRUE(item.value(QStringLiteral("symbolicLink")).isBool());
        EXPECT_TRUE(item.value(QStringLiteral("size")).isDouble());
        EXPECT_TRUE(isNumberOrNull(item.value(QStringLiteral("modified"))));
        EXPECT_TRUE(isNumberOrNull(item.value(QStringLiteral("created"))));
        EXPECT_TRUE(isNumberOrNull(item.value(QStringLiteral("accessed"))));
        EXPECT_TRUE(item.value(QStringLiteral("localizedKind")).isString());
        EXPECT_TRUE(item.value(QStringLiteral("hidden")).isBool());
        EXPECT_TRUE(item.value(QStringLiteral("tags")).isArray());
        EXPECT_TRUE(isNumberOrNull(item.value(QStringLiteral("permissions"))));
        EXPECT_TRUE(isStringOrNull(item.value(QStringLiteral("resolvedFolderPath"))));
        byName.insert(item.value(QStringLiteral("name")).toString(), item);
    }
    return byName;
}

// Names that go wrong if they pass through a shell, are split at spaces or lines, or are taken for
// options. All are valid UTF-8, so their entries carry no "nameEncoded".
const QStringList kAwkwardNames = {
    QStringLiteral("with\nnewline"), QStringLiteral("-leading-dash"),  QStringLiteral("with space"),
    QStringLiteral("quote'\"s"),     QStringLiteral("$(touch pwned)"), QStringLiteral("back\\slash"),
};

} // namespace

TEST(PLMRemoteMountHelper, UsageRowsExit64AndWriteNothing)
{
    PLMTestTree tree;
    tree.folder(QStringLiteral("dir"));
    const QString dir = tree.path(QStringLiteral("dir"));
    const QString answer = tree.path(QStringLiteral("answer.json"));
    const QString app = QStringLiteral("plm-none.desktop");
    // 64 is EX_USAGE of sysexits.h. The folder exists and the answer could be written, so only the
    // form of the arguments can cause the refusal: a command in the wrong case, too few or too
    // many arguments, or an empty one where a value is required.
    const QList<QStringList> rows = {
        {},
        {QStringLiteral("bogus")},
        {QStringLiteral("LIST"), dir, QStringLiteral("1"), answer},
        {QStringLiteral("list")},
        {QStringLiteral("list"), dir, QStringLiteral("1")},
        {QStringLiteral("list"), dir, QStringLiteral("1"), answer, QStringLiteral("extra")},
        {QStringLiteral("list"), QString(), QStringLiteral("1"), answer},
        {QStringLiteral("list"), dir, QStringLiteral("1"), QString()},
        {QStringLiteral("open-default")},
        {QStringLiteral("open-with"), app},
        {QStringLiteral("open-with"), QString(), dir},
        {QStringLiteral("open-with"), app, QString(), QString()},
        {QStringLiteral("launch-app")},
        {QStringLiteral("launch-app"), QString()},
        {QStringLiteral("launch-app"), app, QStringLiteral("extra")},
    };
    for (const QStringList &row : rows) {
        // The bar keeps empty arguments visible in a failure message: an empty argument shows as
        // two bars side by side or a bar at the end.
        SCOPED_TRACE(row.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(runHelper(row), 64);
        EXPECT_FALSE(QFile::exists(answer));
    }
}

TEST(PLMRemoteMountHelper, OpenDefaultWithOnlyEmptyTargetsSucceeds)
{
    // Empty targets still count as arguments: "open-default" alone exits 64, while with two empty
    // targets there is nothing to open and that is a success. "open-with" differs, as its row with
    // only empty targets above expects 64.
    EXPECT_EQ(runHelper({QStringLiteral("open-default"), QString(), QString()}), 0);
}

TEST(PLMRemoteMountHelper, OpenDefaultWithNoApplicationExits3)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("notes.txt"), "n");
    // Declared before the run, because the helper inherits the environment the test process has at
    // the moment it is started.
    PLMNoApplicationsEnvironment noApplications;
    EXPECT_EQ(runHelper({QStringLiteral("open-default"), tree.path(QStringLiteral("notes.txt"))}), 3);
}

TEST(PLMRemoteMountHelper, ListExitStatuses)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("dir/a"), "a");
    const QString answer = tree.path(QStringLiteral("answer.json"));

    // 0: written.
    EXPECT_EQ(runHelper({QStringLiteral("list"), tree.path(QStringLiteral("dir")), QStringLiteral("0"), answer}), 0);
    EXPECT_EQ(itemsByName(readAnswer(answer)).keys(), QStringList{QStringLiteral("a")});

    // 1: the folder cannot be read; the answer holds only the error object.
    EXPECT_EQ(runHelper({QStringLiteral("list"), tree.path(QStringLiteral("missing")), QStringLiteral("0"), answer}),
              1);
    // The successful run before wrote "items" to this same path, so their absence shows that the
    // failed run replaced the old answer and did not leave it standing.
    const QJsonObject failed = readAnswer(answer);
    EXPECT_FALSE(failed.contains(QStringLiteral("items")));
    const QJsonObject error = failed.value(QStringLiteral("error")).toObject();
    EXPECT_EQ(error.value(QStringLiteral("domain")).toString(), QStringLiteral("NSCocoaErrorDomain"));
    // 260 is Foundation's NSFileReadNoSuchFileError, the code for a file that does not exist.
    EXPECT_EQ(error.value(QStringLiteral("code")).toInt(), 260);
    EXPECT_TRUE(error.value(QStringLiteral("description")).isString());

    // A file is not a folder.
    EXPECT_EQ(runHelper({QStringLiteral("list"), tree.path(QStringLiteral("dir/a")), QStringLiteral("0"), answer}), 1);

    // 2: read, but the answer cannot be written; 1 when neither works.
    const QString unwritable = tree.path(QStringLiteral("no/such/answer.json"));
    // The folders "no/such" do not exist, and the helper must not create them. The count at the
    // end of the test relies on this: the root holds "dir" and "answer.json", which makes 2, and a
    // new "no" or a left-over temporary file, hidden or not, would raise it.
    EXPECT_EQ(runHelper({QStringLiteral("list"), tree.path(QStringLiteral("dir")), QStringLiteral("0"), unwritable}),
              2);
    EXPECT_EQ(
        runHelper({QStringLiteral("list"), tree.path(QStringLiteral("missing")), QStringLiteral("0"), unwritable}), 1);
    // Nothing is left beside an answer that could not be placed.
    EXPECT_EQ(QDir(tree.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

TEST(PLMRemoteMountHelper, AnswerDescribesEveryKindOfEntry)
{
    PLMTestTree tree;
    // A whole number of seconds, so the time read back can be compared exactly.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
    tree.file(QStringLiteral("dir/a.txt"), "hello", {0640, modified})
        .folder(QStringLiteral("dir/sub"))
        .file(QStringLiteral("dir/.hidden"), "h")
        .link(QStringLiteral("dir/to-sub"), QStringLiteral("sub"))
        .link(QStringLiteral("dir/to-file"), QStringLiteral("a.txt"))
        .link(QStringLiteral("dir/dangling"), QStringLiteral("missing"));
    // Each file holds its own name as content, so its expected size is the length of the name in
    // UTF-8: 10 for "with space". That ties each entry to the right file without a table of sizes.
    for (const QString &name : kAwkwardNames) {
        tree.file(QStringLiteral("dir/") + name, name.toUtf8());
    }
    const QString dir = tree.path(QStringLiteral("dir"));
    // Needs the setfattr program and a file system that stores user attributes; otherwise the test
    // stops here. The value has a space after the first comma and a comma at the end, and the
    // answer must still be exactly "Red" and "Work", with no blank and no empty third tag. Setting
    // an attribute leaves the modification time alone, so the time given to a.txt still holds.
    ASSERT_EQ(QProcess::execute(QStringLiteral("setfattr"),
                                {QStringLiteral("-n"), QStringLiteral("user.xdg.tags"), QStringLiteral("-v"),
                                 QStringLiteral("Red, Work,"), tree.path(QStringLiteral("dir/a.txt"))}),
              0);
    const QString answer = tree.path(QStringLiteral("answer.json"));
    ASSERT_EQ(runHelper({QStringLiteral("list"), dir, QStringLiteral("1"), answer}), 0);
    const auto items = itemsByName(readAnswer(answer));
    // Six entries come from the chain above, counting ".hidden", which is listed because the flag
    // is "1".
    EXPECT_EQ(items.size(), 6 + kAwkwardNames.size());

    const QJsonObject file = items.value(QStringLiteral("a.txt"));
    EXPECT_FALSE(file.value(QStringLiteral("directory")).toBool());
    EXPECT_FALSE(file.value(QStringLiteral("symbolicLink")).toBool());
    EXPECT_EQ(file.value(QStringLiteral("size")).toDouble(), 5);
    // Times are in seconds since the epoch, not milliseconds.
    EXPECT_DOUBLE_EQ(file.value(QStringLiteral("modified")).toDouble(), 1'600'000'000);
    EXPECT_TRUE(file.value(QStringLiteral("accessed")).isDouble());
    // Only the permission bits are reported, without the file type bits of st_mode: octal 0640
    // stands in the JSON as 416.
    EXPECT_EQ(file.value(QStringLiteral("permissions")).toInt(), 0640);
    EXPECT_EQ(file.value(QStringLiteral("tags")).toArray(),
              (QJsonArray{QStringLiteral("Red"), QStringLiteral("Work")}));
    EXPECT_FALSE(file.value(QStringLiteral("localizedKind")).toString().isEmpty());
    EXPECT_FALSE(file.value(QStringLiteral("hidden")).toBool());
    EXPECT_TRUE(file.value(QStringLiteral("resolvedFolderPath")).isNull());

    const QJsonObject folder = items.value(QStringLiteral("sub"));
    EXPECT_TRUE(folder.value(QStringLiteral("directory")).toBool());
    // A folder has size 0 in the answer, whatever the file system reports for the directory
    // itself.
    EXPECT_EQ(folder.value(QStringLiteral("size")).toDouble(), 0);
    EXPECT_TRUE(folder.value(QStringLiteral("resolvedFolderPath")).isNull());

    const QJsonObject toSub = items.value(QStringLiteral("to-sub"));
    // The entry describes the link and not its target, so "directory" is false even though the
    // link leads to a folder. A reader recognises such a link by its kind and by
    // "resolvedFolderPath".
    EXPECT_FALSE(toSub.value(QStringLiteral("directory")).toBool());
    EXPECT_TRUE(toSub.value(QStringLiteral("symbolicLink")).toBool());
    EXPECT_EQ(toSub.value(QStringLiteral("localizedKind")).toString(), QStringLiteral("folder alias"));
    // The expected path is canonical as well, so the comparison holds even if the test tree itself
    // is reached through a link.
    EXPECT_EQ(toSub.value(QStringLiteral("resolvedFolderPath")).toString(),
              QFileInfo(tree.path(QStringLiteral("dir/sub"))).canonicalFilePath());

    // Only a link that leads to an existing folder gets a resolved path; one to a file and one to
    // nothing both give null.
    for (const char *name : {"to-file", "dangling"}) {
        const QJsonObject link = items.value(QString::fromLatin1(name));
        EXPECT_TRUE(link.value(QStringLiteral("symbolicLink")).toBool()) << name;
        EXPECT_TRUE(link.value(QStringLiteral("resolvedFolderPath")).isNull()) << name;
        EXPECT_NE(link.value(QStringLiteral("localizedKind")).toString(), QStringLiteral("folder alias")) << name;
    }
    EXPECT_EQ(items.value(QStringLiteral("dangling")).value(QStringLiteral("localizedKind")).toString(),
              QStringLiteral("file"));

    EXPECT_TRUE(items.value(QStringLiteral(".hidden")).value(QStringLiteral("hidden")).toBool());
    for (const QString &name : kAwkwardNames) {
        EXPECT_TRUE(items.contains(name)) << name.toStdString();
        EXPECT_EQ(items.value(name).value(QStringLiteral("size")).toDouble(), name.toUtf8().size());
    }
    // No name was ever run through a shell.
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
    // A shell started by the helper would by default work in the test's own current folder, hence
    // the relative path above; the listed folder is checked as well.
    EXPECT_FALSE(tree.exists(QStringLiteral("dir/pwned")));
}

TEST(PLMRemoteMountHelper, OnlyTheFlagOneShowsHiddenEntries)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("dir/.hidden"), "h").file(QStringLiteral("dir/shown"), "s");
    const QString answer = tree.path(QStringLiteral("answer.json"));
    // Hidden entries need the exact text "1". Any other flag tried here, even "01" or an empty
    // one, is no usage error: the run exits 0 and leaves them out. An empty folder or answer path,
    // by contrast, exits 64.
    struct Case {
        QString flag;
        QStringList names;
    };
    // In sorted order, as keys() returns them: the dot comes before the letters.
    const QStringList both = {QStringLiteral(".hidden"), QStringLiteral("shown")};
    const QStringList shown = {QStringLiteral("shown")};
    for (const Case &c :
         {Case{QStringLiteral("1"), both}, Case{QStringLiteral("0"), shown}, Case{QStringLiteral("true"), shown},
          Case{QStringLiteral("01"), shown}, Case{QString(), shown}}) {
        SCOPED_TRACE(c.flag.toStdString());
        ASSERT_EQ(runHelper({QStringLiteral("list"), tree.path(QStringLiteral("dir")), c.flag, answer}), 0);
        EXPECT_EQ(itemsByName(readAnswer(answer)).keys(), c.names);
    }
}

TEST(PLMRemoteMountHelper, NamesThatAreNotUtf8AreShownWithReplacement)
{
    PLMTestTree tree;
    tree.folder(QStringLiteral("dir"));
    // The path is put together as bytes and opened with the system call, because a QString cannot
    // carry the byte 0xFF unchanged. That byte never occurs in UTF-8 and is shown as one U+FFFD.
    const QByteArray raw = QFile::encodeName(tree.path(QStringLiteral("dir"))) + "/bad\xff";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QString answer = tree.path(QStringLiteral("answer.json"));
    ASSERT_EQ(runHelper({QStringLiteral("list"), tree.path(QStringLiteral("dir")), QStringLiteral("0"), answer}), 0);
    EXPECT_EQ(itemsByName(readAnswer(answer)).keys(), QStringList{QStringLiteral("bad\uFFFD")});
}

// A name that is not UTF-8 comes with its bytes, percent-encoded; a folder
// whose path is not UTF-8 is named by its file URL.
TEST(PLMRemoteMountHelper, NamesThatAreNotUtf8ComeWithTheirBytes)
{
    PLMTestTree tree;
    tree.folder(QStringLiteral("dir"));
    // 0xE9 would begin a sequence of three bytes in UTF-8, but the name ends there, so the path of
    // everything inside this folder is not valid UTF-8 either.
    const QByteArray folder = QFile::encodeName(tree.path(QStringLiteral("dir"))) + "/caf\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    struct Row {
        QByteArray name;
        QString shown;
        QString encoded; // empty: no "nameEncoded"
    };
    // The first two rows look the same when shown, but the second really contains U+FFFD in valid
    // UTF-8 and so needs no encoded form. The third shows that a percent sign, space or hash alone
    // does not call for one. In the fourth the whole name is encoded once a byte is invalid, so
    // its space becomes %20 and its percent sign %25, and decoding gives back the exact bytes.
    const Row rows[] = {
        {"bad\xff", QStringLiteral("bad\uFFFD"), QStringLiteral("bad%FF")},
        {"bad\xef\xbf\xbd", QStringLiteral("bad\uFFFD"), {}},
        {"50% #x", QStringLiteral("50% #x"), {}},
        {"\xe9t\xe9 %", QStringLiteral("\uFFFDt\uFFFD %"), QStringLiteral("%E9t%E9%20%25")},
    };
    for (const Row &row : rows) {
        const int fd = ::open(QByteArray(folder + '/' + row.name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const QString answer = tree.path(QStringLiteral("answer.json"));
    // The slashes stay unescaped so that they still separate folders, and the last part becomes
    // "caf%E9". The result is plain ASCII and passes through QString without loss.
    const QString argument = QString::fromLatin1("file://" + folder.toPercentEncoding("/"));
    ASSERT_EQ(runHelper({QStringLiteral("list"), argument, QStringLiteral("0"), answer}), 0);
    const QJsonObject listing = readAnswer(answer);
    (void)itemsByName(listing); // checks every entry's keys
    QList<std::pair<QString, QString>> got;
    for (const QJsonValue &value : listing.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        got.append(
            {item.value(QStringLiteral("name")).toString(), item.value(QStringLiteral("nameEncoded")).toString()});
    }
    // Both lists are sorted by shown name and then by encoded form, so the order in which the
    // helper lists entries does not matter.
    std::sort(got.begin(), got.end());
    QList<std::pair<QString, QString>> expected;
    for (const Row &row : rows) {
        expected.append({row.shown, row.encoded});
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);

    // A URL of another host or of nothing lists nothing.
    for (const char *bad : {"file://host/tmp", "file://"}) {
        SCOPED_TRACE(bad);
        // Such a URL is refused as a usage error, 64, and not as a folder that cannot be read,
        // which would be 1.
        EXPECT_EQ(runHelper({QStringLiteral("list"), QString::fromLatin1(bad), QStringLiteral("0"), answer}), 64);
    }
}

// The folder a link leads to keeps its bytes when its path is not UTF-8.
TEST(PLMRemoteMountHelper, LinkedFolderPathsComeWithTheirBytes)
{
    PLMTestTree tree;
    tree.folder(QStringLiteral("dir"));
    const QByteArray folder = QFile::encodeName(tree.path(QStringLiteral("dir"))) + "/caf\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    // The name "sub" is plain ASCII; it is the parent folder that makes its full path invalid as
    // UTF-8.
    ASSERT_EQ(::mkdir(QByteArray(folder + "/sub").constData(), 0755), 0);
    // The relative target is resolved from the folder that holds the link, so it leads to the
    // "sub" just made.
    ASSERT_EQ(::symlink("sub", QByteArray(folder + "/to-sub").constData()), 0);
    char real[PATH_MAX];
    // realpath gives the expected path as raw bytes, with links in the tree's own location
    // resolved, and never passes through a QString. It needs a buffer of PATH_MAX bytes.
    ASSERT_TRUE(::realpath(QByteArray(folder + "/sub").constData(), real));

    const QString answer = tree.path(QStringLiteral("answer.json"));
    const QString argument = QString::fromLatin1("file://" + folder.toPercentEncoding("/"));
    ASSERT_EQ(runHelper({QStringLiteral("list"), argument, QStringLiteral("0"), answer}), 0);
    const QJsonObject link = itemsByName(readAnswer(answer)).value(QStringLiteral("to-sub"));
    EXPECT_EQ(link.value(QStringLiteral("localizedKind")).toString(), QStringLiteral("folder alias"));
    // The value is decoded before comparing, so the test fixes the bytes and not which harmless
    // characters were escaped or the case of the hex digits.
    EXPECT_EQ(
        QByteArray::fromPercentEncoding(link.value(QStringLiteral("resolvedFolderPathEncoded")).toString().toLatin1()),
        QByteArray(real));
}
