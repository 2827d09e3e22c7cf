// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/PLMCodexProvider.h"
#include "core/PLMHumanSize.h"
#include "pane/keyboard/PLMPaneKeyboard.h"
#include "pane/listing/PLMListingStatistics.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/selection/PLMPaneSelection.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/selection/PLMSelectionPattern.h"
#include "pane/status/PLMPaneStatus.h"
#include "platform/PLMLocalPath.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingDelegate.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/pane/PLMScriptedProvider.h"

#include <gtest/gtest.h>

namespace {
// Runs a pane's selection commands, status line and cut marks against listings built by hand, then
// checks what the pane answers and what the recording view and delegate noted. Tests of a whole
// pane ask it to reload, answer the waiting request with show(), and then pick rows by name with
// select(), in that order. The later tests go below the pane: statistics are worked out from an
// item list and a set of rows, and the selection model runs over a fixed listing. Cases that need
// a pane or a model build a fresh one, so no selection history leaks from one to the next.
const QString kFolder = QStringLiteral("/data/start");

// ".." then `names`; a name ending in "/" is a folder; sizes from `sizes`
// (1 byte each when not given).
PLMItemList listing(const QStringList &names, const QList<quint64> &sizes = {})
{
    // The parent entry goes in first, with size 0. The names follow in the order given, but the
    // expectations below come in another order, so i + 1 is no reliable row number.
    PLMItemList items;
    items.append(PLMItem::itemWithName(QStringLiteral(".."), fileURL("/data"), PLMItemKindParent, 0, {}, {}, {}));
    for (qsizetype i = 0; i < names.size(); ++i) {
        QString name = names.at(i);
        // The slash is a marker, not part of the name: it is stripped before the URL is made, so a
        // folder's URL has no trailing slash. Inner slashes go too, so "x/y" would become "xy".
        const bool folder = name.endsWith(u'/');
        name.remove(u'/');
        // QList::value falls back to 1 past the end, so `sizes` may be shorter than `names`. A
        // folder takes its size from the same list as a file.
        items.append(PLMItem::itemWithName(name, fileURL(kFolder + u'/' + name),
                                           folder ? PLMItemKindFolder : PLMItemKindFile, sizes.value(i, 1), {}, {},
                                           {}));
    }
    return items;
}

// The reload has to come first, because answerLast replies to the request it leaves with the
// scripted provider. With selectDefault the pane picks the first selection itself, which is ".."
// in the listings here.
void show(PLMPaneHarness &harness, const PLMItemList &items)
{
    harness.pane->reloadSelectingDefault({.selectDefault = true});
    harness.local().answerLast(items);
}

// Reports the rows the way a user's own change arrives, so the step can be undone by
// restorePreviousSelection. Folder names are given without the slash that listing() takes.
void select(PLMPane &pane, const QStringList &names)
{
    QList<qsizetype> rows;
    for (const QString &name : names) {
        // The parent entry is listed under the URL of the folder above, so it cannot be found as
        // kFolder plus its name.
        rows << pane.listing().rowForURL(
            fileURL(name == ".." ? QStringLiteral("/data") : QString(kFolder + u'/' + name)));
    }
    pane.selection().userDidChangeSelection(rows);
}
} // namespace

TEST(PLMSelectionPattern, WholeNameWildcardsWithoutCase)
{
    // The whole name must fit: "*.txt" fails on "a.txt.bak". A question mark takes exactly one
    // character, so in "rept.pdf" it uses up the "t" and the "r" that must follow is missing.
    // Blanks around a pattern are dropped, and an empty one matches everything. Brackets stand for
    // themselves, or "a[1].*" would look for "a1.".
    const struct {
        const char *name;
        const char *pattern;
        bool matches;
    } cases[] = {
        {"a.txt", "*.TXT", true},
        {"a.txt.bak", "*.txt", false},
        {"report.pdf", "rep?rt.*", true},
        {"rept.pdf", "rep?rt.*", false},
        {"anything", "  ", true},
        {"anything", " any* ", true},
        {"a[1].txt", "a[1].*", true},
        {"Ärger", "ä*", true},
        {"abc", "a*b*c*", true},
        {"abd", "a*c", false},
        {"", "*", true},
        {"x", "", true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string(row.name) + " / " + row.pattern);
        // Decoding as UTF-8 matters for "Ärger" against "ä*", which shows that case is ignored
        // outside ASCII as well.
        EXPECT_EQ(PLMNameMatchesPattern(QString::fromUtf8(row.name), QString::fromUtf8(row.pattern)), row.matches);
    }
}

