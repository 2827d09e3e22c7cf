// SPDX-License-Identifier: GPL-3.0-or-later
// Saving over files: what the old file had stays (owner, group, mode, ACLs,
// attributes, other names, links to it), a file the user may not change is
// refused, and a failed write leaves the old contents. Fixtures that belong
// to other users are made as root and saved by nobody through setpriv.
#include "platform/PLMFileReplacing.h"

#include "platform/PLMStandardLocations.h"
#include "platform/PLMTemporaryRoot.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// Saves over files in two ways: through a saver program in a child process, and in this process
// with a pwrite that fails on purpose. For the first, each row of a table sets up a file in a
// fresh SharedFolder, runs the saver on it and then looks at owner, mode, attributes or links. For
// the second, a few globals steer the failing pwrite, so they are set before the table of calls is
// installed, and that table is taken out again before the results are read. The last test tells
// two lookalike names apart.
extern char **environ;

namespace {

// These two numbers also stand as text in the setpriv arguments of SharedFolder::save() and must
// be changed together with them.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// No account of this number is needed, since lchown() and ACL entries take bare numbers.
constexpr uid_t kSomeoneElse = 4242;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// The struct starts zeroed, so a path that does not exist reads as mode 0, owner 0 and inode 0. A
// link is reported as itself.
struct stat lstatOf(const QByteArray &path)
{
    struct stat info {
    };
    ::lstat(path.constData(), &info);
    return info;
}

std::optional<QByteArray> attributeOf(const QByteArray &path, const char *name)
{
    // Room enough for the values used here; the ACL is the longest with 44 bytes. A value that
    // does not fit makes the call fail and reads as absent.
    char value[256];
    const ssize_t size = ::lgetxattr(path.constData(), name, value, sizeof value);
    return size < 0 ? std::nullopt : std::optional<QByteArray>(QByteArray(value, size));
}

// An access ACL as the kernel stores it: user::rw-, user:4242:rw-,
// group::r--, mask::rw-, other::---.
QByteArray accessACL()
{
    QByteArray acl;
    // Numbers are stored lowest byte first, whatever the byte order of the machine.
    const auto add32 = [&acl](quint32 value) {
        for (int i = 0; i < 4; ++i) {
            acl.append(char((value >> (8 * i)) & 0xff));
        }
    };
    // An entry takes 8 bytes: tag and permissions with 2 each, then the id with 4. For user 4242,
    // which is 0x1092, that is 02 00 06 00 92 10 00 00. Entries that name no one carry -1, four ff
    // bytes. With the version in front the whole is 4 + 5 * 8 = 44 bytes.
    const auto entry = [&](quint16 tag, quint16 permissions, quint32 id) {
        acl.append(char(tag & 0xff)).append(char(tag >> 8));
        acl.append(char(permissions & 0xff)).append(char(permissions >> 8));
        add32(id);
    };
    add32(2); // version
    entry(0x01, 6, quint32(-1));
    entry(0x02, 6, kSomeoneElse);
    entry(0x04, 4, quint32(-1));
    entry(0x10, 6, quint32(-1));
    entry(0x20, 0, quint32(-1));
    return acl;
}

// A folder nobody can reach, with the saver program beside it.
class SharedFolder
{
public:
    // QTemporaryDir makes a folder that only its owner may enter. It is opened to 0755 so that
    // another user can get to the saver and the shared folder.
    SharedFolder() : m_dir(QStringLiteral("/tmp/plm-saving-XXXXXX"))
    {
        ::chmod(native(m_dir.path()).constData(), 0755);
        // A copy is run because the other user may have no way into the folder where the program
        // was built.
        m_saver = native(m_dir.path()) + "/plm-test-file-saver";
        QFile::copy(QStringLiteral(PLM_TEST_FILE_SAVER), QFile::decodeName(m_saver));
        ::chmod(m_saver.constData(), 0755);
        // mkdir() narrows its mode by the umask, so 0777 could become 0755 and the other user
        // could not write there. The chmod() after it sets the mode in full.
        m_folder = native(m_dir.path()) + "/shared";
        ::mkdir(m_folder.constData(), 0777);
        ::chmod(m_folder.constData(), 0777);
    }
    // One row leaves the folder at 0555, in which an ordinary user cannot delete even their own
    // files, so write permission comes back before the tree is removed.
    ~SharedFolder()
    {
        ::chmod(m_folder.constData(), 0755);
        PLMRemoveTestTree(m_dir.path());
    }

