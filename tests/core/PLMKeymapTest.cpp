// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMKeymap.h"

#include "core/PLMSettingsStore.h"
#include "platform/PLMNotificationCenter.h"
#include "tests/support/PLMTestKeys.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Checks the keymap as one path: a key press becomes a shortcut text, the text is looked up in the
// bindings, and the bindings are the built-in table merged with what the settings store holds. The
// Ctrl key is written "Cmd", Super "Ctrl" and Alt "Opt" in these texts, and command 0 means that
// nothing matched. Upgrade cases pass their stored map straight to the merge, while the tests of
// setting, resetting and presets go through the shared store. That store outlives a test, so
// bindings are reset on both sides of each one.
class PLMKeymapTest : public ::testing::Test
{
protected:
    // Bindings stored by earlier code in the same process would change the lookups, so a test
    // starts from the built-in ones.
    void SetUp() override { PLMKeymap::resetDefaultHotkeys(); }
    // Several tests end with custom bindings or a preset still stored; this keeps them from
    // reaching whatever runs next.
    void TearDown() override { PLMKeymap::resetDefaultHotkeys(); }

    // Takes the stored map as an argument, so an upgrade case needs no write to the shared store.
    static PLMHotkeyMap effective(const QVariantMap &stored) { return PLMKeymap::effectiveHotkeyMap(stored); }
    // Builds the form in which bindings are stored: the command number as a decimal string, mapped
    // to a list of texts. {{5, {"F5"}}} becomes "5" -> ["F5"]. A number given twice keeps its last
    // list.
    static QVariantMap stored(std::initializer_list<std::pair<int, QStringList>> entries)
    {
        QVariantMap map;
        for (const auto &[command, list] : entries) {
            map.insert(QString::number(command), QVariant(list));
        }
        return map;
    }
};

} // namespace

// Callers show commands in this order and lookups settle shared keys by it, so both the ends of
// the list and its length are pinned. Adding a command means changing the counts here.
TEST_F(PLMKeymapTest, TableHoldsEveryCommandOnceInDisplayOrder)
{
    const QList<PLMCommand> &order = PLMKeymap::editableCommands();
    // Stops the test on a wrong size, since first(), at(1) and last() below need a filled list.
    ASSERT_EQ(order.size(), 136);
    // A set drops duplicates, so an equal count proves that no command is listed twice.
    EXPECT_EQ(QSet<PLMCommand>(order.begin(), order.end()).size(), 136);
    EXPECT_EQ(order.first(), PLMCommand::Open);
    EXPECT_EQ(order.at(1), PLMCommand::NewWindow);
    EXPECT_EQ(order.last(), PLMCommand::ShowViewStyles);
    EXPECT_EQ(PLMKeymap::identifierForCommand(PLMCommand(136)), QStringLiteral("136"));
    EXPECT_EQ(PLMKeymap::titleForCommand(PLMCommand(101)), QStringLiteral("Rotate 180°"));
    EXPECT_EQ(PLMKeymap::groupForCommand(PLMCommand(112)), QStringLiteral("View"));
    // A number outside the table gives empty texts instead of failing.
    EXPECT_EQ(PLMKeymap::titleForCommand(PLMCommand(0)), QString());
    EXPECT_EQ(PLMKeymap::groupForCommand(PLMCommand(0)), QString());
    EXPECT_EQ(PLMKeymap::defaultHotkeyMap().value(QStringLiteral("46")), QStringList{QStringLiteral("Ctrl+\\")});
    EXPECT_EQ(PLMKeymap::defaultHotkeyMap().size(), 136);
}

