// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTemporaryRoot.h"
#include "platform/PLMStandardLocations.h"

#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tests private roots for temporary and staging files against a real folder tree, including what
// another user could have placed there beforehand. The fixture points the runtime variable at a
// fresh folder, each test prepares the root's place (a link, a file, a foreign owner, a loose
// mode) and then calls the functions that make files and folders. The results are checked on disk
// without following links. Refusals must name the offending item and leave it, and whatever it
// points at, unchanged. Cases that need a foreign owner run only as the superuser.
constexpr uid_t kNobody = 65534;

// Sets an environment variable (or unsets it) for one scope, then puts the
// old value back.
class ScopedEnvironment
{
public:
    // An empty optional unsets the variable. Whether it was set is saved apart from its value,
    // because qgetenv() gives an empty array both for an unset variable and for an empty one.
    ScopedEnvironment(const char *name, std::optional<QByteArray> value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        if (m_wasSet) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }
    // A copy would put the old value back a second time, at the end of its own scope.
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    // The pointer is kept, not the text, so the name has to outlive the guard.
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};

// Uses lstat, so a link is described as a link and not as its target. Empty when nothing is at the
// path.
std::optional<struct stat> linkStatus(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return info;
}

// A missing item gives 0, which fails any comparison with 0700 or 0600 instead of stopping the
// test.
mode_t modeOf(const QString &path)
{
    const auto info = linkStatus(path);
    return info ? info->st_mode & 07777 : 0;
}

// False for a link to a folder, unlike a check that follows links.
bool isRealFolder(const QString &path)
{
    const auto info = linkStatus(path);
    return info && S_ISDIR(info->st_mode);
}

// Hidden and system entries are listed too, so that dot files and broken links left behind are
// seen. Sorting by name makes the lists comparable.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// `path` is the item that stood in the way, which is not always the path the caller asked for: a
// request below a linked root must report the root.
void expectUnsafe(const PLMErrorValue &error, const QString &path)
{
    EXPECT_TRUE(error.is(PLMCocoaErrorDomain, PLMFileWriteNoPermissionError))
        << qPrintable(error.domain()) << " " << error.code() << " " << qPrintable(error.localizedDescription());
    EXPECT_EQ(error.filePath(), path);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("not")))
        << qPrintable(error.localizedDescription());
}

void expectInvalidName(const PLMErrorValue &error)
{
    EXPECT_TRUE(error.is(PLMCocoaErrorDomain, PLMFileWriteInvalidFileNameError))
        << qPrintable(error.domain()) << " " << error.code() << " " << qPrintable(error.localizedDescription());
}

// 36 characters, upper case only. It is not anchored, so callers put their own prefix, suffix and
// anchors around the pattern.
const QRegularExpression kUuid(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));

// Each test gets a runtime folder of its own, so that a root broken on
// purpose does not reach the next test.
class PLMTemporaryRootTest : public ::testing::Test
{
protected:
    // runtimeFolder() already uses m_tree, which works because m_tree is declared before m_runtime
    // and so is built first. On the way out the variable is restored before the tree goes.
    PLMTemporaryRootTest() : m_runtime("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder())) { }

    QString runtimeFolder()
    {
        m_tree.folder(QStringLiteral("run"), {.mode = 0700});
        return m_tree.path(QStringLiteral("run"));
    }
    QString root() const { return m_tree.path(QStringLiteral("run/PelmarFileManager")); }
    QString rootPath(const QString &relativePath) const { return root() + QLatin1Char('/') + relativePath; }

    PLMTestTree m_tree;
    ScopedEnvironment m_runtime;
};

} // namespace

TEST_F(PLMTemporaryRootTest, RootIsMadePrivateAndReused)
{
    const PLMResult<QString> first = PLMTemporaryRoot::path();
    ASSERT_TRUE(first.ok()) << qPrintable(first.error().localizedDescription());
    EXPECT_EQ(*first, root());
    EXPECT_TRUE(isRealFolder(root()));
    EXPECT_EQ(modeOf(root()), 0700u);

    // A file placed in the root between two calls shows that the second call reuses the folder and
    // does not make it anew.
    m_tree.file(QStringLiteral("run/PelmarFileManager/kept"), "still here");
    const PLMResult<QString> second = PLMTemporaryRoot::path();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, root());
    EXPECT_EQ(m_tree.read(QStringLiteral("run/PelmarFileManager/kept")), QByteArray("still here"));
}

