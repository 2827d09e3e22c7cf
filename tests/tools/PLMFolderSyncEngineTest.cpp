// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/foldersync/PLMFolderSyncEngine.h"
#include "jobs/foldersync/PLMSyncPresetStore.h"

#include "core/PLMErrors.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMNotificationCenter.h"
#include "tests/support/PLMTestTree.h"

#include <QDateTime>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <numeric>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace PLMFolderSyncEngine;

// Checks how comparing two folders sorts paths into equal, changed, one-sided, conflicting and
// unreadable rows, and how a sync mode turns those rows into copies, deletes or skips. Some tests
// build sides and entries in memory; others write temporary trees and check the rows as readable
// strings. Data runs from compare() through applyMode() to rootPlannedEntries() and previewText(),
// so actions must be set before roots or counts are read. The last test covers stored presets; it
// uses process-wide stores and therefore empties them at its start and end. Side dates are in
// nanoseconds, which this constant converts from seconds.
constexpr qint64 kSecond = 1'000'000'000;

// Builds a side without touching the disk. A modified value of nullopt means the date is unknown,
// which is not the same as zero. The special argument carries the S_IF... type bits and matters
// for kind Other, where a FIFO and a socket would otherwise look alike.
PLMFolderSyncSide fileSide(quint64 size, std::optional<qint64> modified,
                           PLMFolderSyncKind kind = PLMFolderSyncKind::File, quint32 special = 0)
{
    PLMFolderSyncSide side;
    side.kind = kind;
    side.size = size;
    side.modified = modified;
    side.special = special;
    return side;
}

PLMFolderSyncSide folderSide()
{
    PLMFolderSyncSide side;
    side.kind = PLMFolderSyncKind::Folder;
    return side;
}

// Lifts the two rules that hide items by default, so the comparison sees the same set of files as
// a tool without such rules. The remaining options keep their default values.
PLMFolderCompareOptions everythingOptions()
{
    PLMFolderCompareOptions options;
    options.includeHiddenItems = true;
    options.excludePatterns.clear();
    return options;
}

// Uses EXPECT because a gtest ASSERT returns without a value and would not compile in a function
// that returns a result. On an error the caller gets an empty result, so its own checks fail on
// missing rows instead of reading a value that is not there.
PLMFolderSyncResult compared(const QString &left, const QString &right,
                             const PLMFolderCompareOptions &options = PLMFolderCompareOptions::defaultOptions())
{
    PLMResult<PLMFolderSyncResult> result = compare(QUrl::fromLocalFile(left), QUrl::fromLocalFile(right), options);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().localizedDescription().toStdString());
    return result.ok() ? std::move(result.value()) : PLMFolderSyncResult();
}

// "path=difference" for every entry, in order.
QStringList describe(const PLMFolderSyncResult &result)
{
    QStringList lines;
    for (const PLMFolderSyncEntry &entry : result.entries) {
        lines.append(entry.displayPath + u'=' + entry.statusTitle());
    }
    return lines;
}

// Each root holds an index into the entries rather than a copy, so it is valid only for the vector
// it was planned from. The order is that of rootPlannedEntries(), unsorted here, because tests
// check it too. A folder that cannot be handled as one unit gets the suffix, as in "gone Delete
// Right (not whole)".
QStringList describeRoots(const std::vector<PLMFolderSyncEntry> &entries)
{
    QStringList lines;
    for (const PLMFolderSyncRoot &root : rootPlannedEntries(entries)) {
        const PLMFolderSyncEntry &entry = entries[std::size_t(root.index)];
        lines.append(entry.displayPath + u' ' + entry.actionTitle() + (root.whole ? "" : " (not whole)"));
    }
    return lines;
}

// Returns a reference into the result so that a test can change a row's action as a user would by
// hand. The reference lasts as long as the entries vector is not resized.
PLMFolderSyncEntry &entryAt(PLMFolderSyncResult &result, const QString &path)
{
    for (PLMFolderSyncEntry &entry : result.entries) {
        if (entry.displayPath == path) {
            return entry;
        }
    }
    ADD_FAILURE() << "no entry " << path.toStdString();
    // A static object gives the failure path something valid to refer to after the return. Writes
    // to it reach no result, and the test already counts as failed.
    static PLMFolderSyncEntry none;
    return none;
}

// Takes whole seconds and turns them into the milliseconds QDateTime wants, so at(1'700'000'010)
// is ten seconds after at(1'700'000'000). Fixed dates keep the 2-second window from depending on
// when the files were written.
PLMTestTree::Options at(qint64 secondsSinceEpoch, qint64 extraMs = 0)
{
    return {std::nullopt, QDateTime::fromMSecsSinceEpoch(secondsSinceEpoch * 1000 + extraMs)};
}

} // namespace

