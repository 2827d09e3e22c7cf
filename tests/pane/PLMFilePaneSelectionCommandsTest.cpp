// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMHumanSize.h"
#include "pane/PLMSelectionPattern.h"
#include "pane/listing/PLMListingStatistics.h"
#include "tests/pane/PLMPaneTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {
const QString kFolder = QStringLiteral("/data/start");

// ".." then `names`; a name ending in "/" is a folder; sizes from `sizes`
// (1 byte each when not given).
PLMItemList listing(const QStringList &names, const QList<quint64> &sizes = {})
{
    PLMItemList items;
    items.append(PLMItem::itemWithName(QStringLiteral(".."), fileURL("/data"), PLMItemKindParent, 0, {}, {}, {}));
    for (qsizetype i = 0; i < names.size(); ++i) {
        QString name = names.at(i);
        const bool folder = name.endsWith(u'/');
        name.remove(u'/');
        items.append(PLMItem::itemWithName(name, fileURL(kFolder + u'/' + name),
                                           folder ? PLMItemKindFolder : PLMItemKindFile, sizes.value(i, 1), {}, {},
                                           {}));
    }
    return items;
}

void show(PLMPaneHarness &harness, const PLMItemList &items)
{
    harness.pane->reloadSelectingDefault(true);
    harness.local().answerLast(items);
}

void select(PLMFilePaneViewController &pane, const QStringList &names)
{
    QList<qsizetype> rows;
    for (const QString &name : names) {
        rows << pane.rowForURL(fileURL(name == ".." ? QStringLiteral("/data") : QString(kFolder + u'/' + name)));
    }
    pane.userDidChangeSelection(rows);
}
} // namespace

TEST(PLMSelectionPattern, WholeNameWildcardsWithoutCase)
{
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
        EXPECT_EQ(PLMNameMatchesPattern(QString::fromUtf8(row.name), QString::fromUtf8(row.pattern)), row.matches);
    }
}

// Pattern selection keeps what was selected, never adds "..", and files-only
// skips folders; deselection removes the matches.
TEST(PLMFilePaneSelection, PatternSelection)
{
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
        auto &pane = *harness.pane;
        show(harness, listing({"docs.txt/", "a.txt", "notes", "B.TXT"}));
        select(pane, row.before);
        const QString pattern = QString::fromLatin1(row.pattern);
        if (QLatin1String(row.command) == QLatin1String("select")) {
            pane.selectItemsMatchingPattern(pattern);
        } else if (QLatin1String(row.command) == QLatin1String("files")) {
            pane.selectFileItemsMatchingPattern(pattern);
        } else {
            pane.deselectItemsMatchingPattern(pattern);
        }
        EXPECT_EQ(selectedNames(pane), row.after);
        pane.restorePreviousSelection();
        EXPECT_EQ(selectedNames(pane), row.before) << "Restore Selection brings the old one back";
    }
}

TEST(PLMFilePaneSelection, ReadersInvertEscapeAndSameExtension)
{
    PLMPaneHarness harness;
    auto &pane = *harness.pane;

    // Empty listing: every reader answers nothing.
    show(harness, {});
    EXPECT_TRUE(pane.selectedItems().isEmpty());
    EXPECT_FALSE(pane.selectedItem());
    EXPECT_EQ(pane.primarySelectionIndex(), -1);
    EXPECT_EQ(pane.defaultSelectionRow(), -1);
    EXPECT_EQ(pane.displayedSelectionURL(), pane.currentURL());
    pane.selectFirstDisplayItemIfNeeded();
    EXPECT_TRUE(pane.selectedRows().isEmpty());

    show(harness, listing({"sub/", "report.PDF", "summary.pdf", "README"}));
    EXPECT_EQ(selectedNames(pane), QStringList{".."});
    EXPECT_TRUE(pane.selectedItems().isEmpty());
    EXPECT_EQ(pane.selectedItem()->name, QStringLiteral(".."));
    EXPECT_EQ(pane.displayedSelectionURL(), pane.currentURL());
    EXPECT_EQ(pane.orderedFileURLs().size(), 3);

    // Invert with ".." selected selects everything else; again selects nothing.
    pane.invertSelection();
    EXPECT_EQ(selectedNames(pane), (QStringList{"sub", "README", "report.PDF", "summary.pdf"}));
    EXPECT_FALSE(pane.selectedItemsAreRegularFiles());
    pane.invertSelection();
    EXPECT_TRUE(pane.selectedRows().isEmpty());

    // Escape brings the selection before the last change back, every time.
    harness.delegate.calls.clear();
    EXPECT_TRUE(pane.handleFileListEscapeKey());
    EXPECT_EQ(selectedNames(pane), (QStringList{"sub", "README", "report.PDF", "summary.pdf"}));
    EXPECT_TRUE(pane.handleFileListEscapeKey());
    EXPECT_EQ(pane.selectedRows().size(), 4);
    EXPECT_TRUE(harness.delegate.calls.contains("active")) << "Escape focuses the pane";

    select(pane, {"report.PDF"});
    EXPECT_EQ(pane.selectedItemExtensionPattern(), QStringLiteral("*.PDF"));
    EXPECT_TRUE(pane.selectedItemsAreRegularFiles());
    pane.selectItemsWithSameExtensionAsSelection();
    EXPECT_EQ(selectedNames(pane), (QStringList{"report.PDF", "summary.pdf"}));
    pane.deselectItemsWithSameExtensionAsSelection();
    EXPECT_TRUE(pane.selectedRows().isEmpty());
    select(pane, {"README"});
    EXPECT_TRUE(pane.selectedItemExtensionPattern().isEmpty());

    // Select All never takes ".."; toggle flips the current row.
    pane.selectAllItems();
    EXPECT_EQ(pane.selectedRows().size(), 4);
    EXPECT_FALSE(pane.selectedRows().contains(0));
    pane.deselectAllItems();
    EXPECT_TRUE(pane.selectedRows().isEmpty());
    pane.restorePreviousSelection();
    EXPECT_EQ(pane.selectedRows().size(), 4);
    select(pane, {"sub"});
    pane.toggleCurrentSelection();
    EXPECT_TRUE(pane.selectedRows().isEmpty());

    // Nothing to restore and no cut pending: Escape is the view's.
    PLMPaneHarness fresh;
    show(fresh, listing({"a"}));
    EXPECT_FALSE(fresh.pane->handleFileListEscapeKey());
}