// A root owned by this user is repaired, not refused. The modes cover both directions: 0777 grants
// too much, 0500 and 0000 too little for the owner to work in it.
TEST_F(PLMTemporaryRootTest, RootOfOursWithAnotherModeIsTightened)
{
    for (const mode_t mode : {0777u, 0755u, 0701u, 01777u, 0500u, 0000u}) {
        m_tree.folder(QStringLiteral("run/PelmarFileManager"), {.mode = mode});
        const PLMResult<QString> result = PLMTemporaryRoot::path();
        ASSERT_TRUE(result.ok()) << std::oct << mode << ": " << qPrintable(result.error().localizedDescription());
        EXPECT_EQ(modeOf(root()), 0700u) << "was " << std::oct << mode;
    }
}

TEST_F(PLMTemporaryRootTest, RootThatIsALinkIsRefusedAndItsTargetLeftAlone)
{
    m_tree.folder(QStringLiteral("elsewhere"), {.mode = 0755}).file(QStringLiteral("elsewhere/keep"), "keep");
    const QString elsewhere = m_tree.path(QStringLiteral("elsewhere"));
    // The second link points at nothing, so code that followed it might create the target; the
    // test checks at the end that "missing" is still missing.
    const struct {
        const char *what;
        QString target;
    } cases[] = {
        {"a link to a folder", elsewhere},
        {"a link to nothing", m_tree.path(QStringLiteral("missing"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Deletes the link of the previous round, not what it points to; in the first round there
        // is nothing to delete.
        QFile::remove(root());
        m_tree.link(QStringLiteral("run/PelmarFileManager"), c.target);

        const PLMResult<QString> rootResult = PLMTemporaryRoot::path();
        ASSERT_FALSE(rootResult.ok());
        expectUnsafe(rootResult.error(), root());
        // Each function that makes something has to check the root itself, since a caller may use
        // it without asking for the path first.
        const PLMResult<QString> folder = PLMTemporaryRoot::makeFolder(QStringLiteral("x"));
        ASSERT_FALSE(folder.ok());
        expectUnsafe(folder.error(), root());
        const PLMResult<QString> uniqueFolder = PLMTemporaryRoot::makeUniqueFolder();
        ASSERT_FALSE(uniqueFolder.ok());
        expectUnsafe(uniqueFolder.error(), root());
        const PLMResult<PLMTemporaryFile> unique = PLMTemporaryRoot::makeUniqueFile();
        ASSERT_FALSE(unique.ok());
        expectUnsafe(unique.error(), root());
        const PLMResult<PLMTemporaryFile> created = PLMTemporaryRoot::createFile(QStringLiteral("f"));
        ASSERT_FALSE(created.ok());
        expectUnsafe(created.error(), root());

        EXPECT_TRUE(QFileInfo(root()).isSymLink()) << "the link itself is not ours to remove";
        EXPECT_EQ(modeOf(elsewhere), 0755u);
        // "keep" as the only entry shows that nothing was created through the link, whichever
        // function was called.
        EXPECT_EQ(entriesOf(elsewhere), QStringList{QStringLiteral("keep")});
        EXPECT_FALSE(m_tree.exists(QStringLiteral("missing")));
    }
}

TEST_F(PLMTemporaryRootTest, RootThatIsAFileIsRefused)
{
    m_tree.file(QStringLiteral("run/PelmarFileManager"), "not a folder");
    const PLMResult<QString> result = PLMTemporaryRoot::path();
    ASSERT_FALSE(result.ok());
    expectUnsafe(result.error(), root());
    // The refused file is not replaced by a folder either.
    EXPECT_EQ(m_tree.read(QStringLiteral("run/PelmarFileManager")), QByteArray("not a folder"));
}

TEST_F(PLMTemporaryRootTest, RootOwnedBySomeoneElseIsRefused)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to someone else";
    }
    m_tree.folder(QStringLiteral("run/PelmarFileManager"), {.mode = 0755});
    // The folder now belongs to another user while its place and name are the expected ones, so
    // only a check of the owner can tell.
    ASSERT_EQ(::chown(QFile::encodeName(root()).constData(), kNobody, kNobody), 0);

    const PLMResult<QString> result = PLMTemporaryRoot::path();
    ASSERT_FALSE(result.ok());
    expectUnsafe(result.error(), root());
    const PLMResult<PLMTemporaryFile> file = PLMTemporaryRoot::makeUniqueFile();
    EXPECT_FALSE(file.ok());

    const auto info = linkStatus(root());
    ASSERT_TRUE(info);
    // Neither owner nor mode may change: tightening applies to the user's own root alone.
    EXPECT_EQ(info->st_uid, kNobody);
    EXPECT_EQ(info->st_mode & 07777, 0755u) << "someone else's folder is not ours to change";
    EXPECT_TRUE(entriesOf(root()).isEmpty());
}

TEST_F(PLMTemporaryRootTest, FallsBackToTheTemporaryFolderWithoutAUsableRuntimeFolder)
{
    // The fallback name carries the effective user id, so that users sharing the temporary folder
    // do not meet under one name: for user 1000 it ends in "-1000".
    const QString fallback
        = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/PelmarFileManager-") + QString::number(::geteuid());
    m_tree.file(QStringLiteral("plain-file"), "x").folder(QStringLiteral("foreign"));
    const bool isRoot = ::geteuid() == 0;
    // Without the superuser the folder stays the user's own, and the case that depends on it is
    // skipped below.
    if (isRoot) {
        ASSERT_EQ(::chown(QFile::encodeName(m_tree.path(QStringLiteral("foreign"))).constData(), kNobody, kNobody), 0);
    }
    const struct {
        const char *what;
        // No value means the variable is unset; an empty array means it is set to nothing. Both
        // must lead to the fallback.
        std::optional<QByteArray> runtime;
        bool needsRoot;
    } cases[] = {
        {"unset", std::nullopt, false},
        {"empty", QByteArray(), false},
        {"relative", QByteArray("run"), false},
        {"missing", QFile::encodeName(m_tree.path(QStringLiteral("missing"))), false},
        {"a file", QFile::encodeName(m_tree.path(QStringLiteral("plain-file"))), false},
        {"someone else's", QFile::encodeName(m_tree.path(QStringLiteral("foreign"))), true},
    };
    for (const auto &c : cases) {
        if (c.needsRoot && !isRoot) {
            continue;
        }
        SCOPED_TRACE(c.what);
        // Overrides the fixture's value for one round and puts it back at the end of the loop
        // body, which the last check of the test relies on.
        const ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime);
        const PLMResult<QString> result = PLMTemporaryRoot::path();
        ASSERT_TRUE(result.ok()) << qPrintable(result.error().localizedDescription());
        EXPECT_EQ(*result, fallback);
        EXPECT_TRUE(isRealFolder(fallback));
        EXPECT_EQ(modeOf(fallback), 0700u);
    }
    // A runtime folder that does not exist is passed over, not created.
    EXPECT_FALSE(m_tree.exists(QStringLiteral("missing")));
    EXPECT_TRUE(entriesOf(m_tree.path(QStringLiteral("foreign"))).isEmpty());
    EXPECT_EQ(*PLMTemporaryRoot::path(), root()) << "the runtime folder is used again once it is back";
}

