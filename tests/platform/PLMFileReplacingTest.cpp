// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFileReplacing.h"

#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString &path)
{
    // The writer takes paths as bytes, so they are put into the encoding the file system uses.
    return QFile::encodeName(path);
}

// lstat() looks at the entry itself, so a link gives the link's own mode. The mask drops the file
// type and keeps the permission, set-id and sticky bits. A missing file gives 0, which matches no
// mode expected here.
mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

mode_t currentUmask()
{
    // The umask can only be read by setting it, so 022 stands in for a moment and the old value is
    // put back at once. It belongs to the whole process: a file made by another thread in between
    // would get 022.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

QStringList hiddenWriterFiles(const QString &folder)
{
    // The names start with a dot, so QDir lists them only with Hidden; System adds entries such as
    // dangling links, which would otherwise go unnoticed.
    return QDir(folder).entryList({QStringLiteral(".plm-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// What the fake system calls do: fail with an error number, or run a racer
// first. Reset by each InjectedCalls.
struct Injection {
    // In each of these error fields 0 lets the call through to the system.
    int renameat2Error = 0;
    int linkError = 0;
    int unlinkSourceError = 0; // only for paths ending in "/source"
    int renameError = 0;
    std::function<void()> beforeClaim; // another process, just before the placeholder
};
// The fakes have the signatures of the system calls, with no argument for a context, so they find
// their orders in this global. That allows one InjectedCalls at a time.
Injection g_injection;

// With an error set, nothing on disk is touched: the caller gets -1 and errno, just as from a
// kernel that refuses the flags. Otherwise the call goes to the table of
// PLMSystemFileSystemCalls(), not to the installed one, which would lead back here.
int fakeRenameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    if (g_injection.renameat2Error != 0) {
        errno = g_injection.renameat2Error;
        return -1;
    }
    return PLMSystemFileSystemCalls().renameat2(fromFolder, from, toFolder, to, flags);
}

// EPERM here plays a file system without hard links, which is what Linux answers there.
int fakeLinkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    if (g_injection.linkError != 0) {
        errno = g_injection.linkError;
        return -1;
    }
    return PLMSystemFileSystemCalls().linkat(fromFolder, from, toFolder, to, flags);
}

int fakeUnlinkat(int folder, const char *name, int flags)
{
    // Only the removal of the old name fails. Removing ".../target" still works, so the code under
    // test can take back the link it has just made.
    if (g_injection.unlinkSourceError != 0 && QByteArray(name).endsWith("/source")) {
        errno = g_injection.unlinkSourceError;
        return -1;
    }
    return PLMSystemFileSystemCalls().unlinkat(folder, name, flags);
}

// This is the rename over a name already claimed. Failing it leaves the placeholder in place for
// PLMRenameNoReplace to clean up.
int fakeRenameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    if (g_injection.renameError != 0) {
        errno = g_injection.renameError;
        return -1;
    }
    return PLMSystemFileSystemCalls().renameat(fromFolder, from, toFolder, to);
}

int fakeMkdirat(int folder, const char *name, mode_t mode)
{
    // The racer runs first and the real call after it, so mkdirat() meets the racer's entry and
    // fails with EEXIST, as it would had another process won.
    if (g_injection.beforeClaim) {
        g_injection.beforeClaim();
    }
    return PLMSystemFileSystemCalls().mkdirat(folder, name, mode);
}

// Does for a file's placeholder what fakeMkdirat does for a folder's.
int fakeCreateFileAt(int folder, const char *name)
{
    if (g_injection.beforeClaim) {
        g_injection.beforeClaim();
    }
    return PLMSystemFileSystemCalls().createFileAt(folder, name);
}

// Routes PLMRenameNoReplace through the fakes for one scope.
class InjectedCalls
{
public:
    // Stores the orders before the table is installed, so no fake can run with those of an earlier
    // scope.
    explicit InjectedCalls(Injection injection)
    {
        g_injection = std::move(injection);
        // Starting from a copy of the system's table keeps every call that is not replaced below,
        // such as pwrite, a real one.
        m_calls = PLMSystemFileSystemCalls();
        m_calls.renameat2 = fakeRenameat2;
        m_calls.linkat = fakeLinkat;
        m_calls.unlinkat = fakeUnlinkat;
        m_calls.renameat = fakeRenameat;
        m_calls.mkdirat = fakeMkdirat;
        m_calls.createFileAt = fakeCreateFileAt;
        // The installed pointer leads into this object, so the object must stay where it is until
        // the destructor takes the pointer out. That is why copying is deleted below.
        PLMSetFileSystemCallsForTesting(&m_calls);
    }
    // The table goes first, so that no call can reach the fakes while their orders are cleared.
    // Clearing them also drops beforeClaim, whose captures refer to locals of the test.
    ~InjectedCalls()
    {
        PLMSetFileSystemCallsForTesting(nullptr);
        g_injection = {};
    }
    InjectedCalls(const InjectedCalls &) = delete;
    InjectedCalls &operator=(const InjectedCalls &) = delete;

private:
    PLMFileSystemCalls m_calls;
};

// lstat() is needed here: stat() would follow the link and report on the file behind it.
bool isLink(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

// A plain rename() would silently replace in two of the four rows, a file onto a file and a folder
// onto an empty folder. In the other two it fails with errors of its own. Here all four must give
// the same file-exists error.
TEST(PLMRenameNoReplace, RefusesToReplaceAndLeavesBothAlone)
{
    const struct {
        const char *what;
        bool sourceIsFolder;
        bool targetIsFolder;
    } cases[] = {
        {"file onto a file", false, false},
        {"file onto a folder", false, true},
        {"folder onto a file", true, false},
        {"folder onto an empty folder", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PLMTestTree tree;
        if (c.sourceIsFolder) {
            tree.file(QStringLiteral("source/inside"), "source");
        } else {
            tree.file(QStringLiteral("source"), "source");
        }
        if (c.targetIsFolder) {
            tree.folder(QStringLiteral("target"));
        } else {
            tree.file(QStringLiteral("target"), "target");
        }

        const PLMResult<void> result
            = PLMRenameNoReplace(tree.path(QStringLiteral("source")), tree.path(QStringLiteral("target")));
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().is(PLMCocoaErrorDomain, PLMFileWriteFileExistsError)) << result.error().code();
        // The error names the target, which is the entry in the way, and not the item being
        // renamed.
        EXPECT_EQ(result.error().filePath(), tree.path(QStringLiteral("target")));

        // A folder is recognized by the file inside it, so this also shows that its contents did
        // not move.
        EXPECT_EQ(tree.read(c.sourceIsFolder ? QStringLiteral("source/inside") : QStringLiteral("source")),
                  QByteArray("source"));
        if (c.targetIsFolder) {
            EXPECT_TRUE(QDir(tree.path(QStringLiteral("target"))).isEmpty());
        } else {
            EXPECT_EQ(tree.read(QStringLiteral("target")), QByteArray("target"));
        }
    }
}

// Covers a file, a folder with contents and a source that does not exist. The folder must arrive
// whole under its new name.
TEST(PLMRenameNoReplace, RenamesWhenTheNameIsFree)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("file"), "content").file(QStringLiteral("folder/inside"), "inside");

    ASSERT_TRUE(PLMRenameNoReplace(tree.path(QStringLiteral("file")), tree.path(QStringLiteral("renamed"))).ok());
    EXPECT_FALSE(tree.exists(QStringLiteral("file")));
    EXPECT_EQ(tree.read(QStringLiteral("renamed")), QByteArray("content"));

    ASSERT_TRUE(PLMRenameNoReplace(tree.path(QStringLiteral("folder")), tree.path(QStringLiteral("moved"))).ok());
    EXPECT_FALSE(tree.exists(QStringLiteral("folder")));
    EXPECT_EQ(tree.read(QStringLiteral("moved/inside")), QByteArray("inside"));

    // A rename that fails for want of a source must not leave anything under the new name either,
    // such as a placeholder claimed too early.
    const PLMResult<void> missing
        = PLMRenameNoReplace(tree.path(QStringLiteral("gone")), tree.path(QStringLiteral("other")));
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(tree.exists(QStringLiteral("other")));
}

// File systems that refuse RENAME_NOREPLACE, with and without hard links:
// renames to a free name succeed, renames onto anything fail and change nothing.
TEST(PLMRenameNoReplace, FallbacksRenameAndRefuseLikeTheSystemCall)
{
    // ENOSYS comes from a kernel without the call, EINVAL and EOPNOTSUPP from file systems that do
    // not know the flag. The loops make 3 * 2 * 2 = 12 combinations, each in a fresh tree.
    for (const int refusal : {EINVAL, ENOSYS, EOPNOTSUPP}) {
        // With 0 a file can take its new name through a hard link. With EPERM that way is closed
        // too and the name has to be claimed with a placeholder. Linux does not hard-link folders,
        // so for them both values should give the same outcome.
        for (const int linkError : {0, EPERM}) {
            for (const bool sourceIsFolder : {false, true}) {
                SCOPED_TRACE(testing::Message() << "renameat2 errno " << refusal << ", link errno " << linkError
                                                << (sourceIsFolder ? ", folder" : ", file"));
                const InjectedCalls injected({.renameat2Error = refusal, .linkError = linkError});
                PLMTestTree tree;
                const QString inside = sourceIsFolder ? QStringLiteral("source/inside") : QStringLiteral("source");
                tree.file(inside, "source").file(QStringLiteral("file"), "file").folder(QStringLiteral("empty"));
                // The refusals come before the rename that succeeds, because that one moves the
                // source away. Both taken names are tried on the same source, which must survive
                // each attempt.
                for (const char *taken : {"file", "empty"}) {
                    const PLMResult<void> refused
                        = PLMRenameNoReplace(tree.path(QStringLiteral("source")), tree.path(QLatin1String(taken)));
                    ASSERT_FALSE(refused.ok()) << taken;
                    EXPECT_TRUE(refused.error().is(PLMCocoaErrorDomain, PLMFileWriteFileExistsError))
                        << taken << ": " << refused.error().code();
                }
                EXPECT_EQ(tree.read(QStringLiteral("file")), QByteArray("file"));
                EXPECT_TRUE(QDir(tree.path(QStringLiteral("empty"))).isEmpty());
                EXPECT_EQ(tree.read(inside), QByteArray("source"));

                ASSERT_TRUE(PLMRenameNoReplace(tree.path(QStringLiteral("source")), tree.path(QStringLiteral("free"))));
                EXPECT_FALSE(tree.exists(QStringLiteral("source")));
                EXPECT_EQ(tree.read(sourceIsFolder ? QStringLiteral("free/inside") : QStringLiteral("free")),
                          QByteArray("source"));
            }
        }
    }
}

TEST(PLMRenameNoReplace, AFailedUnlinkIsReportedAndTheNewLinkTakenBack)
{
    // linkError stays 0, so the real linkat() makes "target" as a second name of the source. Then
    // removing "source" fails with EROFS. Reporting success would leave two names, so "target" has
    // to be unlinked again, which fakeUnlinkat lets through.
    const InjectedCalls injected({.renameat2Error = EINVAL, .unlinkSourceError = EROFS});
    PLMTestTree tree;
    tree.file(QStringLiteral("source"), "source");
    const PLMResult<void> result
        = PLMRenameNoReplace(tree.path(QStringLiteral("source")), tree.path(QStringLiteral("target")));
    ASSERT_FALSE(result.ok()) << "both names would be left";
    // Here the error names the source, since that is the name that could not be removed.
    EXPECT_EQ(result.error().filePath(), tree.path(QStringLiteral("source")));
    EXPECT_EQ(tree.read(QStringLiteral("source")), QByteArray("source"));
    EXPECT_FALSE(tree.exists(QStringLiteral("target")));
}

// Another process makes the target just before the fallback claims the name:
// an empty folder, or a file where hard links are refused.
TEST(PLMRenameNoReplace, WhatAppearsAtTheTargetInBetweenIsNotReplaced)
{
    for (const bool sourceIsFolder : {false, true}) {
        SCOPED_TRACE(sourceIsFolder ? "folder" : "file");
        PLMTestTree tree;
        const QString target = tree.path(QStringLiteral("target"));
        // Refusing hard links sends files to the placeholder as folders go, so beforeClaim runs in
        // both rounds: through fakeMkdirat for a folder, fakeCreateFileAt for a file. The lambda
        // holds references to target and tree. Both are declared before this object and so outlive
        // it.
        const InjectedCalls injected({.renameat2Error = EINVAL, .linkError = EPERM, .beforeClaim = [&] {
                                          if (sourceIsFolder) {
                                              QDir().mkdir(target);
                                          } else {
                                              tree.file(QStringLiteral("target"), "theirs");
                                          }
                                      }});
        tree.file(sourceIsFolder ? QStringLiteral("source/inside") : QStringLiteral("source"), "source");
        const PLMResult<void> result = PLMRenameNoReplace(tree.path(QStringLiteral("source")), target);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().is(PLMCocoaErrorDomain, PLMFileWriteFileExistsError)) << result.error().code();
        // An empty folder is the one kind that rename() would replace with a folder without
        // complaint, so it must still be there, still empty, with the source's file still under
        // its old name.
        if (sourceIsFolder) {
            EXPECT_TRUE(QFileInfo(target).isDir());
            EXPECT_TRUE(QDir(target).isEmpty());
            EXPECT_EQ(tree.read(QStringLiteral("source/inside")), QByteArray("source"));
        } else {
            EXPECT_EQ(tree.read(QStringLiteral("target")), QByteArray("theirs"));
            EXPECT_EQ(tree.read(QStringLiteral("source")), QByteArray("source"));
        }
    }
}

