// SPDX-License-Identifier: GPL-3.0-or-later
// The list view's logic: listing order and groups, cell texts and tag
// colours, key decoding, click-to-rename timing and the saved column state.
#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/PLMPaneCellText.h"
#include "pane/chrome/PLMPaneChromeRows.h"
#include "pane/columns/PLMPaneColumnLayout.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/listing/PLMListingPreparation.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/widgets/PLMCellGlyphCache.h"
#include "pane/widgets/PLMChromeColors.h"
#include "pane/widgets/PLMClickToRename.h"
#include "pane/widgets/PLMListScrollBar.h"
#include "pane/widgets/PLMPaneKeyDecoding.h"
#include "pane/widgets/PLMTableView.h"
#include "tests/pane/PLMManualClock.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/pane/PLMScriptedProvider.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <thread>

#include <gtest/gtest.h>

namespace {

// The kind is left at the item's default, which the tests here treat as a plain file. A call
// without a date leaves modifiedDate invalid, and that is how the sort and group tests spell "no
// date".
PLMItem fileItem(const QString &name, quint64 size = 0, const QDateTime &modified = {})
{
    PLMItem item;
    item.name = name;
    item.url = QUrl::fromLocalFile(u"/t/" + name);
    item.size = size;
    item.modifiedDate = modified;
    item.localizedKind = QStringLiteral("document");
    return item;
}

// Starts from a file item, so a folder has size 0 and no date unless a test sets them. The order
// and the group of a folder therefore have to come from its kind.
PLMItem folderItem(const QString &name)
{
    PLMItem item = fileItem(name);
    item.kind = PLMItemKindFolder;
    item.localizedKind = QStringLiteral("folder");
    return item;
}

// Differs from a folder in its kind and its name alone. The localized kind still reads "folder",
// so code that told the two apart by that text would fail the parent-first cases.
PLMItem parentItem()
{
    PLMItem item = folderItem(QStringLiteral(".."));
    item.kind = PLMItemKindParent;
    return item;
}

// The clock is part of the settings, so date groups are judged against the time set here and not
// against the day the test runs on.
PLMSortSettings sorting(const QString &key, bool ascending = true, const QString &grouping = QStringLiteral("none"))
{
    PLMSortSettings result;
    result.key = key;
    result.ascending = ascending;
    result.groupingMode = grouping;
    result.now = QDateTime(QDate(2026, 12, 14), QTime(12, 0));
    return result;
}

// Goes through the whole preparation with an empty filter, not just the comparator. It therefore
// also covers what PLMCompareItems leaves open, such as the order of items it calls equal.
QStringList sortedNames(const QList<PLMItem> &items, const PLMSortSettings &sortSettings)
{
    PLMItemList list;
    for (const PLMItem &item : items) {
        list.append(std::make_shared<const PLMItem>(item));
    }
    return PLMNamesOf(PLMPrepareListing(list, sortSettings, {}).items);
}

} // namespace

TEST(PLMPaneSortOrder, ComparesAsTheTableSays)
{
    const QDateTime now = sorting(QStringLiteral("name")).now;
    // The names run against the process ids: "a" carries 100 and "b" carries 99. If the comparison
    // fell back to names, or compared the ids as text, "100" would come first and the case would
    // fail.
    PLMItem process99 = fileItem(QStringLiteral("b"));
    process99.extras.edit().storageClass = QStringLiteral("99");
    PLMItem process100 = fileItem(QStringLiteral("a"));
    process100.extras.edit().storageClass = QStringLiteral("100");
    PLMSortSettings processSorting = sorting(QStringLiteral("size"));
    // With this flag the "size" key compares the process id held in storageClass, not the item's
    // size, which is 0 for both items.
    processSorting.processViewer = true;
    struct Case {
        const char *what;
        PLMItem a;
        PLMItem b;
        PLMSortSettings sortSettings;
        int expected;
    };
    // The results are compared exactly, so the comparator must return -1, 0 or 1 and not just any
    // number of the right sign. Direction is already applied: names turn to 1 when descending,
    // while parent, folders and groups stay at -1. In the last case 9 bytes would lead 1 byte when
    // descending, but today's group comes before the older one. A size of 1 << 63 would be
    // negative if read as signed, and would sort before 1.
    const Case cases[] = {
        {"digits by value", fileItem("file2"), fileItem("file10"), sorting("name"), -1},
        {"case-insensitive", fileItem("a"), fileItem("B"), sorting("name"), -1},
        {"descending reverses names", fileItem("a"), fileItem("B"), sorting("name", false), 1},
        {"folders first descending", folderItem("a"), fileItem("z"), sorting("name", false), -1},
        {"parent first descending", parentItem(), folderItem("a"), sorting("name", false), -1},
        {"both dates missing", fileItem("a"), fileItem("b"), sorting("modified"), 0},
        {"missing date first", fileItem("a"), fileItem("b", 0, now), sorting("modified"), -1},
        {"process ids by value", process99, process100, processSorting, -1},
        {"description compares equal", fileItem("a"), fileItem("b"), sorting("description"), 0},
        {"size unsigned", fileItem("a", 1), fileItem("b", quint64(1) << 63), sorting("size"), -1},
        {"groups never reverse", fileItem("x", 1, now), fileItem("y", 9, now.addDays(-30)),
         sorting("size", false, "modified"), -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMCompareItems(c.a, c.b, c.sortSettings), c.expected) << c.what;
    }
}

TEST(PLMPaneSortOrder, DateGroupsAndTheSevenDayBoundary)
{
    const QDateTime now = sorting(QStringLiteral("name")).now;
    struct Case {
        QDateTime date;
        const char *group;
    };
    // With now at noon on 14 December, seven days back is noon on 7 December. That second still
    // belongs to this week and the one before it is "earlier", so the boundary is counted to the
    // second and not to midnight. A date in the future falls into this week too, and an invalid
    // date gets a group of its own.
    const Case cases[] = {
        {now, "20-today"},
        {now.addDays(-1), "21-yesterday"},
        {now.addDays(-3), "22-this-week"},
        {now.addDays(-7).addSecs(1), "22-this-week"},
        {now.addDays(-7), "22-this-week"},
        {now.addDays(-7).addSecs(-1), "30-earlier"},
        {now.addDays(30), "22-this-week"},
        {QDateTime(), "50-unknown"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMGroupingKeyForItem(fileItem("f", 0, c.date), QStringLiteral("modified"), now),
                  QLatin1String(c.group))
            << c.date.toString(Qt::ISODate).toStdString();
    }
    // A folder keeps its own group even when grouping by date. This one has no date and would
    // otherwise land in "50-unknown". The mode's name is matched without regard to case.
    EXPECT_EQ(PLMGroupingKeyForItem(folderItem("d"), QStringLiteral("MODIFIED"), now), QStringLiteral("10-folders"));
    EXPECT_EQ(PLMGroupingKeyForItem(parentItem(), QStringLiteral("kind"), now), QStringLiteral("00-parent"));
}

TEST(PLMPaneSortOrder, ListingOrderWithGroups)
{
    const QDateTime now = sorting(QStringLiteral("name")).now;
    // Given out of order, with the folder and the parent in the middle, so that no expected list
    // below can come from leaving the input as it is.
    const QList<PLMItem> items{fileItem("old-small", 1, now.addDays(-20)),
                               fileItem("today-big", 900, now),
                               fileItem("today-small", 5, now),
                               folderItem("Sub"),
                               parentItem(),
                               fileItem("nodate", 50),
                               fileItem("yesterday", 7, now.addDays(-1))};
    // Size descending holds only inside a group: "yesterday" with 7 bytes stays below
    // "today-small" with 5, and "nodate" comes last although its 50 bytes beat both.
    EXPECT_EQ(sortedNames(items, sorting("size", false, "modified")),
              (QStringList{"..", "Sub", "today-big", "today-small", "yesterday", "old-small", "nodate"}));
    EXPECT_EQ(sortedNames(items, sorting("name", false)),
              (QStringList{"..", "Sub", "yesterday", "today-small", "today-big", "old-small", "nodate"}));
    // "Text" and "text" must give one group key. Otherwise one kind would appear as two groups
    // whenever providers differ in capitals.
    PLMItem upper = fileItem("b");
    upper.localizedKind = QStringLiteral("Text");
    PLMItem lower = fileItem("a");
    lower.localizedKind = QStringLiteral("text");
    EXPECT_EQ(PLMGroupingKeyForItem(upper, QStringLiteral("kind"), now),
              PLMGroupingKeyForItem(lower, QStringLiteral("kind"), now));
}