TEST_F(PLMTemporaryRootTest, MakeFolderMakesEachComponentPrivate)
{
    const PLMResult<QString> folder = PLMTemporaryRoot::makeFolder(QStringLiteral("a/b/c"));
    ASSERT_TRUE(folder.ok()) << qPrintable(folder.error().localizedDescription());
    EXPECT_EQ(*folder, rootPath(QStringLiteral("a/b/c")));
    // The parents are checked as well as the last folder: a private folder below an open one would
    // not be enough.
    for (const char *component : {"a", "a/b", "a/b/c"}) {
        EXPECT_TRUE(isRealFolder(rootPath(QLatin1String(component)))) << component;
        EXPECT_EQ(modeOf(rootPath(QLatin1String(component))), 0700u) << component;
    }

    m_tree.file(QStringLiteral("run/PelmarFileManager/a/b/c/kept"), "x");
    // The same folder in another spelling: the returned path is the clean one, and the file inside
    // shows that the existing folders were kept.
    const PLMResult<QString> again = PLMTemporaryRoot::makeFolder(QStringLiteral("./a//b/c/"));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, rootPath(QStringLiteral("a/b/c")));
    EXPECT_TRUE(m_tree.exists(QStringLiteral("run/PelmarFileManager/a/b/c/kept")));

    // An empty relative path names the root itself and is no error.
    const PLMResult<QString> rootItself = PLMTemporaryRoot::makeFolder(QString());
    ASSERT_TRUE(rootItself.ok());
    EXPECT_EQ(*rootItself, root());
}