    const QByteArray &folder() const { return m_folder; }
    QByteArray path(const QByteArray &name) const { return m_folder + '/' + name; }

    // Runs the saver on `path` as nobody when root, else as this user; its
    // exit status and what it wrote to standard error.
    std::pair<int, QByteArray> save(const QByteArray &path, const QByteArray &contents) const
    {
        std::vector<QByteArray> arguments;
        // Root passes permission checks that should refuse, so user, group, extra groups and
        // inheritable capabilities are all given up. The "--" ends setpriv's own options; what
        // follows is the command it runs.
        if (::geteuid() == 0) {
            arguments = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all", "--"};
        }
        arguments.insert(arguments.end(), {m_saver, path, contents});
        // The pointers lead into the byte arrays above, so they are collected once that list is
        // complete, and the list must stay unchanged until the child is started.
        std::vector<char *> argv;
        for (QByteArray &argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // The child gets only these two variables, so nothing depends on the environment of
        // whoever runs the tests. PATH is not missed: posix_spawnp() searches with this process's
        // own, and the saver is given by its full path.
        QByteArray tmp("TMPDIR=/tmp"), home("HOME=/nonexistent");
        char *environment[] = {tmp.data(), home.data(), nullptr};
        int pipeFds[2];
        // With O_CLOEXEC the child keeps neither end of the pipe, only the copy that becomes its
        // standard error.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            return {-1, "no pipe"};
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        // The child may run as a user who cannot enter the test's working folder, so it starts in
        // one that is open to all.
        posix_spawn_file_actions_addchdir_np(&actions, "/");
        pid_t child = -1;
        const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environment);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        QByteArray message;
        char buffer[512];
        // The loop ends when no write end is open any more, hence the close() above of this
        // process's own. Reading comes before waitpid(), because a child with more to say than the
        // pipe holds would wait for a reader and never exit.
        for (ssize_t n; spawned == 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            message.append(buffer, n);
        }
        ::close(pipeFds[0]);
        int status = 0;
        // posix_spawnp() returns its error number directly. A child ended by a signal counts as
        // not run as well. The -1 cannot be mistaken for an exit status, which lies between 0 and
        // 255.
        if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
            return {-1, "the saver did not run"};
        }
        return {WEXITSTATUS(status), message};
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_saver;
    QByteArray m_folder;
};

// Does nothing without root, where the files already belong to the user who runs the tests.
// lchown() gives away a link itself and not the file it leads to.
void own(const QByteArray &path, uid_t uid, gid_t gid)
{
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(path.constData(), uid, gid), 0) << path.constData();
    }
}