namespace {

// Items of a flattened listing: the same name may come from two folders.
PLMItemRef itemAt(const QString &path, PLMItemKind kind = PLMItemKindFile, quint64 size = 0,
                  const QString &kindText = QStringLiteral("document"))
{
    PLMItem item;
    item.url = QUrl::fromLocalFile(path);
    // The name is what follows the last slash, so "/f/b/x.txt" and "/f/a/x.txt" are both named
    // "x.txt". For the path "/" the name is empty, which does no harm to a parent item because its
    // kind puts it first.
    item.name = path.section(u'/', -1);
    item.kind = kind;
    item.size = size;
    item.localizedKind = kindText;
    return std::make_shared<const PLMItem>(std::move(item));
}

// Paths and not names, because the listings compared here hold equal names from different folders,
// and only the path shows which of them came first.
QStringList pathsOf(const PLMItemList &items)
{
    QStringList paths;
    for (const PLMItemRef &item : items) {
        paths << item->url.path();
    }
    return paths;
}

} // namespace

TEST(PLMPaneSortOrder, ReSortsPermuteTheRecordsInEveryDirection)
{
    // Record order is the provider's; equal names (two folders) keep it in
    // both directions, groups and folders never reverse.
    const PLMItemList items{itemAt("/f/b/x.txt", PLMItemKindFile, 5, "Text"),
                            itemAt("/f/B2", PLMItemKindFile, 7, "image"),
                            itemAt("/f/a/x.txt", PLMItemKindFile, 9, "Text"),
                            itemAt("/f/sub", PLMItemKindFolder),
                            itemAt("/", PLMItemKindParent),
                            itemAt("/f/a10", PLMItemKindFile, 5, "text"),
                            itemAt("/f/a9", PLMItemKindFile, 1, "Image")};
    // Made once and shared by all the cases below. Each re-sort has to start from the provider's
    // order, so an order left behind by an earlier case would show up in the next one.
    const std::shared_ptr<const PLMSortRecords> records = PLMMakeSortRecords(items);
    struct Case {
        PLMSortSettings sorting;
        QStringList paths;
    };
    // Equal sizes are ordered by name, ascending in both directions: "a10" and "b/x.txt" both have
    // 5 bytes, and "a10" leads them either way. The two "x.txt" share a name, so "b" stays before
    // "a" as in the records. Grouped by kind with names descending, the image group still precedes
    // the text group, and only the names inside each group turn round.
    const Case cases[] = {
        {sorting("name"), {"/", "/f/sub", "/f/a9", "/f/a10", "/f/B2", "/f/b/x.txt", "/f/a/x.txt"}},
        {sorting("name", false), {"/", "/f/sub", "/f/b/x.txt", "/f/a/x.txt", "/f/B2", "/f/a10", "/f/a9"}},
        {sorting("size"), {"/", "/f/sub", "/f/a9", "/f/a10", "/f/b/x.txt", "/f/B2", "/f/a/x.txt"}},
        {sorting("size", false), {"/", "/f/sub", "/f/a/x.txt", "/f/B2", "/f/a10", "/f/b/x.txt", "/f/a9"}},
        {sorting("name", false, "kind"), {"/", "/f/sub", "/f/B2", "/f/a9", "/f/b/x.txt", "/f/a/x.txt", "/f/a10"}},
        {sorting("kind", false), {"/", "/f/sub", "/f/b/x.txt", "/f/a/x.txt", "/f/a10", "/f/a9", "/f/B2"}},
        {sorting("extension"), {"/", "/f/sub", "/f/a9", "/f/a10", "/f/B2", "/f/b/x.txt", "/f/a/x.txt"}},
    };
    for (const Case &c : cases) {
        const QString what = c.sorting.key + (c.sorting.ascending ? " up, " : " down, ") + c.sorting.groupingMode;
        EXPECT_EQ(pathsOf(PLMResortListing(records, c.sorting).items), c.paths) << what.toStdString();
        // A listing prepared afresh sorts as its records re-sort.
        EXPECT_EQ(pathsOf(PLMPrepareListing(items, c.sorting, {}).items), c.paths) << what.toStdString();
    }
}

TEST(PLMPaneSortOrder, RowsOfIdentitiesFollowTheSortAndTheFilter)
{
    // ".." of /f/sub is /f, listed again as a real entry of a flattened
    // listing: the first row wins, whatever the order.
    const PLMItemList items{itemAt("/f/sub/z"), itemAt("/f", PLMItemKindParent), itemAt("/f/sub/a"),
                            itemAt("/f", PLMItemKindFolder), itemAt("/f/sub/m")};
    // Returns true for the items to show. The hidden item sits between "a" and "z" in name order,
    // so the rows after it differ between the full and the filtered list.
    const PLMListingFilter hideM = [](const PLMItem &item) { return item.name != QLatin1String("m"); };
    const PLMPreparedListing prepared = PLMPrepareListing(items, sorting("name"), hideM);
    ASSERT_EQ(pathsOf(prepared.items), (QStringList{"/f", "/f", "/f/sub/a", "/f/sub/z"}));
    // Both the parent and the real folder have the identity "/f", at rows 0 and 1. The lookup has
    // to settle on one of them, and it is the first.
    EXPECT_EQ(prepared.rows.rowForIdentity(QStringLiteral("/f")), 0);
    // A filtered-out item answers -1, just as an unknown one does. Callers must check for that
    // before they use the result as an index.
    EXPECT_EQ(prepared.rows.rowForIdentity(QStringLiteral("/f/sub/m")), -1);

    // Re-sorted, the filter's rows stay the shown ones without matching again.
    const PLMPreparedListing resorted = PLMResortListing(prepared.sortRecords, sorting("name", false), &prepared.rows);
    // allItems still holds the hidden "m" in its sorted place, so a filter can be changed later
    // without asking the provider again.
    EXPECT_EQ(pathsOf(resorted.allItems), (QStringList{"/f", "/f", "/f/sub/z", "/f/sub/m", "/f/sub/a"}));
    EXPECT_EQ(pathsOf(resorted.items), (QStringList{"/f", "/f", "/f/sub/z", "/f/sub/a"}));
    // Rows count the shown items only: "/f/sub/a" is at index 4 of allItems but at row 3 here,
    // because "m" before it is hidden.
    const struct {
        const char *identity;
        qsizetype row;
    } rows[] = {{"/f", 0}, {"/f/sub/z", 2}, {"/f/sub/a", 3}, {"/f/sub/m", -1}, {"/elsewhere", -1}};
    for (const auto &row : rows) {
        EXPECT_EQ(resorted.rows.rowForIdentity(QString::fromUtf8(row.identity)), row.row) << row.identity;
    }
    // Without the filter's rows every record is shown.
    EXPECT_EQ(PLMResortListing(prepared.sortRecords, sorting("name")).items.size(), 5);
}

