// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/filetools/PLMFileToolChecks.h"
#include "features/textcompare/PLMMainWindowTextCompare.h"
#include "host/PLMLocalPathEntry.h"
#include "platform/PLMLocalPath.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// These URLs feed the launcher and text-compare tables below. No test creates anything at these
// paths, so the expected results rest on the URL and the folder flag that the helpers pair with
// it, not on files made for the purpose.
const QUrl kFileA = QUrl::fromLocalFile(QStringLiteral("/d/a.txt"));
const QUrl kFileB = QUrl::fromLocalFile(QStringLiteral("/d/b.txt"));
const QUrl kPart = QUrl::fromLocalFile(QStringLiteral("/d/data.001"));
const QUrl kFolder = QUrl::fromLocalFile(QStringLiteral("/d/Photos/"));
const QUrl kArchiveEntry(QStringLiteral("plm-archive:///d/x.zip#a.txt"));
const QUrl kRemote(QStringLiteral("plm-connection://c1/home/a.txt"));

PLMLaunchItem file(const QUrl &url)
{
    return {url, false};
}
PLMLaunchItem folder(const QUrl &url)
{
    return {url, true};
}
// Leaves the folder flag unset, a third state beside true and false. The tables use it for remote
// items, archive entries and a local file that has vanished.
PLMLaunchItem unread(const QUrl &url)
{
    return {url, std::nullopt};
}

// Targets for split and join: one acceptable, two refused. They are built from the helpers above,
// and a local URL with the flag false is refused just as a remote one is.
const PLMLaunchItem kLocalTarget = folder(QUrl::fromLocalFile(QStringLiteral("/t/")));
const PLMLaunchItem kRemoteTarget = unread(QUrl(QStringLiteral("plm-connection://c1/home/")));
const PLMLaunchItem kFileAsTarget = file(QUrl::fromLocalFile(QStringLiteral("/t/file")));

// Folds "no refusal" into 0, so a table row can state either outcome as one number. This works
// only while no real refusal carries code 0.
qint64 refusalCode(const PLMLaunchChoice &choice)
{
    return choice.refusal ? choice.refusal->code() : 0;
}

} // namespace

