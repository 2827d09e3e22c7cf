// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/PLMLocalTransferChecks.h"
#include "core/PLMErrors.h"
#include "tests/support/PLMTestTree.h"
#include "transfer/PLMTransferSnapshot.h"

#include <QFile>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Covers what is decided around a local copy or move: the name of a copy, whether the operation
// may start, which sources remain, what a snapshot of the source records, and what may be deleted
// after the move. The checks work on URLs, so this helper turns scratch-tree paths into them.
// Snapshot tests capture first and change the tree afterwards, because removal compares the disk
// with what was captured. Refusals are mostly matched by code, with the wording checked where the
// user's message matters.
QUrl url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

TEST(PLMLocalTransferChecks, NumberedCopyNames)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("report.txt"), "r")
        .file(QStringLiteral("report (1).txt"), "r")
        .file(QStringLiteral("a.tar.gz"), "a")
        .folder(QStringLiteral("Photos"))
        .folder(QStringLiteral("other"))
        .link(QStringLiteral("here"), QStringLiteral("."));
    // The number goes before the last extension only, so "a.tar.gz" becomes "a.tar (1).gz", and
    // the first free number is taken: with "report (1).txt" present, the next is 2. In "other" the
    // name is free and stays as it is.
    const struct {
        const char *source;
        const char *folder;
        const char *expected;
    } cases[] = {
        {"report.txt", "", "report (2).txt"},
        {"a.tar.gz", "", "a.tar (1).gz"},
        {"Photos", "", "Photos (1)"},
        {"report.txt", "other", "other/report.txt"},
        {"report.txt", "here", "report (2).txt"}, // through a link to the same folder
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.source);
        // An empty folder string stands for the root of the tree, where the sources themselves
        // lie.
        const QString folder = *test.folder ? tree.path(QLatin1String(test.folder)) : tree.root();
        // Only the last part of the path is compared, so a result spelled through the link "here"
        // matches as well as one naming the real folder.
        EXPECT_EQ(PLMPreferredLocalCopyDestinationURL(url(tree.path(QLatin1String(test.source))), url(folder))
                      .toLocalFile()
                      .section(QLatin1Char('/'), -1),
                  QString::fromUtf8(test.expected).section(QLatin1Char('/'), -1));
    }
}

TEST(PLMLocalTransferChecks, MoveSafetyAndPreflight)
{
    // "Readme" and "README", and the two spellings of "café" (one precomposed, one with a
    // combining accent), are distinct names on a case-sensitive file system. They lie in separate
    // folders so that they can meet only in the destination.
    PLMTestTree tree;
    tree.file(QStringLiteral("a.txt"), "a")
        .file(QStringLiteral("Docs/Sub/x"), "x")
        .folder(QStringLiteral("Docs2"))
        .file(QStringLiteral("one/Readme"), "1")
        .file(QStringLiteral("two/README"), "2")
        .file(QStringLiteral("one/caf\u00e9"), "p")
        .file(QStringLiteral("two/cafe\u0301"), "d")
        .file(QStringLiteral("dest/a.txt"), "old")
        .file(QStringLiteral("dest/b.txt"), "old")
        .file(QStringLiteral("b.txt"), "b")
        .file(QStringLiteral("c.txt"), "c");
    const auto path = [&](const char *relative) { return url(tree.path(QString::fromUtf8(relative))); };
    struct Case {
        QList<QUrl> sources;
        QUrl folder;
        PLMLocalTransferKind kind;
        qint64 code; // 0: success
        QString message;
        // Counts sources whose name is already in the destination. That is a success, not a
        // refusal: a.txt, b.txt and c.txt into "dest" give 2, as c.txt is not there.
        quint64 existing;
    };
    // Some rows differ in one detail. "Docs" into "Docs2" is allowed although the paths share
    // their first letters, so comparing plain prefixes would be wrong. Moving a.txt to its own
    // folder is refused, but copying it there succeeds and counts 0 existing items, not 1. Code 4
    // serves both a missing source and a destination that is absent or is a file; the messages
    // tell them apart.
    const Case cases[] = {
        {{path("a.txt")},
         url(tree.root()),
         PLMLocalTransferKind::Move,
         1850,
         QStringLiteral("\"a.txt\" is already in the destination folder. Nothing was moved."),
         0},
        {{path("Docs")},
         path("Docs/Sub"),
         PLMLocalTransferKind::Move,
         1851,
         QStringLiteral("\"Docs\" cannot be moved into itself or one of its subfolders. Choose a folder outside "
                        "\"Docs\"."),
         0},
        {{path("Docs")}, path("Docs"), PLMLocalTransferKind::Move, 1851, {}, 0},
        {{path("Docs")}, path("Docs2"), PLMLocalTransferKind::Move, 0, {}, 0},
        {{path("one/Readme"), path("two/README")},
         path("dest"),
         PLMLocalTransferKind::Copy,
         516,
         QStringLiteral("More than one selected item would be named “README” in the destination."),
         0},
        {{path("one/caf\u00e9"), path("two/cafe\u0301")}, path("dest"), PLMLocalTransferKind::Copy, 516, {}, 0},
        {{path("a.txt"), path("b.txt"), path("c.txt")}, path("dest"), PLMLocalTransferKind::Copy, 0, {}, 2},
        {{path("a.txt")}, url(tree.root()), PLMLocalTransferKind::Copy, 0, {}, 0},
        {{path("missing")},
         path("dest"),
         PLMLocalTransferKind::Copy,
         4,
         QStringLiteral("“missing” no longer exists."),
         0},
        {{path("a.txt")},
         path("a.txt"),
         PLMLocalTransferKind::Copy,
         4,
         QStringLiteral("The destination folder is unavailable."),
         0},
        {{path("a.txt")}, path("nowhere"), PLMLocalTransferKind::Move, 4, {}, 0},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.sources.first().toLocalFile().toStdString() + " -> "
                     + test.folder.toLocalFile().toStdString());
        const PLMResult<quint64> result = PLMPreflightLocalTransferForOperation(test.sources, test.folder, test.kind);
        if (test.code == 0) {
            ASSERT_TRUE(result.ok()) << result.error().localizedDescription().toStdString();
            EXPECT_EQ(*result, test.existing);
            // What follows expects an error, so successful rows end here.
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().is(PLMErrorDomain, test.code)) << result.error().code();
        // Rows with an empty message check the code alone.
        if (!test.message.isEmpty()) {
            EXPECT_EQ(result.error().localizedDescription(), test.message);
        }
    }
}