TEST_F(PLMTemporaryRootTest, MakeFolderRefusesPathsThatLeaveTheRoot)
{
    // "a/../b" would end inside the root but is refused all the same. The last entry fails on
    // length, with one component of 256 bytes.
    const QString cases[] = {
        QStringLiteral("../x"),         QStringLiteral("a/../../x"),
        QStringLiteral("a/../b"),       QStringLiteral("a/.."),
        QStringLiteral("/etc"),         QStringLiteral("/x"),
        QString::fromUtf16(u"x\0y", 3), QStringLiteral("a/") + QString(256, QLatin1Char('n')),
    };
    for (const QString &relativePath : cases) {
        const PLMResult<QString> result = PLMTemporaryRoot::makeFolder(relativePath);
        // The failure message may read the result because it is only evaluated when there is one.
        ASSERT_FALSE(result.ok()) << qPrintable(relativePath) << " gave " << qPrintable(*result);
        expectInvalidName(result.error());
    }
    // "../x" would have landed here, next to the root.
    EXPECT_FALSE(m_tree.exists(QStringLiteral("run/x")));
    // Not even the harmless first part of "a/../b" may be left behind by a refused request.
    EXPECT_TRUE(entriesOf(root()).isEmpty());
}

TEST_F(PLMTemporaryRootTest, NothingIsMadeThroughALinkOrAFileOnTheWay)
{
    m_tree.folder(QStringLiteral("outside"));
    m_tree.folder(QStringLiteral("run/PelmarFileManager/a"), {.mode = 0700});
    m_tree.link(QStringLiteral("run/PelmarFileManager/link"), m_tree.path(QStringLiteral("outside")));
    // Seen from the folder "a", two levels up is the runtime folder, so "a/up/x" followed naively
    // would create "x" beside the root.
    m_tree.link(QStringLiteral("run/PelmarFileManager/a/up"), QStringLiteral("../.."));
    m_tree.file(QStringLiteral("run/PelmarFileManager/file"), "x");

    const struct {
        const char *relativeFolder;
        // The first component that is not a real folder. For "a/up/x" that is "a/up": "a" is fine,
        // and "x" is never reached.
        const char *offender;
    } cases[] = {
        {"link", "link"}, {"link/x", "link"}, {"a/up/x", "a/up"}, {"file", "file"}, {"file/x", "file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.relativeFolder);
        const QString relativeFolder = QLatin1String(c.relativeFolder);
        const QString offender = rootPath(QLatin1String(c.offender));

        const PLMResult<QString> folder = PLMTemporaryRoot::makeFolder(relativeFolder);
        ASSERT_FALSE(folder.ok()) << qPrintable(*folder);
        expectUnsafe(folder.error(), offender);
        const PLMResult<PLMTemporaryFile> unique
            = PLMTemporaryRoot::makeUniqueFile(QStringLiteral("plm-"), {}, relativeFolder);
        ASSERT_FALSE(unique.ok()) << qPrintable(unique->path);
        expectUnsafe(unique.error(), offender);
        const PLMResult<QString> uniqueFolder
            = PLMTemporaryRoot::makeUniqueFolder(QStringLiteral("plm-"), relativeFolder);
        ASSERT_FALSE(uniqueFolder.ok()) << qPrintable(*uniqueFolder);
        expectUnsafe(uniqueFolder.error(), offender);
        // The tested path becomes the parent of a new file "f", so for createFile the link or file
        // always lies on the way and is never the final name.
        const PLMResult<PLMTemporaryFile> created = PLMTemporaryRoot::createFile(relativeFolder + QStringLiteral("/f"));
        ASSERT_FALSE(created.ok()) << qPrintable(created->path);
        expectUnsafe(created.error(), offender);
    }
    EXPECT_TRUE(entriesOf(m_tree.path(QStringLiteral("outside"))).isEmpty());
    // The runtime folder must still hold the root alone, which rules out an escape through "a/up".
    EXPECT_EQ(entriesOf(m_tree.path(QStringLiteral("run"))), QStringList{QStringLiteral("PelmarFileManager")});
    EXPECT_EQ(entriesOf(rootPath(QStringLiteral("a"))), QStringList{QStringLiteral("up")});
}

TEST_F(PLMTemporaryRootTest, UniqueFilesArePrivateAndDistinct)
{
    // The folder "jobs/1" does not exist yet; asking for a file in it makes both levels.
    PLMResult<PLMTemporaryFile> first
        = PLMTemporaryRoot::makeUniqueFile(QStringLiteral("stage-"), QStringLiteral(".tmp"), QStringLiteral("jobs/1"));
    PLMResult<PLMTemporaryFile> second
        = PLMTemporaryRoot::makeUniqueFile(QStringLiteral("stage-"), QStringLiteral(".tmp"), QStringLiteral("jobs/1"));
    ASSERT_TRUE(first.ok()) << qPrintable(first.error().localizedDescription());
    ASSERT_TRUE(second.ok());
    EXPECT_NE(first->path, second->path);
    EXPECT_EQ(modeOf(rootPath(QStringLiteral("jobs"))), 0700u);
    EXPECT_EQ(modeOf(rootPath(QStringLiteral("jobs/1"))), 0700u);

    // Anchored at both ends: prefix, one UUID and suffix, and nothing more.
    const QRegularExpression name(QStringLiteral("^stage-%1\\.tmp$").arg(kUuid.pattern()));
    // Pointers, so that the results, which own open descriptors, are not copied into the list.
    for (const PLMTemporaryFile *file : {&first.value(), &second.value()}) {
        const QFileInfo info(file->path);
        EXPECT_EQ(info.path(), rootPath(QStringLiteral("jobs/1")));
        EXPECT_TRUE(name.match(info.fileName()).hasMatch()) << qPrintable(info.fileName());
        const auto status = linkStatus(file->path);
        ASSERT_TRUE(status);
        EXPECT_TRUE(S_ISREG(status->st_mode));
        EXPECT_EQ(status->st_mode & 07777, 0600u);
        EXPECT_EQ(status->st_size, 0);
        // Close-on-exec keeps the descriptor from leaking into programs this process starts.
        EXPECT_TRUE(::fcntl(file->fd.get(), F_GETFD) & FD_CLOEXEC);
    }

    // The descriptor reads and writes the file at the path.
    ASSERT_EQ(::write(first->fd.get(), "abc", 3), 3);
    char buffer[3] = {};
    // The write moved the file position to 3, so the read names offset 0 itself.
    ASSERT_EQ(::pread(first->fd.get(), buffer, 3, 0), 3);
    EXPECT_EQ(QByteArray(buffer, 3), QByteArray("abc"));
    // Opened again by its path, to prove that path and descriptor mean the same file.
    QFile file(first->path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("abc"));

    // Without arguments the prefix is "plm-", there is no suffix, and the file lies directly in
    // the root.
    PLMResult<PLMTemporaryFile> plain = PLMTemporaryRoot::makeUniqueFile();
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(QFileInfo(plain->path).path(), root());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^plm-%1$").arg(kUuid.pattern()))
                    .match(QFileInfo(plain->path).fileName())
                    .hasMatch());
}

