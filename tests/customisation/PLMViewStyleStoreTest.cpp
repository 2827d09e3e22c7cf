// SPDX-License-Identifier: GPL-3.0-or-later
#include "customisation/PLMViewStyleStore.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMNotificationCenter.h"
#include "tests/support/PLMTestTree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Store = PLMViewStyleStore;

// The settings key under which the store keeps its list. The tests write to it directly to plant
// lists that saveStyle would refuse, so it has to be the same key that the store reads.
const QString kItemsKey = QStringLiteral("viewStyles.items");

// Counts the store's and the settings' change notices while it lives.
struct Notices {
    // Two separate counts, because a change of styles must post the styles notice without also
    // posting the general settings notice.
    int styles = 0;
    int settings = 0;
    // The callbacks hold a pointer to this object, so it must not be copied or moved while it
    // lives.
    PLMNotificationObserver stylesObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMViewStylesDidChangeNotification), nullptr, [this](const PLMNotification &) { ++styles; });
    PLMNotificationObserver settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, [this](const PLMNotification &) { ++settings; });
};

// `value` wrapped in `depth` one-element arrays.
QVariant nested(int depth, QVariant value = 1)
{
    // Wraps from the inside out: nested(2) gives [[1]], and nested(0) gives the value itself.
    for (int i = 0; i < depth; ++i) {
        value = QVariantList{value};
    }
    return value;
}

// The identifier is left to the constructor, so two calls with the same name give two different
// styles. The default state holds one key because the store does not save a style with an empty
// state.
PLMViewStyle style(const QString &name, const QVariantMap &state = {{"viewMode", 1}})
{
    PLMViewStyle result;
    result.name = name;
    result.state = state;
    return result;
}

// Joins plain text and does not use a JSON writer, so that tests can produce broken UTF-8, wrong
// headers and wrong types. Passing `top` replaces the valid header.
QByteArray exchange(const QByteArray &styles, const QByteArray &top = R"("format": "com.quillbay.pelmar.view-styles",
"version": 1)")
{
    return "{" + top + ", \"styles\": " + styles + "}";
}

QStringList names(const QList<PLMViewStyle> &styles)
{
    QStringList result;
    for (const PLMViewStyle &entry : styles) {
        result.append(entry.name);
    }
    return result;
}

class PLMViewStyleStoreTest : public ::testing::Test
{
protected:
    // The settings and the store are shared by the whole process, so the list is cleared before
    // and after each test. Otherwise styles would leak into the next test and change the numbers
    // added to imported names.
    void SetUp() override { stored(QVariant()); }
    void TearDown() override { stored(QVariant()); }

    static Store &stored(const QVariant &items)
    {
        // The value has to be in the settings before the reload, or the store would read the
        // previous list again. An invalid QVariant stands for no stored list.
        PLMSettingsStore::sharedStore().setLayoutValue(items, kItemsKey);
        Store::sharedStore().reloadForTesting();
        return Store::sharedStore();
    }
};

} // namespace