TEST(PLMLocalTransferChecks, NormalizeSources)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("Folder/inner.txt"), "i").file(QStringLiteral("x.txt"), "x");
    const QUrl folder = QUrl::fromLocalFile(tree.path(QStringLiteral("Folder")));
    const QUrl inner = QUrl::fromLocalFile(tree.path(QStringLiteral("Folder/inner.txt")));
    const QUrl file = QUrl::fromLocalFile(tree.path(QStringLiteral("x.txt")));
    // Names the same file as x.txt by another spelling, which comparing the URLs as plain text
    // would miss.
    const QUrl doubled = QUrl::fromLocalFile(tree.root() + QStringLiteral("/./x.txt"));
    // The inner file goes because its folder is selected too, even though it is listed before that
    // folder. The second spelling of x.txt and the web URL go as well; what remains keeps its
    // order, so the file precedes the folder.
    EXPECT_EQ(PLMNormalizeLocalTransferSources({inner, file, folder, doubled, QUrl(QStringLiteral("https://x/y"))}),
              (QList<QUrl>{file, folder}));
}

TEST(PLMTransferSnapshot, CaptureTotalsLinksAndExclusion)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("src/a"), QByteArray(10, 'a'))
        .file(QStringLiteral("src/.b"), QByteArray(20, 'b'))
        .folder(QStringLiteral("src/empty"))
        .file(QStringLiteral("src/into/old"), "o")
        .link(QStringLiteral("dirlink"), QStringLiteral("src"));
    // The second URL is left out together with its contents, as when the destination lies inside
    // the source; without that a copy could take in its own output.
    auto snapshot = PLMTransferSnapshot::capture(QUrl::fromLocalFile(tree.path(QStringLiteral("src"))),
                                                 QUrl::fromLocalFile(tree.path(QStringLiteral("src/into"))));
    ASSERT_TRUE(snapshot.ok());
    // 10 + 20 bytes. Had "into/old" been captured, this would be 31.
    EXPECT_EQ((*snapshot)->totalBytes(), 30u);
    QList<QByteArray> names;
    for (const PLMTransferSnapshotEntry &entry : (*snapshot)->entries()) {
        names.append(entry.relativePath);
    }
    // The root comes first with an empty path, hidden files are included, and an empty folder has
    // its own entry so that it can be recreated. The order is by bytes, where the dot sorts before
    // letters.
    EXPECT_EQ(names, (QList<QByteArray>{"", ".b", "a", "empty"}));

    auto link = PLMTransferSnapshot::capture(QUrl::fromLocalFile(tree.path(QStringLiteral("dirlink"))));
    ASSERT_TRUE(link.ok());
    // A link given as the source is captured as a link, in one entry; following it would bring in
    // everything under "src".
    ASSERT_EQ((*link)->entries().size(), 1u);
    EXPECT_EQ((*link)->entries().front().kind, PLMTransferSnapshotEntryKindSymbolicLink);

    auto cancelled
        = PLMTransferSnapshot::capture(QUrl::fromLocalFile(tree.path(QStringLiteral("src"))), {}, [] { return true; });
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(PLMErrorIsCancellation(cancelled.error()));
    auto missing = PLMTransferSnapshot::capture(QUrl::fromLocalFile(tree.path(QStringLiteral("none"))));
    ASSERT_FALSE(missing.ok());
    // Only the start is compared, as the text after the colon gives the reason and may differ
    // between systems.
    EXPECT_TRUE(missing.error().localizedDescription().startsWith(QStringLiteral("Could not inspect \"none\": ")));
    EXPECT_TRUE(PLMTransferSnapshot::capture(QUrl(QStringLiteral("https://host/x"))).error().is(PLMErrorDomain, 1852));
}