TEST(PLMFilePaneSorting, AReSortKeepsTheSelectionAndItsTotals)
{
    PLMPaneHarness harness;
    auto &pane = harness.controller();
    // The reload comes before the answer, since answerLast() below hands the listing to a request
    // that has to be there already.
    pane.reload();
    const QString folder = QStringLiteral("/data/start");
    PLMItemList listing{PLMItem::itemWithName(QStringLiteral(".."), QUrl::fromLocalFile(QStringLiteral("/data")),
                                              PLMItemKindParent, 0, {}, {}, QStringLiteral("folder"))};
    // The names are chosen so that ascending names equal descending sizes. The first re-sort below
    // therefore moves nothing, and the second reverses all three files.
    for (const auto &[name, size] : {std::pair{"small", 10}, {"large", 5000}, {"middle", 300}}) {
        listing.append(itemAt(folder + u'/' + QLatin1String(name), PLMItemKindFile, size));
    }
    harness.local().answerLast(listing);
    ASSERT_EQ(PLMNamesOf(pane.items()), (QStringList{"..", "large", "middle", "small"}));
    // Row 3 is "small" with 10 bytes. Notification and scrolling are off, yet the status must
    // already show the new total, which is kept below to compare with.
    pane.selection().applyRows({3}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);
    const QString status = harness.view.status;
    EXPECT_TRUE(status.contains(QStringLiteral("10 bytes"))) << status.toStdString();

    pane.listing().sortByKey(QStringLiteral("size"), PLMSortDirection::Descending);
    EXPECT_EQ(PLMNamesOf(pane.items()), (QStringList{"..", "large", "middle", "small"}));
    // "small" moves from row 3 to row 1. A selection kept as row numbers would now point at
    // "large", with 5000 bytes in the status.
    pane.listing().sortByKey(QStringLiteral("size"), PLMSortDirection::Ascending);
    EXPECT_EQ(PLMNamesOf(pane.items()), (QStringList{"..", "small", "middle", "large"}));
    EXPECT_EQ(selectedNames(pane), QStringList{"small"});
    // The totals are the selected item's, not the row's before the sort.
    EXPECT_EQ(harness.view.status, status);
    // sortByKey() saves the order in the store that all panes share. Emptying both values lets
    // later tests in the same process begin with the default order.
    PLMSettingsStore::sharedStore().setLayoutValue({}, QLatin1String(PLMFilePaneSortKeyKey));
    PLMSettingsStore::sharedStore().setLayoutValue({}, QLatin1String(PLMFilePaneSortAscendingKey));
}

// A large listing is sorted on a worker in the order of the moment it came;
// a re-sort asked before it lands must still hold once it is shown.
TEST(PLMFilePaneSorting, AReSortWhileALargeListingIsPreparedHolds)
{
    PLMPaneHarness harness;
    auto &pane = harness.controller();
    pane.listing().sortByKey(QStringLiteral("size"), PLMSortDirection::Ascending);
    pane.reload();
    const QString folder = QStringLiteral("/data/start");
    // Past the threshold, so that the sort leaves the main thread. With fewer items the listing
    // could be ready as soon as answerLast() returns, and the race this test is about would never
    // arise.
    const qsizetype count = kPLMPrepareOffMainThreadThreshold + 500;
    PLMItemList listing;
    for (qsizetype index = 0; index < count; ++index) {
        // Size ascending is name ascending; the re-sort asks for names descending.
        listing.append(itemAt(folder + QStringLiteral("/f%1").arg(index, 5, 10, QLatin1Char('0')), PLMItemKindFile,
                              quint64(index + 1)));
    }
    harness.local().answerLast(listing);
    // Runs before the main thread goes back to its event loop, so the worker was started with size
    // ascending while the pane already wants names descending.
    pane.listing().headerSortDidChange(QStringLiteral("name"), false);
    // Waiting for the count is enough: the items appear in one go, and by then the newer order has
    // to be in place. Had the worker's own order been shown, the list would read f00000 upwards.
    ASSERT_TRUE(PLMWaitFor([&] { return pane.items().size() == count; }));
    QStringList expected = PLMNamesOf(listing);
    // Plain string order is enough here because the numbers are padded to five digits. Without the
    // padding "f10" would sort before "f9", and this list would disagree with the pane's sort of
    // digits by value.
    std::sort(expected.begin(), expected.end(), std::greater<>());
    EXPECT_EQ(PLMNamesOf(pane.items()), expected);
    PLMSettingsStore::sharedStore().setLayoutValue({}, QLatin1String(PLMFilePaneSortKeyKey));
    PLMSettingsStore::sharedStore().setLayoutValue({}, QLatin1String(PLMFilePaneSortAscendingKey));
}

// The list mixes a dated file with undated entries. The date of "a" alone does not bring in the
// "modified" mode, while an empty list, which has nothing against it, offers all three modes.
TEST(PLMPaneSortOrder, AvailableGroupingModes)
{
    PLMItemList items{std::make_shared<const PLMItem>(parentItem()),
                      std::make_shared<const PLMItem>(fileItem("a", 0, QDateTime::currentDateTime())),
                      std::make_shared<const PLMItem>(fileItem("b"))};
    EXPECT_EQ(PLMAvailableGroupingModes(items), (QStringList{"none", "kind"}));
    EXPECT_EQ(PLMAvailableGroupingModes({}), (QStringList{"none", "kind", "modified"}));
    EXPECT_EQ(PLMNormalizedGroupingMode(QStringLiteral("KIND")), QStringLiteral("kind"));
    // "size" is a valid sort key but no grouping mode. Unknown values fall back to "none", so a
    // stale or foreign setting leaves the list ungrouped.
    EXPECT_EQ(PLMNormalizedGroupingMode(QStringLiteral("size")), QStringLiteral("none"));
}

TEST(PLMPaneCellText, ProcessValuesPermissionsAndTags)
{
    // Rounded to one decimal, and values below zero are shown as zero: -3 gives "0.0%" and not
    // "-3.0%". 0.04 still rounds down while 0.05 already shows as "0.1%".
    const std::pair<double, const char *> cpu[]{{0.04, "0.0%"}, {-3, "0.0%"}, {0.05, "0.1%"}, {12.345, "12.3%"}};
    for (const auto &[value, text] : cpu) {
        EXPECT_EQ(PLMProcessCPUString(value), QLatin1String(text)) << value;
    }
    EXPECT_EQ(PLMPermissionsString(0755), QStringLiteral("0755"));
    // A mode as the file system reports it also carries the file type: 0100644 is a regular file
    // with 0644. Only the low four octal digits are shown, which keeps the set-user-ID digit in
    // 04755.
    EXPECT_EQ(PLMPermissionsString(0100644), QStringLiteral("0644"));
    EXPECT_EQ(PLMPermissionsString(04755), QStringLiteral("4755"));
    // Unknown permissions give an empty text and not "0000", which would claim a file that nobody
    // may read.
    EXPECT_EQ(PLMPermissionsString(std::nullopt), QString());

    // The colour name is looked for anywhere in the tag and in any case, so "Shredder" is red
    // because "red" is inside it. "Grey" and "gray" count as the same colour.
    EXPECT_EQ(PLMTagColorForName(QStringLiteral("Red")), PLMTagColorForName(QStringLiteral("red")));
    EXPECT_EQ(PLMTagColorForName(QStringLiteral("Shredder")), PLMTagColorForName(QStringLiteral("Red")));
    EXPECT_EQ(PLMTagColorForName(QStringLiteral("Grey stuff")), PLMTagColorForName(QStringLiteral("gray")));
    // FNV-1a of "Work": a fixed palette entry, the same in every run.
    EXPECT_EQ(PLMTagNameHash(QStringLiteral("")), 2166136261u);
    // One step of the hash: the start value 2166136261 is combined by exclusive or with 0x61, the
    // code of "a", then multiplied by 16777619 and cut to 32 bits, which gives 0xe40c292c.
    // Changing the arithmetic or its width would give users' own tags other colours.
    EXPECT_EQ(PLMTagNameHash(QStringLiteral("a")), 0xe40c292cu);
    EXPECT_EQ(PLMTagColorForName(QStringLiteral("Work")), PLMTagColorForName(QStringLiteral("Work")));
    EXPECT_NE(PLMTagColorForName(QStringLiteral("Work")), PLMTagColorForName(QStringLiteral("Red")));

    PLMItem folder = folderItem(QStringLiteral("d"));
    PLMItem file = fileItem(QStringLiteral("archive.tar.gz"), 1500);
    file.posixPermissions = 0100644;
    file.setTagNames(QStringList{QStringLiteral("Red"), QStringLiteral("Work")});
    // With no flag set, the cells read as in an ordinary folder. The flags of the other contexts
    // below change what the same column of the same kind of item shows.
    const PLMCellTextContext plain;
    EXPECT_EQ(PLMCellTextForColumn(folder, QStringLiteral("size"), plain), QStringLiteral("DIR"));
    EXPECT_EQ(PLMCellTextForColumn(parentItem(), QStringLiteral("size"), plain), QStringLiteral("DIR"));
    // The location wins over the item: a file with 1500 bytes shows "APP" and no size when the
    // pane lists applications.
    EXPECT_EQ(PLMCellTextForColumn(file, QStringLiteral("size"), {.applicationsResource = true}),
              QStringLiteral("APP"));
    // Only the part after the last dot counts, so "archive.tar.gz" has the extension "gz". A
    // folder has none, and neither does ".bashrc", whose only dot begins the name.
    EXPECT_EQ(PLMCellTextForColumn(file, QStringLiteral("extension"), plain), QStringLiteral("gz"));
    EXPECT_EQ(PLMCellTextForColumn(folder, QStringLiteral("extension"), plain), QString());
    EXPECT_EQ(PLMCellTextForColumn(file, QStringLiteral("permissions"), plain), QStringLiteral("0644"));
    EXPECT_EQ(PLMCellTextForColumn(file, QStringLiteral("tags"), plain), QStringLiteral("Red, Work"));
    EXPECT_EQ(PLMPathExtension(QUrl::fromLocalFile(QStringLiteral("/t/.bashrc"))), QString());
    PLMItem process = fileItem(QStringLiteral("sshd"), 2048);
    // A process travels in a normal item and borrows fields meant for files: the id goes into
    // storageClass and the text of the kind column into restoreStatus. Giving either field another
    // meaning would change the process viewer as well.
    process.extras.edit().storageClass = QStringLiteral("412");
    process.extras.edit().processCPUPercent = 3.21;
    process.extras.edit().restoreStatus = QStringLiteral("root");
    const PLMCellTextContext viewer{.processViewer = true};
    // The item has a size of 2048, but in the process viewer the size column shows the process id.
    EXPECT_EQ(PLMCellTextForColumn(process, QStringLiteral("size"), viewer), QStringLiteral("412"));
    EXPECT_EQ(PLMCellTextForColumn(process, QStringLiteral("cpu"), viewer), QStringLiteral("3.2%"));
    EXPECT_EQ(PLMCellTextForColumn(process, QStringLiteral("kind"), viewer), QStringLiteral("root"));
    EXPECT_TRUE(PLMCellIsRightAligned(QStringLiteral("modified"), true));
    EXPECT_FALSE(PLMCellIsRightAligned(QStringLiteral("modified"), false));
}

