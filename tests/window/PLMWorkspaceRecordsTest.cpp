// SPDX-License-Identifier: GPL-3.0-or-later
// What the window reads back of its stored tab sessions and workspaces.
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMWorkspaceStore.h"
#include "features/workspaces/PLMWorkspaceState.h"
#include "pane/tabs/PLMTabSessions.h"
#include "platform/PLMNotificationCenter.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Both addresses are spelled the way QUrl::toString gives them back, trailing slash included, so
// the tests can compare them as plain text.
const QString kFolder = QStringLiteral("file:///srv/data/");
const QString kConnection = QStringLiteral("sftp://host/home/");

// The fixed element type lets values of mixed kinds share one call: {kFolder, 7, QString()}
// becomes three QVariants that keep their own types, which the wrong-type cases depend on.
QVariantList list(std::initializer_list<QVariant> values)
{
    return QVariantList(values);
}

} // namespace

// PLMTabSessionRecordFromValue has no error result, so a bad value has to show up as a usable
// record. Each field falls back by itself: a bad index or bad metadata does not cost the record
// its urls.
TEST(PLMTabSessionRecordTest, MalformedRecordsFallBackWithoutFailing)
{
    const QVariantMap metadata{{QStringLiteral("pinned"), list({true})}};
    // An index of -1 goes with an empty url list. When urls are kept but no index is stored, the
    // last one is selected, so two urls give 1. Skipped entries leave no gap: {kFolder, 7, "",
    // kConnection} with index 1 gives two urls, and 1 then means kConnection.
    const struct {
        const char *name;
        QVariant stored;
        QStringList urls;
        qsizetype selectedIndex;
        QVariantMap metadata;
    } cases[] = {
        {"absent", QVariant(), {}, -1, {}},
        {"not a map", QVariant(list({kFolder})), {}, -1, {}},
        {"urls not a list", QVariantMap{{QStringLiteral("urls"), kFolder}}, {}, -1, {}},
        {"numbers and empty texts among the urls are skipped",
         QVariantMap{{QStringLiteral("urls"), list({kFolder, 7, QString(), kConnection})},
                     {QStringLiteral("selectedIndex"), 1}},
         {kFolder, kConnection},
         1,
         {}},
        {"no index selects the last kept tab",
         QVariantMap{{QStringLiteral("urls"), list({kFolder, kConnection})}},
         {kFolder, kConnection},
         1,
         {}},
        {"an index that is text is no index",
         QVariantMap{{QStringLiteral("urls"), list({kFolder})}, {QStringLiteral("selectedIndex"), QStringLiteral("0")}},
         {kFolder},
         0,
         {}},
        {"metadata that is not a map reads as empty",
         QVariantMap{{QStringLiteral("urls"), list({kFolder})},
                     {QStringLiteral("selectedIndex"), 0},
                     {QStringLiteral("metadata"), list({1})}},
         {kFolder},
         0,
         {}},
        {"metadata is handed over whole",
         QVariantMap{{QStringLiteral("urls"), list({kFolder})},
                     {QStringLiteral("selectedIndex"), qint64(0)},
                     {QStringLiteral("metadata"), metadata}},
         {kFolder},
         0,
         metadata},
    };
    // The fields are checked with EXPECT, so one run reports every field that differs, and the
    // trace names the case it belongs to.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PLMTabSessionRecord record = PLMTabSessionRecordFromValue(c.stored);
        QStringList urls;
        for (const QUrl &url : record.urls) {
            urls.append(url.toString());
        }
        EXPECT_EQ(urls, c.urls);
        EXPECT_EQ(record.selectedIndex, c.selectedIndex);
        EXPECT_EQ(record.metadata, c.metadata);
    }
}