// Every launcher's refusals and what it keeps when it opens.
TEST(PLMLauncherChecksTest, RefusalsAndChosenItems)
{
    enum class Tool { BatchRename, Hashes, Verify, Split, Join };
    struct Case {
        const char *name;
        Tool tool;
        QList<PLMLaunchItem> selection;
        // Only split and join receive this; rows for the other tools leave it default-constructed.
        PLMLaunchItem target;
        qint64 code;
        // Compared in order and on refused rows too, so a refusal has to come back with an empty
        // list.
        QList<QUrl> items;
    };
    // Read the rows in pairs to see the rules. Verification refuses two files with 2421 but
    // accepts a file beside a folder and keeps just the file. Join refuses the folder Photos with
    // 2432 yet accepts the folder set.part2, so there the name counts and not the kind. Join also
    // keeps a.txt next to data.001, where hashing drops the item it cannot use.
    const Case cases[] = {
        {"batch rename: nothing", Tool::BatchRename, {}, {}, 2410, {}},
        {"batch rename: a folder and two files",
         Tool::BatchRename,
         {folder(kFolder), file(kFileA), file(kFileB)},
         {},
         0,
         {kFolder, kFileA, kFileB}},
        {"batch rename: an archive entry among them",
         Tool::BatchRename,
         {file(kFileA), unread(kArchiveEntry)},
         {},
         2411,
         {}},
        {"hashes: two folders", Tool::Hashes, {folder(kFolder), folder(kFolder)}, {}, 2420, {}},
        {"hashes: remote items are no files", Tool::Hashes, {unread(kRemote)}, {}, 2420, {}},
        {"hashes: a vanished item is skipped", Tool::Hashes, {unread(kFileB), file(kFileA)}, {}, 0, {kFileA}},
        {"verify: two files", Tool::Verify, {file(kFileA), file(kFileB)}, {}, 2421, {}},
        {"verify: one file beside a folder", Tool::Verify, {folder(kFolder), file(kFileA)}, {}, 0, {kFileA}},
        {"split: no file", Tool::Split, {folder(kFolder)}, kLocalTarget, 2430, {}},
        {"split: remote target", Tool::Split, {file(kFileA)}, kRemoteTarget, 2431, {}},
        {"split: a file as target", Tool::Split, {file(kFileA)}, kFileAsTarget, 2431, {}},
        {"split: one file, local target", Tool::Split, {file(kFileA)}, kLocalTarget, 0, {kFileA}},
        {"join: only a folder named Photos", Tool::Join, {folder(kFolder)}, kLocalTarget, 2432, {}},
        {"join: a remote part",
         Tool::Join,
         {unread(QUrl(QStringLiteral("plm-connection://c1/data.001")))},
         kLocalTarget,
         2432,
         {}},
        {"join: part but remote target", Tool::Join, {file(kPart)}, kRemoteTarget, 2433, {}},
        {"join: the whole selection goes on",
         Tool::Join,
         {file(kFileA), file(kPart)},
         kLocalTarget,
         0,
         {kFileA, kPart}},
        {"join: a folder named like a part",
         Tool::Join,
         {folder(QUrl::fromLocalFile(QStringLiteral("/d/set.part2/")))},
         kLocalTarget,
         0,
         {QUrl::fromLocalFile(QStringLiteral("/d/set.part2/"))}},
    };
    // The trace adds the row's name to a failure message. The checks in the loop are EXPECT, so
    // one bad row does not hide the results of the rows after it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMLaunchChoice choice;
        switch (c.tool) {
        // Batch rename takes bare URLs, so the folder flag is dropped here. The archive entry row
        // must therefore get its 2411 from the URL alone.
        case Tool::BatchRename: {
            QList<QUrl> urls;
            for (const PLMLaunchItem &item : c.selection) {
                urls.append(item.url);
            }
            choice = PLMChooseBatchRename(urls);
            break;
        }
        case Tool::Hashes:
            choice = PLMChooseFileHashes(c.selection);
            break;
        case Tool::Verify:
            choice = PLMChooseHashVerification(c.selection);
            break;
        case Tool::Split:
            choice = PLMChooseSplit(c.selection, c.target);
            break;
        case Tool::Join:
            choice = PLMChooseJoin(c.selection, c.target);
            break;
        }
        EXPECT_EQ(refusalCode(choice), c.code);
        EXPECT_EQ(choice.items, c.items);
        // A refused choice makes no promise about its target, and the other tools have none to
        // compare.
        if (c.code == 0 && (c.tool == Tool::Split || c.tool == Tool::Join)) {
            EXPECT_EQ(choice.target, c.target.url);
        }
    }
}