// Each row sends one event through both steps, the text and then the command found for it.
// Super+Ctrl+S gives "Ctrl+Cmd+S" and command 106. Shift is dropped for a plain letter ("A") but
// kept for a symbol ("Shift++"). The keypad is named only where it matters: keypad + is "Num+",
// while keypad Delete and Enter read like the main keys.
TEST_F(PLMKeymapTest, KeyPressesGiveShortcutTextsAndCommands)
{
    struct Case {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        // The text Qt would deliver with the press. Many rows leave it empty, so their result has
        // to come from the key code and modifiers alone.
        QString text;
        QString expected;
        // Zero when no command has the shortcut, even if the press does have a text.
        int command;
    };
    const Case cases[] = {
        {"F5", Qt::Key_F5, {}, {}, QStringLiteral("F5"), 5},
        {"Shift+F6", Qt::Key_F6, Qt::ShiftModifier, {}, QStringLiteral("Shift+F6"), 19},
        {"Shift+A drops Shift", Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), QStringLiteral("A"), 0},
        {"Ctrl+Shift+A", Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, {}, QStringLiteral("Cmd+Shift+A"), 56},
        {"keypad +", Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+"), QStringLiteral("Num+"), 26},
        {"Alt+keypad +", Qt::Key_Plus, Qt::AltModifier | Qt::KeypadModifier, {}, QStringLiteral("Opt+Num+"), 57},
        {"main +", Qt::Key_Plus, {}, QStringLiteral("+"), QStringLiteral("+"), 26},
        {"Shift and +", Qt::Key_Plus, Qt::ShiftModifier, QStringLiteral("+"), QStringLiteral("Shift++"), 0},
        {"Super+Ctrl+S", Qt::Key_S, Qt::MetaModifier | Qt::ControlModifier, {}, QStringLiteral("Ctrl+Cmd+S"), 106},
        // Backspace opens the parent folder; Delete and F8 delete, Shift+F8
        // and Shift+Delete delete permanently; nothing else deletes.
        {"Backspace", Qt::Key_Backspace, {}, QStringLiteral("\b"), QStringLiteral("Backspace"), 45},
        {"Shift+Backspace", Qt::Key_Backspace, Qt::ShiftModifier, QStringLiteral("\b"),
         QStringLiteral("Shift+Backspace"), 0},
        {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, {}, QStringLiteral("Cmd+Backspace"), 136},
        {"Delete", Qt::Key_Delete, {}, QStringLiteral("\x7f"), QStringLiteral("ForwardDelete"), 9},
        {"keypad Delete", Qt::Key_Delete, Qt::KeypadModifier, {}, QStringLiteral("ForwardDelete"), 9},
        {"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier, {}, QStringLiteral("Shift+ForwardDelete"), 18},
        {"F8", Qt::Key_F8, {}, {}, QStringLiteral("F8"), 9},
        {"Shift+F8", Qt::Key_F8, Qt::ShiftModifier, {}, QStringLiteral("Shift+F8"), 18},
        // Shift with Ctrl, Alt or Super names the key, not the symbol.
        {"Ctrl+Shift+}", Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x1d"),
         QStringLiteral("Cmd+Shift+]"), 51},
        {"Ctrl+Shift+{",
         Qt::Key_BraceLeft,
         Qt::ControlModifier | Qt::ShiftModifier,
         {},
         QStringLiteral("Cmd+Shift+["),
         52},
        {"Ctrl+Shift+>",
         Qt::Key_Greater,
         Qt::ControlModifier | Qt::ShiftModifier,
         {},
         QStringLiteral("Cmd+Shift+."),
         25},
        {"Ctrl+]", Qt::Key_BracketRight, Qt::ControlModifier, {}, QStringLiteral("Cmd+]"), 49},
        {"Ctrl+[", Qt::Key_BracketLeft, Qt::ControlModifier, {}, QStringLiteral("Cmd+["), 48},
        {"Alt+Ctrl+]",
         Qt::Key_BracketRight,
         Qt::AltModifier | Qt::ControlModifier,
         {},
         QStringLiteral("Opt+Cmd+]"),
         112},
        {"Ctrl+Shift+=", Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, {}, QStringLiteral("Cmd+Shift+="), 0},
        {"Shift+] alone", Qt::Key_BraceRight, Qt::ShiftModifier, QStringLiteral("}"), QStringLiteral("Shift+}"), 0},
        {"Ctrl+Shift+keypad +",
         Qt::Key_Plus,
         Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier,
         {},
         QStringLiteral("Cmd+Shift+Num+"),
         0},
        {"Escape", Qt::Key_Escape, {}, {}, QStringLiteral("Escape"), 69},
        {"Return", Qt::Key_Return, {}, QStringLiteral("\r"), QStringLiteral("Return"), 1},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), QStringLiteral("Return"), 1},
        {"Super+backslash", Qt::Key_Backslash, Qt::MetaModifier, {}, QStringLiteral("Ctrl+\\"), 46},
        {"Super+Shift+Tab",
         Qt::Key_Backtab,
         Qt::MetaModifier | Qt::ShiftModifier,
         {},
         QStringLiteral("Ctrl+Shift+Tab"),
         132},
        {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier | Qt::KeypadModifier, {}, QStringLiteral("Cmd+Down"), 1},
        {"Menu", Qt::Key_Menu, {}, {}, QStringLiteral("Menu"), 68},
        {"Ctrl+comma", Qt::Key_Comma, Qt::ControlModifier, {}, QStringLiteral("Cmd+,"), 24},
        {"volume up has no name", Qt::Key_VolumeUp, {}, {}, QString(), 0},
        {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, {}, QString(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        // The text is checked apart from the command because a press can have a proper name and
        // still be unbound, as "Shift+Backspace" is; a command of 0 alone would not tell that from
        // a press without a name.
        EXPECT_EQ(PLMKeymap::shortcutStringForEvent(event), c.expected);
        EXPECT_EQ(PLMCommandNumber(PLMKeymap::commandForEvent(event)), c.command);
    }
}

// Names come from character codes here, not from Qt key codes: control characters such as 3 and 8
// and the private-use code 0xF70F name keys, and a letter is put in upper case.
TEST_F(PLMKeymapTest, KeyNamesOfCharacters)
{
    EXPECT_EQ(PLMKeymap::keyNameForCharacter(3), QStringLiteral("Return"));
    EXPECT_EQ(PLMKeymap::keyNameForCharacter(8), QStringLiteral("Backspace"));
    EXPECT_EQ(PLMKeymap::keyNameForCharacter(0xF70F), QStringLiteral("F12"));
    EXPECT_EQ(PLMKeymap::keyNameForCharacter(u'q'), QStringLiteral("Q"));
    EXPECT_EQ(PLMKeymap::keyNameForCharacter(u'['), QStringLiteral("["));
    // Half of a surrogate pair is no character by itself, so it has no name.
    EXPECT_EQ(PLMKeymap::keyNameForCharacter(0xD800), QString());
}

// Built-in texts whose modifiers are in another order ("Cmd+Opt+T") matched
// no key press as first read; they are read in the canonical order now.
TEST_F(PLMKeymapTest, EveryBuiltInBindingFiresFromItsKey)
{
    const QList<PLMCommand> &order = PLMKeymap::editableCommands();
    // Counts the bindings that reached the checks, so that a loop skipping too much cannot pass
    // unnoticed.
    int checked = 0;
    QStringList withoutKey;
    for (const PLMCommand command : order) {
        for (const QString &text : PLMKeymap::defaultHotkeyMap().value(PLMKeymap::identifierForCommand(command))) {
            SCOPED_TRACE(qPrintable(QStringLiteral("%1 %2").arg(PLMCommandNumber(command)).arg(text)));
            const auto event = PLMTestKeyEvent(text);
            // A key code of 0 means the text names no key that can be pressed here. Such texts are
            // collected and compared at the end, so a new one makes the test fail.
            if (event->key() == 0) {
                withoutKey.append(text);
                continue;
            }
            const PLMCommand found = PLMKeymap::commandForEvent(*event);
            ASSERT_NE(found, PLMCommand::None);
            // The command's list holds canonical texts while the built-in table may not, so the
            // text is converted before the comparison: "Cmd+Opt+Q" is found as "Opt+Cmd+Q".
            EXPECT_TRUE(PLMKeymap::hotkeysForCommand(found).contains(PLMKeymap::canonicalShortcutString(text)));
            // Two commands may share a key, and the one earlier in display order wins. The command
            // found may therefore differ from the one being checked, but it can't come after it.
            EXPECT_LE(order.indexOf(found), order.indexOf(command));
            ++checked;
        }
    }
    EXPECT_EQ(checked, 157);
    // The backward delete key of stored texts is Backspace here, named so.
    EXPECT_EQ(withoutKey, (QStringList{QStringLiteral("Delete"), QStringLiteral("Cmd+Delete")}));
    // Both spellings reach the same command, so a caller need not put the modifiers in order
    // first.
    EXPECT_EQ(PLMKeymap::commandForShortcut(QStringLiteral("Cmd+Opt+Q")), PLMCommand(109));
    EXPECT_EQ(PLMKeymap::commandForShortcut(QStringLiteral("Opt+Cmd+Q")), PLMCommand(109));
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand(14)), QStringList{QStringLiteral("Ctrl+Cmd+Shift+T")});
}

