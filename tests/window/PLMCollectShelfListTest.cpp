// SPDX-License-Identifier: GPL-3.0-or-later
// The shelf's list: its invariants, its saved form, and two windows that
// save over one value without undoing each other's changes.
#include "features/shelf/PLMCollectShelfList.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/shelf/PLMCollectShelfModel.h"

#include <QMimeData>

#include <gtest/gtest.h>

namespace {

// Strict mode accepts only text that is already correctly encoded, so a malformed URL in a test
// table gives an invalid QUrl instead of being repaired quietly. Percent escapes such as %E9 go in
// as written.
QUrl u(const char *text)
{
    return QUrl::fromEncoded(QByteArray(text), QUrl::StrictMode);
}

// Order and repeats stay as given, because some cases feed the same URL twice on purpose.
QList<QUrl> urls(std::initializer_list<const char *> texts)
{
    QList<QUrl> list;
    for (const char *text : texts) {
        list.append(u(text));
    }
    return list;
}

// Reads the raw saved value past any model, so a test can tell what was written from what a model
// merely holds in memory.
QVariant stored()
{
    return PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(PLMCollectShelfURLsKey));
}

// Writes past any model, which lets a test plant a value of the wrong type or change the saved
// value behind a model that has already loaded.
void store(const QVariant &value)
{
    PLMSettingsStore::sharedStore().setLayoutValue(value, QLatin1String(PLMCollectShelfURLsKey));
}

} // namespace

TEST(PLMCollectShelfList, AddKeepsOrderAndRefusesDuplicatesAndEmptyItems)
{
    struct Case {
        const char *name;
        QList<QUrl> start;
        QList<QUrl> added;
        QList<QUrl> expected;
        // Rows count in the list after the add. An empty list here also means that hasChanges()
        // must stay false.
        QList<qsizetype> newRows;
    };
    const Case cases[] = {
        {"a repeated item comes once",
         {},
         urls({"file:///a", "file:///b", "file:///a"}),
         urls({"file:///a", "file:///b"}),
         {0, 1}},
        {"items already held change nothing", urls({"file:///a"}), urls({"file:///a"}), urls({"file:///a"}), {}},
        {"an empty URL is never added", urls({"file:///a"}), {QUrl()}, urls({"file:///a"}), {}},
        {"a trailing slash makes another item",
         urls({"file:///d"}),
         urls({"file:///d/"}),
         urls({"file:///d", "file:///d/"}),
         {1}},
        {"case matters", urls({"file:///A"}), urls({"file:///a"}), urls({"file:///A", "file:///a"}), {1}},
        {"virtual items keep their scheme",
         {},
         urls({"plm-archive:///x.zip?path=/a", "plm-connection://id/f"}),
         urls({"plm-archive:///x.zip?path=/a", "plm-connection://id/f"}),
         {0, 1}},
    };
    for (const Case &c : cases) {
        PLMCollectShelfList list;
        // The starting items must not count as changes: the case that adds an item already held
        // expects hasChanges() to be false after this call.
        list.reset(c.start);
        const QList<qsizetype> rows = list.add(c.added);
        EXPECT_EQ(list.urls(), c.expected) << c.name;
        EXPECT_EQ(rows, c.newRows) << c.name;
        EXPECT_EQ(list.hasChanges(), !c.newRows.isEmpty()) << c.name;
    }
}