// Tab sessions and saved workspaces are both layout values of the same store, yet a reset treats
// them differently: the two pane sessions go, while the workspace list must come back equal to
// what was written.
TEST(PLMTabSessionRecordTest, ResettingTheSettingsForgetsTheTabsButKeepsTheWorkspaces)
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    const QVariantMap record = PLMTabSessionValue({QUrl(kFolder)}, 0, {});
    const QVariantList workspaces{QVariantMap{{QStringLiteral("id"), QStringLiteral("W")}}};
    settings.setLayoutValue(record, QLatin1String(PLMLeftPaneTabSessionKey));
    settings.setLayoutValue(record, QLatin1String(PLMRightPaneTabSessionKey));
    settings.setLayoutValue(workspaces, QLatin1String(PLMWorkspacesSavedKey));
    settings.resetDefaults();
    // An invalid QVariant is how a forgotten key reads. An empty map would still be valid and
    // would fail here.
    EXPECT_FALSE(settings.layoutValueForKey(QLatin1String(PLMLeftPaneTabSessionKey)).isValid());
    EXPECT_FALSE(settings.layoutValueForKey(QLatin1String(PLMRightPaneTabSessionKey)).isValid());
    EXPECT_EQ(settings.layoutValueForKey(QLatin1String(PLMWorkspacesSavedKey)).toList(), workspaces);
    // The settings store is shared by the tests of this process, and the reset has just left this
    // key in place, so it has to be cleared by hand.
    settings.setLayoutValue(QVariant(), QLatin1String(PLMWorkspacesSavedKey));
}

// The byte E9 alone is not valid UTF-8, so a folder name holding it survives only if the url is
// stored in percent-encoded form. Turning the path into decoded text on the way would lose the
// byte.
TEST(PLMTabSessionRecordTest, NamesThatAreNotUTF8SurviveTheRoundTrip)
{
    const QUrl url = QUrl::fromEncoded("file:///tmp/caf%E9/");
    // The empty QUrl is dropped while the value is built, so two urls go in and one is stored.
    const QVariantMap stored = PLMTabSessionValue({url, QUrl()}, 0, {});
    EXPECT_EQ(stored.value(QStringLiteral("urls")).toList().size(), 1);
    const PLMTabSessionRecord record = PLMTabSessionRecordFromValue(stored);
    ASSERT_EQ(record.urls.size(), 1);
    EXPECT_EQ(record.urls.first().toEncoded(), QByteArray("file:///tmp/caf%E9/"));
}

