// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMStandardLocations.h"

#include "tests/support/PLMTestTree.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

namespace {

// Checks where the application keeps its data and configuration, and with which permissions. The
// tests redirect the XDG variables and the umask through scoped guards, ask for a folder, then
// look at the disk, since asking for a folder also creates it. Folders made on the way get mode
// 0700, while existing ones keep theirs.
mode_t modeOf(const QString &path)
{
    struct stat info;
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << qPrintable(path);
    return info.st_mode & 07777;
}

// Follows links, so a link to a folder counts. A missing path is simply false and does not fail
// the test, which lets callers assert absence.
bool isFolder(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Points an XDG variable elsewhere for one test.
class ScopedVariable
{
public:
    // The old value is read in the initialiser list, before the body overwrites it.
    ScopedVariable(const char *name, const QString &value) : m_name(name), m_old(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedVariable() { qputenv(m_name, m_old); }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass literals.
    const char *m_name;
    QByteArray m_old;
};

class ScopedUmask
{
public:
    // umask() sets the new mask and returns the old one in one call. The mask belongs to the whole
    // process, hence the restore on leaving the scope.
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) { }
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

TEST(PLMStandardLocations, FoldersFollowTheXDGVariablesAndArePrivate)
{
    // Both variables must already be set when the test starts.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(data.isEmpty());
    ASSERT_FALSE(config.isEmpty());

    EXPECT_EQ(PLMApplicationSupportDirectory(), data + QStringLiteral("/PelmarFileManager"));
    EXPECT_EQ(PLMConfigurationDirectory(), config + QStringLiteral("/PelmarFileManager"));
    EXPECT_EQ(PLMUserDefaultsFilePath(),
              config + QStringLiteral("/PelmarFileManager/com.quillbay.pelmarfilemanager.plist"));

    for (const QString &folder : {PLMApplicationSupportDirectory(), PLMConfigurationDirectory()}) {
        ASSERT_TRUE(isFolder(folder)) << qPrintable(folder);
        EXPECT_EQ(modeOf(folder), 0700u) << qPrintable(folder);
    }
    // The file itself is the user defaults' to make.
    EXPECT_FALSE(QFile::exists(PLMUserDefaultsFilePath()));
}

TEST(PLMStandardLocations, MissingParentsAreMadePrivateWhateverTheUmask)
{
    PLMTestTree tree;
    const ScopedVariable data("XDG_DATA_HOME", tree.path(QStringLiteral("a/b")));
    // With this mask a folder requested as 0777 would end up 0755, so 0700 can only come from the
    // code asking for it.
    const ScopedUmask umask(022);

    const QString folder = PLMApplicationSupportDirectory();
    EXPECT_EQ(folder, tree.path(QStringLiteral("a/b/PelmarFileManager")));
    ASSERT_TRUE(isFolder(folder));
    for (const QString &made : {QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("a/b/PelmarFileManager")}) {
        EXPECT_EQ(modeOf(tree.path(made)), 0700u) << qPrintable(made);
    }
}

TEST(PLMStandardLocations, ExistingFoldersKeepTheirModeAndLinkedFoldersAreUsed)
{
    PLMTestTree tree;
    // The configuration variable will name the link; the new folder must appear in its target
    // without the target's 0755 being tightened.
    tree.folder(QStringLiteral("shared"), {.mode = 0755})
        .link(QStringLiteral("linked"), tree.path(QStringLiteral("shared")));
    const ScopedVariable config("XDG_CONFIG_HOME", tree.path(QStringLiteral("linked")));

    const QString folder = PLMConfigurationDirectory();
    EXPECT_TRUE(isFolder(tree.path(QStringLiteral("shared/PelmarFileManager"))));
    EXPECT_EQ(modeOf(tree.path(QStringLiteral("shared"))), 0755u);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(PLMStandardLocations, MakingAFolderThroughAFileFails)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("plain"), QByteArray("x"));

    // A plain file stands where a parent folder is needed, so nothing can be made below it.
    const PLMResult<void> made = PLMMakePrivateFolder(tree.path(QStringLiteral("plain/inside")));
    ASSERT_FALSE(made);
    EXPECT_FALSE(isFolder(tree.path(QStringLiteral("plain/inside"))));
    // The "." and the trailing slash must not get in the way of making both levels.
    EXPECT_TRUE(PLMMakePrivateFolder(tree.path(QStringLiteral("fine/./deeper/"))));
    EXPECT_TRUE(isFolder(tree.path(QStringLiteral("fine/deeper"))));
}
