// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/listing/PLMFlattenScan.h"
#include "core/PLMErrors.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMLocationIdentity.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMLocalProvider.h"
#include "tests/pane/PLMManualClock.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/pane/PLMScriptedProvider.h"
#include "tests/providers/PLMProviderTestSupport.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The listed entries as "relative path" (or "..") plus their kind, sorted
// after the first, which must be "..". Bytes of the path other than letters,
// digits, "-._~/" are shown percent-encoded.
QStringList describe(const PLMItemList &items, const QString &root)
{
    QStringList lines;
    for (const PLMItemRef &item : items) {
        if (item->kind == PLMItemKindParent) {
            lines << QStringLiteral("..");
            continue;
        }
        // Cuts off the root and the slash behind it. Both sides are bytes, so names that are not
        // valid UTF-8 do not shift the cut.
        const QByteArray bytes = PLMCleanLocalPathBytes(item->url).mid(QFile::encodeName(root).size() + 1);
        // Percent-encoding leaves plain ASCII, so the Latin-1 conversion loses nothing: the byte
        // 0xff shows as "%FF".
        QString relative = QString::fromLatin1(bytes.toPercentEncoding("/"));
        if (item->kind == PLMItemKindLink) {
            relative += QStringLiteral(" (link)");
        }
        lines << relative;
    }
    // Sorting makes the result independent of the order in which walkers finish. The first line
    // stays where it is, so a parent entry out of place still fails the comparison. The check for
    // empty is needed because begin() + 1 would lie past the end.
    if (!lines.isEmpty()) {
        std::sort(lines.begin() + 1, lines.end());
    }
    return lines;
}

// One tree and the lines describe() must give for it. `expected` has to be in that function's
// sorted order, with ".." first and the encoded form deciding: "a%EF" before "a%FF" before
// "caf%E9".
struct FlattenCase {
    const char *name;
    std::function<void(PLMTestTree &)> build;
    PLMHiddenItems hidden;
    QStringList expected;
};

} // namespace