// Every step up to the last works as in the fallback: renameat2() and linkat() are refused and the
// placeholder is made. Then the rename over it fails with EXDEV, and the placeholder must not stay
// behind.
TEST(PLMRenameNoReplace, AFailedRenameOverThePlaceholderRemovesIt)
{
    for (const bool sourceIsFolder : {false, true}) {
        SCOPED_TRACE(sourceIsFolder ? "folder" : "file");
        const InjectedCalls injected({.renameat2Error = ENOSYS, .linkError = EPERM, .renameError = EXDEV});
        PLMTestTree tree;
        tree.file(sourceIsFolder ? QStringLiteral("source/inside") : QStringLiteral("source"), "source");
        const PLMResult<void> result
            = PLMRenameNoReplace(tree.path(QStringLiteral("source")), tree.path(QStringLiteral("target")));
        ASSERT_FALSE(result.ok());
        // The target was free when the call began. A file-exists error would blame the caller for
        // the placeholder that the function made itself.
        EXPECT_FALSE(result.error().is(PLMCocoaErrorDomain, PLMFileWriteFileExistsError));
        EXPECT_FALSE(tree.exists(QStringLiteral("target")));
        EXPECT_TRUE(tree.exists(QStringLiteral("source")));
    }
}

// Follows a relative link, a chain of two, a link to a file not there yet and a link to itself. In
// each case the link must still be a link afterwards, and the data must land at the far end.
TEST(PLMAtomicFileWriter, WritesThroughSymbolicLinksToTheFinalTarget)
{
    PLMTestTree tree;
    // A relative link counts from the folder that holds it: "../dotfiles/settings" in config leads
    // to dotfiles/settings. The chain starts in another folder with an absolute link, so its
    // second step must be resolved against config and not against where the path began.
    tree.file(QStringLiteral("dotfiles/settings"), "old", {.mode = 0640})
        .folder(QStringLiteral("config"))
        .folder(QStringLiteral("other"))
        .link(QStringLiteral("config/settings"), QStringLiteral("../dotfiles/settings"))
        .link(QStringLiteral("other/chain"), tree.path(QStringLiteral("config/settings")))
        .link(QStringLiteral("config/dangling"), QStringLiteral("../dotfiles/new"))
        .link(QStringLiteral("config/loop"), QStringLiteral("loop"));

    ASSERT_TRUE(PLMWriteFileAtomically(native(tree.path(QStringLiteral("config/settings"))), "new"));
    // Renaming a new file onto the given path would have put a regular file in the link's place.
    EXPECT_TRUE(isLink(tree.path(QStringLiteral("config/settings")))) << "the link stays a link";
    EXPECT_EQ(tree.read(QStringLiteral("dotfiles/settings")), QByteArray("new"));
    EXPECT_EQ(modeOf(tree.path(QStringLiteral("dotfiles/settings"))), 0640u) << "the target's mode";

    ASSERT_TRUE(PLMWriteFileAtomically(native(tree.path(QStringLiteral("other/chain"))), "through two links"));
    EXPECT_TRUE(isLink(tree.path(QStringLiteral("other/chain"))));
    EXPECT_EQ(tree.read(QStringLiteral("dotfiles/settings")), QByteArray("through two links"));

    // A link that leads nowhere yet counts as taken for NoReplace, and is
    // written through otherwise.
    const PLMResult<void> taken
        = PLMWriteFileAtomically(native(tree.path(QStringLiteral("config/dangling"))), "x", PLMReplaceMode::NoReplace);
    ASSERT_FALSE(taken.ok());
    EXPECT_TRUE(taken.error().is(PLMCocoaErrorDomain, PLMFileWriteFileExistsError));
    // The refusal must come before anything is made at the far end of the link.
    EXPECT_FALSE(tree.exists(QStringLiteral("dotfiles/new")));
    ASSERT_TRUE(PLMWriteFileAtomically(native(tree.path(QStringLiteral("config/dangling"))), "created"));
    EXPECT_TRUE(isLink(tree.path(QStringLiteral("config/dangling"))));
    EXPECT_EQ(tree.read(QStringLiteral("dotfiles/new")), QByteArray("created"));

    // A link to itself never reaches a file, so the search for the target has to end in an error
    // instead of going round for good.
    EXPECT_FALSE(PLMWriteFileAtomically(native(tree.path(QStringLiteral("config/loop"))), "x").ok());
    EXPECT_TRUE(isLink(tree.path(QStringLiteral("config/loop"))));

    // A temporary file could have been left beside the target or beside any link on the way, so
    // all three folders are searched.
    for (const char *folder : {"dotfiles", "config", "other"}) {
        EXPECT_TRUE(hiddenWriterFiles(tree.path(QLatin1String(folder))).isEmpty()) << folder;
    }
}