TEST_F(PLMTemporaryRootTest, UniqueNamesMustBeSafe)
{
    // Prefix and suffix come from the caller, so a slash or a NUL in either must be caught. The
    // UUID adds 36 bytes: a prefix of 220 gives 256, one too many.
    const struct {
        QString prefix;
        QString suffix;
    } cases[] = {
        {QStringLiteral("../"), {}},
        {QStringLiteral("a/"), {}},
        {QStringLiteral("x"), QStringLiteral("/y")},
        {QString::fromUtf16(u"\0", 1), {}},
        {QString(220, QLatin1Char('p')), {}}, // 256 bytes with the UUID
    };
    for (const auto &c : cases) {
        const PLMResult<PLMTemporaryFile> file = PLMTemporaryRoot::makeUniqueFile(c.prefix, c.suffix);
        ASSERT_FALSE(file.ok()) << qPrintable(file->path);
        expectInvalidName(file.error());
        // Unique folders take no suffix, so the case that is wrong only in its suffix does not
        // apply to them.
        if (c.suffix.isEmpty()) {
            const PLMResult<QString> folder = PLMTemporaryRoot::makeUniqueFolder(c.prefix);
            ASSERT_FALSE(folder.ok()) << qPrintable(*folder);
            expectInvalidName(folder.error());
        }
    }
    // 219 + 36 = 255, the longest name still allowed.
    const PLMResult<PLMTemporaryFile> longest = PLMTemporaryRoot::makeUniqueFile(QString(219, QLatin1Char('p')));
    EXPECT_TRUE(longest.ok()) << "255 bytes is allowed";

    // The folder argument is held to the same rule as the name.
    const PLMResult<PLMTemporaryFile> outside
        = PLMTemporaryRoot::makeUniqueFile(QStringLiteral("plm-"), {}, QStringLiteral("../x"));
    ASSERT_FALSE(outside.ok());
    expectInvalidName(outside.error());
    EXPECT_FALSE(m_tree.exists(QStringLiteral("run/x")));
}