TEST(PLMFilePaneSelection, RestoreByURLAndFirstItemOnFocus)
{
    PLMPaneHarness harness(fileURL("/var/folders/x"));
    auto &pane = *harness.pane;
    pane.reloadSelectingDefault(true);
    PLMItemList items;
    items.append(PLMItem::itemWithName("..", fileURL("/var/folders"), PLMItemKindParent, 0, {}, {}, {}));
    items.append(PLMItem::itemWithName("f", fileURL("/var/folders/x/f"), PLMItemKindFile, 1, {}, {}, {}));
    items.append(PLMItem::itemWithName("g", fileURL("/var/folders/x/g"), PLMItemKindFile, 1, {}, {}, {}));
    harness.local().answerLast(items);

    pane.restoreSelectionForURLs({fileURL("/private/var/folders/x/g")}, PLMFilePaneViewController::Scroll::Yes);
    EXPECT_EQ(pane.selectedRows(), QList<qsizetype>{2}) << "/private/var and /var are one location";
    pane.restoreSelectionForURLs({fileURL("/elsewhere")}, PLMFilePaneViewController::Scroll::Yes);
    EXPECT_EQ(pane.selectedRows(), QList<qsizetype>{2}) << "nothing listed: the current row stays";

    pane.applySelectionIndexes({}, PLMFilePaneViewController::Notify::No, PLMFilePaneViewController::Scroll::No);
    harness.delegate.calls.clear();
    pane.focus();
    EXPECT_EQ(pane.selectedRows(), QList<qsizetype>{1}) << "the first item that is not ..";
    EXPECT_EQ(harness.delegate.calls, (QStringList{"selection", "active"}));
    EXPECT_EQ(harness.view.focusRequests, 1);

    // Notify with the same selection: a notice, no generation bump.
    const quint64 generation = pane.selectionState().selectionMutationGeneration;
    harness.delegate.calls.clear();
    pane.applySelectionIndexes({1}, PLMFilePaneViewController::Notify::Yes, PLMFilePaneViewController::Scroll::Yes);
    EXPECT_EQ(harness.delegate.calls, QStringList{"selection"});
    EXPECT_EQ(pane.selectionState().selectionMutationGeneration, generation);
}

TEST(PLMFilePaneStatus, StatisticsTexts)
{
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
        EXPECT_EQ(harness.view.status, row.expected);
    }
}

// The statistics line of a million rows stays well inside a frame.
TEST(PLMFilePaneStatus, MillionRowsUpdateUnderFiveMilliseconds)
{
    PLMItemList items;
    items.reserve(1'000'000);
    items.append(PLMItem::itemWithName("..", fileURL("/data"), PLMItemKindParent, 0, {}, {}, {}));
    for (int i = 1; i < 1'000'000; ++i) {
        items.append(PLMItem::itemWithName(QString(), QUrl(), i % 10 == 0 ? PLMItemKindFolder : PLMItemKindFile,
                                           quint64(i), {}, {}, {}));
    }
    const PLMListingStatistics statistics(items);
    PLMPaneSelection all;
    all.reset(items.size());
    all.insertRange(0, items.size() - 1);
    PLMPaneSelection scattered;
    scattered.reset(items.size());
    for (qsizetype row = 0; row < items.size(); row += 7) {
        scattered.insert(row);
    }
    for (const PLMPaneSelection *selection : {&all, &scattered}) {
        qint64 best = std::numeric_limits<qint64>::max();
        QString text;
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer timer;
            timer.start();
            text = statistics.statusText(statistics.selectionTotals(*selection));
            best = std::min(best, timer.nsecsElapsed());
        }
        EXPECT_LT(best, 5'000'000) << "nanoseconds for " << selection->count() << " selected rows";
        EXPECT_FALSE(text.isEmpty());
    }
    const PLMSelectionTotals totals = statistics.selectionTotals(all);
    EXPECT_EQ(totals.count(), 999'999) << "the parent entry is never counted";
    EXPECT_EQ(totals.directories, 99'999);
    EXPECT_EQ(totals.bytes, quint64(999'999) * 1'000'000 / 2);
}

TEST(PLMFilePaneStatus, CutMarks)
{
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    show(harness, listing({"a", "b"}));
    pane.setCutClipboardVisualURLs({fileURL(kFolder + "/./a"), QUrl("plm-connection://srv/data/start/b")});
    EXPECT_DOUBLE_EQ(pane.cutDimmingAlphaForRow(1), 0.48);
    EXPECT_DOUBLE_EQ(pane.cutDimmingAlphaForRow(2), 1.0) << "a remote cut dims nothing";
    select(pane, {"a"});
    EXPECT_DOUBLE_EQ(pane.cutDimmingAlphaForRow(1), 0.48) << "inactive pane";
    const int updates = harness.view.appearanceUpdates;
    pane.clearCutClipboardVisualState();
    EXPECT_DOUBLE_EQ(pane.cutDimmingAlphaForRow(1), 1.0);
    EXPECT_EQ(harness.view.appearanceUpdates, updates + 1);
}