TEST(PLMViewStyleStateTest, StateRules)
{
    // Holds each allowed key once. The values also show how loose some checks are: previewIncluded
    // is a number and previewVisible a text, and a list of strings is as good an array as a list
    // of variants.
    const QVariantMap full = {
        {"version", 2},
        {"viewMode", 3},
        {"flatten", false},
        {"showHidden", true},
        {"sortKey", "name"},
        {"ascending", true},
        {"columnOrder", QVariantList{"name"}},
        {"visibleColumns", QStringList{"size"}},
        {"columnWidths", QVariantMap{{"name", 200}}},
        {"resourceBar", true},
        {"tabsBar", true},
        {"breadcrumbsBar", true},
        {"columnHeaders", true},
        {"statsBar", true},
        {"previewIncluded", 1},
        {"previewVisible", "yes"},
        {"previewWidth", 300.5},
        {"listRowHeight", 20},
        {"iconScale", 1.5},
        {"grouping", "modified"},
    };
    // Kinds are checked key by key. A version may be text, so "2" passes, but a view mode may not.
    // Fractions are cut off before the range check, so 3.9 counts as 3 and passes while 4 fails.
    // An empty state is valid here, although saveStyle refuses it.
    const struct {
        const char *label;
        QVariant state;
        bool valid;
    } cases[] = {
        {"all twenty keys", full, true},
        {"empty", QVariantMap(), true},
        {"not a dictionary", QVariantList{}, false},
        {"unknown key", QVariantMap{{"location", "/tmp"}}, false},
        {"version 1", QVariantMap{{"version", 1}}, true},
        {"version as text", QVariantMap{{"version", "2"}}, true},
        {"version 3", QVariantMap{{"version", 3}}, false},
        {"version of another kind", QVariantMap{{"version", QVariantList{2}}}, false},
        {"view mode 3.9 reads as 3", QVariantMap{{"viewMode", 3.9}}, true},
        {"view mode 4", QVariantMap{{"viewMode", 4}}, false},
        {"view mode -1", QVariantMap{{"viewMode", -1}}, false},
        {"view mode as text", QVariantMap{{"viewMode", "1"}}, false},
        {"sort key a number", QVariantMap{{"sortKey", 1}}, false},
        {"column order a text", QVariantMap{{"columnOrder", "name"}}, false},
        {"widths an array", QVariantMap{{"columnWidths", QVariantList{}}}, false},
        {"grouping date", QVariantMap{{"grouping", "date"}}, false},
        {"grouping kind", QVariantMap{{"grouping", "kind"}}, true},
        {"null passes the value check", QVariantMap{{"flatten", QVariant::fromValue(nullptr)}}, true},
        {"a value of another kind", QVariantMap{{"flatten", QVariant(QUrl("file:///"))}}, false},
        // The state is level 0: its values level 1, so seven arrays put the
        // innermost element at level 8 and eight at level 9.
        {"level 8", QVariantMap{{"columnOrder", nested(7)}}, true},
        {"level 9", QVariantMap{{"columnOrder", nested(8)}}, false},
        {"empty array at level 8", QVariantMap{{"columnOrder", nested(7, QVariantList{})}}, true},
        {"1,000 levels", QVariantMap{{"columnOrder", nested(1000)}}, false},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.label);
        EXPECT_EQ(PLMViewStyleStateIsValid(entry.state), entry.valid);
    }
}

TEST_F(PLMViewStyleStoreTest, StoredListLoadsAndSkipsDamagedEntries)
{
    // Two of the five entries survive, in their stored order. The text, the entry with an empty
    // name and the one without a state are skipped, each without affecting its neighbours.
    const QVariantList items = {
        QVariantMap{{"id", "A"}, {"name", "Wide"}, {"state", QVariantMap{{"viewMode", 0}}}},
        QStringLiteral("not a dictionary"),
        QVariantMap{{"id", "B"}, {"name", ""}, {"state", QVariantMap{}}},
        QVariantMap{{"id", "C"}, {"name", "No state"}},
        // Loading applies no state rules.
        QVariantMap{{"name", "Odd"}, {"state", QVariantMap{{"viewMode", 9}}}},
    };
    const QList<PLMViewStyle> styles = stored(items).styles();
    ASSERT_EQ(names(styles), (QStringList{"Wide", "Odd"}));
    EXPECT_EQ(styles.at(0).identifier, QStringLiteral("A"));
    // The stored entry has no id, so loading gives it one: 36 characters, with the letters in
    // upper case.
    EXPECT_EQ(styles.at(1).identifier.size(), 36);
    EXPECT_EQ(styles.at(1).identifier, styles.at(1).identifier.toUpper());
    // A stored value that is not an array counts as an empty list and raises no error.
    EXPECT_TRUE(stored(QStringLiteral("not an array")).styles().isEmpty());
}

TEST_F(PLMViewStyleStoreTest, SavingRefusesEmptyOrInvalidStylesAndStoresNoNulls)
{
    Store &store = Store::sharedStore();
    Notices notices;
    // Three reasons for a refusal: an empty state, an empty name and a state that breaks the
    // rules. saveStyle reports none of them, so the only signs are the unchanged list and the
    // missing notice.
    store.saveStyle(style("No state", {}));
    store.saveStyle(style("", {{"viewMode", 1}}));
    store.saveStyle(style("Bad", {{"grouping", "date"}}));
    EXPECT_TRUE(store.styles().isEmpty());
    EXPECT_EQ(notices.styles, 0);

    // One null is a direct value of the state, the other sits inside an array. A null passes the
    // validity check, so the style is accepted, and the nulls are taken out at every depth before
    // it is stored.
    PLMViewStyle wide = style("Wide",
                              {{"viewMode", 1},
                               {"flatten", QVariant::fromValue(nullptr)},
                               {"columnOrder", QVariantList{"name", QVariant::fromValue(nullptr)}}});
    store.saveStyle(wide);
    EXPECT_EQ(notices.styles, 1);
    EXPECT_EQ(notices.settings, 0);
    // Written, not only kept: a fresh read finds it without its nulls.
    const QList<PLMViewStyle> reread = stored(PLMSettingsStore::sharedStore().layoutValueForKey(kItemsKey)).styles();
    ASSERT_EQ(reread.size(), 1);
    EXPECT_EQ(reread.first().state,
              (QVariantMap{{"viewMode", 1}, {"columnOrder", QVariantList{QStringLiteral("name")}}}));

    // The same identifier replaces; equal names stay two styles, each
    // removable by its identifier.
    wide.name = QStringLiteral("Wider");
    // The reread above also reloaded the shared store, so this save meets an entry that came back
    // from the settings. It replaces that entry only because the identifier survived; otherwise
    // the list below would hold three styles.
    store.saveStyle(wide);
    const PLMViewStyle second = style("Wider");
    store.saveStyle(second);
    EXPECT_EQ(names(store.styles()), (QStringList{"Wider", "Wider"}));
    store.removeStyleWithIdentifier(wide.identifier);
    ASSERT_EQ(store.styles().size(), 1);
    EXPECT_EQ(store.styles().first().identifier, second.identifier);
    // Removing an identifier that is not in the list is allowed and leaves the remaining style in
    // place.
    store.removeStyleWithIdentifier(QStringLiteral("unknown"));
    store.removeStyleWithIdentifier(second.identifier);
    EXPECT_TRUE(store.styles().isEmpty());
}