// Any map yields a plan, with each missing or mistyped field replaced by its own default. Only a
// value that is no map at all yields no plan, which the last two checks cover.
TEST(PLMWorkspaceStateTest, PaneStatesFallBackFieldByField)
{
    const QUrl home = QUrl::fromLocalFile(QStringLiteral("/home/me/"));
    const QString a = QStringLiteral("file:///w/a/");
    const QString b = QStringLiteral("file:///w/b/");
    const QString c = QStringLiteral("file:///w/c/");
    // The predicate stands in for a check of the disk, so no folder has to exist. QUrl::path keeps
    // the trailing slash, hence "/w/b/".
    const auto goneB = [](const QUrl &url) { return url.path() == QLatin1String("/w/b/"); };
    // Answers true for file urls only, so the sftp address stays even when each local folder is
    // reported gone.
    const auto goneAll = [](const QUrl &url) { return url.isLocalFile(); };
    const auto goneNone = [](const QUrl &) { return false; };
    const QVariantList three = list({a, b, c});

    // The index applies to the list left after dropping: {a, b, c} with index 1 and b gone gives
    // {a, c}, and 1 now selects c. An index out of range or missing selects the first tab, unlike
    // a tab session record, which takes the last. For the view mode, missing or text means List,
    // but an unknown number such as 7 gives nullopt, so the current mode is left alone. The number
    // 1 counts as true for hidden, while the text "yes" does not.
    const struct {
        const char *name;
        QVariantMap state;
        std::function<bool(const QUrl &)> gone;
        QStringList urls;
        qsizetype selectedIndex;
        std::optional<PLMViewMode> viewMode;
        bool ascending;
        QString sortKey;
        bool hidden;
    } cases[] = {
        {"absent fields", {}, goneNone, {home.toString()}, 0, PLMViewMode::List, false, QStringLiteral("name"), false},
        {"view mode 7 leaves the mode",
         {{QStringLiteral("urls"), three}, {QStringLiteral("viewMode"), 7}},
         goneNone,
         {a, b, c},
         0,
         std::nullopt,
         false,
         QStringLiteral("name"),
         false},
        {"index 5 of 3 selects the first",
         {{QStringLiteral("urls"), three}, {QStringLiteral("selectedIndex"), 5}, {QStringLiteral("viewMode"), 2}},
         goneNone,
         {a, b, c},
         0,
         PLMViewMode::Icons,
         false,
         QStringLiteral("name"),
         false},
        {"a dropped folder does not move the index",
         {{QStringLiteral("urls"), three},
          {QStringLiteral("selectedIndex"), 1},
          {QStringLiteral("ascending"), true},
          {QStringLiteral("sortKey"), QStringLiteral("size")}},
         goneB,
         {a, c},
         1,
         PLMViewMode::List,
         true,
         QStringLiteral("size"),
         false},
        {"every folder gone gives home; other places stay",
         {{QStringLiteral("urls"), list({a, kConnection})}, {QStringLiteral("hidden"), 1}},
         goneAll,
         {kConnection},
         0,
         PLMViewMode::List,
         false,
         QStringLiteral("name"),
         true},
        {"wrong types",
         {{QStringLiteral("urls"), list({3, a})},
          {QStringLiteral("selectedIndex"), QStringLiteral("1")},
          {QStringLiteral("sortKey"), 4},
          {QStringLiteral("hidden"), QStringLiteral("yes")},
          {QStringLiteral("viewMode"), QStringLiteral("1")}},
         goneNone,
         {a},
         0,
         PLMViewMode::List,
         false,
         QStringLiteral("name"),
         false},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        const std::optional<PLMWorkspacePanePlan> plan = PLMWorkspacePanePlanFromState(t.state, t.gone, home);
        // Must be an ASSERT, since the lines below dereference the plan.
        ASSERT_TRUE(plan);
        QStringList urls;
        for (const QUrl &url : plan->urls) {
            urls.append(url.toString());
        }
        EXPECT_EQ(urls, t.urls);
        EXPECT_EQ(plan->selectedIndex, t.selectedIndex);
        EXPECT_EQ(plan->viewMode, t.viewMode);
        EXPECT_EQ(plan->ascending, t.ascending);
        EXPECT_EQ(plan->sortKey, t.sortKey);
        EXPECT_EQ(plan->hidden, t.hidden);
    }
    // A list and an invalid value are both refused, even though the list holds a good url. This
    // differs from an empty map, which gives a plan that opens home.
    EXPECT_FALSE(PLMWorkspacePanePlanFromState(list({a}), goneNone, home));
    EXPECT_FALSE(PLMWorkspacePanePlanFromState(QVariant(), goneNone, home));
}

// The fraction is held between 0.2 and 0.8: 0.95 comes back as 0.8, and -1 as 0.2. Whole numbers
// count too, so 1 gives 0.8, but text is not parsed, so "0.5" falls back to 0.2 just as a missing
// value does. The active pane is matched by exact spelling, and anything other than "right" means
// the right pane is not active.
TEST(PLMWorkspaceStateTest, SplitAndActivePane)
{
    const struct {
        QVariant split;
        double fraction;
    } splits[]
        = {{0.95, 0.8}, {QVariant(), 0.2}, {0.5, 0.5}, {QStringLiteral("0.5"), 0.2}, {-1, 0.2}, {qint64(1), 0.8}};
    for (const auto &c : splits) {
        SCOPED_TRACE(c.split.toString().toStdString());
        EXPECT_DOUBLE_EQ(PLMWorkspaceSplitFraction(c.split), c.fraction);
    }
    EXPECT_TRUE(PLMWorkspaceRightPaneActive(QStringLiteral("right")));
    EXPECT_FALSE(PLMWorkspaceRightPaneActive(QStringLiteral("Right")));
    EXPECT_FALSE(PLMWorkspaceRightPaneActive(1));
}