TEST(PLMCollectShelfList, RemovalClosesTheGapAndNamesTheRowToSelect)
{
    struct Case {
        const char *name;
        qsizetype size;
        // Rows refer to the list before any removal and may come in any order, as {3, 2} does.
        QList<qsizetype> removed;
        qsizetype remaining;
        // Counts in the shortened list, with -1 for no selection. Removing rows 2 and 3 of five
        // moves the former row 4 to row 2, so 2 is expected; removing row 2 of three leaves
        // nothing after the gap, so the new last row, 1, is expected.
        qsizetype selected;
    };
    const Case cases[] = {
        {"third and fourth of five select the former fifth", 5, {3, 2}, 3, 2},
        {"the last of three selects the new last", 3, {2}, 2, 1},
        {"everything selects nothing", 3, {0, 1, 2}, 0, -1},
        {"the first of two selects the second", 2, {0}, 1, 0},
        {"rows outside the list are ignored", 2, {7, -1}, 2, -1},
    };
    for (const Case &c : cases) {
        QList<QUrl> start;
        for (qsizetype index = 0; index < c.size; ++index) {
            start.append(QUrl(QStringLiteral("file:///item%1").arg(index)));
        }
        PLMCollectShelfList list;
        list.reset(start);
        EXPECT_EQ(list.removeRows(c.removed), c.selected) << c.name;
        EXPECT_EQ(list.size(), c.remaining) << c.name;
        for (qsizetype row : c.removed) {
            // The case with rows 7 and -1 would otherwise read outside the starting list.
            if (row >= 0 && row < c.size) {
                EXPECT_FALSE(list.contains(start.at(row))) << c.name;
            }
        }
    }
}

TEST(PLMCollectShelfList, ReplacementIsPairwiseAndInPlace)
{
    struct Case {
        const char *name;
        QList<QUrl> from;
        QList<QUrl> to;
        bool changed;
        QList<QUrl> expected;
    };
    // Serves both as the list each case begins with and as the expected result where nothing may
    // change.
    const QList<QUrl> start = urls({"file:///a", "file:///b", "file:///c"});
    const Case cases[] = {
        {"lists of different lengths do nothing", urls({"file:///a"}), {}, false, start},
        {"empty lists do nothing", {}, {}, false, start},
        {"one item keeps its place", urls({"file:///b"}), urls({"file:///B2"}), true,
         urls({"file:///a", "file:///B2", "file:///c"})},
        {"a later pair of the same item wins", urls({"file:///a", "file:///a"}), urls({"file:///x", "file:///y"}), true,
         urls({"file:///y", "file:///b", "file:///c"})},
        {"unknown items change nothing", urls({"file:///z"}), urls({"file:///y"}), false, start},
        {"a replacement already held is not doubled", urls({"file:///a"}), urls({"file:///c"}), true,
         urls({"file:///c", "file:///b"})},
    };
    for (const Case &c : cases) {
        PLMCollectShelfList list;
        list.reset(start);
        // Replacing a with c in [a, b, c] gives [c, b]: the replacement takes row 0 and the c that
        // stood at row 2 goes, which keeps the list free of duplicates.
        EXPECT_EQ(list.replace(c.from, c.to), c.changed) << c.name;
        EXPECT_EQ(list.urls(), c.expected) << c.name;
    }
}

TEST(PLMCollectShelfList, SavedValueReadsOnlyListsOfURLStrings)
{
    struct Case {
        const char *name;
        QVariant value;
        QList<QUrl> expected;
    };
    const Case cases[] = {
        {"missing", QVariant(), {}},
        {"a number", QVariant(42), {}},
        {"a list of numbers", QVariantList{1, 2}, {}},
        {"a list with one number", QVariantList{QStringLiteral("file:///a"), 3}, {}},
        {"a dictionary", QVariantMap{{QStringLiteral("a"), QStringLiteral("file:///a")}}, {}},
        {"strings that are no URL are dropped",
         QVariantList{QStringLiteral("file:///a"), QStringLiteral("not a url"), QStringLiteral(""),
                      QStringLiteral("plm-device://phone/DCIM/")},
         urls({"file:///a", "plm-device://phone/DCIM/"})},
        {"duplicates are read as they are", QStringList{QStringLiteral("file:///a"), QStringLiteral("file:///a")},
         urls({"file:///a", "file:///a"})},
        {"names that are not UTF-8 keep their bytes", QStringList{QStringLiteral("file:///tmp/caf%E9")},
         urls({"file:///tmp/caf%E9"})},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMCollectShelfList::urlsFromSavedValue(c.value), c.expected) << c.name;
    }
}