TEST(PLMAtomicFileWriter, LeavesNoHiddenFileBehind)
{
    const struct {
        const char *what;
        // An ASSERT that fails inside one of these functions leaves only that function; the loop
        // below goes on with its checks.
        std::function<void(PLMAtomicFileWriter &)> finish;
        QByteArray expected;
    } cases[] = {
        {"commit", [](PLMAtomicFileWriter &writer) { ASSERT_TRUE(writer.commit().ok()); }, "new"},
        {"discard", [](PLMAtomicFileWriter &writer) { writer.discard(); }, "old"},
        {"destruction without commit", [](PLMAtomicFileWriter &) {}, "old"},
        {"failed commit that must not replace",
         [](PLMAtomicFileWriter &writer) {
             const PLMResult<void> result = writer.commit(PLMReplaceMode::NoReplace);
             ASSERT_FALSE(result.ok());
             EXPECT_TRUE(result.error().is(PLMCocoaErrorDomain, PLMFileWriteFileExistsError)) << result.error().code();
         },
         "old"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PLMTestTree tree;
        tree.file(QStringLiteral("target.txt"), "old");
        {
            // The inner block ends the writer's life before the checks that follow it. The row
            // that neither commits nor discards relies on this, since there the destructor does
            // the cleaning up.
            PLMAtomicFileWriter writer(native(tree.path(QStringLiteral("target.txt"))));
            EXPECT_TRUE(writer.temporaryPath().isEmpty());
            ASSERT_TRUE(writer.open().ok());
            ASSERT_TRUE(writer.write("new").ok());
            // The hidden file lies in the target's own folder. rename() works only within one file
            // system, so a file made elsewhere might not be movable over the target.
            EXPECT_EQ(QFileInfo(QFile::decodeName(writer.temporaryPath())).path(), tree.root());
            EXPECT_EQ(hiddenWriterFiles(tree.root()).size(), 1);
            EXPECT_EQ(tree.read(QStringLiteral("target.txt")), QByteArray("old"))
                << "readers see the old file meanwhile";
            c.finish(writer);
        }
        EXPECT_EQ(tree.read(QStringLiteral("target.txt")), c.expected);
        EXPECT_TRUE(hiddenWriterFiles(tree.root()).isEmpty()) << qPrintable(hiddenWriterFiles(tree.root()).join(u' '));
    }
}

TEST(PLMAtomicFileWriter, CommitsNewFilesWithoutReplacing)
{
    PLMTestTree tree;
    // A long name whose hidden sibling must still fit, and whose shortened
    // part would end inside a surrogate pair.
    const QString longName = QStringLiteral("a") + QStringLiteral("\U0001F600").repeated(60);
    // The long name takes 1 + 60 * 4 = 241 bytes in UTF-8, close to the 255 that Linux file
    // systems commonly allow. In UTF-16 the leading "a" makes each pair start at an odd place, so
    // a cut to an even length, such as 2, keeps only half a pair.
    for (const QString &name : {QStringLiteral("new.txt"), longName}) {
        ASSERT_TRUE(PLMWriteFileAtomically(native(tree.path(name)), "fresh", PLMReplaceMode::NoReplace).ok())
            << qPrintable(name);
        EXPECT_EQ(tree.read(name), QByteArray("fresh"));
    }
    EXPECT_TRUE(hiddenWriterFiles(tree.root()).isEmpty());

    // A missing parent folder is an error; the writer must not create it on the way.
    const PLMResult<void> noFolder = PLMWriteFileAtomically(native(tree.path(QStringLiteral("missing/file"))), "x");
    ASSERT_FALSE(noFolder.ok());
    EXPECT_FALSE(tree.exists(QStringLiteral("missing")));
}

TEST(PLMAtomicFileWriter, KeepsPermissionBitsUnlessGiven)
{
    // Read once up front, because the last row's expectation depends on it: 022 gives 0644, 077
    // gives 0600.
    const mode_t umask = currentUmask();
    const struct {
        const char *what;
        // An empty `existing` means that no file is there before the write, and an empty `given`
        // that the caller asks for no mode. A mode of 0666 must come out as 0666, although a file
        // opened with that mode under a umask of 022 would get 0644.
        std::optional<mode_t> existing;
        std::optional<mode_t> given;
        mode_t expected;
    } cases[] = {
        {"replaced file keeps its mode", 0640, std::nullopt, 0640},
        {"replaced executable keeps its mode", 0751, std::nullopt, 0751},
        {"given mode wins over the old one", 0644, 0600, 0600},
        {"given mode is not narrowed by the umask", std::nullopt, 0666, 0666},
        {"new file gets the default less the umask", std::nullopt, std::nullopt, mode_t(0666 & ~umask)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PLMTestTree tree;
        if (c.existing) {
            tree.file(QStringLiteral("target"), "old", {.mode = *c.existing});
        }
        ASSERT_TRUE(
            PLMWriteFileAtomically(native(tree.path(QStringLiteral("target"))), "new", PLMReplaceMode::Replace, c.given)
                .ok());
        EXPECT_EQ(tree.read(QStringLiteral("target")), QByteArray("new"));
        EXPECT_EQ(modeOf(tree.path(QStringLiteral("target"))), c.expected)
            << std::oct << modeOf(tree.path(QStringLiteral("target")));
    }
}

TEST(PLMAtomicFileWriter, DataOfSeveralWritesArrivesWhole)
{
    PLMTestTree tree;
    // The odd 17 bytes keep the size from being a whole number of blocks, so a last short piece
    // has to be written too.
    QByteArray large(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) {
        // The pattern repeats every 251 bytes, a prime, so a piece that is lost, doubled or moved
        // by a power of two shows up as a difference.
        large[i] = char(i * 131 % 251);
    }
    // The empty chunk must succeed and add nothing. The single zero byte would be lost if data
    // were anywhere treated as a C string.
    const QByteArray chunks[] = {"head-", large, QByteArray(), QByteArray(1, '\0'), "-tail"};

    PLMAtomicFileWriter writer(native(tree.path(QStringLiteral("data.bin"))));
    ASSERT_TRUE(writer.open().ok());
    QByteArray expected;
    for (const QByteArray &chunk : chunks) {
        ASSERT_TRUE(writer.write(chunk).ok());
        expected += chunk;
    }
    ASSERT_TRUE(writer.commit().ok());
    EXPECT_EQ(tree.read(QStringLiteral("data.bin")), expected);
}