// Modifiers are put in a fixed order and repeated ones merged: "Shift+Cmd+Cmd+Z" becomes
// "Cmd+Shift+Z". A plus sign can be the key itself or end its name, so "Shift++" and "Opt+Num+"
// must not lose their last character to the splitting. A text with modifiers but no key, or an
// empty one, comes back unchanged.
TEST_F(PLMKeymapTest, CanonicalOrder)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Cmd+Opt+Shift+1"), QStringLiteral("Opt+Cmd+Shift+1")},
        {QStringLiteral("Shift++"), QStringLiteral("Shift++")},
        {QStringLiteral("Opt+Num+"), QStringLiteral("Opt+Num+")},
        {QStringLiteral("+"), QStringLiteral("+")},
        {QStringLiteral("Shift+Cmd+Cmd+Z"), QStringLiteral("Cmd+Shift+Z")},
        {QStringLiteral("Ctrl+"), QStringLiteral("Ctrl+")},
        {QString(), QString()},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(PLMKeymap::canonicalShortcutString(text), expected) << qPrintable(text);
    }
}

// A stored list that equals a former default is replaced by the present one, while other lists are
// kept apart from a few reserved keys. The two tab commands move only as a pair: with 51 on
// "Ctrl+Tab" but 52 on "Cmd+P", the user has chosen, and 51 stays.
TEST_F(PLMKeymapTest, StoredBindingsAreBroughtUpToDate)
{
    struct Case {
        const char *name;
        QVariantMap stored;
        // The command whose list is checked; a row may store others as well, because some rules
        // look at two commands together.
        int command;
        QStringList expected;
    };
    // Shift+F8 belongs to command 18: it is taken out of command 5's list and put first in 18's,
    // so {"Shift+Delete", "Cmd+X", "Shift+F8"} becomes {"Shift+F8", "Shift+ForwardDelete",
    // "Cmd+X"}. An empty list normally means no keys and stays empty, as for 5, but commands 18
    // and 45 are filled again.
    const Case cases[] = {
        {"old New File", stored({{53, {"Shift+F4"}}}), 53, {"Shift+F7"}},
        {"old Connections", stored({{23, {"Cmd+F"}}}), 23, {"Cmd+K"}},
        {"old Find (Opt+F7)", stored({{43, {"Opt+F7"}}}), 43, {"Cmd+Shift+F"}},
        {"old Find (Cmd+F)", stored({{43, {"Cmd+F"}}}), 43, {"Cmd+Shift+F"}},
        {"old AI bar", stored({{89, {"Cmd+Shift+P"}}}), 89, {"Opt+Cmd+Shift+P"}},
        {"old preview", stored({{109, {"Cmd+Opt+Q"}}}), 109, {"Shift+F3", "Opt+Cmd+Q"}},
        {"old tabs, both", stored({{51, {"Ctrl+Tab"}}, {52, {"Ctrl+Shift+Tab"}}}), 51, {"Cmd+Shift+]"}},
        {"old tabs, both (previous)", stored({{51, {"Ctrl+Tab"}}, {52, {"Ctrl+Shift+Tab"}}}), 52, {"Cmd+Shift+["}},
        {"old tabs, one", stored({{51, {"Ctrl+Tab"}}, {52, {"Cmd+P"}}}), 51, {"Ctrl+Tab"}},
        {"parent keeps Backspace", stored({{45, {"Backspace", "Cmd+Up"}}}), 45, {"Backspace", "Cmd+Up", "Ctrl+Home"}},
        {"Shift+F8 elsewhere", stored({{5, {"F5", "Shift+F8"}}}), 5, {"F5"}},
        {"force delete first",
         stored({{18, {"Shift+Delete", "Cmd+X", "Shift+F8"}}}),
         18,
         {"Shift+F8", "Shift+ForwardDelete", "Cmd+X"}},
        {"force delete empty", stored({{18, {}}}), 18, {"Shift+F8", "Shift+ForwardDelete"}},
        {"Ctrl+End gone", stored({{47, {"Ctrl+End", "Ctrl+Home", "Cmd+Home"}}}), 47, {"Cmd+Home"}},
        {"parent keeps Ctrl+Home", stored({{45, {"Ctrl+End", "Ctrl+Home"}}}), 45, {"Ctrl+Home"}},
        {"parent refilled", stored({{45, {}}}), 45, {"Cmd+Up", "Ctrl+PageUp", "Ctrl+Home"}},
        {"back arrow", stored({{48, {"Cmd+Left"}}}), 48, {"Cmd+["}},
        {"forward arrow", stored({{49, {"Cmd+Right", "Cmd+]"}}}), 49, {"Cmd+]"}},
        {"empty list stays empty", stored({{5, {}}}), 5, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(effective(c.stored).value(QString::number(c.command)), c.expected);
    }
}

// Damage is contained at the smallest level: a value that is no map counts as nothing stored, an
// entry that is no list falls back to that command's built-in keys, and a bad item spoils only
// itself.
TEST_F(PLMKeymapTest, DamagedStoredValuesFallBackToTheBuiltInOnes)
{
    EXPECT_EQ(PLMKeymap::effectiveHotkeyMap(QVariant(QStringLiteral("junk"))), PLMKeymap::effectiveHotkeyMap({}));
    QVariantMap map;
    map.insert(QStringLiteral("5"), QStringLiteral("F9"));
    map.insert(QStringLiteral("6"), QVariantList{7, QStringLiteral("F9")});
    map.insert(QStringLiteral("999"), QVariantList{QStringLiteral("F12")});
    const PLMHotkeyMap result = PLMKeymap::effectiveHotkeyMap(map);
    EXPECT_EQ(result.value(QStringLiteral("5")), QStringList{QStringLiteral("F5")});
    // The number 7 is not turned into the text "7"; it leaves an empty text in its place, and the
    // F9 after it still works.
    EXPECT_EQ(result.value(QStringLiteral("6")), (QStringList{QString(), QStringLiteral("F9")}));
    // An unknown command number is carried along in the map, yet the lookup of F12 below doesn't
    // return it.
    EXPECT_TRUE(result.contains(QStringLiteral("999")));

    PLMSettingsStore::sharedStore().setHotkeyBindings(map);
    // Both 5 and 6 were given F9, but 5 fell back to F5, so only 6 answers.
    EXPECT_EQ(PLMKeymap::commandForShortcut(QStringLiteral("F9")), PLMCommand(6));
    EXPECT_EQ(PLMKeymap::commandForShortcut(QStringLiteral("F12")), PLMCommand(0));
    // Command 6 now has an empty text in its list, and an empty shortcut must not match it.
    EXPECT_EQ(PLMKeymap::commandForShortcut(QString()), PLMCommand(0));
}

// An empty list and no list differ: the first unbinds the command, the second brings back its
// built-in keys.
TEST_F(PLMKeymapTest, SettingAndResettingBindings)
{
    int notifications = 0;
    // Declared after the counter that its lambda captures by reference, so it is destroyed before
    // the counter.
    PLMNotificationObserver observer = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, [&](const PLMNotification &) { ++notifications; });

    PLMKeymap::setHotkeys(QStringList{QStringLiteral("F9"), QStringLiteral("Shift+F8")}, PLMCommand(5));
    EXPECT_EQ(notifications, 1);
    // Shift+F8 is reserved for another command and is dropped on setting too, not just when old
    // settings are read.
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand(5)), QStringList{QStringLiteral("F9")});
    EXPECT_EQ(PLMKeymap::commandForShortcut(QStringLiteral("F9")), PLMCommand(5));
    EXPECT_EQ(PLMKeymap::commandForShortcut(QStringLiteral("F5")), PLMCommand(0));
    // Changing one command stores the full map, not just the changed entry.
    EXPECT_EQ(PLMSettingsStore::sharedStore().hotkeyBindings().toMap().size(), 136);

    PLMKeymap::setHotkeys(QStringList{}, PLMCommand(6));
    EXPECT_TRUE(PLMKeymap::hotkeysForCommand(PLMCommand(6)).isEmpty());
    PLMKeymap::setHotkeys(std::nullopt, PLMCommand(6));
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand(6)), QStringList{QStringLiteral("F6")});

    PLMKeymap::resetDefaultHotkeys();
    // A reset removes the stored value instead of writing the defaults into it, so the built-in
    // table applies by itself.
    EXPECT_FALSE(PLMSettingsStore::sharedStore().hotkeyBindings().isValid());
    EXPECT_EQ(PLMKeymap::commandForShortcut(QStringLiteral("F5")), PLMCommand::Copy);
    // The second argument leaves a command out of the search. No other command has F5, so nothing
    // is found.
    EXPECT_EQ(PLMKeymap::commandForShortcut(QStringLiteral("F5"), PLMCommand::Copy), PLMCommand::None);
    // Three calls of setHotkeys and one reset, each announced once.
    EXPECT_EQ(notifications, 4);
}