// A wide tree is read side by side; the copy still gets what it relies on:
// each parent before its children, the children of one folder together and
// in name order, depth by depth, each item once, and the skipped item left
// out. A cancel that comes from any reader ends the capture with it.
TEST(PLMTransferSnapshot, WideTreeKeepsItsOrder)
{
    PLMTestTree tree;
    quint64 bytes = 0;
    // Made out of name order, so that the listing order is not the answer.
    for (int folder = 39; folder >= 0; --folder) {
        // Two digits keep name order equal to number order: without the padding "f10" would sort
        // before "f2".
        const QString name = QStringLiteral("src/f%1").arg(folder, 2, 10, QLatin1Char('0'));
        for (int file = 5; file >= 0; --file) {
            // Sizes vary with folder and file, so a file missed or counted twice is likely to show
            // in the total. All folders together hold 5,360 bytes.
            tree.file(name + QStringLiteral("/t%1").arg(file), qint64(folder + file));
            bytes += quint64(folder + file);
        }
        tree.file(name + QStringLiteral("/inner/deep/x"), "xy");
        bytes += 2;
    }
    const QString skipped = tree.path(QStringLiteral("src/f17/t3"));
    // File t3 of folder 17 is 20 bytes long, so 5,340 remain.
    bytes -= 17 + 3;
    PLMTransferSkips skips;
    // The skip list holds full paths as file-system bytes, not paths relative to the source.
    skips.paths.append(QFile::encodeName(skipped));
    auto snapshot = PLMTransferSnapshot::capture(url(tree.path(QStringLiteral("src"))), {}, {}, skips);
    ASSERT_TRUE(snapshot.ok());
    const std::vector<PLMTransferSnapshotEntry> &entries = (*snapshot)->entries();
    // The root, 40 folders with 6 files (one skipped), "inner", "deep" and "x".
    ASSERT_EQ(entries.size(), 1u + 40u * (1 + 6 + 3) - 1);
    EXPECT_EQ((*snapshot)->totalBytes(), bytes);
    // Depths are worked out in one pass, which is possible because each parent's value is set
    // before its children are reached. The root keeps 0 and has no parent, so the loop starts at
    // 1.
    std::vector<int> depth(entries.size(), 0);
    for (size_t i = 1; i < entries.size(); ++i) {
        const PLMTransferSnapshotEntry &entry = entries[i];
        // These two must stop the test, since the parent is used as an index right after.
        ASSERT_GE(entry.parent, 0);
        ASSERT_LT(size_t(entry.parent), i) << entry.relativePath.constData();
        const PLMTransferSnapshotEntry &parent = entries[size_t(entry.parent)];
        EXPECT_TRUE(parent.isFolder());
        // The root's path is empty, so its children carry their bare name without a leading slash.
        EXPECT_EQ(entry.relativePath,
                  parent.relativePath.isEmpty() ? entry.name : parent.relativePath + '/' + entry.name);
        EXPECT_NE(entry.relativePath, QByteArray("f17/t3"));
        depth[i] = depth[size_t(entry.parent)] + 1;
        // A depth that never falls means that a whole level ends before the next one begins.
        EXPECT_GE(depth[i], depth[i - 1]) << entry.relativePath.constData();
        if (entries[i - 1].parent == entry.parent) {
            // Strictly less, so that a name listed twice in one folder fails too.
            EXPECT_LT(entries[i - 1].name, entry.name);
        } else {
            // A folder's children start after its earlier siblings' children
            // ended, and never come back.
            EXPECT_LT(entries[i - 1].parent, entry.parent) << entry.relativePath.constData();
        }
    }
    EXPECT_EQ(entries[1].relativePath, QByteArray("f00"));
    // Index 0 is the root and 1 to 40 are the folders, so 41 is the first child of f00; "inner"
    // sorts before "t0".
    EXPECT_EQ(entries[41].relativePath, QByteArray("f00/inner"));
    EXPECT_EQ(entries.back().relativePath, QByteArray("f39/inner/deep/x"));

    // Atomic because the question may come from several reading threads at once. The first 100
    // answers are no and later ones yes, so the cancel arrives while the capture is already
    // running.
    std::atomic<int> asked{0};
    auto cancelled
        = PLMTransferSnapshot::capture(url(tree.path(QStringLiteral("src"))), {}, [&asked] { return ++asked > 100; });
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(PLMErrorIsCancellation(cancelled.error()));
}