// Pattern selection keeps what was selected, never adds "..", and files-only
// skips folders; deselection removes the matches.
TEST(PLMFilePaneSelection, PatternSelection)
{
    // `after` follows the order selectedNames gives: "..", then the folder, then files without
    // regard to case. The folder is called "docs.txt" so that "select" and "files" differ on the
    // same pattern.
    const struct {
        const char *name;
        QStringList before;
        const char *command;
        const char *pattern;
        QStringList after;
    } cases[] = {
        {"select adds, folders too", {"notes"}, "select", "*.txt", {"docs.txt", "a.txt", "B.TXT", "notes"}},
        {"blank adds all but ..", {".."}, "select", " ", {"..", "docs.txt", "a.txt", "B.TXT", "notes"}},
        {"files only skips folders", {}, "files", "*.txt", {"a.txt", "B.TXT"}},
        {"deselect removes", {"docs.txt", "a.txt", "B.TXT", "notes"}, "deselect", "*.TXT", {"notes"}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        PLMPaneHarness harness;
        PLMPane &pane = *harness.pane;
        show(harness, listing({"docs.txt/", "a.txt", "notes", "B.TXT"}));
        // Needed even when `before` is empty: show() has left ".." selected, and reporting no rows
        // clears it.
        select(pane, row.before);
        const QString pattern = QString::fromLatin1(row.pattern);
        if (QLatin1String(row.command) == QLatin1String("select")) {
            pane.selection().selectItemsMatchingPattern(pattern);
        } else if (QLatin1String(row.command) == QLatin1String("files")) {
            pane.selection().selectFileItemsMatchingPattern(pattern);
        } else {
            pane.selection().deselectItemsMatchingPattern(pattern);
        }
        // In the blank-pattern case ".." is in the result because it was selected beforehand; the
        // command itself adds the other four.
        EXPECT_EQ(selectedNames(pane), row.after);
        pane.selection().restorePreviousSelection();
        EXPECT_EQ(selectedNames(pane), row.before) << "Restore Selection brings the old one back";
    }
}

// One pane goes through a chain of commands, and most steps start from the selection the step
// before left, so they cannot be reordered freely.
TEST(PLMFilePaneSelection, ReadersInvertEscapeAndSameExtension)
{
    PLMPaneHarness harness;
    PLMPane &pane = *harness.pane;

    // Empty listing: every reader answers nothing.
    show(harness, {});
    EXPECT_TRUE(pane.selectedItems().isEmpty());
    EXPECT_FALSE(pane.selectedItem());
    // Minus one stands for "no row" in both row readers.
    EXPECT_EQ(pane.selection().primarySelectionIndex(), -1);
    EXPECT_EQ(pane.selection().defaultSelectionRow(), -1);
    // With nothing selected the displayed URL falls back to the folder being shown; further down,
    // a selected ".." gives the same answer.
    EXPECT_EQ(pane.selection().displayedSelectionURL(), pane.currentURL());
    // There is no row to take here, so the call must leave the selection empty rather than select
    // row 0.
    pane.selection().selectFirstDisplayItemIfNeeded();
    EXPECT_TRUE(pane.selection().selectedRows().isEmpty());

    show(harness, listing({"sub/", "report.PDF", "summary.pdf", "README"}));
    EXPECT_EQ(selectedNames(pane), QStringList{".."});
    // The readers differ on the parent entry: selectedItems leaves ".." out, while selectedItem
    // returns it.
    EXPECT_TRUE(pane.selectedItems().isEmpty());
    EXPECT_EQ(pane.selectedItem()->name, QStringLiteral(".."));
    EXPECT_EQ(pane.selection().displayedSelectionURL(), pane.currentURL());
    // Three are the plain files; "sub" and ".." are left out, and the selection plays no part, as
    // just ".." is selected.
    EXPECT_EQ(pane.selection().orderedFileURLs().size(), 3);

    // Invert with ".." selected selects everything else; again selects nothing.
    pane.selection().invertSelection();
    EXPECT_EQ(selectedNames(pane), (QStringList{"sub", "README", "report.PDF", "summary.pdf"}));
    // One folder among the selected items, "sub", is enough to make this false.
    EXPECT_FALSE(pane.selection().selectedItemsAreRegularFiles());
    // Everything but ".." is selected now, so the exact opposite would be ".." alone. That row is
    // left out, and the result is empty.
    pane.selection().invertSelection();
    EXPECT_TRUE(pane.selection().selectedRows().isEmpty());

    // Escape brings the selection before the last change back, every time.
    harness.delegate.calls.clear();
    EXPECT_TRUE(pane.keyboard().handleFileListEscapeKey());
    EXPECT_EQ(selectedNames(pane), (QStringList{"sub", "README", "report.PDF", "summary.pdf"}));
    // The second Escape must not swap back to the empty selection it came from: going back leaves
    // the remembered step as it was.
    EXPECT_TRUE(pane.keyboard().handleFileListEscapeKey());
    EXPECT_EQ(pane.selection().selectedRows().size(), 4);
    EXPECT_TRUE(harness.delegate.calls.contains("active")) << "Escape focuses the pane";

    select(pane, {"report.PDF"});
    // The pattern keeps the case of the selected name. "summary.pdf" is still found below because
    // matching ignores case.
    EXPECT_EQ(pane.selection().selectedItemExtensionPattern(), QStringLiteral("*.PDF"));
    EXPECT_TRUE(pane.selection().selectedItemsAreRegularFiles());
    pane.selection().selectItemsWithSameExtensionAsSelection();
    EXPECT_EQ(selectedNames(pane), (QStringList{"report.PDF", "summary.pdf"}));
    pane.selection().deselectItemsWithSameExtensionAsSelection();
    EXPECT_TRUE(pane.selection().selectedRows().isEmpty());
    // A name without a dot has no extension, so the pattern is empty.
    select(pane, {"README"});
    EXPECT_TRUE(pane.selection().selectedItemExtensionPattern().isEmpty());

    // Select All never takes ".."; toggle flips the current row.
    pane.selection().selectAllItems();
    EXPECT_EQ(pane.selection().selectedRows().size(), 4);
    EXPECT_FALSE(pane.selection().selectedRows().contains(0));
    pane.selection().deselectAllItems();
    EXPECT_TRUE(pane.selection().selectedRows().isEmpty());
    // Deselecting everything was the last change, so this goes back to the four rows of Select
    // All.
    pane.selection().restorePreviousSelection();
    EXPECT_EQ(pane.selection().selectedRows().size(), 4);
    select(pane, {"sub"});
    pane.selection().toggleCurrentSelection();
    EXPECT_TRUE(pane.selection().selectedRows().isEmpty());

    // Nothing to restore and no cut pending: Escape is the view's.
    PLMPaneHarness fresh;
    show(fresh, listing({"a"}));
    // The default selection made by show() does not count as a step to go back to, or Escape would
    // be taken here.
    EXPECT_FALSE(fresh.pane->keyboard().handleFileListEscapeKey());
}

TEST(PLMFilePaneSelection, RestoreByURLAndFirstItemOnFocus)
{
    // This pane starts in its own folder, so the kFolder helpers do not fit and the listing is
    // built by hand: row 0 is "..", row 1 "f", row 2 "g".
    PLMPaneHarness harness(fileURL("/var/folders/x"));
    PLMPane &pane = *harness.pane;
    pane.reloadSelectingDefault({.selectDefault = true});
    PLMItemList items;
    items.append(PLMItem::itemWithName("..", fileURL("/var/folders"), PLMItemKindParent, 0, {}, {}, {}));
    items.append(PLMItem::itemWithName("f", fileURL("/var/folders/x/f"), PLMItemKindFile, 1, {}, {}, {}));
    items.append(PLMItem::itemWithName("g", fileURL("/var/folders/x/g"), PLMItemKindFile, 1, {}, {}, {}));
    harness.local().answerLast(items);

    // The listing holds "g" under /var, and the request names it under /private/var. Comparing the
    // URLs as text would find no row.
    pane.selection().restoreForURLs({fileURL("/private/var/folders/x/g")}, PLMPaneSelectionModel::Scroll::Yes);
    EXPECT_EQ(pane.selection().selectedRows(), QList<qsizetype>{2}) << "/private/var and /var are one location";
    pane.selection().restoreForURLs({fileURL("/elsewhere")}, PLMPaneSelectionModel::Scroll::Yes);
    EXPECT_EQ(pane.selection().selectedRows(), QList<qsizetype>{2}) << "nothing listed: the current row stays";

    // Empties the selection without a notice, so that focus() has a first item to choose. The
    // recorded calls are then cleared to leave just those of focus().
    pane.selection().applyRows({}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);
    harness.delegate.calls.clear();
    pane.focus();
    EXPECT_EQ(pane.selection().selectedRows(), QList<qsizetype>{1}) << "the first item that is not ..";
    // The comparison covers order too: the selection is filled and reported before the pane is
    // reported active.
    EXPECT_EQ(harness.delegate.calls, (QStringList{"selection", "active"}));
    EXPECT_EQ(harness.view.focusRequests, 1);

    // Notify with the same selection: a notice, no generation bump.
    const quint64 generation = pane.selection().generation();
    harness.delegate.calls.clear();
    pane.selection().applyRows({1}, PLMPaneSelectionModel::Notify::Yes, PLMPaneSelectionModel::Scroll::Yes);
    EXPECT_EQ(harness.delegate.calls, QStringList{"selection"});
    EXPECT_EQ(pane.selection().generation(), generation);
}

TEST(PLMFilePaneStatus, StatisticsTexts)
{
    // Folder sizes stay out of the folder's total but count once selected. In the second case the
    // files make 1 + 2 + 3 = 6, while "f3" and "d1" make 3 + 4096 = 4099, so the selected part can
    // exceed the total. A selected ".." counts as nothing, and the closing "selected" part is
    // absent.
    const QString zero = PLMHumanSize(0);
    const struct {
        const char *name;
        QStringList names;
        QList<quint64> sizes;
        QStringList selected;
        QString expected;
    } cases[] = {
        {"nothing selected",
         {"f1", "f2", "f3", "d1/", "d2/"},
         {1, 2, 3, 4096, 4096},
         {},
         QStringLiteral("%1 selected / %2 in 3 file(s), 2 dir(s)").arg(zero, PLMHumanSize(6))},
        {"a folder and a file",
         {"f1", "f2", "f3", "d1/", "d2/"},
         {1, 2, 3, 4096, 4096},
         {"f3", "d1"},
         QStringLiteral("%1 selected / %2 in 3 file(s), 2 dir(s)  \u00B7  2 selected (1 file, 1 dir)")
             .arg(PLMHumanSize(4099), PLMHumanSize(6))},
        {"only ..", {}, {}, {".."}, QStringLiteral("%1 selected / %1 in 0 file(s), 0 dir(s)").arg(zero)},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        PLMPaneHarness harness;
        show(harness, listing(row.names, row.sizes));
        select(*harness.pane, row.selected);
        // Nothing waits between the selection and this check: the text must reach the view while
        // the selection changes.
        EXPECT_EQ(harness.view.status, row.expected);
    }
}

// An agent project's size is its chat count: selecting one adds no bytes.
TEST(PLMFilePaneStatus, AnAgentProjectAddsNoBytes)
{
    PLMItemList items;
    // The size of 1 must not show up in the text: the selected bytes stay 0, yet the project still
    // counts as one directory.
    items.append(PLMItem::itemWithName(QStringLiteral("project"),
                                       PLMCodexProvider::projectURLForCWD(QStringLiteral("/work/project")),
                                       PLMItemKindFolder, 1, {}, {}, {}));
    items.append(
        PLMItem::itemWithName(QStringLiteral("notes.txt"), fileURL("/data/notes.txt"), PLMItemKindFile, 5, {}, {}, {}));
    const PLMListingStatistics statistics(items);
    PLMPaneSelection project;
    // The row set is told the number of rows before any are inserted. Row 0 is the project, as
    // this list has no parent entry.
    project.reset(items.size());
    project.insert(0);
    EXPECT_EQ(statistics.statusText(statistics.selectionTotals(project)),
              QStringLiteral("%1 selected / %2 in 1 file(s), 1 dir(s)  \u00B7  1 selected (0 file, 1 dir)")
                  .arg(PLMHumanSize(0), PLMHumanSize(5)));
}

// The statistics line of a million rows stays well inside a frame.
TEST(PLMFilePaneStatus, MillionRowsTotals)
{
    PLMItemList items;
    items.reserve(1'000'000);
    items.append(PLMItem::itemWithName("..", fileURL("/data"), PLMItemKindParent, 0, {}, {}, {}));
    // Names and URLs stay empty, since the totals checked below come from kind and size. Every
    // tenth row is a folder, and each row's size is its own number.
    for (int i = 1; i < 1'000'000; ++i) {
        items.append(PLMItem::itemWithName(QString(), QUrl(), i % 10 == 0 ? PLMItemKindFolder : PLMItemKindFile,
                                           quint64(i), {}, {}, {}));
    }
    const PLMListingStatistics statistics(items);
    PLMPaneSelection all;
    all.reset(items.size());
    // Both ends belong to the range: rows 0 to 999,999 are selected, and without ".." that leaves
    // the 999,999 counted below.
    all.insertRange(0, items.size() - 1);
    PLMPaneSelection scattered;
    scattered.reset(items.size());
    // Every seventh row gives a set of single rows with gaps, the opposite of the one unbroken
    // range above.
    for (qsizetype row = 0; row < items.size(); row += 7) {
        scattered.insert(row);
    }
    // Its time is pelmar-bench list-view's to measure (the GUI thread's events), not a test's.
    for (const PLMPaneSelection *selection : {&all, &scattered}) {
        EXPECT_FALSE(statistics.statusText(statistics.selectionTotals(*selection)).isEmpty());
    }
    const PLMSelectionTotals totals = statistics.selectionTotals(all);
    EXPECT_EQ(totals.count(), 999'999) << "the parent entry is never counted";
    // Folders are rows 10, 20 and so on to 999,990, which makes 99,999. The bytes are the sum 1 +
    // 2 + ... + 999,999, folders included; the product overflows an int, hence the cast.
    EXPECT_EQ(totals.directories, 99'999);
    EXPECT_EQ(totals.bytes, quint64(999'999) * 1'000'000 / 2);
}

TEST(PLMFilePaneStatus, CutMarks)
{
    PLMPaneHarness harness;
    PLMPane &pane = *harness.pane;
    show(harness, listing({"a", "b"}));
    // The "/./" spelling must still find row 1, so cut URLs are not compared as plain text. The
    // remote URL has the same path as row 2 and differs by scheme and host.
    pane.status().setCutURLs({fileURL(kFolder + "/./a"), QUrl("plm-connection://srv/data/start/b")});
    EXPECT_DOUBLE_EQ(pane.status().cutDimmingAlphaForRow(1), 0.48);
    EXPECT_DOUBLE_EQ(pane.status().cutDimmingAlphaForRow(2), 1.0) << "a remote cut dims nothing";
    select(pane, {"a"});
    EXPECT_DOUBLE_EQ(pane.status().cutDimmingAlphaForRow(1), 0.48) << "inactive pane";
    // Taken after the cut and the selection, so the comparison at the end counts just the update
    // caused by clearing.
    const int updates = harness.view.appearanceUpdates;
    pane.status().clearCutMarks();
    EXPECT_DOUBLE_EQ(pane.status().cutDimmingAlphaForRow(1), 1.0);
    EXPECT_EQ(harness.view.appearanceUpdates, updates + 1);
}

// A cut item is known by its name's bytes: its twin whose name reads the same
// once decoded is not dimmed.
TEST(PLMFilePaneStatus, CutMarksKeepNamesApart)
{
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    const QByteArray folder = kFolder.toUtf8();
    // The byte 0xff is not valid UTF-8 and decodes to U+FFFD; the other name holds the real UTF-8
    // bytes of U+FFFD. Both read the same, and the URLs must be made from bytes to keep them
    // apart.
    const QUrl notUtf8 = PLMFileURLFromBytes(folder + "/a\xff");
    const QUrl readsAlike = PLMFileURLFromBytes(folder + "/a\xef\xbf\xbd");
    PLMItemList items;
    items.append(PLMItem::itemWithName(QStringLiteral(".."), fileURL("/data"), PLMItemKindParent, 0, {}, {}, {}));
    items.append(PLMItem::itemWithName(QStringLiteral("a\uFFFD"), notUtf8, PLMItemKindFile, 1, {}, {}, {}));
    items.append(PLMItem::itemWithName(QStringLiteral("a\uFFFD"), readsAlike, PLMItemKindFile, 1, {}, {}, {}));
    show(harness, items);
    // Each twin is cut in turn, so a lookup that always lands on the first of the two rows fails
    // once.
    for (const QUrl &cut : {notUtf8, readsAlike}) {
        SCOPED_TRACE(cut.toString(QUrl::FullyEncoded).toStdString());
        pane.status().setCutURLs({cut});
        // The row is asked for because the order of two equally named items is not assumed. The
        // other twin is then whichever of rows 1 and 2 is left.
        const int cutRow = pane.listing().rowForURL(cut);
        ASSERT_GE(cutRow, 1);
        EXPECT_DOUBLE_EQ(pane.status().cutDimmingAlphaForRow(cutRow), 0.48);
        EXPECT_DOUBLE_EQ(pane.status().cutDimmingAlphaForRow(cutRow == 1 ? 2 : 1), 1.0) << "the twin was dimmed";
    }
}

namespace {
// The selection over a fixed listing, drawn by a recording view, with what
// its signals said.
struct SelectionFixture {
    // The model's source points back into this fixture, so a fixture must not be copied or moved.
    // `items` and `view` are declared before `model` and therefore exist before it and outlive it.
    SelectionFixture()
        : items(listing({"a", "b", "c"})), model([this] {
            PLMPaneSelectionModel::Source source;
            source.items = &items;
            // Plain equality is enough here, as the tests spell URLs the way listing() does. Minus
            // one means not listed.
            source.rowForURL = [this](const QUrl &url) {
                for (qsizetype row = 0; row < items.size(); ++row) {
                    if (items.at(row)->url == url) {
                        return row;
                    }
                }
                return qsizetype(-1);
            };
            source.currentURL = [] { return fileURL(kFolder); };
            source.isApplicationsResource = [] { return false; };
            source.view = [this] { return &view; };
            return source;
        }())
    {
        QObject::connect(&model, &PLMPaneSelectionModel::changed, [this](PLMPaneSelectionModel::Notify notify) {
            // The signal also comes for changes made without notice; those are not counted.
            notified += notify == PLMPaneSelectionModel::Notify::Yes ? 1 : 0;
        });
        QObject::connect(&model, &PLMPaneSelectionModel::userDidSelect, [this] { ++userSelections; });
    }
    PLMItemList items;
    PLMRecordingView view;
    PLMPaneSelectionModel model;
    int notified = 0;
    int userSelections = 0;
};
} // namespace

TEST(PLMPaneSelectionModel, QuietScopesNestAndHoldBackTheUsersReports)
{
    SelectionFixture f;
    // Gives the restore at the end a selection to go back to.
    f.model.applyRows({3}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);
    const quint64 generation = f.model.generation();
    {
        auto outer = f.model.quiet();
        {
            auto inner = f.model.quiet();
        }
        // Still quiet: the inner scope put the outer one's state back.
        f.model.userDidChangeSelection({1});
        EXPECT_EQ(f.model.generation(), generation);
        EXPECT_EQ(f.userSelections, 0);
        // Ends the quiet before its scope closes, so the report of row 2 counts while that of row
        // 1 was dropped. That makes exactly one generation step.
        outer.end();
        f.model.userDidChangeSelection({2});
    }
    EXPECT_EQ(f.model.generation(), generation + 1);
    EXPECT_EQ(f.userSelections, 1);
    EXPECT_EQ(f.notified, 1);
    // Rows went from 3 to a quiet 1 to 2. Going back must skip the quiet step and land on 3.
    f.model.restorePreviousSelection();
    EXPECT_EQ(f.model.selectedRows(), (QList<qsizetype>{3})) << "a quiet report is no step to go back to";
}

TEST(PLMPaneSelectionModel, KeysCountAsAChangeEvenWhenTheRowsStay)
{
    SelectionFixture f;
    f.model.applyRows({1}, PLMPaneSelectionModel::Notify::Yes, PLMPaneSelectionModel::Scroll::No);
    const quint64 generation = f.model.generation();
    f.model.applyRows({1}, PLMPaneSelectionModel::Notify::Yes, PLMPaneSelectionModel::Scroll::No);
    EXPECT_EQ(f.model.generation(), generation) << "the same rows applied again change nothing";
    // Row 1 is selected already, so the rows cannot explain a new generation; the key route raises
    // it regardless.
    f.model.applyFromKeys({1}, PLMPaneSelectionModel::Scroll::No);
    EXPECT_GT(f.model.generation(), generation) << "a listing running meanwhile keeps the user's rows";
}

TEST(PLMPaneSelectionModel, RestoreScrollsOrCentresTheFirstRestoredRow)
{
    const struct {
        const char *name;
        PLMPaneSelectionModel::Scroll scroll;
        // The row the view is expected to have been scrolled to, with -1 when it was not asked to
        // scroll.
        qsizetype row;
        bool centred;
    } cases[] = {
        {"no scroll", PLMPaneSelectionModel::Scroll::No, -1, false},
        {"into view", PLMPaneSelectionModel::Scroll::Yes, 2, false},
        {"centred", PLMPaneSelectionModel::Scroll::Centred, 2, true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        SelectionFixture f;
        // The URLs come as "c" then "b", which are rows 3 and 2. The scroll goes to the topmost
        // restored row, 2, and not to the first URL given.
        f.model.restoreForURLs({fileURL(kFolder + "/c"), fileURL(kFolder + "/b")}, row.scroll);
        EXPECT_EQ(f.model.selectedRows(), (QList<qsizetype>{2, 3}));
        EXPECT_EQ(f.view.scrolledRow, row.row);
        EXPECT_EQ(f.view.scrolledCentred, row.centred);
        EXPECT_EQ(f.notified, 0) << "a restore is not a change the window hears of";
    }
}