TEST_F(PLMViewStyleStoreTest, ImportErrorsChangeNothing)
{
    Store &store = Store::sharedStore();
    store.saveStyle(style("Kept"));
    // A valid entry that stands before the faulty one in many rows. It must not be kept when the
    // import fails, because an import takes either the whole file or nothing.
    const QByteArray good = R"({"name": "Good", "state": {}})";
    // The codes follow the stage at which the import stops. Text that is not JSON gives the Cocoa
    // code 3840, a wrong top level or header gives 2, an entry that is not an object gives 3, and
    // an entry with a bad name or state gives 4. In the invalid UTF-8 row, the byte C3 has to be
    // followed by a continuation byte, and 28 is none.
    const struct {
        const char *label;
        QByteArray data;
        const char *domain;
        qint64 code;
    } cases[] = {
        {"not JSON", "view styles", PLMCocoaErrorDomain, 3840},
        {"invalid UTF-8", exchange("[{\"name\": \"\xC3\x28\", \"state\": {}}]"), PLMCocoaErrorDomain, 3840},
        {"10,000 levels", QByteArray(10'000, '[') + QByteArray(10'000, ']'), PLMCocoaErrorDomain, 3840},
        {"an array", "[]", PLMViewStyleErrorDomain, 2},
        {"no format", exchange("[]", R"("version": 1)"), PLMViewStyleErrorDomain, 2},
        {"another format", exchange("[]", R"("format": "other", "version": 1)"), PLMViewStyleErrorDomain, 2},
        {"version 2", exchange("[]", R"("format": "com.quillbay.pelmar.view-styles", "version": 2)"),
         PLMViewStyleErrorDomain, 2},
        {"styles an object", exchange("{}"), PLMViewStyleErrorDomain, 2},
        {"entry not an object", exchange("[" + good + ", 7]"), PLMViewStyleErrorDomain, 3},
        {"blank name", exchange("[" + good + R"(, {"name": " \n", "state": {}}])"), PLMViewStyleErrorDomain, 4},
        {"no state", exchange("[" + good + R"(, {"name": "X"}])"), PLMViewStyleErrorDomain, 4},
        {"view mode as text", exchange("[" + good + R"(, {"name": "X", "state": {"viewMode": "1"}}])"),
         PLMViewStyleErrorDomain, 4},
        {"unknown key", exchange("[" + good + R"(, {"name": "X", "state": {"path": "/"}}])"), PLMViewStyleErrorDomain,
         4},
        {"level 9", exchange("[" + good + R"(, {"name": "X", "state": {"columnOrder": [[[[[[[[1]]]]]]]]}}])"),
         PLMViewStyleErrorDomain, 4},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.label);
        // Created anew for each row, so the count starts at zero and the save of "Kept" is not
        // part of it.
        Notices notices;
        const PLMResult<QList<PLMViewStyle>> result = store.importData(entry.data);
        // Must stop the test here, since error() below is meant for a failed result.
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is(entry.domain, entry.code))
            << result.error().domain().toStdString() << " " << result.error().code();
        EXPECT_EQ(names(store.styles()), QStringList{"Kept"});
        EXPECT_EQ(notices.styles, 0);
    }
    const PLMResult<QList<PLMViewStyle>> unsupported = store.importData("[]");
    EXPECT_EQ(unsupported.error().localizedDescription(),
              QStringLiteral("This is not a supported Pelmar View Styles file."));
}