// Removal after a copy-based move takes only what is unchanged: a modified
// file, a replaced file and a new file stay with their folders; a captured
// file someone else deleted does not count as a change.
TEST(PLMTransferSnapshot, RemovalLeavesChangedItems)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("src/keep/changed.txt"), "1")
        .file(QStringLiteral("src/keep/plain.txt"), "p")
        .file(QStringLiteral("src/gone/other.txt"), "o")
        .file(QStringLiteral("src/replaced.txt"), "r")
        .file(QStringLiteral("src/deleted.txt"), "d")
        .file(QStringLiteral("src/new/x"), "x");
    auto snapshot = PLMTransferSnapshot::capture(QUrl::fromLocalFile(tree.path(QStringLiteral("src"))));
    ASSERT_TRUE(snapshot.ok());
    // Confirms that nothing differs right after the capture, so the later false comes from the
    // edits made here.
    EXPECT_TRUE((*snapshot)->capturedSourceIsUnchanged());
    tree.file(QStringLiteral("src/keep/changed.txt"), "changed");
    ::unlink(QFile::encodeName(tree.path(QStringLiteral("src/replaced.txt"))).constData());
    // The same name and content as before, yet another file: equal bytes are not enough for it to
    // be removed.
    tree.file(QStringLiteral("src/replaced.txt"), "r");
    ::unlink(QFile::encodeName(tree.path(QStringLiteral("src/deleted.txt"))).constData());
    // This file was never captured, so it has to stay, and its folder with it.
    tree.file(QStringLiteral("src/new/added"), "a");
    EXPECT_FALSE((*snapshot)->capturedSourceIsUnchanged());

    // The error does not mean that nothing was done: unchanged items are removed and the call then
    // reports that some were left.
    const PLMResult<void> removed = (*snapshot)->removeCapturedSource();
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(removed.error().is(PLMErrorDomain, 1853));
    EXPECT_TRUE(tree.exists(QStringLiteral("src/keep/changed.txt")));
    EXPECT_FALSE(tree.exists(QStringLiteral("src/keep/plain.txt")));
    // Everything in this folder was unchanged, so the folder goes as well.
    EXPECT_FALSE(tree.exists(QStringLiteral("src/gone")));
    EXPECT_TRUE(tree.exists(QStringLiteral("src/replaced.txt")));
    EXPECT_TRUE(tree.exists(QStringLiteral("src/new/added")));
    // A new neighbour does not protect a captured file: "x" is removed while "added" and the
    // folder remain.
    EXPECT_FALSE(tree.exists(QStringLiteral("src/new/x")));

    // In a second tree nothing is touched after the capture, so removal succeeds and takes the
    // source folder itself, including its empty subfolder.
    PLMTestTree clean;
    clean.file(QStringLiteral("s/a"), "a").folder(QStringLiteral("s/b"));
    auto unchanged = PLMTransferSnapshot::capture(QUrl::fromLocalFile(clean.path(QStringLiteral("s"))));
    ASSERT_TRUE(unchanged.ok());
    EXPECT_TRUE((*unchanged)->removeCapturedSource().ok());
    EXPECT_FALSE(clean.exists(QStringLiteral("s")));
}
