// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMFileReplacing.h"

#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

QStringList hiddenWriterFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".plm-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

} // namespace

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
        EXPECT_EQ(result.error().filePath(), tree.path(QStringLiteral("target")));

        EXPECT_EQ(tree.read(c.sourceIsFolder ? QStringLiteral("source/inside") : QStringLiteral("source")),
                  QByteArray("source"));
        if (c.targetIsFolder) {
            EXPECT_TRUE(QDir(tree.path(QStringLiteral("target"))).isEmpty());
        } else {
            EXPECT_EQ(tree.read(QStringLiteral("target")), QByteArray("target"));
        }
    }
}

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

    const PLMResult<void> missing
        = PLMRenameNoReplace(tree.path(QStringLiteral("gone")), tree.path(QStringLiteral("other")));
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(tree.exists(QStringLiteral("other")));
}

TEST(PLMAtomicFileWriter, LeavesNoHiddenFileBehind)
{
    const struct {
        const char *what;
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
            PLMAtomicFileWriter writer(tree.path(QStringLiteral("target.txt")));
            EXPECT_TRUE(writer.temporaryPath().isEmpty());
            ASSERT_TRUE(writer.open().ok());
            ASSERT_TRUE(writer.write("new").ok());
            EXPECT_EQ(QFileInfo(writer.temporaryPath()).path(), tree.root());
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
    for (const QString &name : {QStringLiteral("new.txt"), longName}) {
        ASSERT_TRUE(PLMWriteFileAtomically(tree.path(name), "fresh", PLMReplaceMode::NoReplace).ok())
            << qPrintable(name);
        EXPECT_EQ(tree.read(name), QByteArray("fresh"));
    }
    EXPECT_TRUE(hiddenWriterFiles(tree.root()).isEmpty());

    const PLMResult<void> noFolder = PLMWriteFileAtomically(tree.path(QStringLiteral("missing/file")), "x");
    ASSERT_FALSE(noFolder.ok());
    EXPECT_FALSE(tree.exists(QStringLiteral("missing")));
}

TEST(PLMAtomicFileWriter, KeepsPermissionBitsUnlessGiven)
{
    const mode_t umask = currentUmask();
    const struct {
        const char *what;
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
            PLMWriteFileAtomically(tree.path(QStringLiteral("target")), "new", PLMReplaceMode::Replace, c.given).ok());
        EXPECT_EQ(tree.read(QStringLiteral("target")), QByteArray("new"));
        EXPECT_EQ(modeOf(tree.path(QStringLiteral("target"))), c.expected)
            << std::oct << modeOf(tree.path(QStringLiteral("target")));
    }
}

TEST(PLMAtomicFileWriter, DataOfSeveralWritesArrivesWhole)
{
    PLMTestTree tree;
    QByteArray large(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) {
        large[i] = char(i * 131 % 251);
    }
    const QByteArray chunks[] = {"head-", large, QByteArray(), QByteArray(1, '\0'), "-tail"};

    PLMAtomicFileWriter writer(tree.path(QStringLiteral("data.bin")));
    ASSERT_TRUE(writer.open().ok());
    QByteArray expected;
    for (const QByteArray &chunk : chunks) {
        ASSERT_TRUE(writer.write(chunk).ok());
        expected += chunk;
    }
    ASSERT_TRUE(writer.commit().ok());
    EXPECT_EQ(tree.read(QStringLiteral("data.bin")), expected);
}