// Day and time texts are kept apart per thread: a cell's date must read as
// the locale's whole format, whatever came before it (same day, same time
// of another day, seconds apart within a minute, days the clocks change).
TEST(PLMPaneCellText, ShortDatesReadAsTheLocaleFormatsThem)
{
    // 29 March 2026 is the Sunday on which the second zone below changes to summer time, at 01:00
    // UTC. This base lies 50 seconds before it: adding 59 seconds goes from 01:59:10 to 03:00:09
    // local time.
    const QDateTime base(QDate(2026, 3, 29), QTime(0, 59, 10), Qt::UTC);
    // On 25 October, 00:30 and 01:30 UTC are both 02:30 local time in the second zone, so two
    // moments share one text. On 8 March the third zone jumps at 05:30 UTC, from 01:59:59 to
    // 03:00:00. The last date lies before 1970, where seconds since the epoch are negative and
    // plain division would round towards zero, into the wrong minute or day.
    const QList<QDateTime> dates{base,
                                 base.addSecs(1),
                                 base.addSecs(59),
                                 base.addSecs(3600),
                                 base.addDays(1),
                                 base.addDays(-400).addSecs(1),
                                 base.addSecs(12 * 3600 + 7),
                                 QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC),
                                 QDateTime(QDate(2026, 10, 25), QTime(1, 30), Qt::UTC),
                                 QDateTime(QDate(2026, 3, 8), QTime(5, 29, 59), Qt::UTC),
                                 QDateTime(QDate(2026, 3, 8), QTime(5, 30), Qt::UTC),
                                 QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
                                 QDateTime(QDate(1969, 12, 31), QTime(23, 0), Qt::UTC)};
    const QLocale before;
    // Kept as raw bytes because a null result, meaning the variable was not set, has to be told
    // from an empty one when it is put back.
    const QByteArray zoneBefore = qgetenv("TZ");
    // Days when the clocks change, in zones written out (no zone files needed).
    const char *const zones[]{"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "NST3:30NDT,M3.2.0,M11.1.0"};
    for (const char *zone : zones)
        for (const char *name : {"C", "en_US", "de_DE", "ja_JP", "ar_EG"}) {
            SCOPED_TRACE(testing::Message() << zone << " " << name);
            qputenv("TZ", zone);
            QLocale::setDefault(QLocale(QLatin1String(name)));
            const QString format = QLocale().dateTimeFormat(QLocale::ShortFormat);
            QStringList expected;
            // Built with the locale's format in one piece, on this thread and without the function
            // under test, so an error in joining a kept day text to a kept time text cannot hide
            // in both lists.
            for (const QDateTime &date : dates) {
                expected.append(QLocale().toString(date.toLocalTime(), format));
            }
            // A thread resolves the locale at its first date.
            QStringList texts;
            // A new thread for every zone and locale, because the kept texts and the locale belong
            // to the thread. On a reused one, the texts of the combination before would come back.
            // Joining it at once lets it write to texts by reference and finishes it before the
            // environment changes again.
            std::thread([&] {
                // The first pass fills what is kept, the second reads it back. The list is emptied
                // in between, so it is the second pass that gets compared.
                for (int pass = 0; pass < 2; ++pass) {
                    texts.clear();
                    for (const QDateTime &date : dates) {
                        texts.append(PLMShortDateTimeString(date));
                    }
                }
            }).join();
            EXPECT_EQ(texts, expected);
        }
    // Setting an empty value is not the same as unsetting: TZ would then exist and be empty, and
    // local times could differ from those before the test.
    if (zoneBefore.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", zoneBefore);
    }
    QLocale::setDefault(before);
    // An invalid date has no day to look up, so it must give an empty cell and not the text of
    // some earlier date.
    EXPECT_EQ(PLMShortDateTimeString(QDateTime()), QString());
}

// Cell texts drawn from kept glyphs must land on the pixels drawing the
// string on its baseline puts them on, and measure as eliding measures.
TEST(PLMCellGlyphCache, DrawsTheSamePixelsAsDrawingTheText)
{
    QFont font = QApplication::font();
    // A fractional size, so that the glyphs' advances are unlikely to be whole pixels, and
    // positions rounded one by one would drift away from those of drawText().
    font.setPointSizeF(9.5);
    PLMCellGlyphCache glyphs;
    glyphs.setFont(font);
    // Pairs such as "AV", "To" and "Wa" are tightened by kerning in many fonts, and the Japanese
    // and Cyrillic letters may come from a fallback font. A cache that placed glyphs singly, or
    // kept one font for the whole text, would miss the pixels here.
    const QString texts[]{QStringLiteral("4.2 MB"), QStringLiteral("Plain text document"),
                          QStringLiteral("AV To Wa 1/7/31 12:59"), QStringLiteral("caf\u00e9 \u65e5\u672c \u0416"),
                          QStringLiteral("x")};
    const QPoint cell(3, 2);
    // Deliberately between two pixels: both ways of drawing get the same fractional baseline and
    // have to round it alike.
    const qreal baseline = 13.4;
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(glyphs.repeated(text), nullptr) << "a first sighting is only noted";
        // The second sighting shapes the text and keeps it. Texts that occur only once thus cost
        // no more than the note that they were seen.
        const PLMCellGlyphCache::Shaped *shaped = glyphs.repeated(text);
        ASSERT_NE(shaped, nullptr);
        // Compared by address: shaped() must hand out the entry that repeated() has kept and not a
        // second copy of it.
        EXPECT_EQ(shaped, &glyphs.shaped(text));
        // Both pictures start from the same white ground, font and pen, so a differing pixel can
        // only come from the way the text was drawn.
        auto image = [&](const std::function<void(QPainter &)> &draw) {
            QImage picture(160, 40, QImage::Format_RGB32);
            picture.fill(Qt::white);
            QPainter painter(&picture);
            painter.setFont(font);
            painter.setPen(Qt::black);
            draw(painter);
            return picture;
        };
        EXPECT_EQ(image([&](QPainter &p) { p.drawText(QPointF(cell.x(), baseline), text); }),
                  image([&](QPainter &p) { PLMCellGlyphCache::draw(&p, QPointF(cell.x(), baseline), *shaped); }));
        // Whether it fits a cell is judged by this width, as eliding judges.
        EXPECT_EQ(shaped->width, QFontMetricsF(font).horizontalAdvance(text));
    }
}