TEST(PLMCollectShelfList, MergeReplaysOnlyOwnChangesOntoTheSavedValue)
{
    // This window read [a, b]; meanwhile another saved [a, b, c].
    PLMCollectShelfList mine;
    // The baseline against which the next three edits are recorded. They take the list from [a, b]
    // to [a, b, d], then [b, d], then [b2, d].
    mine.reset(urls({"file:///a", "file:///b"}));
    (void)mine.add(urls({"file:///d"}));
    (void)mine.removeRows({0});
    (void)mine.replace(urls({"file:///b"}), urls({"file:///b2"}));
    // Replayed on [a, b, c], the edits drop a, rename b in place, leave the unknown c alone and
    // put d at the end. The second merge below uses the same object, so merging must not use up
    // the recorded edits.
    EXPECT_EQ(mine.merged(urls({"file:///a", "file:///b", "file:///c"})),
              urls({"file:///b2", "file:///c", "file:///d"}));
    // Another window removed b before this one renamed it: nothing returns.
    EXPECT_EQ(mine.merged(urls({"file:///c"})), urls({"file:///c", "file:///d"}));

    // A clear removes what this window held, not what another added since.
    PLMCollectShelfList cleared;
    cleared.reset(urls({"file:///a", "file:///b"}));
    EXPECT_TRUE(cleared.clear());
    // A list that is already empty reports no change, and this second call must not lose the
    // removals recorded by the first, which the merge below still needs.
    EXPECT_FALSE(cleared.clear());
    EXPECT_EQ(cleared.merged(urls({"file:///a", "file:///b", "file:///new"})), urls({"file:///new"}));
}

class PLMCollectShelfModelTest : public ::testing::Test
{
protected:
    // The store is shared by the tests in this process, so a value saved by an earlier test would
    // otherwise be loaded by the next model.
    void SetUp() override { store(QVariant()); }
};

TEST_F(PLMCollectShelfModelTest, TwoWindowsCollectingInTurnKeepEveryItem)
{
    // Both models are built while nothing is saved, so each starts empty and learns of the other's
    // items only later.
    PLMCollectShelfModel first;
    PLMCollectShelfModel second;
    EXPECT_EQ(first.addURLs(urls({"file:///one"})), QList<qsizetype>{0});
    // The second window's copy is stale; its save must keep "one".
    EXPECT_EQ(second.addURLs(urls({"file:///two"})), QList<qsizetype>{1});
    // This model last added at row 0, yet gets row 2: returned rows count in the merged list [one,
    // two, three].
    EXPECT_EQ(first.addURLs(urls({"file:///three"})), QList<qsizetype>{2});
    // The expected list needs its own parentheses, since the preprocessor would split the braces
    // at their commas into extra macro arguments.
    EXPECT_EQ(
        stored().toStringList(),
        (QStringList{QStringLiteral("file:///one"), QStringLiteral("file:///two"), QStringLiteral("file:///three")}));
    EXPECT_EQ(first.urls(), urls({"file:///one", "file:///two", "file:///three"}));

    // A removal in one is not undone by the other's next save.
    EXPECT_EQ(first.removeRowList({0}), 0);
    // The second model last saved [one, two]. Writing from that copy would bring back "one" and
    // lose "three".
    EXPECT_EQ(second.addURLs(urls({"file:///four"})).size(), 1);
    EXPECT_EQ(
        stored().toStringList(),
        (QStringList{QStringLiteral("file:///two"), QStringLiteral("file:///three"), QStringLiteral("file:///four")}));

    // Becoming active takes what the other saved, without writing.
    first.synchronize();
    EXPECT_EQ(first.urls(), second.urls());
    EXPECT_TRUE(first.clear());
    second.synchronize();
    // The second model made no removal itself, so zero rows here shows that the clear reached the
    // saved value.
    EXPECT_EQ(second.rowCount(), 0);
}

