// SPDX-License-Identifier: GPL-3.0-or-later
// Cases that need permission bits to stop writes: run as nobody when ctest
// runs as root (see tests/support/run-unprivileged).
#include "platform/PLMUserDefaults.h"

#include "tests/support/PLMTestTree.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives PLMUserDefaults against files and folders whose permission bits stop it from reading,
// moving or writing. The fixture first probes whether such bits hold this user back at all and
// skips the test if they do not. Each test then sets a mode, changes values through a store and
// calls synchronize, and compares the bytes on disk with the earlier ones. Where the mode also
// stops reading, it is lifted before that comparison.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList namesIn(const QString &folder)
{
    // Hidden and System are included so that dot files and special files would show up as
    // leftovers too, and sorting by name lets callers compare whole lists.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void setMode(const QString &path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << qPrintable(path);
}

class PLMUserDefaultsPermissionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Whoever can make a file in a 0500 folder is not held back by
        // permission bits, and these cases would prove nothing.
        m_tree.folder(QStringLiteral("probe"), {.mode = 0500});
        const QByteArray probe = QFile::encodeName(m_tree.path(QStringLiteral("probe/file")));
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // A skip in SetUp also keeps the test body from running.
            GTEST_SKIP() << "permission bits do not stop this user's writes (uid " << ::geteuid() << ")";
        }
        m_tree.folder(QStringLiteral("config"));
    }

    QString folder() const { return m_tree.path(QStringLiteral("config")); }
    QString path() const { return m_tree.path(QStringLiteral("config/defaults.plist")); }

    PLMTestTree m_tree;
};

} // namespace

TEST_F(PLMUserDefaultsPermissionTest, ADamagedFileThatCannotBeMovedAsideIsReportedAndNeverOverwritten)
{
    const QByteArray damaged("not a property list, but maybe the user's only copy");
    m_tree.file(QStringLiteral("config/defaults.plist"), damaged);
    // With 0500 the file can still be opened and found damaged, but no name in the folder can be
    // changed, so moving it aside fails.
    setMode(folder(), 0500);

    PLMUserDefaults defaults(path());
    defaults.registerDefaults({{QStringLiteral("Key"), QStringLiteral("registered")}});
    const auto problem = defaults.takeLoadProblem();
    ASSERT_TRUE(problem.has_value());
    EXPECT_FALSE(defaults.takeLoadProblem().has_value());
    EXPECT_EQ(problem->filePath, path());
    // An empty path says that no copy was kept under another name.
    EXPECT_TRUE(problem->keptAsPath.isEmpty());
    EXPECT_FALSE(problem->reason.isEmpty());
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("Key")), QStringLiteral("registered"));

    defaults.setString(QStringLiteral("changed"), QStringLiteral("Key"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("Key")), QStringLiteral("changed"));
    EXPECT_FALSE(defaults.synchronize());
    // Even once the folder could be written, this store leaves the file alone.
    setMode(folder(), 0700);
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(contentOf(path()), damaged);
    // There is no lock file either, although the second synchronize ran when the folder could be
    // written.
    EXPECT_EQ(namesIn(folder()), QStringList{QStringLiteral("defaults.plist")});
}

TEST_F(PLMUserDefaultsPermissionTest, AFileThatCannotBeReadIsReportedAndNeverOverwritten)
{
    // The content is a valid property list, so the missing read permission is the sole problem.
    // Mode 0200 still lets the owner write, so it is the store itself that has to hold back.
    m_tree.file(QStringLiteral("config/defaults.plist"), QByteArray("<plist><dict/></plist>"), {.mode = 0200});

    {
        // The scope ends the store before the file is compared, so a write made on destruction
        // would be caught as well.
        PLMUserDefaults defaults(path());
        const auto problem = defaults.takeLoadProblem();
        ASSERT_TRUE(problem.has_value());
        EXPECT_TRUE(problem->keptAsPath.isEmpty());
        defaults.setInteger(1, QStringLiteral("Key"));
        EXPECT_FALSE(defaults.synchronize());
    }
    setMode(path(), 0600);
    EXPECT_EQ(contentOf(path()), QByteArray("<plist><dict/></plist>"));
}

TEST_F(PLMUserDefaultsPermissionTest, AFailedWriteKeepsTheChangesPendingAndTheOldFileIntact)
{
    {
        PLMUserDefaults defaults(path());
        defaults.setString(QStringLiteral("old"), QStringLiteral("Key"));
        ASSERT_TRUE(defaults.synchronize());
    }
    const QByteArray before = contentOf(path());
    // contentOf gives empty bytes for an unreadable file too, so without this check two failed
    // reads would count as unchanged content.
    ASSERT_FALSE(before.isEmpty());

    // A file without write permission is never replaced (a folder that may
    // not be changed would not stop the write: the file is written in place).
    PLMUserDefaults defaults(path());
    // The mode changes after the store has loaded, so loading succeeds and just the writing fails.
    setMode(path(), 0400);
    defaults.setString(QStringLiteral("new"), QStringLiteral("Key"));
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_FALSE(defaults.synchronize()) << "still pending";
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("Key")), QStringLiteral("new"));
    EXPECT_EQ(contentOf(path()), before);
    EXPECT_EQ(namesIn(folder()), (QStringList{QStringLiteral("defaults.plist"), QStringLiteral("defaults.plist.lock")}))
        << "no .plm- leftovers";

    setMode(path(), 0600);
    // No setter is called again: what gets written is the change left pending by the two failed
    // tries.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(PLMUserDefaults(path()).stringForKey(QStringLiteral("Key")), QStringLiteral("new"));
}