TEST(PLMFlattenScan, FixturesListFilesOfAllLevels)
{
    // Folders yield no entry of their own: "e" is absent from the nested case, and a tree of
    // nothing but folders leaves just "..".
    const std::vector<FlattenCase> cases{
        {"nested",
         [](PLMTestTree &tree) { tree.file("a.txt", "a").file("x/b.txt", "b").file("x/y/z/c.txt", "c").folder("e"); },
         PLMHiddenItems::Skip,
         {"..", "a.txt", "x/b.txt", "x/y/z/c.txt"}},
        {"empty tree", [](PLMTestTree &tree) { tree.folder("e/f/g").folder("h"); }, PLMHiddenItems::Skip, {".."}},
        {"hidden skipped with its subtree",
         [](PLMTestTree &tree) {
             // "in.txt" and "d.txt" are not hidden by name; they drop out because the folder above
             // them is.
             tree.file("v.txt", "v").file(".h.txt", "h").file(".hid/in.txt", "i").file(".hid/deep/d.txt", "d");
         },
         PLMHiddenItems::Skip,
         {"..", "v.txt"}},
        {"hidden shown",
         [](PLMTestTree &tree) { tree.file("v.txt", "v").file(".h.txt", "h").file(".hid/deep/d.txt", "d"); },
         PLMHiddenItems::Show,
         {"..", ".h.txt", ".hid/deep/d.txt", "v.txt"}},
        {"a link to a folder is one entry, never followed",
         [](PLMTestTree &tree) {
             // "loop/back" leads back to the top folder, so following links would go round without
             // end. "broken" leads nowhere and is still listed, as a link.
             tree.file("real/f.txt", "f").link("to-real", "real").link("loop/back", "..").link("broken", "nowhere");
         },
         PLMHiddenItems::Skip,
         {"..", "broken (link)", "loop/back (link)", "real/f.txt", "to-real (link)"}},
        {"names that read alike keep their own bytes",
         [](PLMTestTree &tree) {
             // The folder's name is valid UTF-8. Of the files, one holds a stray 0xff, one the
             // real bytes of U+FFFD and one a Latin-1 e-acute; decoded to text, the first two
             // would become the same name.
             tree.folder("x\xc3\xa9");
             for (const char *name : {"x\xc3\xa9/a\xff", "x\xc3\xa9/a\xef\xbf\xbd", "x\xc3\xa9/caf\xe9"}) {
                 // The path is joined as bytes and handed straight to open(), because a QString
                 // could not carry 0xff unchanged.
                 const QByteArray path = QFile::encodeName(tree.root()) + '/' + name;
                 ::close(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
             }
         },
         PLMHiddenItems::Skip,
         {"..", "x%C3%A9/a%EF%BF%BD", "x%C3%A9/a%FF", "x%C3%A9/caf%E9"}},
    };
    for (const FlattenCase &c : cases) {
        SCOPED_TRACE(c.name);
        PLMTestTree tree;
        c.build(tree);
        // The same tree is scanned by one walker and then with three more beside it; the number of
        // threads must not change the result.
        for (int extraThreads : {0, 3}) {
            PLMFlattenScanRequest request{
                .folderPath = QFile::encodeName(tree.root()), .hidden = c.hidden, .extraThreads = extraThreads};
            PLMResult<PLMItemList> result = PLMFlattenScan::run(request);
            ASSERT_TRUE(result);
            EXPECT_EQ(describe(*result, tree.root()), c.expected);
            const PLMItemRef &parent = result->first();
            EXPECT_EQ(parent->name, QStringLiteral(".."));
            // In a flattened listing ".." leads to the scanned folder itself, with a trailing
            // slash, and not to the folder above it.
            EXPECT_EQ(parent->url.toLocalFile(), tree.root() + u'/');
        }
    }
}

// An entry's URL is made when asked for, from its folder and the bytes of
// its name: an operation given it reaches that file and no other, and the
// pane knows it by the identity its made URL would give.
TEST(PLMFlattenScan, URLsMadeLaterNameTheirOwnBytes)
{
    PLMTestTree tree;
    tree.folder("x\xc3\xa9");
    const QByteArray folder = QFile::encodeName(tree.root()) + "/x\xc3\xa9/";
    // "a%ff" is a literal percent sign and two letters. In a URL it must stay distinct from the
    // single byte 0xff, whose escape looks the same.
    for (const char *name : {"a\xff", "a\xef\xbf\xbd", "a%ff", "b"}) {
        const QByteArray path = folder + name;
        ::close(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    }
    PLMResult<PLMItemList> result = PLMFlattenScan::run({.folderPath = QFile::encodeName(tree.root())});
    ASSERT_TRUE(result);
    PLMItemRef notUTF8;
    for (const PLMItemRef &item : *result) {
        const QByteArray path = PLMCleanLocalPathBytes(item->url);
        // Compares the identity taken from the item's stored URL with that of the full QUrl made
        // from it. If the two differed, the pane would not recognise its own entry.
        EXPECT_EQ(PLMHistoryIdentityForItemURL(item->url), PLMHistoryIdentityForURL(item->url.url()));
        // Picked by bytes, since by its decoded name this file could be confused with its
        // neighbour.
        if (path == folder + "a\xff") {
            notUTF8 = item;
        }
    }
    ASSERT_TRUE(notUTF8);
    PLMLocalProvider provider;
    ASSERT_FALSE(
        PLMWaitForError([&](PLMErrorCompletion done) { provider.deleteURLs({notUTF8->url}, std::move(done)); }));
    // Only "a\xff" may be gone after the deletion; a URL that had lost its bytes would have
    // removed another file or none. The string_view makes the comparison one of contents, not of
    // pointers.
    for (const char *name : {"a\xff", "a\xef\xbf\xbd", "a%ff", "b"}) {
        EXPECT_EQ(::access(QByteArray(folder + name).constData(), F_OK) == 0, name != std::string_view("a\xff"))
            << name;
    }
}

// A tree deeper than a path may be long: each folder is opened through its
// parent, so the file at the bottom is found, by its URL too.
TEST(PLMFlattenScan, FindsFilesBelowTheLongestPath)
{
    PLMTestTree tree;
    // Each level adds 201 bytes with its slash, so 25 levels make 5025, past the usual 4096-byte
    // path limit on Linux, while 200 stays within the 255 allowed for one name.
    const std::string level(200, 'd');
    // Every level's descriptor is kept, with the top folder at index 0, because no full path can
    // reach the lower ones. The cleanup at the end needs them again.
    std::vector<int> folders{::open(QFile::encodeName(tree.root()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (int depth = 0; depth < 25; ++depth) {
        // Made and opened relative to the level above, so the kernel is never given more than a
        // single name.
        ASSERT_EQ(::mkdirat(folders.back(), level.c_str(), 0700), 0);
        folders.push_back(::openat(folders.back(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(folders.back(), 0);
    }
    ::close(::openat(folders.back(), "bottom.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));

    for (int extraThreads : {0, 3}) {
        PLMResult<PLMItemList> result
            = PLMFlattenScan::run({.folderPath = QFile::encodeName(tree.root()), .extraThreads = extraThreads});
        ASSERT_TRUE(result);
        // The parent entry and "bottom.txt"; the 25 folders on the way down are not listed.
        ASSERT_EQ(result->size(), 2);
        const QByteArray path = PLMCleanLocalPathBytes(result->at(1)->url);
        EXPECT_GT(path.size(), 5000);
        EXPECT_TRUE(path.endsWith(QByteArray::fromStdString("/" + level + "/bottom.txt")));
    }

    // Too deep for the tree's own removal: taken apart from the bottom.
    ::unlinkat(folders.back(), "bottom.txt", 0);
    // A folder must be empty before it can be removed, so this goes upwards, naming each one
    // through the descriptor of its parent. It stops before index 0, the top folder, which belongs
    // to the test tree.
    for (size_t index = folders.size() - 1; index > 0; --index) {
        ::close(folders[index]);
        ::unlinkat(folders[index - 1], level.c_str(), AT_REMOVEDIR);
    }
    ::close(folders.front());
}

// Walkers fill runs of one shared list and leave their last runs part
// empty: every file is still listed once, the parent first, alone or beside
// other walkers.
TEST(PLMFlattenScan, LongSharesKeepEveryFileOnce)
{
    PLMTestTree tree;
    // Three folders of 3000 files make 9000 entries, plus the parent. The same numbers are used as
    // names in each folder, so only the full path tells two files apart.
    constexpr int kFolders = 3;
    constexpr int kFilesPerFolder = 3000;
    for (int folder = 0; folder < kFolders; ++folder) {
        tree.folder(QStringLiteral("d%1").arg(folder));
        const QByteArray path = QFile::encodeName(tree.path(QStringLiteral("d%1").arg(folder)));
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            ::close(::openat(fd, std::to_string(file).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        }
        ::close(fd);
    }
    for (int extraThreads : {0, 3}) {
        SCOPED_TRACE(extraThreads);
        PLMResult<PLMItemList> result
            = PLMFlattenScan::run({.folderPath = QFile::encodeName(tree.root()), .extraThreads = extraThreads});
        ASSERT_TRUE(result);
        ASSERT_EQ(result->size(), 1 + kFolders * kFilesPerFolder);
        EXPECT_EQ(result->first()->kind, PLMItemKindParent);
        QSet<QByteArray> paths;
        for (const PLMItemRef &item : *result) {
            // A slot left over at the end of a part-filled run would show up here as a null item.
            ASSERT_TRUE(item);
            paths.insert(PLMCleanLocalPathBytes(item->url));
        }
        // The count alone would miss one file listed twice and another lost. As many distinct
        // paths as entries rules that out.
        EXPECT_EQ(paths.size(), result->size());
        EXPECT_TRUE(paths.contains(QFile::encodeName(tree.path(QStringLiteral("d2/2999")))));
    }
}

TEST(PLMFlattenScan, EntriesCarryTheirFacts)
{
    PLMTestTree tree;
    tree.file("sub/photo.png", QByteArray(10, 'p')).file("sub/.dot", "d").link("sub/alias", "photo.png");
    PLMResult<PLMItemList> result = PLMFlattenScan::run(
        {.folderPath = QFile::encodeName(tree.root()), .hidden = PLMHiddenItems::Show, .extraThreads = 0});
    ASSERT_TRUE(result);
    // Looking up by name works because no two names in this small tree are equal; in a flattened
    // listing that is not given in general.
    QHash<QString, PLMItemRef> byName;
    for (const PLMItemRef &item : *result) {
        byName.insert(item->name, item);
    }
    const PLMItemRef png = byName.value("photo.png");
    // value() returns a null item for a name that is not there, so this must hold before the
    // fields are read.
    ASSERT_TRUE(png);
    EXPECT_EQ(png->kind, PLMItemKindFile);
    EXPECT_EQ(png->size, 10u);
    EXPECT_TRUE(png->modifiedDate.isValid());
    EXPECT_TRUE(png->accessDate.isValid());
    // The file holds ten letters "p" and no image data, so the kind comes from the name and not
    // from the contents.
    EXPECT_EQ(png->localizedKind, QStringLiteral("PNG image"));
    EXPECT_FALSE(png->hidden);
    EXPECT_TRUE(byName.value(".dot")->hidden);
    EXPECT_EQ(byName.value(".dot")->localizedKind, QStringLiteral("Document"));
    EXPECT_EQ(byName.value("alias")->kind, PLMItemKindLink);
    // The link points to a PNG file, yet it is described as a link and not by its target.
    EXPECT_EQ(byName.value("alias")->localizedKind, QStringLiteral("Alias"));
}

TEST(PLMFlattenScan, UnreadableTopAndCancellation)
{
    PLMTestTree tree;
    // Enough folders that a scan is still busy when stillCurrent turns false after its fifth
    // answer.
    for (int index = 0; index < 40; ++index) {
        tree.file(QStringLiteral("d%1/f.txt").arg(index), "x");
    }
    // A folder that cannot be opened is an ordinary error. It must not look like a cancellation,
    // or a caller could not tell a failed scan from one given up.
    PLMResult<PLMItemList> missing = PLMFlattenScan::run({.folderPath = QFile::encodeName(tree.path("nope"))});
    ASSERT_FALSE(missing);
    EXPECT_FALSE(PLMErrorIsCancellation(missing.error()));

    struct CancelCase {
        const char *name;
        bool cancelToken;
        int currentForChecks; // stillCurrent answers true this many times
    };
    // With 1000 true answers the predicate is meant to stay out of the way, leaving the token to
    // stop the scan. In the other two cases the token is never cancelled and the predicate does
    // it.
    for (const CancelCase &c : {CancelCase{"token cancelled", true, 1000}, CancelCase{"superseded at once", false, 0},
                                CancelCase{"superseded midway", false, 5}}) {
        SCOPED_TRACE(c.name);
        PLMCancellationToken token;
        if (c.cancelToken) {
            token.cancel();
        }
        // std::function may be copied, so the counter is shared to keep all copies on one count.
        // It is atomic because walkers on several threads may ask at once.
        auto checks = std::make_shared<std::atomic<int>>(0);
        PLMFlattenScanRequest request{.folderPath = QFile::encodeName(tree.root()), .token = token};
        // fetch_add returns the value before adding: with a limit of 5 the answers for 0 to 4 are
        // true and the sixth is false; with 0 the very first is false.
        request.stillCurrent = [checks, limit = c.currentForChecks] { return checks->fetch_add(1) < limit; };
        PLMResult<PLMItemList> result = PLMFlattenScan::run(request);
        // A stopped scan gives an error and no partial list, with the same code and message
        // whichever way it was stopped.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code(), PLMUserCancelledError);
        EXPECT_EQ(result.error().localizedDescription(), QString::fromLatin1(kPLMFlattenCancelledMessage));
    }
}

TEST(PLMFlattenScanWatch, ReadsThePaneValuesUntilThePaneEnds)
{
    std::atomic<quint64> generation{4};
    std::atomic<bool> cancelled{false};
    // The predicate and the token are declared outside the inner block so that they outlive the
    // watch and can be asked after it is gone.
    std::function<bool()> current;
    PLMCancellationToken first;
    {
        PLMFlattenScanWatch watch(generation, cancelled);
        // The predicate keeps the 4 it was made with and compares it at each call, so it turns
        // false at 5 and true again when the value returns.
        current = watch.stillCurrentPredicate(4);
        EXPECT_TRUE(current());
        ++generation;
        EXPECT_FALSE(current());
        // Back to the matching generation, so that the flag set next is the one reason for the
        // false answer.
        --generation;
        cancelled = true;
        EXPECT_FALSE(current());
        cancelled = false;
        // Starting a scan cancels the token of the one before, so at most one scan from this watch
        // is still wanted.
        first = watch.beginScan();
        PLMCancellationToken second = watch.beginScan();
        EXPECT_TRUE(first.isCancelled());
        EXPECT_FALSE(second.isCancelled());
        first = second;
    }
    // Generation and flag both have their accepting values here, so the false answer comes from
    // the end of the watch alone. The token of the last scan, carried out in `first`, is cancelled
    // by it as well.
    EXPECT_FALSE(current());
    EXPECT_TRUE(first.isCancelled());
}

// The pane lists the flattened tree through its pipeline, falls back to the
// provider where it cannot flatten, and a Cancel on the progress sheet turns
// flattening off and lists the folder normally.
TEST(PLMFilePaneFlatten, PipelineSheetAndFallback)
{
    PLMTestTree tree;
    tree.file("a/b/c.txt", "c").file("top.txt", "t");
    PLMPaneHarness harness(QUrl::fromLocalFile(tree.root()));
    PLMPane &pane = *harness.pane;
    pane.listing().setFlattenHierarchy(true);
    // The scan ends on its own time, so the test waits for the pane and does not answer a request
    // itself.
    ASSERT_TRUE(PLMWaitFor([&] { return !pane.isListingInProgress(); }));
    QStringList names = PLMNamesOf(pane.items());
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names, (QStringList{"..", "c.txt", "top.txt"}));
    // A flattened listing does not go through the provider. No sheet is up either, since the
    // manual clock has not moved.
    EXPECT_TRUE(harness.local().requests.empty());
    EXPECT_TRUE(harness.view.sheets.empty());

    // A slow scan: the sheet shows after 0.35 s; Cancel stops the scan.
    pane.reload();
    harness.clock.advance(std::chrono::milliseconds(349));
    EXPECT_TRUE(harness.view.sheets.empty());
    harness.clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(harness.view.sheets.size(), 1u);
    EXPECT_EQ(harness.view.sheets.front().messageText, QStringLiteral("Flattening file hierarchy"));
    EXPECT_EQ(harness.view.sheets.front().accessoryText, tree.root());
    harness.view.respond({PLMAlertAnswer::FirstButton, {}});
    // Waits for both effects of Cancel: flattening is off, and the provider has been asked for the
    // same folder in the ordinary way.
    ASSERT_TRUE(PLMWaitFor([&] { return !pane.isFlattened() && !harness.local().requests.empty(); }));
    EXPECT_EQ(harness.local().requests.back().url, QUrl::fromLocalFile(tree.root()));
    // The mark of the user's Cancel is cleared again by now; left set, it could affect a later
    // flattening.
    EXPECT_FALSE(pane.listing().flattenUserCancelled());

    // The Trash cannot be flattened: the pane says so and lists nothing anew.
    PLMPaneHarness trash;
    trash.pane->goToURL(QUrl(QStringLiteral("plmtrash://root/")));
    PLMScriptedProvider &trashProvider = *trash.providers.at(PLMProviderKind::Trash);
    // Going to the Trash may already have made requests, so the check compares with this number
    // and not with zero.
    const size_t before = trashProvider.requests.size();
    trash.pane->listing().setFlattenHierarchy(true);
    EXPECT_FALSE(trash.pane->isFlattened());
    EXPECT_EQ(trashProvider.requests.size(), before);
    EXPECT_EQ(trash.view.status, QStringLiteral("Flatten file hierarchy works in normal local folders."));
}

// The answer of a scan that ends before the sheet was due never shows it,
// and the sheet of a finished scan is ended by the pipeline.
TEST(PLMFilePaneFlatten, SheetEndsWithTheScan)
{
    PLMTestTree tree;
    tree.file("x/y.txt", "y");
    PLMPaneHarness harness(QUrl::fromLocalFile(tree.root()));
    harness.pane->listing().setFlattenHierarchy(true);
    // The clock is moved by hand before the test waits for the result, so the sheet is due however
    // quickly the small tree is scanned.
    harness.clock.advance(std::chrono::milliseconds(400));
    ASSERT_EQ(harness.view.sheets.size(), 1u);
    ASSERT_TRUE(PLMWaitFor([&] { return !harness.pane->isListingInProgress(); }));
    EXPECT_TRUE(harness.view.sheets.empty());
    // Nobody answered the sheet in this test, so the one ending counted here came from the
    // pipeline.
    EXPECT_EQ(harness.view.sheetsEnded, 1);
    EXPECT_TRUE(harness.pane->isFlattened());
    // The parent entry and "y.txt"; the folder "x" is not listed.
    EXPECT_EQ(harness.pane->items().size(), 2);
}

// After Cancel on a slow scan turned flattening off, the instant filter's
// Subfolders switch turns it on again, from the row or from a stored tab
// state, and the flattened tree is listed rather than answered as cancelled.
TEST(PLMFilePaneFlatten, SubfoldersAfterACancelledScanLists)
{
    enum class Entry { Switch, StoredState };
    for (const Entry entry : {Entry::Switch, Entry::StoredState}) {
        SCOPED_TRACE(entry == Entry::Switch ? "switch" : "stored state");
        PLMTestTree tree;
        tree.file("a/b/c.txt", "c").file("top.txt", "t");
        PLMPaneHarness harness(QUrl::fromLocalFile(tree.root()));
        PLMPane &pane = *harness.pane;
        pane.listing().setFlattenHierarchy(true);
        // Moving the clock by exactly the delay is enough for the sheet to appear.
        harness.clock.advance(kPLMFlattenProgressDelay);
        ASSERT_EQ(harness.view.sheets.size(), 1u);
        harness.view.respond({PLMAlertAnswer::FirstButton, {}});
        // The cancelled scan has to be over before flattening is switched on again. The ordinary
        // request it led to is never answered here, so the new flattened listing has to take its
        // place.
        ASSERT_TRUE(PLMWaitFor([&] { return !pane.isFlattened() && !harness.local().requests.empty(); }));

        pane.instantFilter().show(PLMPaneInstantFilter::Focus::Keep);
        if (entry == Entry::Switch) {
            pane.instantFilter().setSubfolders(true);
        } else {
            pane.instantFilter().applyStateDictionary({{"visible", true}, {"subfolders", true}},
                                                      PLMPaneInstantFilter::Relist::Yes);
        }
        // Checked before the wait: both ways in must turn flattening on at once, without waiting
        // for the listing.
        ASSERT_TRUE(pane.isFlattened());
        ASSERT_TRUE(PLMWaitFor([&] { return !pane.isListingInProgress(); }));
        QStringList names = PLMNamesOf(pane.items());
        std::sort(names.begin() + 1, names.end());
        // A leftover Cancel would end the new scan early, and these names from different levels
        // would not be listed.
        EXPECT_EQ(names, (QStringList{"..", "c.txt", "top.txt"}));
    }
}