TEST_F(PLMViewStyleStoreTest, ImportMakesNamesUniqueAndIgnoresIdentifiers)
{
    Store &store = Store::sharedStore();
    store.saveStyle(style("Compact"));
    // Taken before the import, which then offers the same id for a different style. Were it
    // honoured, the import would replace "Compact" or leave two styles with one identifier.
    const QString keptIdentifier = store.styles().first().identifier;
    Notices notices;
    // A BOM, a version as text, a colliding "id" and members nobody reads.
    const QByteArray data = "\xEF\xBB\xBF"
        + exchange(R"([{"id": ")" + keptIdentifier.toUtf8() + R"(", "name": "Compact", "state": {"viewMode": 2}},
                      {"name": "compact", "state": {}, "extra": 1},
                      {"name": "  Wide \n", "state": {"grouping": "kind"}}])",
                   R"("format": "com.quillbay.pelmar.view-styles", "version": "1", "note": "x")");
    const PLMResult<QList<PLMViewStyle>> imported = store.importData(data);
    ASSERT_TRUE(imported) << imported.error().localizedDescription().toStdString();
    // Names are compared without regard to case but keep their own spelling. "Compact" is taken
    // and becomes "Compact 2"; for "compact" both the plain name and the number 2 are taken, so it
    // becomes "compact 3". The third name is only trimmed.
    EXPECT_EQ(names(*imported), (QStringList{"Compact 2", "compact 3", "Wide"}));
    EXPECT_EQ(names(store.styles()), (QStringList{"Compact", "Compact 2", "compact 3", "Wide"}));
    EXPECT_NE(imported->first().identifier, keptIdentifier);
    EXPECT_EQ(imported->first().state, (QVariantMap{{"viewMode", 2}}));
    // Three styles were added by one import, and that makes a single notice.
    EXPECT_EQ(notices.styles, 1);
    EXPECT_EQ(notices.settings, 0);

    // One name many times counts on; a name that is taken later is too.
    const PLMResult<QList<PLMViewStyle>> again = store.importData(
        exchange(R"([{"name": "wide", "state": {}}, {"name": "Wide", "state": {}}, {"name": "Wide 3", "state": {}},
                     {"name": "Compact 2", "state": {}}])"));
    ASSERT_TRUE(again);
    // Each name is checked against the stored list and the entries before it in the same file.
    // "wide" gets 2, so the following "Wide" gets 3, which in turn takes the name of the third
    // entry. A number already in a name is not raised but belongs to the name: "Wide 3" becomes
    // "Wide 3 2".
    EXPECT_EQ(names(*again), (QStringList{"wide 2", "Wide 3", "Wide 3 2", "Compact 2 2"}));
    EXPECT_EQ(notices.styles, 2);

    // No styles: nothing stored, nothing posted.
    const PLMResult<QList<PLMViewStyle>> none = store.importData(exchange("[]"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
    EXPECT_EQ(notices.styles, 2);

    // A name that reads like a placeholder keeps it when it is counted on.
    const PLMResult<QList<PLMViewStyle>> placeholder
        = store.importData(exchange(R"([{"name": "Take %1", "state": {}}, {"name": "Take %1", "state": {}}])"));
    ASSERT_TRUE(placeholder);
    // The number is added to the finished text. If the name itself served as a pattern for
    // QString::arg, its %1 would be replaced by the number.
    EXPECT_EQ(names(*placeholder), (QStringList{"Take %1", "Take %1 2"}));
    EXPECT_EQ(notices.styles, 3);
}

TEST_F(PLMViewStyleStoreTest, ImportSizeLimit)
{
    Store &store = Store::sharedStore();
    const QByteArray document = exchange(R"([{"name": "Big", "state": {}}])");
    // Blanks after the document mean nothing in JSON, so the padding changes the size alone. The
    // limit is 4 times 1024 times 1024 bytes, and a file of exactly that size is still accepted.
    QByteArray atLimit = document + QByteArray(kPLMViewStyleImportLimit - document.size(), ' ');
    ASSERT_EQ(atLimit.size(), 4'194'304);
    ASSERT_TRUE(store.importData(atLimit));
    // One more byte is enough to be refused, with the size error and not a JSON error.
    atLimit.append(' ');
    const PLMResult<QList<PLMViewStyle>> over = store.importData(atLimit);
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().is(PLMViewStyleErrorDomain, 5));
    EXPECT_EQ(over.error().localizedDescription(),
              QStringLiteral("The View Styles file is larger than the 4 MB safety limit."));
    // A second successful import would have added "Big 2", so a single name shows that the refused
    // data left the list alone.
    EXPECT_EQ(names(store.styles()), QStringList{"Big"});
}