// Each test starts from a cleared workspace list and its own count of change notifications. The
// store and settings are shared between tests, so SetUp has to do the clearing. The observer's
// lambda captures this and writes to posts, so the registration must not outlive the fixture. As
// m_observer is declared after posts, it is destroyed first.
class PLMWorkspaceStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings().setLayoutValue(QVariant(), QLatin1String(PLMWorkspacesSavedKey));
        m_observer = PLMNotificationCenter::defaultCenter().addObserver(
            QLatin1String(PLMWorkspacesDidChangeNotification), nullptr, [this](const PLMNotification &) { ++posts; });
    }

    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }
    static PLMWorkspaceStore &store() { return PLMWorkspaceStore::sharedStore(); }
    // Reads the raw list from the settings, in stored order and with elements the store cannot
    // use. Compare names(), which shows only what the store makes of it.
    static QVariantList stored() { return settings().layoutValueForKey(QLatin1String(PLMWorkspacesSavedKey)).toList(); }
    // Gives the names in the order the store lists them, which is sorted and need not match the
    // stored order.
    static QStringList names()
    {
        QStringList names;
        for (const PLMWorkspace &workspace : store().workspaces()) {
            names.append(workspace.name);
        }
        return names;
    }

    int posts = 0;
    const QVariantMap state{{QStringLiteral("version"), qint64(1)}};

private:
    PLMNotificationObserver m_observer;
};

// A refused save must leave no trace: after one good save and two refusals, there is still one
// stored element and one notification.
TEST_F(PLMWorkspaceStoreTest, SavingTrimsAndRefusesWhatCannotBeStored)
{
    const PLMResult<PLMWorkspace> saved = store().saveWorkspaceNamed(QStringLiteral("  Work \n"), state);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, QStringLiteral("Work"));
    // QUuid::fromString gives a null id for text it cannot parse, so this checks the form of the
    // identifier. The next line pins its letters to upper case.
    EXPECT_FALSE(QUuid::fromString(saved->identifier).isNull());
    EXPECT_EQ(saved->identifier, saved->identifier.toUpper());
    EXPECT_EQ(posts, 1);

    // The first name holds nothing but white space and is empty once trimmed. The second name is
    // fine, so that refusal can come only from the state, whose QUuid value cannot be stored.
    const struct {
        QString name;
        QVariantMap state;
        qint64 code;
        const char *message;
    } refusals[] = {
        {QStringLiteral(" \n\t "), state, PLMWorkspaceErrorEmptyName, "Enter a workspace name."},
        {QStringLiteral("Other"),
         {{QStringLiteral("bad"), QVariant::fromValue(QUuid())}},
         PLMWorkspaceErrorUnstorableState,
         "The current workspace state could not be saved."},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.message);
        const PLMResult<PLMWorkspace> refused = store().saveWorkspaceNamed(r.name, r.state);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().domain(), QLatin1String(PLMWorkspaceErrorDomain));
        EXPECT_EQ(refused.error().code(), r.code);
        EXPECT_EQ(refused.error().localizedDescription(), QLatin1String(r.message));
    }
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(stored().size(), 1);
}

// Names are matched without regard to case. Saving "ALPHA" over "Alpha" keeps the identifier and
// the position, but takes the new spelling and the new state, and posts once.
TEST_F(PLMWorkspaceStoreTest, AnExistingNameInAnotherCaseIsReplacedInPlace)
{
    const QString first = store().saveWorkspaceNamed(QStringLiteral("Alpha"), state)->identifier;
    const QString second = store().saveWorkspaceNamed(QStringLiteral("Beta"), state)->identifier;
    // The two saves above have already posted, so the count starts again for the replacement
    // alone.
    posts = 0;
    const QVariantMap newer{{QStringLiteral("split"), 0.3}};
    const PLMResult<PLMWorkspace> replaced = store().saveWorkspaceNamed(QStringLiteral("ALPHA"), newer);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->identifier, first);
    EXPECT_EQ(posts, 1);
    // Positions are checked in the raw list, because the store's own listing is sorted and would
    // hide an element that had moved.
    const QVariantList list = stored();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).toMap().value(QStringLiteral("name")), QStringLiteral("ALPHA"));
    EXPECT_EQ(list.at(0).toMap().value(QStringLiteral("id")), first);
    EXPECT_EQ(list.at(0).toMap().value(QStringLiteral("state")).toMap(), newer);
    EXPECT_EQ(list.at(1).toMap().value(QStringLiteral("id")), second);
}