// A preset replaces the bindings as a whole, so nothing set before it survives.
TEST_F(PLMKeymapTest, Presets)
{
    EXPECT_EQ(PLMKeymap::presetNames(),
              (QStringList{QStringLiteral("Pelmar Default"), QStringLiteral("Commander One-like"),
                           QStringLiteral("Total Commander-like"), QStringLiteral("Norton Commander-like")}));

    // Gives command 5 a custom key first, so that the F5 expected below shows the preset discarded
    // it.
    PLMKeymap::setHotkeys(QStringList{QStringLiteral("F9")}, PLMCommand(5));
    PLMKeymap::applyPreset(QStringLiteral("Commander One-like"));
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand(5)), QStringList{QStringLiteral("F5")});
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand(43)), QStringList{QStringLiteral("Cmd+Shift+F")});
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand(23)), QStringList{QStringLiteral("Cmd+K")});
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand(1)), QStringList{QStringLiteral("Return")});

    PLMKeymap::applyPreset(QStringLiteral("Total Commander-like"));
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand(53)), QStringList{QStringLiteral("Shift+F7")});
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand(43)), QStringList{QStringLiteral("Cmd+Shift+F")});
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand(12)),
              (QStringList{QStringLiteral("Ctrl+R"), QStringLiteral("F2")}));
    // F2 now belongs to Refresh as well; the Task Manager, first in display
    // order, moved away from it.
    EXPECT_EQ(PLMKeymap::commandForShortcut(QStringLiteral("F2")), PLMCommand(12));

    PLMKeymap::applyPreset(QStringLiteral("Norton Commander-like"));
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand(9)),
              (QStringList{QStringLiteral("F8"), QStringLiteral("ForwardDelete")}));
    // Goes through key events to show that the preset's texts can really be pressed. Backspace
    // finds nothing under this preset, though the built-in bindings give it to command 45.
    EXPECT_EQ(PLMKeymap::commandForEvent(*PLMTestKeyEvent(QStringLiteral("ForwardDelete"))), PLMCommand(9));
    EXPECT_EQ(PLMKeymap::commandForEvent(*PLMTestKeyEvent(QStringLiteral("Backspace"))), PLMCommand(0));
    EXPECT_EQ(PLMKeymap::commandForEvent(*PLMTestKeyEvent(QStringLiteral("Num/"))), PLMCommand(46));

    // An unknown name gives the built-in bindings, but as a stored value, unlike a reset, which
    // leaves nothing stored.
    PLMKeymap::applyPreset(QStringLiteral("No such preset"));
    EXPECT_EQ(PLMKeymap::hotkeyMap(), PLMKeymap::effectiveHotkeyMap({}));
    EXPECT_TRUE(PLMSettingsStore::sharedStore().hotkeyBindings().isValid());
}
