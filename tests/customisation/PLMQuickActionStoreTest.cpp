// SPDX-License-Identifier: GPL-3.0-or-later
#include "customisation/PLMQuickActionStore.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMNotificationCenter.h"
#include "platform/PLMUserDefaults.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A settings file of its own, opened afresh as a new process would.
class PLMQuickActionStoreTest : public ::testing::Test
{
protected:
    // Each test gets its own folder and so starts without stored settings. The folder is checked
    // first because the settings path is built from it.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        reopen();
    }

    // Drops the store and the defaults (writing what is pending) and reads
    // the file again.
    void reopen()
    {
        // Each object is built on the next one, so they go in reverse order. The old defaults must
        // also be gone before the new ones are made: assigning the new object directly would let
        // it read the file while the old one still held unwritten changes.
        store.reset();
        settings.reset();
        defaults.reset();
        defaults = std::make_unique<PLMUserDefaults>(folder.filePath(QStringLiteral("settings.plist")));
        settings = std::make_unique<PLMSettingsStore>(*defaults);
        store = std::make_unique<PLMQuickActionStore>(*settings);
    }

    // An invalid QVariant means that the key is absent, which lets a table row say {} to remove
    // it. The value goes into the defaults directly, past the store, so damaged data can be
    // planted.
    void storeRaw(const char *key, const QVariant &value)
    {
        if (value.isValid()) {
            ASSERT_TRUE(defaults->setObject(value, QLatin1String(key)));
        } else {
            defaults->removeObjectForKey(QLatin1String(key));
        }
    }
    // Reads through the settings and not through the store, so a check sees what was stored and
    // does not cause the actions to load.
    QVariant raw(const char *key) const { return settings->quickActionsValue(QLatin1String(key)); }

    // Members are destroyed from last to first: store, settings, defaults, folder. The folder must
    // stay first so that it still exists when the defaults write their pending changes.
    QTemporaryDir folder;
    std::unique_ptr<PLMUserDefaults> defaults;
    std::unique_ptr<PLMSettingsStore> settings;
    std::unique_ptr<PLMQuickActionStore> store;
};

// The target is filled in because the store ignores an action without one. Everything not set here
// keeps the default of a new record.
PLMQuickAction made(const QString &identifier, const QString &name, const QString &shortcut = {})
{
    PLMQuickAction action;
    action.identifier = identifier;
    action.name = name;
    action.target = QStringLiteral("gzip");
    action.shortcut = shortcut;
    return action;
}

QStringList names(const QList<PLMQuickAction> &actions)
{
    QStringList result;
    for (const PLMQuickAction &action : actions) {
        result.append(action.name);
    }
    return result;
}

// The callback holds a pointer to this object, so a counter must stay where it was created and not
// be copied or moved. The count is declared before the observer, so it is set up before a
// notification can arrive.
struct ChangeCounter {
    int count = 0;
    PLMNotificationObserver observer = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMQuickActionsDidChangeNotification), nullptr, [this](const PLMNotification &) { ++count; });
};

} // namespace

TEST_F(PLMQuickActionStoreTest, ANewRecordHasTheDocumentedValues)
{
    const PLMQuickAction action;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(action.identifier)
                    .hasMatch())
        << action.identifier.toStdString();
    // Compares with a second new record, which shows that the identifier is made for each object
    // and is not a fixed default.
    EXPECT_NE(action.identifier, PLMQuickAction().identifier);
    EXPECT_EQ(action.name, QStringLiteral("New Quick Action"));
    EXPECT_EQ(action.kind, PLMQuickActionKind::Application);
    EXPECT_EQ(action.symbolName, QStringLiteral("bolt.fill"));
    EXPECT_TRUE(action.showsInPalette && action.showsInContextMenu);
    EXPECT_FALSE(action.showsInToolbar || action.showsInCommandsMenu);
    EXPECT_EQ(PLMQuickActionKindTitle(3), QStringLiteral("Shell Command"));
    // Shell Command is number 3; the number 4 gets the general title instead of an error or an
    // empty text.
    EXPECT_EQ(PLMQuickActionKindTitle(4), QStringLiteral("Quick Action"));
}