TEST_F(PLMCollectShelfModelTest, LoadingACorruptValueGivesAnEmptyShelfAndWritesNothing)
{
    store(QVariantList{1, 2, 3});
    PLMCollectShelfModel model;
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(stored(), QVariant(QVariantList{1, 2, 3}));
    // Adding only items already held saves nothing either.
    store(QStringList{QStringLiteral("file:///a")});
    PLMCollectShelfModel loaded;
    // Works as a marker: a save during the add below would replace the 7.
    store(QVariant(7));
    EXPECT_TRUE(loaded.addURLs(urls({"file:///a"})).isEmpty());
    EXPECT_EQ(stored(), QVariant(7));
}

TEST_F(PLMCollectShelfModelTest, DragsCarryFileURLsOnlyAndDropsTakeThem)
{
    PLMCollectShelfModel model;
    (void)model.addURLs(urls({"plm-connection://id/r", "file:///l"}));
    // The caller owns the object that mimeData() returns, hence the unique_ptr. Row 0 is the
    // connection item, and with no file URL to carry the result is null, not an empty object.
    std::unique_ptr<QMimeData> remoteOnly(model.mimeData({model.index(0, 0)}));
    EXPECT_EQ(remoteOnly, nullptr);
    // Two of these indexes are cells of the same row, as when a view passes a whole selected row.
    // Its URL must still appear once.
    std::unique_ptr<QMimeData> both(model.mimeData({model.index(0, 0), model.index(1, 0), model.index(1, 1)}));
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->urls(), urls({"file:///l"}));
    EXPECT_EQ(model.supportedDragActions(), Qt::CopyAction);

    QMimeData drop;
    drop.setUrls(urls({"file:///l", "https://example.invalid/x"}));
    // Already on the shelf: accepted, nothing added.
    EXPECT_TRUE(model.canDropMimeData(&drop, Qt::CopyAction, 0, 0, {}));
    // Row and column -1 are what Qt passes when a drop lands on no particular position. The result
    // tells that the drop was accepted, not that a row was added.
    EXPECT_TRUE(model.dropMimeData(&drop, Qt::CopyAction, -1, -1, {}));
    EXPECT_EQ(model.rowCount(), 2);
    QMimeData webOnly;
    webOnly.setUrls(urls({"https://example.invalid/x"}));
    EXPECT_FALSE(model.canDropMimeData(&webOnly, Qt::CopyAction, 0, 0, {}));
    EXPECT_FALSE(model.dropMimeData(&webOnly, Qt::CopyAction, 1, 0, {}));
}

TEST(PLMCollectShelfItemText, NameAndLocationColumns)
{
    struct Case {
        const char *url;
        const char *name;
        const char *location;
    };
    const Case cases[] = {
        {"file:///home/u/a.txt", "a.txt", "/home/u"},
        {"file:///home/u/dir/", "dir", "/home/u"},
        {"file:///top", "top", "/"},
        {"file:///", "file:///", "/"},
        {"plm-connection://abc/srv/f.txt", "f.txt", "plm-connection://abc/srv/f.txt"},
        {"plm-connection://abc/srv/", "srv", "plm-connection://abc/srv/"},
    };
    for (const Case &c : cases) {
        // A trailing slash does not empty the name, so /home/u/dir/ gives "dir"; the root has no
        // last part and shows its whole URL. The location is the parent folder for local files but
        // the full URL for connection items.
        EXPECT_EQ(PLMCollectShelfItemName(u(c.url)), QString::fromUtf8(c.name)) << c.url;
        EXPECT_EQ(PLMCollectShelfItemLocation(u(c.url)), QString::fromUtf8(c.location)) << c.url;
    }
}