// Feeds differenceForSides() pairs of sides and checks two things per case: the difference, and
// whether the contents were asked for. The second matters because reading is slow for large files
// and can block for good on a FIFO.
TEST(PLMFolderSyncEngine, DifferencesOfOnePath)
{
    const qint64 t = 1'700'000'000 * kSecond;
    // Despite its name this set turns off the date as well and leaves the contents to decide. The
    // cases below show that two files of unequal size still count as Changed under it, without a
    // read.
    PLMFolderCompareOptions sizeOff;
    sizeOff.compareSize = false;
    sizeOff.compareDate = false;
    sizeOff.compareContents = true;
    struct Case {
        const char *name;
        PLMFolderSyncSide left, right;
        PLMFolderCompareOptions options;
        std::optional<bool> contentsMatch; // the reader's answer; nullopt: must not be asked
        PLMFolderSyncDifference expected;
    };
    // A default-constructed side stands for an item that does not exist on that side.
    const PLMFolderSyncSide missing;
    // The window is inclusive: 2.0 s apart is Equal, while 5 * kSecond / 2 = 2'500'000'000 ns is
    // Changed. An unknown date against a known one counts as a change, two unknown dates do not.
    // With contents on and dates off, files 60 s apart are Equal once the reader says so.
    const Case cases[] = {
        {"only left", fileSide(1, t), missing, {}, std::nullopt, PLMFolderSyncDifferenceOnlyLeft},
        {"only right folder", missing, folderSide(), {}, std::nullopt, PLMFolderSyncDifferenceOnlyRight},
        {"folder and file", folderSide(), fileSide(1, t), {}, std::nullopt, PLMFolderSyncDifferenceConflict},
        {"folders never change", folderSide(), folderSide(), sizeOff, std::nullopt, PLMFolderSyncDifferenceEqual},
        {"sizes differ", fileSide(1, t), fileSide(2, t), {}, std::nullopt, PLMFolderSyncDifferenceChanged},
        {"dates 2.0 s apart",
         fileSide(1, t),
         fileSide(1, t + 2 * kSecond),
         {},
         std::nullopt,
         PLMFolderSyncDifferenceEqual},
        {"dates 2.5 s apart",
         fileSide(1, t),
         fileSide(1, t + 5 * kSecond / 2),
         {},
         std::nullopt,
         PLMFolderSyncDifferenceChanged},
        {"one date missing",
         fileSide(1, t),
         fileSide(1, std::nullopt),
         {},
         std::nullopt,
         PLMFolderSyncDifferenceChanged},
        {"both dates missing",
         fileSide(1, std::nullopt),
         fileSide(1, std::nullopt),
         {},
         std::nullopt,
         PLMFolderSyncDifferenceEqual},
        {"contents, sizes differ, not read", fileSide(1, t), fileSide(2, t), sizeOff, std::nullopt,
         PLMFolderSyncDifferenceChanged},
        {"contents equal", fileSide(5, t), fileSide(5, t + 60 * kSecond), sizeOff, true, PLMFolderSyncDifferenceEqual},
        {"contents differ", fileSide(5, t), fileSide(5, t), sizeOff, false, PLMFolderSyncDifferenceChanged},
        {"two FIFOs, never opened", fileSide(0, t, PLMFolderSyncKind::Other, S_IFIFO),
         fileSide(0, t, PLMFolderSyncKind::Other, S_IFIFO), sizeOff, std::nullopt, PLMFolderSyncDifferenceEqual},
        {"FIFO and socket", fileSide(0, t, PLMFolderSyncKind::Other, S_IFIFO),
         fileSide(0, t, PLMFolderSyncKind::Other, S_IFSOCK), sizeOff, std::nullopt, PLMFolderSyncDifferenceChanged},
        {"FIFO and empty file", fileSide(0, t, PLMFolderSyncKind::Other, S_IFIFO), fileSide(0, t), sizeOff,
         std::nullopt, PLMFolderSyncDifferenceChanged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must be reset per case, since the reader below only ever sets it to true.
        bool asked = false;
        const auto reader = [&]() {
            asked = true;
            // Where no read is expected the answer is false, but it hardly matters: the check on
            // asked reports the unwanted call in any event.
            return c.contentsMatch.value_or(false);
        };
        EXPECT_EQ(differenceForSides(c.left, c.right, c.options, reader), c.expected);
        EXPECT_EQ(asked, c.contentsMatch.has_value());
    }
}

// Checks the suggested action for each kind of row in three modes, with and without deletes, and
// then what a user may choose by hand. Entries are made directly, so a fault in comparing cannot
// disturb the result.
TEST(PLMFolderSyncEngine, ActionsOfModesAndDeletes)
{
    const qint64 t = 1'700'000'000 * kSecond;
    auto entry = [](PLMFolderSyncDifference difference, PLMFolderSyncSide left, PLMFolderSyncSide right) {
        PLMFolderSyncEntry e;
        e.difference = difference;
        e.left = left;
        e.right = right;
        return e;
    };
    const PLMFolderSyncSide missing;
    const PLMFolderSyncEntry onlyLeftFile = entry(PLMFolderSyncDifferenceOnlyLeft, fileSide(1, t), missing);
    const PLMFolderSyncEntry onlyLeftFolder = entry(PLMFolderSyncDifferenceOnlyLeft, folderSide(), missing);
    const PLMFolderSyncEntry onlyRightFile = entry(PLMFolderSyncDifferenceOnlyRight, missing, fileSide(1, t));
    // The right is 3 s newer, outside the 2-second window, so two-way has a clear winner and
    // copies right to left. The next entry has equal dates and unequal sizes, which leaves two-way
    // no way to choose, so it skips.
    const PLMFolderSyncEntry rightNewer
        = entry(PLMFolderSyncDifferenceChanged, fileSide(1, t), fileSide(2, t + 3 * kSecond));
    const PLMFolderSyncEntry unclear = entry(PLMFolderSyncDifferenceChanged, fileSide(1, t), fileSide(2, t));
    const PLMFolderSyncEntry noDate = entry(PLMFolderSyncDifferenceChanged, fileSide(1, std::nullopt), fileSide(2, t));
    const PLMFolderSyncEntry conflict = entry(PLMFolderSyncDifferenceConflict, folderSide(), fileSide(1, t));
    const PLMFolderSyncEntry equal = entry(PLMFolderSyncDifferenceEqual, fileSide(1, t), fileSide(1, t));
    // Below a folder the left could not list: the right item only looks
    // like one the left lacks.
    const PLMFolderSyncEntry unreadable = entry(PLMFolderSyncDifferenceUnreadable, missing, fileSide(1, t));
    // Both sides are the same in size and date, so the flag alone makes this row Changed. A
    // one-way mode has a side whose spelling wins; two-way has none.
    PLMFolderSyncEntry spelling = entry(PLMFolderSyncDifferenceChanged, fileSide(1, t), fileSide(1, t));
    spelling.spellingOnly = true;
    // The right side is absent although the difference is Conflict; the flag tells this row apart
    // from a folder facing a file.
    PLMFolderSyncEntry clash = entry(PLMFolderSyncDifferenceConflict, fileSide(1, t), missing);
    clash.nameClash = true;

    using A = PLMFolderSyncAction;
    struct Case {
        const char *name;
        // A reference, so the entries above must outlive the table; as locals declared earlier
        // they do.
        const PLMFolderSyncEntry &entry;
        // Left to right, Right to left, Two-way; without and with deletes.
        A plain[3];
        A deleting[3];
    };
    // Deletes change only the rows that exist on one side, and only in the one-way mode whose
    // source lacks them: an only-right file goes from Skip to Delete Right in left to right.
    // Two-way cannot tell a deleted item from a new one, so it copies even with deletes allowed.
    const Case cases[] = {
        {"only left file",
         onlyLeftFile,
         {PLMFolderSyncActionLeftToRight, PLMFolderSyncActionSkip, PLMFolderSyncActionLeftToRight},
         {PLMFolderSyncActionLeftToRight, PLMFolderSyncActionDeleteLeft, PLMFolderSyncActionLeftToRight}},
        {"only left folder",
         onlyLeftFolder,
         {PLMFolderSyncActionLeftToRight, PLMFolderSyncActionSkip, PLMFolderSyncActionLeftToRight},
         {PLMFolderSyncActionLeftToRight, PLMFolderSyncActionDeleteLeft, PLMFolderSyncActionLeftToRight}},
        {"only right file",
         onlyRightFile,
         {PLMFolderSyncActionSkip, PLMFolderSyncActionRightToLeft, PLMFolderSyncActionRightToLeft},
         {PLMFolderSyncActionDeleteRight, PLMFolderSyncActionRightToLeft, PLMFolderSyncActionRightToLeft}},
        {"changed, right newer: one-way copies anyway",
         rightNewer,
         {PLMFolderSyncActionLeftToRight, PLMFolderSyncActionRightToLeft, PLMFolderSyncActionRightToLeft},
         {PLMFolderSyncActionLeftToRight, PLMFolderSyncActionRightToLeft, PLMFolderSyncActionRightToLeft}},
        {"changed within 2 s",
         unclear,
         {PLMFolderSyncActionLeftToRight, PLMFolderSyncActionRightToLeft, PLMFolderSyncActionSkip},
         {PLMFolderSyncActionLeftToRight, PLMFolderSyncActionRightToLeft, PLMFolderSyncActionSkip}},
        {"changed, a date missing",
         noDate,
         {PLMFolderSyncActionLeftToRight, PLMFolderSyncActionRightToLeft, PLMFolderSyncActionSkip},
         {PLMFolderSyncActionLeftToRight, PLMFolderSyncActionRightToLeft, PLMFolderSyncActionSkip}},
        {"conflict",
         conflict,
         {PLMFolderSyncActionSkip, PLMFolderSyncActionSkip, PLMFolderSyncActionSkip},
         {PLMFolderSyncActionSkip, PLMFolderSyncActionSkip, PLMFolderSyncActionSkip}},
        {"equal",
         equal,
         {PLMFolderSyncActionSkip, PLMFolderSyncActionSkip, PLMFolderSyncActionSkip},
         {PLMFolderSyncActionSkip, PLMFolderSyncActionSkip, PLMFolderSyncActionSkip}},
        {"unreadable",
         unreadable,
         {PLMFolderSyncActionSkip, PLMFolderSyncActionSkip, PLMFolderSyncActionSkip},
         {PLMFolderSyncActionSkip, PLMFolderSyncActionSkip, PLMFolderSyncActionSkip}},
        {"only the spelling differs: one-way renames, two-way cannot tell",
         spelling,
         {PLMFolderSyncActionLeftToRight, PLMFolderSyncActionRightToLeft, PLMFolderSyncActionSkip},
         {PLMFolderSyncActionLeftToRight, PLMFolderSyncActionRightToLeft, PLMFolderSyncActionSkip}},
        {"a name that lands on another item's counterpart",
         clash,
         {PLMFolderSyncActionSkip, PLMFolderSyncActionSkip, PLMFolderSyncActionSkip},
         {PLMFolderSyncActionSkip, PLMFolderSyncActionSkip, PLMFolderSyncActionSkip}},
    };
    for (const Case &c : cases) {
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            // The loop index doubles as the mode and as the array position, so the enum must keep
            // left to right, right to left and two-way at 0, 1 and 2.
            EXPECT_EQ(actionForEntry(c.entry, PLMFolderSyncMode(mode), false), c.plain[mode]);
            EXPECT_EQ(actionForEntry(c.entry, PLMFolderSyncMode(mode), true), c.deleting[mode]);
        }
    }
    // By hand a conflict may be copied or deleted; an equal row only skipped.
    EXPECT_TRUE(entrySupportsAction(conflict, PLMFolderSyncActionDeleteRight));
    EXPECT_FALSE(entrySupportsAction(equal, PLMFolderSyncActionLeftToRight));
    // Nothing exists on the left to delete. An action needs an item on the side it acts on.
    EXPECT_FALSE(entrySupportsAction(onlyRightFile, PLMFolderSyncActionDeleteLeft));
    EXPECT_TRUE(entrySupportsAction(equal, PLMFolderSyncActionSkip));
    // What a side could not read is not deleted or copied by hand either; a
    // clashing name may be deleted, never copied.
    for (const A action : {PLMFolderSyncActionLeftToRight, PLMFolderSyncActionRightToLeft,
                           PLMFolderSyncActionDeleteLeft, PLMFolderSyncActionDeleteRight}) {
        // The action is streamed as a number, so a failure shows which of the four was accepted.
        EXPECT_FALSE(entrySupportsAction(unreadable, action)) << action;
    }
    EXPECT_FALSE(entrySupportsAction(clash, PLMFolderSyncActionLeftToRight));
    // The left item is the one present, so deleting it is a way to clear the clash.
    EXPECT_TRUE(entrySupportsAction(clash, PLMFolderSyncActionDeleteLeft));
}