// A fresh process reads back every field, with its type.
TEST_F(PLMQuickActionStoreTest, AFreshStoreReadsBackEveryField)
{
    PLMQuickAction full = made(QStringLiteral("A1"), QStringLiteral("Archive"), QStringLiteral("Opt+Cmd+1"));
    // From here on the fields are moved away from their defaults, because a field that was lost on
    // the way would otherwise come back with the right value by accident.
    full.kind = PLMQuickActionKind::Shortcut;
    // The two trailing blanks are part of the value: the argument text must be stored untrimmed.
    full.arguments = QStringLiteral("-v '{selection}'  ");
    // An empty symbol is a value of its own and must not turn into the default bolt.fill when it
    // is read.
    full.symbolName = QString();
    full.showsInPalette = false;
    full.showsInContextMenu = false;
    full.showsInToolbar = true;
    full.showsInCommandsMenu = true;
    PLMQuickAction plain = made(QStringLiteral("B2"), QStringLiteral("Plain"));
    store->saveAction(full);
    store->saveAction(plain);

    reopen();
    // Opening the store reads no actions; the first call of actions() does. Other code relies on
    // this to answer questions without loading the list.
    EXPECT_FALSE(store->areActionsLoaded());
    const QList<PLMQuickAction> read = store->actions();
    EXPECT_TRUE(store->areActionsLoaded());
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.at(0), full);
    EXPECT_EQ(read.at(1), plain);
    const QVariantMap stored = raw(PLMSettingQuickActionsItems).toList().first().toMap();
    // A record is written with all its keys, even those with default or empty values. A newly
    // stored field has to raise this number.
    EXPECT_EQ(stored.size(), 11);
    // The stored types matter because loading looks at them: a boolean is not taken for a kind,
    // and a text is not taken for a switch.
    EXPECT_EQ(stored.value(QStringLiteral("kind")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(stored.value(QStringLiteral("toolbar")).typeId(), QMetaType::Bool);
}

TEST_F(PLMQuickActionStoreTest, DerivedKeysFollowEverySaveAndRemoval)
{
    ChangeCounter changes;
    // Opt+K here and opt+k in the second action are the same key, since the map stores its keys in
    // lower case. Both actions stay in the list, but the map can name only one of them.
    PLMQuickAction first = made(QStringLiteral("A1"), QStringLiteral("First"), QStringLiteral("Opt+K"));
    first.showsInToolbar = true;
    store->saveAction(first);
    store->saveAction(made(QStringLiteral("B2"), QStringLiteral("Second"), QStringLiteral("opt+k")));
    store->saveAction(made(QStringLiteral("C3"), QStringLiteral("Third"), QStringLiteral("Cmd+J")));
    EXPECT_EQ(changes.count, 3);
    EXPECT_TRUE(raw(PLMSettingQuickActionsHasToolbarItems).toBool());
    // The later action owns a shared key.
    EXPECT_EQ(raw(PLMSettingQuickActionsShortcutMap).toMap(),
              (QVariantMap{{QStringLiteral("opt+k"), QStringLiteral("B2")},
                           {QStringLiteral("cmd+j"), QStringLiteral("C3")}}));

    // In place, keeping its row; a new identifier goes last.
    PLMQuickAction renamed = made(QStringLiteral("A1"), QStringLiteral("First again"));
    // The replacement has neither a toolbar switch nor a shortcut. A1 was the only toolbar action,
    // so the stored flag must fall back to false, while the action stays in the first row under
    // its new name.
    store->saveAction(renamed);
    EXPECT_EQ(names(store->actions()),
              (QStringList{QStringLiteral("First again"), QStringLiteral("Second"), QStringLiteral("Third")}));
    EXPECT_FALSE(raw(PLMSettingQuickActionsHasToolbarItems).toBool());

    store->removeActionWithIdentifier(QStringLiteral("C3"));
    EXPECT_EQ(raw(PLMSettingQuickActionsShortcutMap).toMap(),
              (QVariantMap{{QStringLiteral("opt+k"), QStringLiteral("B2")}}));
    // Three first saves, one replacement and one removal: one notification for each change.
    EXPECT_EQ(changes.count, 5);

    // What changes nothing writes nothing and says nothing.
    store->removeActionWithIdentifier(QStringLiteral("missing"));
    // An action needs both a name and a target. The two D4 records lack one each, so the count
    // stays at 5 and the list at two actions.
    store->saveAction(made(QStringLiteral("D4"), QString()));
    PLMQuickAction noTarget = made(QStringLiteral("D4"), QStringLiteral("No target"));
    noTarget.target.clear();
    store->saveAction(noTarget);
    EXPECT_EQ(changes.count, 5);
    EXPECT_EQ(store->actions().size(), 2);
}

TEST_F(PLMQuickActionStoreTest, StoredElementsLoadByType)
{
    // Builds the smallest element that loads, then lays the extra keys over it. An extra key with
    // the same name as a basic one would replace it.
    const auto element = [](QVariantMap extra) {
        QVariantMap map{{QStringLiteral("id"), QStringLiteral("X")},
                        {QStringLiteral("name"), QStringLiteral("Name")},
                        {QStringLiteral("target"), QStringLiteral("tool")}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
            map.insert(it.key(), it.value());
        }
        return map;
    };
    struct Case {
        const char *what;
        QVariantMap stored;
        // The initial values of these fields are what an element gets for a missing or unusable
        // key, so a row lists only what it expects to differ.
        PLMQuickActionKind kind = PLMQuickActionKind::Application;
        bool palette = true;
        bool toolbar = false;
        QString symbol = QStringLiteral("bolt.fill");
    };
    // The rules are not the same for all keys. A kind may be a number or numeric text, so "2"
    // gives Shortcut, but a number outside the known kinds, such as 7 or -1, gives Application. A
    // switch may be a number, so 0 and 1 work, but the texts NO and YES leave the default in
    // place.
    const Case cases[] = {
        {"kind 3", element({{QStringLiteral("kind"), qint64(3)}}), PLMQuickActionKind::ShellCommand},
        {"kind 7", element({{QStringLiteral("kind"), qint64(7)}})},
        {"kind -1", element({{QStringLiteral("kind"), qint64(-1)}})},
        {"kind as numeric text", element({{QStringLiteral("kind"), QStringLiteral("2")}}),
         PLMQuickActionKind::Shortcut},
        {"kind as other text", element({{QStringLiteral("kind"), QStringLiteral("two")}})},
        {"kind as a boolean", element({{QStringLiteral("kind"), true}})},
        {"switches as numbers",
         element({{QStringLiteral("palette"), qint64(0)}, {QStringLiteral("toolbar"), qint64(1)}}),
         PLMQuickActionKind::Application, false, true},
        {"switches as text count as absent",
         element(
             {{QStringLiteral("palette"), QStringLiteral("NO")}, {QStringLiteral("toolbar"), QStringLiteral("YES")}})},
        {"an empty symbol stays", element({{QStringLiteral("symbol"), QString()}}), PLMQuickActionKind::Application,
         true, false, QString()},
        {"a symbol of another type", element({{QStringLiteral("symbol"), qint64(4)}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the whole list with one element. The store must then be reopened, because one
        // that has loaded its actions would answer from memory.
        storeRaw(PLMSettingQuickActionsItems, QVariantList{c.stored});
        reopen();
        const QList<PLMQuickAction> read = store->actions();
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(read.first().kind, c.kind);
        EXPECT_EQ(read.first().showsInPalette, c.palette);
        // No row sets the context menu or commands menu switch, so their defaults must hold
        // throughout, whatever else is odd in the element.
        EXPECT_TRUE(read.first().showsInContextMenu);
        EXPECT_EQ(read.first().showsInToolbar, c.toolbar);
        EXPECT_FALSE(read.first().showsInCommandsMenu);
        EXPECT_EQ(read.first().symbolName, c.symbol);
    }
}

TEST_F(PLMQuickActionStoreTest, DamagedListsKeepWhatCanBeRead)
{
    // Only the last element has both a name and a target that are text. The others fall out one by
    // one: a text, a number, a missing target and a name that is a number. The empty id of the
    // last one is no reason to drop it; it gets a fresh identifier.
    storeRaw(
        PLMSettingQuickActionsItems,
        QVariantList{QStringLiteral("not a dictionary"), qint64(5),
                     QVariantMap{{QStringLiteral("name"), QStringLiteral("No target")}},
                     QVariantMap{{QStringLiteral("name"), qint64(1)}, {QStringLiteral("target"), QStringLiteral("t")}},
                     QVariantMap{{QStringLiteral("name"), QStringLiteral("Kept")},
                                 {QStringLiteral("target"), QStringLiteral("t")},
                                 {QStringLiteral("id"), QString()}}});
    reopen();
    const QList<PLMQuickAction> read = store->actions();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first().name, QStringLiteral("Kept"));
    EXPECT_EQ(read.first().identifier.size(), 36); // a new one

    // The whole value of another type is an empty list.
    storeRaw(PLMSettingQuickActionsItems, QStringLiteral("items"));
    reopen();
    EXPECT_TRUE(store->actions().isEmpty());

    // A long list loads whole.
    QVariantList many;
    for (int i = 0; i < 10000; ++i) {
        many.append(QVariantMap{{QStringLiteral("id"), QString::number(i)},
                                {QStringLiteral("name"), QStringLiteral("Action %1").arg(i)},
                                {QStringLiteral("target"), QStringLiteral("t")}});
    }
    storeRaw(PLMSettingQuickActionsItems, many);
    reopen();
    ASSERT_EQ(store->actions().size(), 10000);
    // Looks up the last element, which shows that the identifiers of a long list are kept in step
    // with the names.
    EXPECT_EQ(store->actionWithIdentifier(QStringLiteral("9999"))->name, QStringLiteral("Action 9999"));
}

// Texts the settings file cannot hold must not cost the list.
TEST_F(PLMQuickActionStoreTest, UnusualArgumentTextsSurviveARestart)
{
    PLMQuickAction nul = made(QStringLiteral("N"), QStringLiteral("NUL"));
    // The NUL character is dropped and the text around it kept, so this comes back as "ab".
    nul.arguments = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    PLMQuickAction large = made(QStringLiteral("L"), QStringLiteral("Large"));
    large.arguments = QString(1 << 20, u'x');
    PLMQuickAction surrogate = made(QStringLiteral("S"), QStringLiteral("Surrogate"));
    // Half of a surrogate pair has no UTF-8 form. What stands in its place after reading is left
    // open; only the characters on either side are checked.
    surrogate.arguments = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    // An ordinary action is saved first, so that the test also notices when a later odd text costs
    // the entries before it.
    store->saveAction(made(QStringLiteral("P"), QStringLiteral("Plain")));
    store->saveAction(nul);
    store->saveAction(large);
    store->saveAction(surrogate);
    reopen();
    const QList<PLMQuickAction> read = store->actions();
    ASSERT_EQ(names(read),
              (QStringList{QStringLiteral("Plain"), QStringLiteral("NUL"), QStringLiteral("Large"),
                           QStringLiteral("Surrogate")}));
    EXPECT_EQ(read.at(1).arguments, QStringLiteral("ab"));
    EXPECT_EQ(read.at(2).arguments.size(), 1 << 20);
    EXPECT_TRUE(read.at(3).arguments.startsWith(u'a') && read.at(3).arguments.endsWith(u'b'));
}

TEST_F(PLMQuickActionStoreTest, ShortcutLookupsUseTheMapOrScanWithoutIt)
{
    // The first two actions share a key, written in different case, so the result tells which way
    // was taken: a scan finds A1, the first, while a map can name A2. The third has no id, so a
    // scan that reaches it has no identifier to return.
    const QVariantList items{
        QVariantMap{{QStringLiteral("id"), QStringLiteral("A1")},
                    {QStringLiteral("name"), QStringLiteral("One")},
                    {QStringLiteral("target"), QStringLiteral("t")},
                    {QStringLiteral("shortcut"), QStringLiteral("Opt+K")},
                    {QStringLiteral("toolbar"), true}},
        QVariantMap{{QStringLiteral("id"), QStringLiteral("A2")},
                    {QStringLiteral("name"), QStringLiteral("Two")},
                    {QStringLiteral("target"), QStringLiteral("t")},
                    {QStringLiteral("shortcut"), QStringLiteral("opt+k")}},
        QVariantMap{{QStringLiteral("name"), QStringLiteral("No id")},
                    {QStringLiteral("target"), QStringLiteral("t")},
                    {QStringLiteral("shortcut"), QStringLiteral("Cmd+J")}},
    };
    storeRaw(PLMSettingQuickActionsItems, items);
    // In a row, {} for the map or the toolbar flag removes that key, and the store must then look
    // through the stored elements instead.
    struct Case {
        const char *what;
        QVariant map;
        QVariant hasToolbar;
        QString shortcut;
        std::optional<QString> identifier;
        bool toolbar;
    };
    // A stored toolbar flag wins over the elements: the third row expects false although A1 has
    // its toolbar switch on. Likewise a map that is a dictionary is final, so a key it lacks gives
    // nothing and no scan follows. Only a missing map, or a value that is no dictionary, leads to
    // the scan.
    const Case cases[] = {
        {"no map: the first stored action", {}, {}, QStringLiteral("OPT+K"), QStringLiteral("A1"), true},
        {"no map: an action without id", {}, {}, QStringLiteral("Cmd+J"), std::nullopt, true},
        {"no map: an unknown key", {}, false, QStringLiteral("Cmd+Q"), std::nullopt, false},
        {"the map decides", QVariantMap{{QStringLiteral("opt+k"), QStringLiteral("A2")}}, true, QStringLiteral("Opt+K"),
         QStringLiteral("A2"), true},
        {"a map lacking the key gives nothing",
         QVariantMap{{QStringLiteral("cmd+x"), QStringLiteral("A2")}},
         {},
         QStringLiteral("Opt+K"),
         std::nullopt,
         true},
        {"a map value of another type gives nothing",
         QVariantMap{{QStringLiteral("opt+k"), qint64(1)}},
         {},
         QStringLiteral("Opt+K"),
         std::nullopt,
         true},
        {"a map that is no dictionary counts as absent",
         QStringLiteral("map"),
         {},
         QStringLiteral("opt+k"),
         QStringLiteral("A1"),
         true},
        {"an empty key", {}, {}, QString(), std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The store is not reopened between rows, so the lookups have to read these keys from the
        // settings at each call and must not keep an earlier answer.
        storeRaw(PLMSettingQuickActionsShortcutMap, c.map);
        storeRaw(PLMSettingQuickActionsHasToolbarItems, c.hasToolbar);
        EXPECT_EQ(store->actionIdentifierForShortcutWithoutLoading(c.shortcut), c.identifier);
        EXPECT_EQ(store->hasToolbarActionsWithoutLoading(), c.toolbar);
        // The point of both lookups is to answer without building the action list, so no row may
        // cause it to load.
        EXPECT_FALSE(store->areActionsLoaded());
    }

    // Once anything is saved the map exists and is used.
    storeRaw(PLMSettingQuickActionsShortcutMap, QVariant());
    // A removal writes the derived keys again from what is left. With A1 gone, A2 owns opt+k and
    // no action has the toolbar switch, so the flag becomes false.
    store->removeActionWithIdentifier(QStringLiteral("A1"));
    EXPECT_EQ(store->actionIdentifierForShortcutWithoutLoading(QStringLiteral("Opt+K")), QStringLiteral("A2"));
    EXPECT_FALSE(store->hasToolbarActionsWithoutLoading());
}

TEST_F(PLMQuickActionStoreTest, ConflictsNameTheCommandFirstThenTheAction)
{
    store->saveAction(made(QStringLiteral("A1"), QStringLiteral("Zip"), QStringLiteral("Cmd+K")));
    const QStringList reserved{QStringLiteral("Cmd+Shift+F"), QStringLiteral("Opt+Cmd+1")};
    struct Case {
        const char *what;
        QString identifier;
        QString shortcut;
        std::optional<QString> message;
    };
    // Keys are compared without regard to case and outer white space, and the message repeats the
    // new text trimmed but in its own case. Otherwise they are plain text: Cmd+Opt+1 does not
    // match the reserved Opt+Cmd+1. An action is not in conflict with its own stored entry, which
    // is recognised by the identifier.
    const Case cases[] = {
        {"a command's key, any case", QStringLiteral("B"), QStringLiteral(" cmd+shift+f "),
         QStringLiteral("cmd+shift+f is already assigned to a Pelmar command.")},
        {"another action's key, any case", QStringLiteral("B"), QStringLiteral("cmd+k"),
         QStringLiteral("cmd+k is already assigned to Zip.")},
        {"its own stored key", QStringLiteral("A1"), QStringLiteral("Cmd+K"), std::nullopt},
        {"white space only", QStringLiteral("B"), QStringLiteral(" \t"), std::nullopt},
        {"modifiers in another order are another text", QStringLiteral("B"), QStringLiteral("Cmd+Opt+1"), std::nullopt},
        {"a free key", QStringLiteral("B"), QStringLiteral("Cmd+L"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(store->shortcutConflictForAction(made(c.identifier, QStringLiteral("Test"), c.shortcut), reserved),
                  c.message);
    }
    // A command conflict comes before an action conflict.
    EXPECT_EQ(store->shortcutConflictForAction(made(QStringLiteral("B"), QStringLiteral("T"), QStringLiteral("Cmd+K")),
                                               {QStringLiteral("CMD+K")}),
              QStringLiteral("Cmd+K is already assigned to a Pelmar command."));
}