// The list's scroll bar keeps its groove and arrows as a picture: at every
// position, size and palette it must show what QScrollBar shows.
TEST(PLMListScrollBar, ShowsWhatQScrollBarShows)
{
    // Only the window, button and text colours differ from the default palette, which is enough to
    // make a kept picture of the groove and arrows out of date.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    dark.setColor(QPalette::WindowText, Qt::white);
    struct Case {
        QSize size;
        int value;
        bool darkPalette;
    };
    // The values take in both ends and their neighbours, where the arrows and the thumb's place
    // change. 12'345 comes twice in a row at one size with only the palette changed, so a kept
    // picture that is checked against the size alone would show the light colours on the dark bar.
    const Case cases[]{
        {{11, 400}, 0, false},       {{11, 400}, 1, false},      {{11, 400}, 10, false},     {{11, 400}, 100, false},
        {{11, 400}, 500, false},     {{11, 400}, 3'000, false},  {{11, 400}, 50'000, false}, {{11, 400}, 99'999, false},
        {{11, 400}, 100'000, false}, {{15, 780}, 12'345, false}, {{15, 780}, 12'345, true},  {{15, 780}, 99'900, false},
        {{15, 120}, 98'000, true},   {{15, 120}, 100'000, true},
    };
    PLMListScrollBar ours(Qt::Vertical);
    QScrollBar theirs(Qt::Vertical);
    // The cast gives both entries of the braces one pointer type. Without it the list has no
    // common type and the loop does not compile.
    for (QScrollBar *bar : {static_cast<QScrollBar *>(&ours), &theirs}) {
        // A page of 40 in a range of 100'000 would make the thumb a fraction of a pixel long at
        // these heights, so its length is set by the style's minimum. The kept picture has to
        // leave exactly that room.
        bar->setRange(0, 100'000);
        bar->setPageStep(40);
    }
    for (const Case &test : cases) {
        SCOPED_TRACE(testing::Message() << test.size.height() << " " << test.value << " " << test.darkPalette);
        for (QScrollBar *bar : {static_cast<QScrollBar *>(&ours), &theirs}) {
            bar->setPalette(test.darkPalette ? dark : QPalette());
            bar->resize(test.size);
            bar->setValue(test.value);
        }
        // Twice: the second time from the kept picture.
        EXPECT_EQ(ours.grab().toImage(), theirs.grab().toImage());
        EXPECT_EQ(ours.grab().toImage(), theirs.grab().toImage());
    }
}

TEST(PLMPaneKeyDecoding, BoundaryPageAndDeleteKeys)
{
    auto key = [](char16_t character, quint16 code, quint64 flags) {
        PLMKeyDescription description;
        description.characters = QString(QChar(character));
        description.charactersIgnoringModifiers = description.characters;
        description.keyCode = code;
        // Every key carries the function flag, letters included, so the decoder may neither be put
        // off by it nor take it as a sign of a navigation key.
        description.modifierFlags = flags | PLMKeyModifierFunction;
        return description;
    };
    const quint64 shift = PLMKeyModifierShift;
    // The names cross over: the Super key arrives as PLMKeyModifierControl, and the Ctrl key below
    // as PLMKeyModifierCommand. Swapping them to suit the names would turn the expectations of the
    // table round.
    const quint64 super = PLMKeyModifierControl;
    const quint64 ctrl = PLMKeyModifierCommand;
    struct Case {
        const char *what;
        PLMKeyDescription key;
        bool applies;
        bool atEnd;
        bool extending;
    };
    // Home and End apply alone, with Shift or from the keypad, but not with Ctrl or Alt. Super is
    // uneven: Super+End applies while Super+Home does so only together with Shift. Left and Right
    // go to an end only with Ctrl. Where a key does not apply, the last two columns are never
    // read.
    const Case cases[] = {
        {"Home", key(PLMHomeFunctionKey, PLMKeyCodeHome, 0), true, false, false},
        {"End", key(PLMEndFunctionKey, PLMKeyCodeEnd, 0), true, true, false},
        {"Shift+End", key(PLMEndFunctionKey, PLMKeyCodeEnd, shift), true, true, true},
        {"keypad Home", key(PLMHomeFunctionKey, PLMKeyCodeHome, PLMKeyModifierNumericPad), true, false, false},
        {"Ctrl+Home", key(PLMHomeFunctionKey, PLMKeyCodeHome, ctrl), false, false, false},
        {"Ctrl+End", key(PLMEndFunctionKey, PLMKeyCodeEnd, ctrl), false, false, false},
        {"Super+Home", key(PLMHomeFunctionKey, PLMKeyCodeHome, super), false, false, false},
        {"Super+Shift+Home", key(PLMHomeFunctionKey, PLMKeyCodeHome, super | shift), true, false, true},
        {"Super+End", key(PLMEndFunctionKey, PLMKeyCodeEnd, super), true, true, false},
        {"Alt+Home", key(PLMHomeFunctionKey, PLMKeyCodeHome, PLMKeyModifierOption), false, false, false},
        {"Ctrl+Left", key(PLMLeftArrowFunctionKey, PLMKeyCodeLeftArrow, ctrl), true, false, false},
        {"Ctrl+Shift+Right", key(PLMRightArrowFunctionKey, PLMKeyCodeRightArrow, ctrl | shift), true, true, true},
        {"Left alone", key(PLMLeftArrowFunctionKey, PLMKeyCodeLeftArrow, 0), false, false, false},
    };
    for (const Case &c : cases) {
        const auto result = PLMBoundaryNavigationFromEvent(c.key);
        // An assertion and not an expectation, because the lines after it open the optional
        // result.
        ASSERT_EQ(result.has_value(), c.applies) << c.what;
        if (result) {
            EXPECT_EQ(result->forward, c.atEnd) << c.what;
            EXPECT_EQ(result->extending, c.extending) << c.what;
        }
    }
    const auto pageDown = PLMPageNavigationFromEvent(key(PLMPageDownFunctionKey, PLMKeyCodePageDown, shift));
    ASSERT_TRUE(pageDown);
    EXPECT_TRUE(pageDown->forward);
    EXPECT_TRUE(pageDown->extending);
    // Option turns paging off even for a real page key, and Home is no page key at all, so the two
    // decoders do not both claim one key press.
    EXPECT_FALSE(PLMPageNavigationFromEvent(key(PLMPageDownFunctionKey, PLMKeyCodePageDown, PLMKeyModifierOption)));
    EXPECT_FALSE(PLMPageNavigationFromEvent(key(PLMHomeFunctionKey, PLMKeyCodeHome, 0)));
    EXPECT_TRUE(PLMEventIsPaneDeleteCommand(key(PLMForwardDeleteFunctionKey, PLMKeyCodeForwardDelete, 0)));
    EXPECT_FALSE(PLMEventIsPaneDeleteCommand(key(u'a', PLMKeyCodeNone, 0)));
    EXPECT_FALSE(PLMEventIsPaneDeleteCommand(key(u'\b', PLMKeyCodeBackspace, 0))) << "Backspace deletes nothing";
}

namespace {
// A click-to-rename over a fake table: rows 17 px high, name column left
// of x = 200, a manual clock.
struct RenameFixture {
    PLMManualClock clock;
    // The braces make a list with the single row 3, not three rows. The fields here must stay
    // above clicks: its callbacks reach them through this, and members are built in the order they
    // are declared.
    QList<qsizetype> selection{3};
    QList<qsizetype> renamed;
    // The callbacks read the fixture each time they are called, so a test can change the selection
    // between the press and the timer. Because they hold this, the fixture must stay where it was
    // built. isInWindow is left empty, and renaming has to work without it.
    PLMClickToRename clicks{{
        .scheduler = [this](std::chrono::milliseconds delay,
                            std::function<void()> block) { clock.scheduler()(delay, std::move(block)); },
        .doubleClickInterval = std::chrono::milliseconds(400),
        .rowAtPoint = [](QPointF point) { return qsizetype(point.y() / 17); },
        .isInNameColumn = [](QPointF point) { return point.x() < 200; },
        .selectedRows = [this] { return selection; },
        .isInWindow = {},
        .renameRow = [this](qsizetype row) { renamed.append(row); },
    }};

    // The row comes from the height of 17: the point used below has y = 3 * 17 + 5 = 56, and 56 /
    // 17 cut to a whole number is row 3. Times are in seconds, as event timestamps, and do not
    // move the manual clock. The result tells whether this press may become a rename.
    bool press(QPointF point, double time, bool plain = true)
    {
        return clicks.pressed({.row = qsizetype(point.y() / 17),
                               .point = point,
                               .timestamp = time,
                               .clickCount = 1,
                               .plain = plain,
                               .inNameColumn = point.x() < 200},
                              true, false, selection);
    }
};
} // namespace

TEST(PLMClickToRename, StartsAfterTheDoubleClickIntervalOnly)
{
    const QPointF onRow3(50, 3 * 17 + 5);
    {
        RenameFixture f; // a plain click, released at once
        ASSERT_TRUE(f.press(onRow3, 10.0));
        f.clicks.schedule(onRow3, 10.1);
        // The wait is 420 ms from schedule(), 20 ms more than the double-click interval of 400.
        // The margin gives a second click at the very end of the interval time to arrive and
        // cancel the rename.
        f.clock.advance(std::chrono::milliseconds(419));
        EXPECT_TRUE(f.renamed.isEmpty());
        f.clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(f.renamed, QList<qsizetype>{3});
        EXPECT_FALSE(f.clicks.isPending());
    }
    {
        RenameFixture f; // a second click in time makes a double-click
        ASSERT_TRUE(f.press(onRow3, 10.0));
        f.clicks.schedule(onRow3, 10.1);
        // Clearing must disarm the block already handed to the scheduler. The clock still runs
        // past its time, and nothing may be renamed.
        f.clicks.clear();
        f.clock.advance(std::chrono::seconds(1));
        EXPECT_TRUE(f.renamed.isEmpty());
    }
    {
        RenameFixture f; // held longer than 0.65 s
        ASSERT_TRUE(f.press(onRow3, 10.0));
        // Released 0.66 s after the press. The timestamps of the two events decide this, so the
        // manual clock need not move in between.
        f.clicks.schedule(onRow3, 10.66);
        f.clock.advance(std::chrono::seconds(1));
        EXPECT_TRUE(f.renamed.isEmpty());
    }
    {
        RenameFixture f; // moved 3 points: still a click; 3.5: a drag
        ASSERT_TRUE(f.press(onRow3, 10.0));
        f.clicks.dragged(onRow3 + QPointF(3, 0));
        f.clicks.schedule(onRow3, 10.1);
        f.clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(f.renamed, QList<qsizetype>{3});
        // The same object is used again, which also shows that a finished rename leaves nothing
        // behind to stop the next press. After the drag the list still holds the one row from
        // before.
        ASSERT_TRUE(f.press(onRow3, 20.0));
        f.clicks.dragged(onRow3 + QPointF(3.5, 0));
        f.clicks.schedule(onRow3, 20.1);
        f.clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(f.renamed, QList<qsizetype>{3});
    }
    {
        RenameFixture f; // outside the name column, modifiers, other rows
        // Each condition fails alone: x = 250 lies right of the name column, the second press has
        // a modifier, row 5 is not selected, and in the last press row 3 is only one of two
        // selected rows.
        EXPECT_FALSE(f.press(QPointF(250, 3 * 17 + 5), 10.0));
        EXPECT_FALSE(f.press(onRow3, 10.0, false));
        EXPECT_FALSE(f.press(QPointF(50, 5 * 17 + 5), 10.0));
        f.selection = {3, 4};
        EXPECT_FALSE(f.press(onRow3, 10.0));
    }
    {
        RenameFixture f; // the selection changed before the timer
        ASSERT_TRUE(f.press(onRow3, 10.0));
        f.clicks.schedule(onRow3, 10.1);
        // The selection is read again when the timer fires. Without that second look, row 3 would
        // open for renaming although the user has moved on to row 4.
        f.selection = {4};
        f.clock.advance(std::chrono::seconds(1));
        EXPECT_TRUE(f.renamed.isEmpty());
    }
}

TEST(PLMPaneColumnLayout, OrderVisibilityAndReorderRules)
{
    PLMPaneColumnLayout layout;
    EXPECT_EQ(layout.visibleColumnIdentifiers(), (QStringList{"name", "size", "modified", "kind"}));
    // The result tells whether anything changed. The name column refuses, so there is never a
    // table without names.
    EXPECT_TRUE(layout.toggleColumn(QStringLiteral("size")));
    EXPECT_FALSE(layout.toggleColumn(QStringLiteral("name")));
    EXPECT_EQ(layout.visibleColumnsForSaving(PLMPaneColumns().availableIdentifiers()),
              (QStringList{"name", "modified", "kind"}));
    const QStringList before = layout.currentColumnOrder();
    // An unknown name is dropped, and a column the list leaves out is not lost: "extension" is not
    // mentioned and still takes its place between the two that are. Orders saved with another set
    // of columns therefore stay usable.
    layout.applyColumnOrder({QStringLiteral("name"), QStringLiteral("nonsense"), QStringLiteral("fullPath")});
    EXPECT_EQ(layout.currentColumnOrder().mid(0, 3), (QStringList{"name", "extension", "fullPath"}));
    layout.applyColumnOrder(before);
    EXPECT_EQ(layout.currentColumnOrder(), before);
    EXPECT_EQ(layout.tableOrder().first(), QLatin1String(PLMLeftSpacerColumn));
    EXPECT_EQ(layout.tableOrder().last(), QLatin1String(PLMRightSpacerColumn));
    EXPECT_FALSE(layout.shouldReorderColumn(0, 3));  // a spacer
    EXPECT_FALSE(layout.shouldReorderColumn(2, 0));  // left of the left spacer
    EXPECT_FALSE(layout.shouldReorderColumn(2, 16)); // onto the right spacer
    // Positions count the table's columns with both spacers: 0 is the left one and 16 the right
    // one, so 15 is the last place a column can be moved to.
    EXPECT_TRUE(layout.shouldReorderColumn(2, 15));
    // 50 is below what the name column allows, and the width is raised to 160 and not refused. A
    // width read from the settings cannot make the column unreadable.
    layout.setWidth(QStringLiteral("name"), 50);
    EXPECT_EQ(layout.width(QStringLiteral("name")), 160);
}

TEST(PLMPaneColumnLayout, DefaultWidthsFitAFullDateAndAKindInTheListFont)
{
    QList<QDateTime> dates;
    // Twelve months, three days and four times give 144 texts. In proportional fonts the digits
    // may differ in width, and in twelve-hour formats the hour and the day half change the length,
    // so one sample date would not do.
    for (int month = 1; month <= 12; ++month) {
        for (const int day : {1, 10, 28}) {
            for (const QTime time : {QTime(0, 0), QTime(9, 5), QTime(12, 59), QTime(23, 59)}) {
                dates.append(QDateTime(QDate(2031, month, day), time));
            }
        }
    }
    QFont bold = QApplication::font();
    bold.setBold(true);
    QFont large = QApplication::font();
    large.setPointSizeF(18);
    QFont wideBold = large;
    wideBold.setWeight(QFont::Black);
    const struct {
        const char *name;
        QFont font;
    } fonts[]
        = {{"the application's", QApplication::font()}, {"bold", bold}, {"18 points", large}, {"black", wideBold}};
    // Asks the question the cell asks: the text fits when eliding it to the width less the margin
    // on both sides leaves it unchanged.
    const auto fits = [](const QFont &font, int width, const QString &text) {
        return QFontMetrics(font).elidedText(text, Qt::ElideRight, width - 2 * kPLMCellTextMargin) == text;
    };
    for (const auto &row : fonts) {
        SCOPED_TRACE(row.name);
        PLMPaneColumnLayout layout;
        layout.applyDefaultWidths(row.font);
        for (const char *column : {"modified", "created", "added", "opened"}) {
            const int width = layout.width(QLatin1String(column));
            for (const QDateTime &date : dates) {
                const QString text = PLMShortDateTimeString(date);
                EXPECT_TRUE(fits(row.font, width, text)) << column << " " << width << " " << text.toStdString();
            }
        }
        for (const QString &kind : {QStringLiteral("Folder"), QStringLiteral("Plain Text Document")}) {
            EXPECT_TRUE(fits(row.font, layout.width(QStringLiteral("kind")), kind)) << kind.toStdString();
        }
        // Nothing falls below the table's widths.
        EXPECT_EQ(layout.width(QStringLiteral("name")), 260);
        // The date and kind columns grow with the font, so these are lower bounds only. The name
        // column stays at exactly 260, even at 18 points.
        EXPECT_GE(layout.width(QStringLiteral("modified")), 145);
        EXPECT_GE(layout.width(QStringLiteral("kind")), 130);
    }
}

TEST(PLMPaneColumns, SavedAndRestoredThroughTheSettings)
{
    PLMSettingsStore &store = PLMSettingsStore::sharedStore();
    {
        // This object goes out of scope before anything is read back, so the values below can only
        // have come through the settings.
        PLMPaneColumns columns;
        int changes = 0;
        QObject::connect(&columns, &PLMPaneColumns::layoutChanged, [&changes] { ++changes; });
        columns.toggle(QStringLiteral("size"));
        columns.toggle(QStringLiteral("permissions"));
        EXPECT_EQ(changes, 2) << "the header follows each change";
        // False means the drag is still going on, so 200 may not reach the store. The call with
        // true ends the drag and saves 210. The check between them needs the widths to be unset at
        // the start, which is why this test empties them at its end.
        columns.userResizedColumn(QStringLiteral("kind"), 200, false);
        // Widths are written once, at the end of a drag.
        EXPECT_FALSE(store.layoutValueForKey(QLatin1String(PLMFilePaneColumnWidthsKey)).isValid());
        columns.userResizedColumn(QStringLiteral("kind"), 210, true);
    }
    {
        // This pane is gone before the second one is made, so the sort order can pass between them
        // only by the store.
        PLMFilePaneViewController pane(QUrl::fromLocalFile(QStringLiteral("/")));
        pane.listing().sortByKey(QStringLiteral("modified"), PLMSortDirection::Descending);
    }
    // Saved in the order of the columns and not in the order of the toggles: "permissions" was
    // switched on last and still stands before "kind".
    EXPECT_EQ(store.layoutValueForKey(QLatin1String(PLMVisibleFileColumnsKey)).toStringList(),
              (QStringList{"name", "modified", "permissions", "kind"}));
    PLMPaneColumns columns;
    columns.applyWidthsFromDefaults();
    columns.applyVisibilityFromDefaults();
    EXPECT_EQ(columns.layout().width(QStringLiteral("kind")), 210);
    EXPECT_EQ(columns.visibleIdentifiers(), (QStringList{"name", "modified", "permissions", "kind"}));
    // A new pane is given the saved order by an explicit call, as the columns above are given
    // their widths and visibility.
    PLMFilePaneViewController pane(QUrl::fromLocalFile(QStringLiteral("/")));
    pane.listing().applySavedSortOrder();
    EXPECT_EQ(pane.listing().currentSortKey(), QStringLiteral("modified"));
    EXPECT_FALSE(pane.listing().currentSortAscending());
    store.setLayoutValue({}, QLatin1String(PLMVisibleFileColumnsKey));
    store.setLayoutValue({}, QLatin1String(PLMFilePaneColumnWidthsKey));
    store.setLayoutValue({}, QLatin1String(PLMFilePaneSortKeyKey));
    store.setLayoutValue({}, QLatin1String(PLMFilePaneSortAscendingKey));
}

// A flattened listing and the process viewer show their own columns; the
// user's set comes back after each, also when one begins inside the other.
TEST(PLMPaneColumns, FlattenAndProcessViewerSetsComeBack)
{
    PLMPaneColumns columns;
    columns.applyVisibleColumns({QStringLiteral("size"), QStringLiteral("kind")});
    // Taken after the user's set is applied. Both the order and the visibility must come back,
    // since the flattened listing also moves the full path next to the name.
    const QStringList order = columns.order();
    const QStringList visible = columns.visibleIdentifiers();

    columns.showFlattenColumns();
    EXPECT_EQ(columns.order().mid(0, 2), (QStringList{"name", "fullPath"}));
    EXPECT_TRUE(columns.isVisible(QStringLiteral("fullPath")));
    columns.toggle(QStringLiteral("fullPath"));
    EXPECT_TRUE(columns.isVisible(QStringLiteral("fullPath"))) << "a flattened listing keeps its full path";
    columns.showFlattenColumns();
    // One restore has to undo two starts. If the second start saved the set again, it would save
    // the flattened columns and this would bring those back.
    columns.restoreAfterFlatten();
    EXPECT_EQ(columns.order(), order) << "a second start keeps the first saved set";
    EXPECT_EQ(columns.visibleIdentifiers(), visible);

    columns.showProcessViewerColumns();
    EXPECT_TRUE(columns.isVisible(QStringLiteral("cpu")));
    // Flattening starts from the process viewer's columns here, so the two saved sets must be kept
    // apart. With one shared place, the user's set would be overwritten and the last restore would
    // have nothing to return to.
    columns.showFlattenColumns();
    columns.restoreAfterFlatten();
    EXPECT_TRUE(columns.isVisible(QStringLiteral("cpu"))) << "back to the process viewer's set";
    EXPECT_FALSE(columns.isVisible(QStringLiteral("fullPath")));
    columns.restoreAfterProcessViewer();
    EXPECT_EQ(columns.order(), order);
    EXPECT_EQ(columns.visibleIdentifiers(), visible);

    columns.useProcessTitles(true);
    EXPECT_EQ(columns.title(QStringLiteral("size")), QStringLiteral("pid"));
    columns.useProcessTitles(false);
    // Back to the title of the column's definition, so the process titles do not overwrite it. An
    // identifier without a definition serves as its own title.
    EXPECT_EQ(columns.title(QStringLiteral("size")),
              QString::fromUtf8(PLMPaneColumnDefinitionFor(QStringLiteral("size"))->title));
    EXPECT_EQ(columns.title(QStringLiteral("nonsense")), QStringLiteral("nonsense"));
}

// The titles and the cells' texts follow the kind of location, and every
// change of location tells the model and the header.
TEST(PLMPaneColumns, TitlesFollowTheLocation)
{
    // One columns object goes through all the rows, so a title or flag left over from the row
    // before shows up. The process viewer comes twice, the second time after other locations, to
    // prove that the switch works in both directions.
    const struct {
        const char *url;
        const char *sizeTitle;
        bool processViewer;
        bool applications;
    } cases[] = {
        {"plm-process://processes", "pid", true, false},
        {"file:///data/a", "size", false, false},
        {"plm-applications://installed/", "size", false, true},
        {"plm-process://processes", "pid", true, false},
        {"plmtrash://root/", "size", false, false},
    };
    PLMPaneColumns columns;
    QList<PLMCellTextContext> told;
    QObject::connect(&columns, &PLMPaneColumns::titlesChanged,
                     [&told](const PLMCellTextContext &context) { told << context; });
    for (const auto &row : cases) {
        SCOPED_TRACE(row.url);
        told.clear();
        columns.locationDidChange(QUrl(QString::fromLatin1(row.url)));
        EXPECT_EQ(columns.title(QStringLiteral("size")), QString::fromLatin1(row.sizeTitle));
        // Exactly one notice for each change, also where the size title stays the same as between
        // the folder and the applications. The cells would otherwise keep the old flags.
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told.first().processViewer, row.processViewer);
        EXPECT_EQ(told.first().applicationsResource, row.applications);
    }
}

TEST(PLMFilePaneRootView, BuildsTheRowsAndSortsOnHeaderClicks)
{
    PLMTestTree tree;
    // The sizes are one byte for "b2.txt" and two for "b10.txt", so ascending size and descending
    // name put the two files in opposite orders.
    tree.file("b10.txt", "bb").file("b2.txt", "b").folder("Sub");
    PLMFilePaneViewController pane(QUrl::fromLocalFile(tree.root()));
    auto *root = qobject_cast<PLMFilePaneRootView *>(pane.view());
    ASSERT_NE(root, nullptr);
    pane.reloadSelectingDefault({.selectDefault = true});
    // Both conditions are needed, as the listing is read in the background. The count of 4
    // includes the ".." entry.
    ASSERT_TRUE(PLMWaitFor([&] { return !pane.isListingInProgress() && pane.items().size() == 4; }));
    EXPECT_EQ(PLMNamesOf(pane.items()), (QStringList{"..", "Sub", "b2.txt", "b10.txt"}));
    // The root is never shown in this test, so isVisible() would be false for every row.
    // isVisibleTo() asks whether a row would appear if the root did.
    EXPECT_FALSE(root->rows().filterRow()->isVisibleTo(root));
    EXPECT_TRUE(root->rows().statsRow()->isVisibleTo(root));
    EXPECT_EQ(root->rows().resourceBar()->height(), 21);
    pane.listing().headerSortDidChange(QStringLiteral("name"), false);
    EXPECT_EQ(PLMNamesOf(pane.items()), (QStringList{"..", "Sub", "b10.txt", "b2.txt"}));
    // The pane's selection is the truth; the view's model holds none.
    pane.selection().applyRows({2}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);
    EXPECT_TRUE(root->tableView()->selectionModel()->selectedIndexes().isEmpty());
    // "b10.txt" was selected at row 2 and now moves to row 3 behind the smaller file. The
    // selection has to follow the item.
    pane.listing().headerSortDidChange(QStringLiteral("size"), true);
    // value(0) gives 0 when nothing is selected. A lost selection then compares ".." and fails the
    // test instead of reading past the end of a list.
    EXPECT_EQ(pane.items().at(pane.selection().selectedRows().value(0))->name, QStringLiteral("b10.txt"));
    PLMSettingsStore::sharedStore().setLayoutValue({}, QLatin1String(PLMFilePaneSortKeyKey));
    PLMSettingsStore::sharedStore().setLayoutValue({}, QLatin1String(PLMFilePaneSortAscendingKey));
}

TEST(PLMPaneChromeColors, AdaptiveFallbacksAndStoredColours)
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(49, 54, 59));
    // Light or dark is judged here from the window colour alone, the one colour these palettes
    // set.
    EXPECT_FALSE(PLMPaletteIsDark(light));
    EXPECT_TRUE(PLMPaletteIsDark(dark));
    EXPECT_EQ(PLMPaneChromeColors::resolve(light).statsBar, QColor(236, 238, 242));
    EXPECT_EQ(PLMPaneChromeColors::resolve(dark).statsBar, QColor(38, 39, 43));
    EXPECT_EQ(PLMPaneChromeColors::resolve(dark).tabBar, QColor(44, 44, 46));
    EXPECT_EQ(PLMPaneChromeColors::resolve(light).tabBar, QColor(173, 173, 173));

    PLMSettingsStore &store = PLMSettingsStore::sharedStore();
    store.setColor(Qt::red, QLatin1String(PLMSettingStatsBarColor));
    // While system colours are on, the stored red is ignored but not erased: it shows again, in
    // light and dark alike, as soon as the switch is off.
    store.setBool(true, QLatin1String(PLMSettingUseSystemBarColors));
    EXPECT_EQ(PLMPaneChromeColors::resolve(dark).statsBar, QColor(38, 39, 43));
    store.setBool(false, QLatin1String(PLMSettingUseSystemBarColors));
    EXPECT_EQ(PLMPaneChromeColors::resolve(dark).statsBar, QColor(Qt::red));
    EXPECT_EQ(PLMPaneChromeColors::resolve(light).statsBar, QColor(Qt::red));
    // An empty value counts as no colour stored. The bar returns to the adaptive fallback although
    // system colours are still switched off.
    store.setString(QString(), QLatin1String(PLMSettingStatsBarColor));
    EXPECT_EQ(PLMPaneChromeColors::resolve(light).statsBar, QColor(236, 238, 242));
}