TEST_F(PLMTemporaryRootTest, UniqueFoldersArePrivateAndDistinct)
{
    // The second argument is the parent folder, made on demand like that of a unique file.
    const PLMResult<QString> first
        = PLMTemporaryRoot::makeUniqueFolder(QStringLiteral("extract-"), QStringLiteral("jobs"));
    const PLMResult<QString> second
        = PLMTemporaryRoot::makeUniqueFolder(QStringLiteral("extract-"), QStringLiteral("jobs"));
    ASSERT_TRUE(first.ok()) << qPrintable(first.error().localizedDescription());
    ASSERT_TRUE(second.ok());
    EXPECT_NE(*first, *second);
    const QRegularExpression name(QStringLiteral("^extract-%1$").arg(kUuid.pattern()));
    for (const QString &folder : {*first, *second}) {
        EXPECT_EQ(QFileInfo(folder).path(), rootPath(QStringLiteral("jobs")));
        EXPECT_TRUE(name.match(QFileInfo(folder).fileName()).hasMatch()) << qPrintable(folder);
        EXPECT_TRUE(isRealFolder(folder));
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_TRUE(entriesOf(folder).isEmpty());
    }
}

TEST_F(PLMTemporaryRootTest, CreateFileIsExclusive)
{
    PLMResult<PLMTemporaryFile> created = PLMTemporaryRoot::createFile(QStringLiteral("sessions/state.json"));
    ASSERT_TRUE(created.ok()) << qPrintable(created.error().localizedDescription());
    EXPECT_EQ(created->path, rootPath(QStringLiteral("sessions/state.json")));
    EXPECT_EQ(modeOf(created->path), 0600u);
    EXPECT_EQ(modeOf(rootPath(QStringLiteral("sessions"))), 0700u);
    // Gives the file content, so that a second creation that truncated it would be noticed.
    ASSERT_EQ(::write(created->fd.get(), "one", 3), 3);

    // Existing files are neither opened nor emptied: the second call fails and names the path that
    // is taken.
    const PLMResult<PLMTemporaryFile> again = PLMTemporaryRoot::createFile(QStringLiteral("sessions/state.json"));
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(again.error().is(PLMCocoaErrorDomain, PLMFileWriteFileExistsError)) << again.error().code();
    EXPECT_EQ(again.error().filePath(), created->path);
    EXPECT_EQ(m_tree.read(QStringLiteral("run/PelmarFileManager/sessions/state.json")), QByteArray("one"));

    // A link at the name is something there too, and is not followed.
    m_tree.folder(QStringLiteral("outside"));
    // The link's target does not exist. Creating without exclusivity would follow the link and
    // make a file outside the root.
    m_tree.link(QStringLiteral("run/PelmarFileManager/sessions/link"), m_tree.path(QStringLiteral("outside/target")));
    const PLMResult<PLMTemporaryFile> throughLink = PLMTemporaryRoot::createFile(QStringLiteral("sessions/link"));
    ASSERT_FALSE(throughLink.ok());
    EXPECT_TRUE(throughLink.error().is(PLMCocoaErrorDomain, PLMFileWriteFileExistsError)) << throughLink.error().code();
    EXPECT_FALSE(m_tree.exists(QStringLiteral("outside/target")));

    // A folder made earlier as a parent occupies its name just as a file does.
    const PLMResult<PLMTemporaryFile> folderName = PLMTemporaryRoot::createFile(QStringLiteral("sessions"));
    ASSERT_FALSE(folderName.ok());
    EXPECT_TRUE(folderName.error().is(PLMCocoaErrorDomain, PLMFileWriteFileExistsError)) << folderName.error().code();

    // The empty path and "." name no file at all; the other two lead out of the root. These count
    // as bad names, not as existing files.
    for (const QString &invalid : {QString(), QStringLiteral("."), QStringLiteral("../x"), QStringLiteral("/tmp/x")}) {
        const PLMResult<PLMTemporaryFile> result = PLMTemporaryRoot::createFile(invalid);
        ASSERT_FALSE(result.ok()) << qPrintable(invalid);
        expectInvalidName(result.error());
    }
    EXPECT_FALSE(m_tree.exists(QStringLiteral("run/x")));
}