TEST(PLMLauncherChecksTest, TextComparePairsAcrossThePanes)
{
    const QUrl kOther = QUrl::fromLocalFile(QStringLiteral("/o/c.txt"));
    struct Case {
        const char *name;
        QList<PLMLaunchItem> first;
        // No value means there is no second pane, as from the shelf; an empty list means the pane
        // exists with nothing selected. The rows write out the empty list type because a plain {}
        // would give the optional no value.
        std::optional<QList<PLMLaunchItem>> second;
        QUrl left;
        QUrl right;
    };
    // The left side is filled first, whichever pane supplies the file: with only a remote item in
    // the first pane, c.txt from the second lands on the left. Duplicates are dropped before
    // counting, so a.txt twice is one file and c.txt still becomes the right side. An empty URL
    // marks a side left unfilled.
    const Case cases[] = {
        {"one file in each pane", {file(kFileA)}, QList<PLMLaunchItem>{file(kOther)}, kFileA, kOther},
        {"two files here: the other pane is not asked",
         {file(kFileA), file(kFileB)},
         QList<PLMLaunchItem>{file(kOther)},
         kFileA,
         kFileB},
        {"a folder and a file: only the file", {folder(kFolder), file(kFileA)}, QList<PLMLaunchItem>{}, kFileA, {}},
        {"the same file twice counts once",
         {file(kFileA), file(kFileA)},
         QList<PLMLaunchItem>{file(kOther)},
         kFileA,
         kOther},
        {"from the shelf with one file", {file(kFileA)}, std::nullopt, kFileA, {}},
        {"remote items are left out", {unread(kRemote)}, QList<PLMLaunchItem>{file(kOther)}, kOther, {}},
        {"nothing suitable: both sides empty", {}, QList<PLMLaunchItem>{folder(kFolder)}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PLMTextComparePair pair = PLMChooseTextComparePair(c.first, c.second);
        EXPECT_EQ(pair.left, c.left);
        EXPECT_EQ(pair.right, c.right);
    }
}

TEST(PLMLauncherChecksTest, PathEntriesResolveOrSayWhy)
{
    // Unlike the tables above, these rows need real entries on disk, since a missing path is an
    // error and the folder flag is checked. The tree has to be filled before the rows are
    // resolved.
    PLMTestTree tree;
    tree.file("base/notes.txt", "x").folder("base/sub").folder("other");
    // The trailing slash marks the base as a folder. Under URL resolution rules, a relative name
    // would otherwise replace "base" instead of going below it.
    const QUrl base = QUrl::fromLocalFile(tree.path("base") + u'/');
    const QString home = QDir::homePath();
    struct Case {
        const char *name;
        QString entry;
        QUrl base;
        qint64 code;
        QString path; // the resolved path
        bool isDirectory;
    };
    // For "./sub/../../other" the steps go from base into sub, back to base, up to the tree's root
    // and down to other. Blank input and a relative entry without a local base share code 1930,
    // while a well-formed path to nothing gives 1931.
    const Case cases[] = {
        {"empty", QStringLiteral("  \n"), base, 1930, {}, false},
        {"relative file", QStringLiteral("notes.txt"), base, 0, tree.path("base/notes.txt"), false},
        {"relative folder with dots", QStringLiteral("./sub/../../other"), base, 0, tree.path("other"), true},
        {"surrounding blanks", QStringLiteral("  sub \n"), base, 0, tree.path("base/sub"), true},
        {"absolute", tree.path("base/sub"), QUrl(), 0, tree.path("base/sub"), true},
        {"relative without a local base",
         QStringLiteral("sub"),
         QUrl(QStringLiteral("plm-connection://c1/")),
         1930,
         {},
         false},
        {"missing", QStringLiteral("nothing-here"), base, 1931, {}, false},
        {"lone tilde", QStringLiteral("~"), base, 0, QDir::cleanPath(home), true},
        {"parent of the root stays the root", QStringLiteral("/../.."), base, 0, QStringLiteral("/"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PLMLocalPathEntry entry = PLMLocalURLForPathEntry(c.entry, c.base);
        // ASSERT ends the whole test at the first wrong code, because the URL and flag below mean
        // something only when the outcome is the expected one.
        ASSERT_EQ(entry.error ? entry.error->code() : 0, c.code);
        if (c.code == 0) {
            // Cleaning removes a trailing slash, so a folder URL ending in "sub/" still matches
            // the expected "sub". The root stays "/".
            EXPECT_EQ(QDir::cleanPath(entry.url.toLocalFile()), c.path);
            EXPECT_EQ(entry.isDirectory, c.isDirectory);
        }
    }
    // The message names the standardized path.
    const PLMLocalPathEntry missing = PLMLocalURLForPathEntry(QStringLiteral("sub/../gone"), base);
    // Must stop the test when no error is set, as the next statement dereferences it.
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->localizedDescription(),
              QStringLiteral("Path does not exist:\n%1").arg(tree.path("base/gone")));
}

TEST(PLMLauncherChecksTest, PathEntriesKeepNamesThatAreNotUTF8)
{
    PLMTestTree tree;
    // A lone 0xE9 byte is "é" in Latin-1 but invalid in UTF-8, where it must be followed by
    // continuation bytes. The path stays a byte array because a trip through QString could replace
    // that byte.
    const QByteArray path = QFile::encodeName(tree.root()) + "/caf\xe9";
    // Calls the system directly so the name reaches the disk byte for byte. A file system that
    // rejects such names ends the test here.
    ASSERT_EQ(::mkdir(path.constData(), 0755), 0);
    const PLMLocalPathEntry entry = PLMLocalPathEntryForURL(PLMFileURLFromBytes(path, PLMLocalURLKind::Folder));
    ASSERT_FALSE(entry.error);
    EXPECT_TRUE(entry.isDirectory);
    // Compares raw bytes, not decoded text, so a substituted character cannot pass as equal.
    EXPECT_EQ(PLMCleanLocalPathBytes(entry.url), path);
}