// Separates two layers: whether one path matches a pattern list, and whether the walk keeps a path
// given both its exclude and include lists.
TEST(PLMFolderSyncEngine, PatternsAndInclusion)
{
    struct Case {
        const char *path;
        QStringList patterns;
        bool matches;
    };
    // A pattern with a slash is held against the whole path from the root, hence no match below
    // "Work/". One without a slash is held against the last name, so "a" does not match "a/b".
    // Case is ignored and blank patterns are passed over. The whole name must fit: "c.t?" leaves
    // one letter of "c.txt" unmatched. A backslash makes "*" or "?" literal.
    const Case cases[] = {
        {"Documents/report.pdf", {"Documents/*.pdf"}, true},
        {"Documents/deep/report.pdf", {"Documents/*.pdf"}, true}, // "*" crosses "/"
        {"Work/Documents/report.pdf", {"Documents/*.pdf"}, false},
        {"a/b/cache.tmp", {"*.tmp"}, true},
        {"a/b/photo.jpg", {"*.JPG"}, true},
        {"a/NODE_MODULES", {"node_modules"}, true},
        {"a/b/c.txt", {"  ", "", "c.tx?"}, true},
        {"a/b/c.txt", {"c.t?"}, false},
        {"star*name", {"star\\*name"}, true},
        {"starXname", {"star\\*name"}, false},
        {"q?", {"q\\?"}, true},
        {"a/b", {"a"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " against " + c.patterns.join(u' ').toStdString());
        EXPECT_EQ(relativePathMatchesPatterns(QString::fromUtf8(c.path), c.patterns), c.matches);
    }

    PLMFolderCompareOptions options;
    options.excludePatterns = {"node_modules", ".DS_Store"};
    // The matcher alone would miss this, as the last name is index.js. Exclusion therefore has to
    // test the parent folders as well, or files below an excluded folder would slip through.
    EXPECT_FALSE(shouldIncludeRelativePath("src/node_modules/lib/index.js", false, options));
    EXPECT_FALSE(shouldIncludeRelativePath("x/.DS_Store", false, options));
    EXPECT_TRUE(shouldIncludeRelativePath("src/index.js", false, options));
    options.includePatterns = {"*.jpg"};
    // The second argument marks a folder. It passes without matching "*.jpg", because refusing it
    // would stop the walk before it reaches matching files deeper down. The file that was accepted
    // before the include list was set is now refused.
    EXPECT_TRUE(shouldIncludeRelativePath("src", true, options));
    EXPECT_FALSE(shouldIncludeRelativePath("src/index.js", false, options));
}

// Runs the walk over real trees under four option sets: the defaults, include patterns with
// subfolders, no subfolders, and no subfolders with an include pattern.
TEST(PLMFolderSyncEngine, WalkRulesOnDisk)
{
    PLMTestTree left;
    PLMTestTree right;
    const auto t = at(1'700'000'000);
    for (PLMTestTree *tree : {&left, &right}) {
        tree->file("same.txt", "same", t)
            .file(".hidden", "h", t)
            .file("src/node_modules/x.js", "x", t)
            .file("deep/a/.DS_Store", "d", t)
            .file("photos/one.jpg", "j", t)
            .file("docs/readme.md", "r", t);
    }
    // The left newer.txt is 10 s later with the same text, so only its date differs. The link
    // targets have 7 and 9 characters, which gives the links different sizes even though neither
    // target exists.
    left.file("newer.txt", "abc", at(1'700'000'010)).link("dangling", "nowhere").file("locked/inside.txt", "i", t);
    right.file("newer.txt", "abc", t).link("dangling", "elsewhere");
    // Mode 0 must come after inside.txt is written, since nothing can be created in the folder
    // afterwards. It keeps out ordinary users but not root, for whom the folder would be listable
    // and the expected rows would differ.
    ASSERT_EQ(chmod(left.path("locked").toLocal8Bit().constData(), 0), 0);

    PLMFolderSyncResult result = compared(left.root(), right.root());
    // Hidden items and excluded names at any depth stay out; the dangling
    // link is compared as a link of its own size; the unreadable folder is
    // listed as such.
    EXPECT_EQ(describe(result),
              QStringList({"dangling=Changed", "deep=Equal", "deep/a=Equal", "docs=Equal", "docs/readme.md=Equal",
                           "locked=Unreadable", "newer.txt=Changed", "photos=Equal", "photos/one.jpg=Equal",
                           "same.txt=Equal", "src=Equal", "src/node_modules=Equal", "src/node_modules/x.js=Equal"}));

    PLMFolderCompareOptions options;
    // Replacing the list drops the default excludes, and hidden items are on, so .DS_Store files
    // are now kept from the result only by the include patterns. "deep" goes because nothing in it
    // matches, and "src" because its one file lies under an excluded folder.
    options.excludePatterns = {"node_modules"};
    options.includeHiddenItems = true;
    options.includePatterns = {"*.JPG", "*.md"};
    result = compared(left.root(), right.root(), options);
    // Only folders holding an included file at any depth remain, and the
    // one whose content is not known.
    EXPECT_EQ(describe(result),
              QStringList(
                  {"docs=Equal", "docs/readme.md=Equal", "locked=Unreadable", "photos=Equal", "photos/one.jpg=Equal"}));

    options = PLMFolderCompareOptions();
    // Without descending, "locked" is never opened, so it is plainly Only left instead of
    // Unreadable, and folders present on both sides are Equal whatever they hold.
    options.includeSubfolders = false;
    result = compared(left.root(), right.root(), options);
    EXPECT_EQ(describe(result),
              QStringList({"dangling=Changed", "deep=Equal", "docs=Equal", "locked=Only left", "newer.txt=Changed",
                           "photos=Equal", "same.txt=Equal", "src=Equal"}));
    options.includePatterns = {"*.txt"};
    result = compared(left.root(), right.root(), options);
    // Folders disappear here: none is searched, so none is known to hold a matching file. That
    // includes "locked", which stayed in the list while subfolders were being read.
    EXPECT_EQ(describe(result), QStringList({"newer.txt=Changed", "same.txt=Equal"}));
    // Gives back access, without which inside.txt could not be removed when the tree is cleaned
    // up.
    chmod(left.path("locked").toLocal8Bit().constData(), 0755);
}

// Dates are off and contents on, so each pair of equal size must be settled by what it holds.
// Links are judged by their target and FIFOs by their type.
TEST(PLMFolderSyncEngine, ContentsOfRegularFilesOnly)
{
    PLMTestTree left;
    PLMTestTree right;
    const auto t = at(1'700'000'000);
    // Just over 3 MiB, and not a round multiple, so a block-wise reader has to take several blocks
    // and a short last one.
    const QByteArray big(3 * 1024 * 1024 + 7, 'a');
    QByteArray bigChanged = big;
    // One byte differs past the 2 MiB mark while the size stays at 3'145'735 bytes. A reader that
    // compared only the start, or only sizes, would call the files equal.
    bigChanged[2 * 1024 * 1024 + 3] = 'b';
    // The targets "a" and "b" have the same length, so the link sizes agree and only the target
    // text can show the difference. The right bigsame is dated 100'000'000 s earlier to show that
    // dates play no part.
    left.file("big", big, t).file("bigsame", big, t).file("empty", QByteArray(), t).link("link", "a");
    right.file("big", bigChanged, t)
        .file("bigsame", big, at(1'600'000'000))
        .file("empty", QByteArray(), t)
        .link("link", "b");
    ASSERT_EQ(mkfifo(left.path("pipe").toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(mkfifo(right.path("pipe").toLocal8Bit().constData(), 0600), 0);
    PLMFolderCompareOptions options;
    options.compareDate = false;
    options.compareContents = true;
    // A FIFO opened for reading would block the compare for good.
    const PLMFolderSyncResult result = compared(left.root(), right.root(), options);
    EXPECT_EQ(describe(result),
              QStringList({"big=Changed", "bigsame=Equal", "empty=Equal", "link=Changed", "pipe=Equal"}));
    EXPECT_TRUE(fileContentsMatch(left.path("bigsame").toLocal8Bit(), right.path("bigsame").toLocal8Bit()));
    // A file that cannot be opened counts as no match instead of raising an error, so an
    // unreadable file is never taken for an equal one.
    EXPECT_FALSE(fileContentsMatch(left.path("big").toLocal8Bit(), right.path("missing").toLocal8Bit()));
}

// Covers the compares that must end in an error, the detection of roots that lie within each
// other, and a compare that is told to stop.
TEST(PLMFolderSyncEngine, CompareErrorsAndNestedRoots)
{
    PLMTestTree tree;
    tree.file("a/file", "x").folder("a/b").link("alias", "a");
    struct Case {
        QUrl left, right;
        qint64 code;
    };
    // The second case has two things wrong, a web address on the left and a missing folder on the
    // right, and expects 2301. The kind of URL is thus checked before the disk is looked at.
    const Case cases[] = {
        {QUrl(), QUrl::fromLocalFile(tree.root()), 2300},
        {QUrl("https://example.com/"), QUrl::fromLocalFile(tree.path("missing")), 2301},
        {QUrl::fromLocalFile(tree.path("a/file")), QUrl::fromLocalFile(tree.root()), 2302},
        {QUrl::fromLocalFile(tree.root()), QUrl::fromLocalFile(tree.path("missing")), 2303},
    };
    for (const Case &c : cases) {
        const PLMResult<PLMFolderSyncResult> result = compare(c.left, c.right);
        // ASSERT ends the test here, because the error may be read only from a result that failed.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code(), c.code);
        EXPECT_EQ(result.error().domain(), QLatin1String(PLMErrorDomain));
    }
    // A folder with itself: only Equal rows, and syncing must be refused.
    const PLMFolderSyncResult self = compared(tree.root(), tree.root());
    EXPECT_EQ(describe(self), QStringList({"a=Equal", "a/b=Equal", "a/file=Equal", "alias=Equal"}));
    EXPECT_TRUE(self.rootsNested);
    // "alias" points to "a", so alias/b is really a/b and lies within "a". Comparing the path text
    // alone would miss it.
    EXPECT_TRUE(foldersAreNested(QUrl::fromLocalFile(tree.path("alias/b")), QUrl::fromLocalFile(tree.path("a"))));
    // With the link resolved these are a/b and a/c, which are siblings. The path a/c does not
    // exist, and the question must still get an answer.
    EXPECT_FALSE(foldersAreNested(QUrl::fromLocalFile(tree.path("a/b")), QUrl::fromLocalFile(tree.path("alias/c"))));
    PLMTestTree other;
    EXPECT_FALSE(compared(tree.root(), other.root()).rootsNested);

    // A superseded compare stops with a cancellation.
    const PLMResult<PLMFolderSyncResult> stopped
        = compare(QUrl::fromLocalFile(tree.root()), QUrl::fromLocalFile(other.root()), {}, [] { return true; });
    // The callback asks to stop from its first call, so a result here would mean that compare()
    // never asked it. Callers tell a cancellation from a real failure to avoid reporting one the
    // user caused.
    ASSERT_FALSE(stopped.ok());
    EXPECT_TRUE(PLMErrorIsCancellation(stopped.error()));
}

// Follows how planned rows shrink to roots. A folder is whole when its subtree can be handled in
// one operation; otherwise it is marked not whole and the planned rows inside become roots too.
TEST(PLMFolderSyncEngine, RootPlanning)
{
    PLMTestTree left;
    PLMTestTree right;
    const auto t = at(1'700'000'000);
    left.file("new/a.txt", "a", t).file("new/sub/b.txt", "b", t).file("new/sub/c.txt", "c", t);
    // The .DS_Store in "kept" is what stops that folder from being copied in one piece, as a plain
    // folder copy would take the file along. Its subfolder has no such file and stays whole.
    left.file("kept/x.txt", "x", t).file("kept/.DS_Store", "d", t).file("kept/sub/y.txt", "y", t);
    // "gone" hides a ._meta file that the result does not list. Deleting the folder whole would
    // destroy something the user was never shown. "extra" has no such file, so it can go as one.
    right.file("gone/p.txt", "p", t).file("gone/q/r.txt", "r", t).file("gone/._meta", "m", t);
    right.file("extra/s.txt", "s", t);

    PLMFolderSyncResult result = compared(left.root(), right.root());
    // compare() only finds differences; the actions that root planning reads come from this call.
    applyMode(PLMFolderSyncModeLeftToRight, true, result.entries);
    // A whole tree reduces to its top folder; a folder with an excluded file
    // inside is created and filled item by item; a folder holding something
    // the hidden rule left out is never deleted whole.
    EXPECT_EQ(describeRoots(result.entries),
              QStringList({"extra Delete Right", "gone Delete Right (not whole)", "kept Left -> Right (not whole)",
                           "new Left -> Right", "gone/p.txt Delete Right", "gone/q Delete Right",
                           "kept/sub Left -> Right", "kept/x.txt Left -> Right"}));

    // A row below set to Skip: the folder is no longer whole.
    entryAt(result, "new/sub/c.txt").action = PLMFolderSyncActionSkip;
    // Roots come with shallow paths first, so positions 3 to 5 span the last top-level folder and
    // the first two deeper rows. Parents thus precede the items that go into them.
    EXPECT_EQ(describeRoots(result.entries).mid(3, 3),
              QStringList({"new Left -> Right (not whole)", "gone/p.txt Delete Right", "gone/q Delete Right"}));
    // One skipped file breaks both folders above it. "new" and "new/sub" lose their whole state,
    // and their other files, which "new" covered before, become roots.
    EXPECT_TRUE(describeRoots(result.entries).contains("new/a.txt Left -> Right"));
    EXPECT_TRUE(describeRoots(result.entries).contains("new/sub Left -> Right (not whole)"));
    EXPECT_TRUE(describeRoots(result.entries).contains("new/sub/b.txt Left -> Right"));

    // The folder's own row skipped: its direct children are roots.
    applyMode(PLMFolderSyncModeLeftToRight, false, result.entries);
    // The applyMode() call above replaced the earlier Skip on c.txt along with the other actions,
    // which is why new/sub is whole again in the check below.
    entryAt(result, "new").action = PLMFolderSyncActionSkip;
    QStringList roots = describeRoots(result.entries);
    EXPECT_EQ(roots.filter("new"), QStringList({"new/a.txt Left -> Right", "new/sub Left -> Right"}));

    // Delete Left of a folder with Delete Left rows inside reduces to the
    // folder; a row inside with another action stays a root of its own.
    PLMFolderSyncResult mirrored = compared(right.root(), left.root());
    // The trees have changed places, so what was only on the right is now only on the left. Right
    // to left with deletes gives those rows Delete Left.
    applyMode(PLMFolderSyncModeRightToLeft, true, mirrored.entries);
    EXPECT_TRUE(describeRoots(mirrored.entries).contains("extra Delete Left"));
    entryAt(mirrored, "extra/s.txt").action = PLMFolderSyncActionSkip;
    EXPECT_TRUE(describeRoots(mirrored.entries).contains("extra Delete Left (not whole)"));
    // A skipped row is not planned and so is no root itself; it only takes the whole state from
    // its folder. The slash in the filter leaves out the row of "extra" itself.
    EXPECT_FALSE(describeRoots(mirrored.entries).filter("extra/").size());
}

// Counts look at planned rows while planning looks at roots, so the two give different numbers for
// the same tree.
TEST(PLMFolderSyncEngine, SummaryCountsAndPreview)
{
    PLMTestTree left;
    PLMTestTree right;
    for (int i = 0; i < 100; ++i) {
        left.file(QStringLiteral("only/f%1").arg(i), 10);
    }
    PLMFolderSyncResult result = compared(left.root(), right.root());
    applyMode(PLMFolderSyncModeLeftToRight, false, result.entries);
    // 100 files plus the folder "only" make 101 rows. The copy count includes the folder, yet a
    // single root covers them, and the bytes are 100 files of 10 each.
    EXPECT_EQ(result.entries.size(), 101u);
    EXPECT_EQ(result.plannedCopyCount(), 101);
    EXPECT_EQ(rootPlannedEntries(result.entries).size(), 1u);
    EXPECT_EQ(result.plannedBytes(), 1000u);
    // Row 0 is the folder and row 1 is f0. Plain text order would put f10 in row 3, ahead of f2.
    EXPECT_EQ(result.entries[2].displayPath, QStringLiteral("only/f1")); // numbers in numeric order
    EXPECT_EQ(result.entries[3].displayPath, QStringLiteral("only/f2"));

    std::vector<qsizetype> twenty(20);
    // Starts at 1 to leave out the folder's row, so the selection is f0 to f19.
    std::iota(twenty.begin(), twenty.end(), 1);
    const QStringList lines = previewText(result.entries, twenty, 16).split(u'\n');
    // The limit of 16 gives 16 item lines and one closing line for the other 20 - 16 = 4. A limit
    // of 0 leaves only the closing line, and an empty selection gives an empty text, not "...and 0
    // more".
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines.first(), QStringLiteral("copy ->  only/f0"));
    EXPECT_EQ(lines.last(), QStringLiteral("...and 4 more"));
    EXPECT_EQ(previewText(result.entries, twenty, 0), QStringLiteral("...and 20 more"));
    EXPECT_EQ(previewText(result.entries, {}, 16), QString());
}

// Names on disk are byte strings that need not be valid UTF-8, so identity must rest on
// relativePath and not on the display text. The test needs a file system that accepts such names.
TEST(PLMFolderSyncEngine, NamesAreBytes)
{
    PLMTestTree left;
    PLMTestTree right;
    const QByteArray invalid = QByteArray("bad\xff\xfe", 5);
    const QByteArray invalidTwin = QByteArray("bad\xfe\xff", 5); // the same display text
    for (const QByteArray &name : {invalid, invalidTwin, QByteArray("line\nbreak"), QByteArray("-rf")}) {
        // The path is joined as bytes and opened with fopen, because a trip through QString would
        // replace the invalid bytes and create a file with another name.
        const QByteArray path = left.root().toLocal8Bit() + '/' + name;
        FILE *file = fopen(path.constData(), "w");
        ASSERT_NE(file, nullptr);
        fputs(name.constData(), file);
        fclose(file);
    }
    const PLMFolderSyncResult result = compared(left.root(), right.root());
    QSet<QByteArray> paths;
    for (const PLMFolderSyncEntry &entry : result.entries) {
        // If the two invalid names were merged by their display text, this set would end with
        // three members instead of four.
        paths.insert(entry.relativePath);
        EXPECT_EQ(entry.difference, PLMFolderSyncDifferenceOnlyLeft);
        // The URL must lead back to the exact bytes on disk, or a later copy or delete would miss
        // the file or hit its twin.
        EXPECT_EQ(PLMCleanLocalPathBytes(result.leftURLFor(entry)),
                  left.root().toLocal8Bit() + '/' + entry.relativePath);
    }
    EXPECT_EQ(paths, QSet<QByteArray>({invalid, invalidTwin, "line\nbreak", "-rf"}));
}

// The differing paths equal rsync's itemised dry run with a 2-second window.
TEST(PLMFolderSyncEngine, DifferencesEqualRsync)
{
    PLMTestTree left;
    PLMTestTree right;
    const qint64 base = 1'700'000'000;
    // Runs on across folders up to 299, so the nine outcomes are spread over the 12 folders
    // instead of falling on the same file names in each.
    int n = 0;
    for (int folder = 0; folder < 12; ++folder) {
        for (int file = 0; file < 25; ++file, ++n) {
            const QString path = QStringLiteral("d%1/sub%2/f%3.txt").arg(folder).arg(file % 3).arg(file);
            const QByteArray content = QByteArray::number(n);
            left.file(path, content, at(base));
            switch (n % 9) {
            case 0:
                break; // only left
            case 1:
                // The extra byte changes the size while the date stays equal, so size alone must
                // reveal it.
                right.file(path, content + "x", at(base)); // size
                break;
            case 2:
                right.file(path, content, at(base + 1)); // within the window
                break;
            case 3:
                right.file(path, content, at(base + 3)); // outside
                break;
            default:
                right.file(path, content, at(base));
            }
        }
    }
    right.file("d3/only-right.txt", "r", at(base)).file("rightdir/x/y.txt", "y", at(base));
    left.link("d1/link", "target-a");
    right.link("d1/link", "target-a");

    QProcess rsync;
    // -n makes this a dry run, so the right tree is still unchanged when it is compared below. -i
    // prints one line per item, --delete adds what exists only on the right, and the trailing
    // slashes make rsync match the folders' contents instead of the folders themselves.
    rsync.start("rsync", {"-rltn", "-i", "--modify-window=2", "--delete", left.root() + "/", right.root() + "/"});
    ASSERT_TRUE(rsync.waitForFinished(60000));
    ASSERT_EQ(rsync.exitCode(), 0) << rsync.readAllStandardError().toStdString();
    QSet<QString> expected;
    for (const QByteArray &line : rsync.readAllStandardOutput().split('\n')) {
        if (line.isEmpty() || line.startsWith(".d")) {
            continue; // a folder's own date: folders are never Changed
        }
        // An itemised line has 11 flag characters and a space, so the path begins at 12. Deletions
        // have the 9-character word "*deleting" and padding instead. Folders end in a slash that
        // displayPath does not have, hence the chop.
        QString path = QString::fromUtf8(line.startsWith("*deleting") ? line.mid(9).trimmed() : line.mid(12));
        if (path.endsWith(u'/')) {
            path.chop(1);
        }
        expected.insert(path);
    }
    // Hidden and excluded items must count here, since rsync was given no filters.
    PLMFolderCompareOptions options = everythingOptions();
    QSet<QString> actual;
    // The loop keeps the temporary result alive because entries is a direct member of it. Going
    // through a function that returns a reference would not do so in older C++ standards.
    for (const PLMFolderSyncEntry &entry : compared(left.root(), right.root(), options).entries) {
        if (entry.difference != PLMFolderSyncDifferenceEqual) {
            actual.insert(entry.displayPath);
        }
    }
    EXPECT_EQ(actual, expected);
    // Guards against two sets that agree because both are nearly empty. The loop gives 34
    // one-sided, 34 resized and 33 redated files, and the right-only items add 4, which makes 105.
    EXPECT_GT(actual.size(), 100);
}

// Walks one store through saving, replacing, reading malformed entries and deleting, while
// counting notifications. The steps build on each other, so the expected lists and counts depend
// on their order.
TEST(PLMSyncPresetStore, BuiltInsSavingAndStoredShapes)
{
    PLMSyncPresetStore &store = PLMSyncPresetStore::sharedStore();
    // Done before the observers are added, so clearing what an earlier test left behind cannot
    // enter the counts.
    PLMSettingsStore::sharedStore().setSyncPresets({});
    int notices = 0;
    int settingsNotices = 0;
    // Both observers write to local counters by reference, so they must not stay registered beyond
    // this test.
    const PLMNotificationObserver observer = PLMNotificationCenter::defaultCenter().addObserver(
        PLMSyncPresetsDidChangeNotification, &store, [&notices](const PLMNotification &) { ++notices; });
    const PLMNotificationObserver settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        PLMSettingsDidChangeNotification, nullptr, [&settingsNotices](const PLMNotification &) { ++settingsNotices; });

    auto identifiers = [&store] {
        QStringList list;
        for (const PLMSyncPreset &preset : store.presets()) {
            // Built-ins have fixed identifiers, but a saved preset gets a generated one, so the
            // list shows its name instead.
            list.append(preset.identifier.startsWith("builtin.") ? preset.identifier : preset.name);
        }
        return list;
    };
    EXPECT_EQ(identifiers(), QStringList({"builtin.smart", "builtin.mirror", "builtin.verified", "builtin.photos"}));
    const PLMSyncPreset mirror = *store.presetWithIdentifier("builtin.mirror");
    EXPECT_EQ(mirror.mode, PLMFolderSyncModeLeftToRight);
    EXPECT_TRUE(mirror.allowDeletes);
    EXPECT_EQ(store.presetWithIdentifier("builtin.photos")->options.excludePatterns, QStringList({".DS_Store", "._*"}));

    PLMFolderCompareOptions options;
    options.includePatterns = {"*.jpg"};
    const PLMSyncPreset first = store.savePresetNamed("  Photos\n", 0, true, false, options);
    // The name is trimmed and compared without regard to case, so this replaces "  Photos\n" and
    // keeps its identifier. The new spelling, mode and flags win, which is why the stored mode is
    // 1 below.
    const PLMSyncPreset second = store.savePresetNamed("photos", 1, false, true, options);
    store.savePresetNamed("Smart two-way", 2, false, true, {});
    EXPECT_EQ(first.identifier, second.identifier);
    EXPECT_EQ(first.identifier, first.identifier.toUpper());
    EXPECT_EQ(identifiers(),
              QStringList({"builtin.smart", "builtin.mirror", "builtin.verified", "builtin.photos", "photos",
                           "Smart two-way"}));
    // Saving "Smart two-way" added a row of its own and left the built-in in place.
    EXPECT_EQ(store.presetWithIdentifier("builtin.smart")->userDefined, false);
    const PLMSyncPreset stored = *store.presetWithIdentifier(first.identifier);
    EXPECT_EQ(stored.mode, 1);
    EXPECT_EQ(stored.options, options);

    // Presets handed out are copies.
    QList<PLMSyncPreset> copies = store.presets();
    // Index 4 is the first saved preset after the four built-ins.
    copies[4].options.compareSize = false;
    EXPECT_TRUE(store.presets()[4].options.compareSize);

    // Entries of the wrong shape are passed over; missing option keys are off.
    QVariantList raw = PLMSettingsStore::sharedStore().syncPresets().toList();
    raw.append(QVariantMap{{"id", "X"}, {"name", "No options"}});
    raw.append(QVariantMap{{"id", ""}, {"name", "Empty id"}, {"options", QVariantMap()}});
    raw.append(QVariantMap{{"id", "Y"}, {"name", ""}, {"options", QVariantMap()}});
    // The one usable addition: it has an identifier, a name and an options map. Its mode of 7
    // comes back as stored.
    raw.append(QVariantMap{{"id", "Z"}, {"name", "Size only"}, {"mode", 7}, {"options", QVariantMap{{"size", true}}}});
    raw.append(QString("not a dictionary"));
    PLMSettingsStore::sharedStore().setSyncPresets(raw);
    const PLMSyncPreset sizeOnly = store.presets().last();
    EXPECT_EQ(sizeOnly.name, QStringLiteral("Size only"));
    EXPECT_EQ(sizeOnly.mode, 7);
    EXPECT_TRUE(sizeOnly.options.compareSize);
    EXPECT_FALSE(sizeOnly.options.includeSubfolders || sizeOnly.options.compareDate);
    EXPECT_TRUE(sizeOnly.options.excludePatterns.isEmpty());
    // 4 built-ins, 2 saved presets and "Size only"; the other four additions do not show.
    EXPECT_EQ(store.presets().size(), 7);

    const int before = notices;
    store.deletePresetWithIdentifier("nothing stored");
    // Deleting an unknown identifier leaves the stored list as it was, including the entries that
    // presets() passes over.
    EXPECT_EQ(PLMSettingsStore::sharedStore().syncPresets().toList(), raw);
    store.deletePresetWithIdentifier("Z");
    EXPECT_EQ(store.presets().size(), 6);
    EXPECT_EQ(notices, before + 2);
    // Three saves and two deletes make 5, so writing the raw list straight to the settings added
    // nothing. Nor did preset changes raise the general settings notification, whose count stays
    // 0.
    EXPECT_EQ(notices, 5);
    EXPECT_EQ(settingsNotices, 0);
    // The settings store is shared across the process, so presets left here would show up in later
    // tests.
    PLMSettingsStore::sharedStore().setSyncPresets({});
}