void makeFile(const QByteArray &path, const QByteArray &contents, mode_t mode)
{
    // O_EXCL makes a leftover file an error instead of writing into it.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path.constData();
    EXPECT_EQ(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
    ::close(fd);
    // The mode is set at the end with chmod(), as the one passed to open() is narrowed by the
    // umask: 0664 under 022 would arrive as 0644.
    ASSERT_EQ(::chmod(path.constData(), mode), 0);
}

QStringList hiddenFiles(const QByteArray &folder)
{
    return QDir(QFile::decodeName(folder))
        .entryList({QStringLiteral(".plm-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

} // namespace

// Each row makes "file" in a shared folder, saves "new" over `saved` (the
// file, or a link to it) as another user, and checks what must hold.
TEST(PLMFileSaving, TheSavedFileKeepsWhatItHad)
{
    // The identity the saver will run with, so that rows can make files that belong to it.
    const uid_t saver = ::geteuid() == 0 ? kNobody : ::geteuid();
    const gid_t saverGroup = ::geteuid() == 0 ? kNogroup : ::getegid();
    const struct Row {
        const char *what;
        bool needsRoot; // the file belongs to someone else
        std::function<void(const SharedFolder &)> setUp;
        // The name handed to the saver, inside the shared folder. The contents are afterwards read
        // from "file" even when this is "link".
        const char *saved;
        // Expects exit status 1, a message about permission, the old contents and the same inode.
        bool refused;
        std::function<void(const SharedFolder &)> check;
    } rows[] = {
        {"a group-writable file of another owner keeps its owner", true,
         [](const SharedFolder &shared) {
             // The saver may write here only through the group. A new file renamed into place
             // would belong to the saver, who cannot give it away without privileges, so the old
             // file itself has to be written.
             makeFile(shared.path("file"), "old", 0664);
             own(shared.path("file"), kSomeoneElse, kNogroup);
         },
         "file", false,
         [](const SharedFolder &shared) {
             const struct stat info = lstatOf(shared.path("file"));
             EXPECT_EQ(info.st_uid, kSomeoneElse);
             EXPECT_EQ(info.st_gid, kNogroup);
             EXPECT_EQ(info.st_mode & 07777, 0664u);
         }},
        {"another owner's file that the group may not write is refused", true,
         [](const SharedFolder &shared) {
             // The saver is neither owner nor in the group and may only read. The folder is open
             // to all, so a rename over the file would work; the refusal has to come from looking
             // at the file's own permissions.
             makeFile(shared.path("file"), "old", 0644);
             own(shared.path("file"), kSomeoneElse, kSomeoneElse);
         },
         "file", true,
         [](const SharedFolder &shared) { EXPECT_EQ(lstatOf(shared.path("file")).st_uid, kSomeoneElse); }},
        {"a read-only file is refused", false,
         [saver, saverGroup](const SharedFolder &shared) {
             // Here the owner could replace the file by a rename as well, in spite of its mode,
             // and must be refused all the same.
             makeFile(shared.path("file"), "old", 0444);
             own(shared.path("file"), saver, saverGroup);
         },
         "file", true,
         [](const SharedFolder &shared) { EXPECT_EQ(lstatOf(shared.path("file")).st_mode & 07777, 0444u); }},
        {"another name of the file shows the new contents", false,
         [saver, saverGroup](const SharedFolder &shared) {
             makeFile(shared.path("file"), "old", 0640);
             own(shared.path("file"), saver, saverGroup);
             // Replacing the file by a rename would leave the old contents under the other name
             // and bring the link count down to 1.
             ASSERT_EQ(::link(shared.path("file").constData(), shared.path("other name").constData()), 0);
         },
         "file", false,
         [](const SharedFolder &shared) {
             EXPECT_EQ(PLMReadFileBytes(shared.path("other name")), "new");
             EXPECT_EQ(lstatOf(shared.path("file")).st_nlink, 2u);
         }},
        {"an access ACL stays", false,
         [saver, saverGroup](const SharedFolder &shared) {
             makeFile(shared.path("file"), "old", 0660);
             own(shared.path("file"), saver, saverGroup);
             const QByteArray acl = accessACL();
             ASSERT_EQ(::lsetxattr(shared.path("file").constData(), "system.posix_acl_access", acl.constData(),
                                   size_t(acl.size()), 0),
                       0)
                 << std::strerror(errno);
         },
         "file", false,
         [](const SharedFolder &shared) {
             EXPECT_EQ(attributeOf(shared.path("file"), "system.posix_acl_access"), accessACL());
             // On a file with an ACL the group bits of the mode show the mask, here rw-, so the
             // mode reads 0660 although the group entry is r--.
             EXPECT_EQ(lstatOf(shared.path("file")).st_mode & 07777, 0660u);
         }},
        {"an extended attribute stays", false,
         [saver, saverGroup](const SharedFolder &shared) {
             makeFile(shared.path("file"), "old", 0644);
             own(shared.path("file"), saver, saverGroup);
             ASSERT_EQ(::lsetxattr(shared.path("file").constData(), "user.origin", "kept", 4, 0), 0)
                 << std::strerror(errno);
         },
         "file", false,
         [](const SharedFolder &shared) {
             EXPECT_EQ(attributeOf(shared.path("file"), "user.origin"), QByteArray("kept"));
         }},
        {"a link to the file writes the file and stays a link", false,
         [saver, saverGroup](const SharedFolder &shared) {
             makeFile(shared.path("file"), "old", 0640);
             own(shared.path("file"), saver, saverGroup);
             // The link's target is relative to the link's own folder, not to "/" where the saver
             // runs.
             ASSERT_EQ(::symlink("file", shared.path("link").constData()), 0);
             own(shared.path("link"), saver, saverGroup);
         },
         "link", false,
         [](const SharedFolder &shared) {
             EXPECT_TRUE(S_ISLNK(lstatOf(shared.path("link")).st_mode));
             EXPECT_EQ(lstatOf(shared.path("file")).st_mode & 07777, 0640u);
         }},
        {"a file in a folder the user may not change is written in place", false,
         [saver, saverGroup](const SharedFolder &shared) {
             makeFile(shared.path("file"), "old", 0644);
             own(shared.path("file"), saver, saverGroup);
             // In a folder with 0555 no temporary file can be made or renamed, while the file
             // stays writable. This comes last because makeFile() needs to create an entry there.
             ASSERT_EQ(::chmod(shared.folder().constData(), 0555), 0);
         },
         "file", false,
         [](const SharedFolder &shared) { EXPECT_EQ(lstatOf(shared.path("file")).st_mode & 07777, 0644u); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && ::geteuid() != 0) {
            continue; // files of another user cannot be made here
        }
        // A new folder for each row, so no mode, link or second name carries over to the next.
        SharedFolder shared;
        row.setUp(shared);
        // Taken before the save, to show afterwards that a refused file was not swapped for a copy
        // with the same contents.
        const ino_t inode = lstatOf(shared.path("file")).st_ino;
        const auto [status, message] = shared.save(shared.path(row.saved), "new");
        // A saver that could not be run says nothing about saving, so it ends the test here and is
        // not taken for a refusal.
        ASSERT_NE(status, -1) << message.constData();
        EXPECT_EQ(status, row.refused ? 1 : 0) << message.constData();
        EXPECT_EQ(PLMReadFileBytes(shared.path("file")), row.refused ? "old" : "new");
        if (row.refused) {
            EXPECT_TRUE(message.contains("permission")) << message.constData();
            EXPECT_EQ(lstatOf(shared.path("file")).st_ino, inode);
        }
        row.check(shared);
        ::chmod(shared.folder().constData(), 0777);
        EXPECT_TRUE(hiddenFiles(shared.folder()).isEmpty()) << qPrintable(hiddenFiles(shared.folder()).join(u' '));
    }
}

namespace {

// Writes to the file of `g_failingInode` stop at `g_failAt` bytes, as on a
// disk that is full; with `g_stuck`, so do all later writes to it.
std::atomic<ino_t> g_failingInode{0};
std::atomic<off_t> g_failAt{0};
std::atomic<bool> g_stuck{false};
// Set at the first refused write and left set. It switches `g_stuck` on for the writes after it
// and tells the test that the failure really took place.
std::atomic<bool> g_failed{false};

// With a limit of 4096, a write of 20000 bytes at offset 0 is cut to 4096 and succeeds short; the
// next one, at 4096, fails with ENOSPC. Without `g_stuck` the limit stays in force afterwards, so
// a rollback through this call can reach only the bytes below it. With `g_stuck` even those fail,
// with EIO.
ssize_t fillingPwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    struct stat info;
    // The descriptor is the writer's own and unknown to the test, so the file is told by its
    // inode. Writes to other files, such as the copy of the old contents, go through.
    if (::fstat(fd, &info) == 0 && info.st_ino == g_failingInode) {
        if (g_failed && g_stuck) {
            errno = EIO;
            return -1;
        }
        if (offset + off_t(count) > g_failAt) {
            if (offset >= g_failAt) {
                g_failed = true;
                errno = ENOSPC;
                return -1;
            }
            count = size_t(g_failAt - offset);
        }
    }
    return ::pwrite(fd, buffer, count, offset);
}

} // namespace

// A file written in place (it has a second name) whose write fails halfway:
// the old contents come back from the copy made first, or, when even that
// fails, the copy stays and the message says where.
TEST(PLMFileSaving, AFailedWriteInPlaceLeavesTheOldContents)
{
    // The limit of 4096 lies inside both sizes, so the failure comes when part of the old contents
    // has been written over and the rest has not.
    const QByteArray old(10000, 'o');
    const QByteArray fresh(20000, 'n');
    const struct {
        const char *what;
        bool rollbackFails;
    } cases[] = {
        {"the old contents come back", false},
        {"the old contents are kept aside", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PLMTestTree tree;
        tree.file(QStringLiteral("file"), old);
        const QByteArray path = native(tree.path(QStringLiteral("file")));
        ASSERT_EQ(::link(path.constData(), native(tree.path(QStringLiteral("other"))).constData()), 0);
        g_failingInode = lstatOf(path).st_ino;
        g_failAt = 4096;
        g_stuck = c.rollbackFails;
        g_failed = false;
        PLMFileSystemCalls calls = PLMSystemFileSystemCalls();
        calls.pwrite = fillingPwrite;
        // The pointer leads to a local of this round, so it is taken out right after the save,
        // before any assertion can leave the test.
        PLMSetFileSystemCallsForTesting(&calls);
        const PLMResult<void> saved = PLMWriteFileAtomically(path, fresh);
        PLMSetFileSystemCallsForTesting(nullptr);

        ASSERT_FALSE(saved);
        // Shows that the error came from the write that was cut off and not from some earlier
        // step.
        EXPECT_TRUE(g_failed);
        EXPECT_EQ(lstatOf(path).st_nlink, 2u);
        EXPECT_TRUE(hiddenFiles(native(tree.root())).isEmpty());
        const QString message = saved.error().localizedDescription();
        if (!c.rollbackFails) {
            EXPECT_EQ(tree.read(QStringLiteral("file")), old);
            // After a rollback that worked, the caller still learns the first cause, the full
            // disk.
            EXPECT_TRUE(saved.error().is(PLMCocoaErrorDomain, PLMFileWriteOutOfSpaceError)) << qPrintable(message);
            continue;
        }
        // The path stands between the last pair of curly quotes; searching from the end passes
        // over other names quoted earlier. From kept in “/a/b” this takes /a/b without the quotes.
        const qsizetype opening = message.lastIndexOf(u'“');
        const QString kept = message.mid(opening + 1, message.lastIndexOf(u'”') - opening - 1);
        EXPECT_TRUE(message.contains(QStringLiteral("kept in"))) << qPrintable(message);
        EXPECT_EQ(PLMReadFileBytes(native(kept)), old) << qPrintable(message);
        // Not in the temporary folder, whose leftovers the next start sweeps.
        EXPECT_TRUE(kept.startsWith(PLMRecoveryDirectory() + QLatin1Char('/'))) << qPrintable(kept);
        EXPECT_TRUE(QFileInfo(kept).fileName().startsWith(QStringLiteral("file before saving "))) << qPrintable(kept);
        // The copy lies outside the test's tree, so nothing else here would remove it.
        QFile::remove(kept);
    }
}

// Names are bytes: of two names that read alike, only the one given changes.
TEST(PLMFileSaving, WritesTheFileOfTheNameGiven)
{
    PLMTestTree tree;
    const PLMLookalikeFiles files = PLMMakeLookalikeFiles(tree.root(), "old", "old");
    // The path is passed on as the bytes it was made from. A detour through QString could not be
    // trusted to bring back a name that is not UTF-8, and the write might then reach the other
    // file.
    ASSERT_TRUE(PLMWriteFileAtomically(files.notUTF8, "new"));
    EXPECT_EQ(PLMReadFileBytes(files.notUTF8), "new");
    EXPECT_EQ(PLMReadFileBytes(files.lookalike), "old");
}