TEST_F(PLMViewStyleStoreTest, ReadingAFileRefusesHugeFilesAndFIFOsWithoutReadingThem)
{
    PLMTestTree tree;
    // The file holds nothing but blanks, which is no JSON document. Reading it still succeeds,
    // because this function looks at the size and leaves the content to importData.
    tree.file("exact.json", QByteArray(kPLMViewStyleImportLimit, ' '));
    // 5 GB, sparse: reading it whole would take minutes and the memory.
    const QString huge = tree.path("huge.json");
    const int fd = ::open(huge.toUtf8().constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Sets the length without writing any data, so the file has its full size but takes up hardly
    // any disk space.
    ASSERT_EQ(::ftruncate(fd, 5'000'000'000LL), 0);
    ::close(fd);
    const QString fifo = tree.path("fifo.json");
    // Nobody ever opens this FIFO for writing. An ordinary blocking open for reading would wait
    // for a writer without end, so a reader that lost its check would show up as a hanging test.
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);

    const PLMResult<QByteArray> exact = PLMReadViewStylesFile(tree.path("exact.json"));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), kPLMViewStyleImportLimit);
    const PLMResult<QByteArray> tooLarge = PLMReadViewStylesFile(huge);
    ASSERT_FALSE(tooLarge);
    EXPECT_TRUE(tooLarge.error().is(PLMViewStyleErrorDomain, 5));
    const PLMResult<QByteArray> pipe = PLMReadViewStylesFile(fifo);
    ASSERT_FALSE(pipe);
    // Only the domain is ruled out: a FIFO is a reading error and not a fault of the view styles
    // format. Which error it is stays open.
    EXPECT_FALSE(pipe.error().domain() == QLatin1String(PLMViewStyleErrorDomain));
}

TEST_F(PLMViewStyleStoreTest, ExportRoundTripAndInvalidExport)
{
    Store &store = Store::sharedStore();
    // The state has its own "version" of 2, apart from the version 1 of the file, and a nested
    // map, so the round trip covers more than flat values.
    store.saveStyle(style("Wide", {{"viewMode", 1}, {"columnWidths", QVariantMap{{"name", 300}}}, {"version", 2}}));
    const PLMViewStyle wide = store.styles().first();
    const PLMResult<QByteArray> data = store.exportData({wide});
    ASSERT_TRUE(data);
    const QJsonObject top = QJsonDocument::fromJson(*data).object();
    EXPECT_EQ(top.value("format").toString(), QStringLiteral("com.quillbay.pelmar.view-styles"));
    EXPECT_EQ(top.value("version").toInt(), 1);
    const QJsonArray entries = top.value("styles").toArray();
    ASSERT_EQ(entries.size(), 1);
    // QJsonObject returns its keys in sorted order, so this compares the set of members and not
    // their order in the text. The order is checked on the raw bytes below.
    EXPECT_EQ(entries.first().toObject().keys(), (QStringList{"id", "name", "state"}));
    EXPECT_EQ(entries.first().toObject().value("id").toString(), wide.identifier);
    // Pretty-printed with sorted keys.
    EXPECT_LT(data->indexOf("\"format\""), data->indexOf("\"styles\""));
    // The search text includes the value 1 because the exported state also contains a "version",
    // with the value 2, and that one must not be found instead.
    EXPECT_LT(data->indexOf("\"styles\""), data->indexOf("\"version\": 1"));
    EXPECT_TRUE(data->contains("\n    "));

    // The exported style is still in the store, so its own name is taken. The import therefore
    // adds a copy called "Wide 2" with a new identifier, although the file carries the old one.
    const PLMResult<QList<PLMViewStyle>> back = store.importData(*data);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1);
    EXPECT_EQ(back->first().name, QStringLiteral("Wide 2"));
    EXPECT_NE(back->first().identifier, wide.identifier);
    // JSON text does not keep the integer type of a number, so this equality relies on QVariant
    // comparing numbers by value.
    EXPECT_EQ(back->first().state, wide.state);

    // A stored state that became invalid, or a nameless style.
    for (const PLMViewStyle &bad : {style("Bad", {{"viewMode", 7}}), style("")}) {
        // A valid style goes along with the bad one: one bad style refuses the whole export, and
        // nothing is left out silently. The first bad style has a view mode beyond 3, the second
        // an empty name with a valid state, and both give the same error.
        const PLMResult<QByteArray> refused = store.exportData({wide, bad});
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().is(PLMViewStyleErrorDomain, 1));
        EXPECT_EQ(refused.error().localizedDescription(),
                  QStringLiteral("A selected View Style contains invalid state."));
    }
}