TEST(PLMFilePaneRootView, PaintsTheSelectionOfTheActivePaneOnly)
{
    PLMTestTree tree;
    tree.file("a.txt", "a").file("b.txt", "b").file("c.txt", "c");
    PLMFilePaneViewController pane(QUrl::fromLocalFile(tree.root()));
    auto *root = qobject_cast<PLMFilePaneRootView *>(pane.view());
    ASSERT_NE(root, nullptr);
    root->resize(1000, 500); // wider than the default columns
    root->show();
    pane.reloadSelectingDefault({.selectDefault = true});
    ASSERT_TRUE(PLMWaitFor([&] { return !pane.isListingInProgress() && pane.items().size() == 4; }));
    pane.selection().applyRows({2}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);
    PLMTableView *table = root->tableView();
    // Grabs the viewport anew on each call, so every check sees the state just set. The middle of
    // the row keeps clear of its edges.
    auto pixelOfRow = [&](int row) {
        const QImage image = table->viewport()->grab().toImage();
        const int y = table->rowViewportPosition(row) + table->rowHeight(row) / 2;
        // Right of every column: only the row background is drawn there.
        return image.pixelColor(image.width() - 3, y);
    };
    const PLMPaneChromeColors &colours = root->colours();
    // Row 2 stays selected throughout, and only the pane's active state changes. In an inactive
    // pane the selected row must look like any other.
    pane.viewModes().setActive(false);
    EXPECT_EQ(pixelOfRow(2), colours.background);
    pane.viewModes().setActive(true);
    EXPECT_EQ(pixelOfRow(2), colours.selection);
    EXPECT_EQ(pixelOfRow(1), colours.background);
}