// Without a runtime folder the root lies in the shared temporary folder,
// where another user may have taken its name first.
TEST_F(PLMTemporaryRootTest, ATakenNameInTheTemporaryFolderGivesAFreshPrivateRoot)
{
    const bool isRoot = ::geteuid() == 0;
    const ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    const QString name = QStringLiteral("/PelmarFileManager-") + QString::number(::geteuid());
    m_tree.folder(QStringLiteral("elsewhere"), {.mode = 0755});
    const struct {
        const char *what;
        // Occupies the given path before the root is asked for. Assertions inside return only from
        // the function itself, not from the test.
        std::function<void(const QString &)> squat;
        bool needsRoot;
    } cases[] = {
        {"a folder of another user",
         [](const QString &path) {
             QDir().mkdir(path);
             ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
         },
         true},
        {"a link to a folder",
         [&](const QString &path) { ASSERT_TRUE(QFile::link(m_tree.path(QStringLiteral("elsewhere")), path)); }, false},
        {"a file", [](const QString &path) { ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly)); }, false},
    };
    int index = 0;
    for (const auto &c : cases) {
        if (c.needsRoot && !isRoot) {
            continue;
        }
        SCOPED_TRACE(c.what);
        // A new temporary folder for each round, so that neither the squatted name nor the fresh
        // root of one round affects the next.
        const QString temporary = m_tree.path(QStringLiteral("tmp%1").arg(index++));
        // World-writable with the sticky bit, like a usual shared temporary folder.
        m_tree.folder(QFileInfo(temporary).fileName(), {.mode = 01777});
        // QDir::tempPath() follows this variable, so the fallback root moves into the round's own
        // folder.
        const ScopedEnvironment tmpdir("TMPDIR", QFile::encodeName(temporary));
        const QString taken = temporary + name;
        c.squat(taken);

        const PLMResult<QString> root = PLMTemporaryRoot::path();
        ASSERT_TRUE(root.ok()) << qPrintable(root.error().localizedDescription());
        // The fresh root keeps the taken name as its beginning, followed by a dash and more. As
        // the path includes this round's folder, a root remembered from an earlier round does not
        // pass.
        EXPECT_TRUE(root->startsWith(taken + QLatin1Char('-'))) << qPrintable(*root);
        EXPECT_TRUE(isRealFolder(*root));
        EXPECT_EQ(modeOf(*root), 0700u);
        // Checked without following links, so the owner is that of the root itself.
        EXPECT_EQ(linkStatus(*root)->st_uid, ::geteuid());
        EXPECT_EQ(*PLMTemporaryRoot::path(), *root) << "kept for the run";
        const PLMResult<PLMTemporaryFile> file = PLMTemporaryRoot::makeUniqueFile();
        ASSERT_TRUE(file.ok()) << qPrintable(file.error().localizedDescription());
        EXPECT_TRUE(file->path.startsWith(*root + QLatin1Char('/')));
        // In the round with the link, this shows that nothing went through it.
        EXPECT_TRUE(entriesOf(m_tree.path(QStringLiteral("elsewhere"))).isEmpty());
    }
}

namespace {

// Sets access and modification time to one hour ago. A link is aged itself and its target keeps
// its times, so a link can be stale while the file it names is recent.
void makeOld(const QString &path)
{
    const timespec anHourAgo{::time(nullptr) - 3600, 0};
    const timespec times[2] = {anHourAgo, anHourAgo};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << qPrintable(path);
}

} // namespace