// Seven elements are stored and three are usable. An empty name, a numeric id, a missing state and
// a plain text each make an element unusable, while a missing modified time does not.
TEST_F(PLMWorkspaceStoreTest, UnusableElementsAreSkippedAndNamesSortNaturally)
{
    const auto element = [this](const QVariant &id, const QVariant &name, bool withState, bool withModified) {
        QVariantMap map{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
        if (withState) {
            map.insert(QStringLiteral("state"), state);
        }
        if (withModified) {
            map.insert(QStringLiteral("modified"), 86400.5);
        }
        return QVariant(map);
    };
    // Written straight to the settings, since saving through the store would refuse an empty name
    // and could not produce the other broken shapes.
    settings().setLayoutValue(
        list({element(QStringLiteral("10"), QStringLiteral("Item 10"), true, true),
              element(QStringLiteral("2"), QStringLiteral("item 2"), true, true),
              element(QStringLiteral("1"), QStringLiteral("Item 1"), true, false),
              element(QStringLiteral("x"), QString(), true, true), element(7, QStringLiteral("Numbered"), true, true),
              element(QStringLiteral("s"), QStringLiteral("Stateless"), false, true), QStringLiteral("not a map")}),
        QLatin1String(PLMWorkspacesSavedKey));
    // Digits compare as numbers and case is ignored. Plain character order would give "Item 1",
    // "Item 10", "item 2".
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Item 1"), QStringLiteral("item 2"), QStringLiteral("Item 10")}));
    // With no modified time stored, the workspace reads as changed at the epoch.
    EXPECT_EQ(store().workspaceWithIdentifier(QStringLiteral("1"))->modifiedAt.toSecsSinceEpoch(), 0);
    // The stored time is in seconds with a fraction, so 86400.5 becomes 86400500 milliseconds.
    EXPECT_EQ(store().workspaceWithIdentifier(QStringLiteral("2"))->modifiedAt.toMSecsSinceEpoch(), 86400500);
    EXPECT_FALSE(store().workspaceWithIdentifier(QStringLiteral("s")));

    // Unreadable elements stay stored through later changes.
    ASSERT_TRUE(store().saveWorkspaceNamed(QStringLiteral("Stateless"), state));
    // The unreadable element also named "Stateless" is not taken as a match to replace, so the
    // save appends: seven elements become eight. Deleting "2" then removes one, leaving the four
    // unusable elements and three usable ones.
    EXPECT_EQ(stored().size(), 8);
    ASSERT_TRUE(store().deleteWorkspaceWithIdentifier(QStringLiteral("2")));
    EXPECT_EQ(stored().size(), 7);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Item 1"), QStringLiteral("Item 10"), QStringLiteral("Stateless")}));
}

// One call removes every element with the identifier and posts once, however many there were. An
// unknown identifier is an error and posts nothing.
TEST_F(PLMWorkspaceStoreTest, DeletingRemovesEveryCopyOrFailsForAnUnknownIdentifier)
{
    const QVariantMap twin{{QStringLiteral("id"), QStringLiteral("T")},
                           {QStringLiteral("name"), QStringLiteral("Twin")},
                           {QStringLiteral("state"), state}};
    // Two elements with the same id and name have to be written directly, because a second save
    // under that name would replace the first. Writing to the settings does not post the store's
    // notification, so the count is still 0 below.
    settings().setLayoutValue(list({twin, twin}), QLatin1String(PLMWorkspacesSavedKey));
    const PLMResult<void> unknown = store().deleteWorkspaceWithIdentifier(QStringLiteral("U"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code(), PLMWorkspaceErrorNoSuchWorkspace);
    EXPECT_EQ(unknown.error().localizedDescription(), QStringLiteral("The workspace no longer exists."));
    EXPECT_EQ(posts, 0);
    ASSERT_TRUE(store().deleteWorkspaceWithIdentifier(QStringLiteral("T")));
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(posts, 1);
}