TEST(PLMFilePaneRootView, SystemColoursFollowALightAndADarkPalette)
{
    PLMSettingsStore &store = PLMSettingsStore::sharedStore();
    // Starts from a preset so that colours stored by other tests cannot take the place of those
    // from the palette.
    store.applyAppearancePresetNamed(QStringLiteral("System"));
    const QPalette original = QApplication::palette();
    PLMTestTree tree;
    tree.file("a.txt", "a").file("b.txt", "b");
    PLMFilePaneViewController pane(QUrl::fromLocalFile(tree.root()));
    auto *root = qobject_cast<PLMFilePaneRootView *>(pane.view());
    ASSERT_NE(root, nullptr);
    root->resize(1000, 400);
    root->show();
    pane.reloadSelectingDefault({.selectDefault = true});
    ASSERT_TRUE(PLMWaitFor([&] { return !pane.isListingInProgress() && pane.items().size() == 3; }));
    // Row 1 is measured below and must not carry the selection colour, which the default selection
    // of the reload might give it.
    pane.selection().applyRows({}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);
    auto rowPixel = [&] {
        PLMTableView *table = root->tableView();
        const QImage image = table->viewport()->grab().toImage();
        return image.pixelColor(image.width() - 3, table->rowViewportPosition(1) + table->rowHeight(1) / 2);
    };
    // Sets only the three colours under test over the current application palette, leaving the
    // others as they are.
    auto paletteWith = [](QColor window, QColor base, QColor text) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Text, text);
        return palette;
    };
    struct Case {
        const char *what;
        QPalette palette;
        QColor statsBar;
    };
    const Case cases[] = {
        {"dark", paletteWith(QColor(49, 54, 59), QColor(35, 38, 41), QColor(252, 252, 252)), QColor(38, 39, 43)},
        {"light", paletteWith(QColor(239, 239, 239), QColor(252, 252, 252), QColor(35, 38, 41)), QColor(236, 238, 242)},
    };
    // Qt tells widgets of a new application palette only once exec() runs:
    // the test delivers the notice itself.
    auto setApplicationPalette = [root](const QPalette &palette) {
        QApplication::setPalette(palette);
        QEvent change(QEvent::ApplicationPaletteChange);
        QApplication::sendEvent(root, &change);
    };
    // Goes from dark to light on one living pane, so colours worked out once and kept would fail
    // the second round. The resolved colours and a painted pixel are both checked, since the view
    // could hold the new colours without being redrawn with them.
    for (const Case &c : cases) {
        setApplicationPalette(c.palette);
        EXPECT_EQ(root->colours().background, c.palette.color(QPalette::Base)) << c.what;
        EXPECT_EQ(root->colours().text, c.palette.color(QPalette::Text)) << c.what;
        EXPECT_EQ(root->colours().statsBar, c.statsBar) << c.what;
        EXPECT_EQ(rowPixel(), c.palette.color(QPalette::Base)) << c.what;
    }
    // A colour the user stored is the same on both.
    store.setString(QStringLiteral("#123456"), QLatin1String(PLMSettingBackgroundColor));
    for (const Case &c : cases) {
        setApplicationPalette(c.palette);
        EXPECT_EQ(rowPixel(), QColor(0x12, 0x34, 0x56)) << c.what;
    }
    // Removes the stored background before the original palette returns, so neither the store nor
    // the application keeps a trace of this test.
    store.applyAppearancePresetNamed(QStringLiteral("System"));
    setApplicationPalette(original);
}