TEST_F(PLMTemporaryRootTest, StaleItemsOfEarlierRunsAreRemovedAtStart)
{
    // The root must exist with the right mode before the tree puts items into it.
    ASSERT_TRUE(PLMTemporaryRoot::path().ok());
    const bool isRoot = ::geteuid() == 0;
    m_tree.file(QStringLiteral("outside/keep"), "keep")
        .file(QStringLiteral("run/PelmarFileManager/old-file"), "old")
        .file(QStringLiteral("run/PelmarFileManager/old-folder/deep/file"), "old")
        .link(QStringLiteral("run/PelmarFileManager/old-folder/out"), m_tree.path(QStringLiteral("outside")))
        .link(QStringLiteral("run/PelmarFileManager/old-link"), m_tree.path(QStringLiteral("outside/keep")))
        .file(QStringLiteral("run/PelmarFileManager/new-file"), "new")
        .file(QStringLiteral("run/PelmarFileManager/foreign"), "someone else's");
    // Aging comes after filling: adding an entry to a folder renews its modification time and
    // would make "old-folder" look recent again.
    for (const char *old : {"old-file", "old-folder", "old-link", "foreign"}) {
        makeOld(rootPath(QLatin1String(old)));
    }
    if (isRoot) {
        // Changing the owner does not touch the modification time, so the item stays old and is
        // spared only for its owner.
        ASSERT_EQ(::lchown(QFile::encodeName(rootPath(QStringLiteral("foreign"))).constData(), kNobody, kNobody), 0);
    }

    // While another process uses the root, nothing is removed.
    {
        // A lock taken with flock() belongs to the opened file, so a second open in the same
        // process stands in for another process. The lock ends with the block, when the descriptor
        // is closed.
        PLMFileDescriptor other(::open(QFile::encodeName(root()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_EQ(::flock(other.get(), LOCK_SH), 0);
        EXPECT_EQ(PLMTemporaryRoot::removeStaleItems(), 0);
        EXPECT_TRUE(QFileInfo::exists(rootPath(QStringLiteral("old-file"))));
    }

    // "old-file", "old-folder" and "old-link" make three. Without the superuser "foreign" still
    // belongs to the user and goes as well, which makes four.
    EXPECT_EQ(PLMTemporaryRoot::removeStaleItems(), isRoot ? 3 : 4);
    QStringList expected{QStringLiteral("new-file")};
    if (isRoot) {
        // Put in front because the listing is sorted by name.
        expected.prepend(QStringLiteral("foreign"));
    }
    EXPECT_EQ(entriesOf(root()), expected);
    EXPECT_EQ(m_tree.read(QStringLiteral("outside/keep")), QByteArray("keep")) << "links are not followed";
    EXPECT_TRUE(PLMTemporaryRoot::makeUniqueFile().ok()) << "the root is still usable";
}

// The staging root: in the user's cache folder, on its own (a stale sweep of
// one root leaves the other alone), refused when it is a link.
TEST_F(PLMTemporaryRootTest, StagingRootLivesInTheCacheFolderAndIsCheckedAlike)
{
    m_tree.folder(QStringLiteral("cache"));
    const ScopedEnvironment cache("XDG_CACHE_HOME", QFile::encodeName(m_tree.path(QStringLiteral("cache"))));
    const QString staging = m_tree.path(QStringLiteral("cache/PelmarFileManager/Staging"));
    EXPECT_EQ(PLMStagingDirectory(), staging);

    const PLMResult<QString> path = PLMStagingRoot::path();
    ASSERT_TRUE(path.ok()) << qPrintable(path.error().localizedDescription());
    EXPECT_EQ(*path, staging);
    EXPECT_EQ(modeOf(staging), 0700);
    // The folder above the staging root is made private too, although the cache folder itself was
    // there before.
    EXPECT_EQ(modeOf(m_tree.path(QStringLiteral("cache/PelmarFileManager"))), 0700);

    // With an empty prefix the name is the bare UUID, directly below the given parent.
    const PLMResult<QString> folder = PLMStagingRoot::makeUniqueFolder(QString(), QStringLiteral("RemoteFiles"));
    ASSERT_TRUE(folder.ok());
    EXPECT_TRUE(folder->startsWith(staging + QStringLiteral("/RemoteFiles/")));
    EXPECT_TRUE(kUuid.match(QFileInfo(*folder).fileName()).hasMatch());
    EXPECT_FALSE(PLMStagingRoot::makeFolder(QStringLiteral("../escape")).ok());

    // An old entry of the staging root goes; the temporary root's stays.
    m_tree.file(QStringLiteral("cache/PelmarFileManager/Staging/plm-archive-open-OLD/a"), "old")
        .file(QStringLiteral("run/PelmarFileManager/old-file"), "old");
    // Ages the folder after the file inside was written; the entry directly in the root is what
    // has to look old.
    makeOld(staging + QStringLiteral("/plm-archive-open-OLD"));
    // The temporary root gets an equally old item, so its survival can only be due to the two
    // roots being swept separately.
    makeOld(rootPath(QStringLiteral("old-file")));
    ASSERT_TRUE(PLMTemporaryRoot::path().ok());
    EXPECT_GE(PLMStagingRoot::removeStaleItems(), 1);
    EXPECT_FALSE(QFileInfo::exists(staging + QStringLiteral("/plm-archive-open-OLD")));
    EXPECT_TRUE(QFileInfo::exists(rootPath(QStringLiteral("old-file"))));

    // A link put in the root's place is refused, its target left alone.
    m_tree.folder(QStringLiteral("elsewhere"));
    // The real folder has to go first, or the link could not take its name.
    ASSERT_TRUE(QDir(staging).removeRecursively());
    ASSERT_TRUE(QFile::link(m_tree.path(QStringLiteral("elsewhere")), staging));
    const PLMResult<QString> linked = PLMStagingRoot::makeUniqueFolder(QStringLiteral("plm-archive-open-"));
    ASSERT_FALSE(linked.ok());
    expectUnsafe(linked.error(), staging);
    EXPECT_TRUE(entriesOf(m_tree.path(QStringLiteral("elsewhere"))).isEmpty());
}
