// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMKeyDescription.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace {

// Builds a string of one UTF-16 unit from its number. The table uses it for the private-use units
// from 0xF700 upwards and for control characters such as 0x1B, which would be unreadable as
// literals.
QString character(char16_t c)
{
    return QString(QChar(c));
}

// Rewrites a string so that a failed comparison can be read. Both sides of an expectation go
// through it, so an invisible character appears as its number instead of as a blank.
QString printable(const QString &s)
{
    QString out;
    for (const QChar c : s) {
        // Units from 0x20 to 0x7E stay as they are. The others become "U+" and at least four
        // hexadecimal digits, padded with zeros: 0x08 gives "U+0008", 0xF708 gives "U+f708" and
        // "å" gives "U+00e5".
        out += c.unicode() < 0x20 || c.unicode() >= 0x7F
            ? QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
            : QString(c);
    }
    return out;
}

} // namespace

// Feeds one key press per row to PLMKeyDescriptionFromEvent and compares the whole description.
// The rows also fix how modifiers are renamed: Ctrl comes out as Command, Alt as Option and Super
// as Control, so Super+T must carry PLMKeyModifierControl although Qt's ControlModifier is not
// set.
TEST(PLMKeyDescription, KeysGiveTheirCharactersCodesAndFlags)
{
    constexpr auto None = Qt::NoModifier;
    constexpr auto Shift = Qt::ShiftModifier;
    constexpr auto Ctrl = Qt::ControlModifier;
    constexpr auto Alt = Qt::AltModifier;
    constexpr auto Super = Qt::MetaModifier;
    constexpr auto Keypad = Qt::KeypadModifier;
    // Arrow keys carry both flags even when Qt reports no keypad modifier. That is why "Up" and
    // "keypad Up" expect the same value, while Home, End and the page keys expect the function
    // flag alone.
    constexpr quint64 Arrow = PLMKeyModifierNumericPad | PLMKeyModifierFunction;

    // The name labels failures. The next three fields go into the event, and the last four are
    // what the description must hold.
    struct Case {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        // What Qt says the key typed. It is empty in many rows, and the characters must then come
        // from the key itself: Ctrl+Alt+F without text still expects "f".
        QString text;
        // Control characters made by Ctrl must not come through here: Ctrl+A arrives with the text
        // U+0001 and expects "a", and Ctrl+Shift+] arrives with U+001D and expects "}". Printable
        // text is kept, so Alt+A typing "å" expects "å".
        QString characters;
        // Shift still counts here despite the name: Shift+A expects "A". Alt does not, so the key
        // that typed "å" expects "a".
        QString charactersIgnoringModifiers;
        // Named keys and F1 to F12 rows expect a fixed number. Letters, digits and symbols expect
        // PLMKeyCodeNone, as do F13 and F35. Return (36) and keypad Enter (76) share their
        // characters, so this number and the keypad flag tell them apart.
        quint16 keyCode;
        // Compared as a whole, so a flag too many fails the row just as a missing one does.
        quint64 flags;
    };
    // Return and keypad Enter expect this carriage return in both character fields, not a line
    // feed.
    const QString cr = QStringLiteral("\r");
    // Backtab expects a plain tab with the Shift flag added, even in the row where the event has
    // neither text nor Shift.
    const QString tab = QStringLiteral("\t");
    // Function keys count up from F1 at 0xF704: F5 is four further, 0xF708, and F35 is 34 (0x22)
    // further, 0xF726. Key codes follow no such order (F5 is 96, F1 is 122), so a new row needs
    // its own number. Insert and Help share key code 114 and differ in their character.
    const Case cases[] = {
        // Function keys.
        {"F5", Qt::Key_F5, None, {}, character(0xF708), character(0xF708), 96, PLMKeyModifierFunction},
        {"Shift+F6",
         Qt::Key_F6,
         Shift,
         {},
         character(0xF709),
         character(0xF709),
         97,
         PLMKeyModifierFunction | PLMKeyModifierShift},
        {"F1", Qt::Key_F1, None, {}, character(0xF704), character(0xF704), 122, PLMKeyModifierFunction},
        {"F12", Qt::Key_F12, None, {}, character(0xF70F), character(0xF70F), 111, PLMKeyModifierFunction},
        {"F13", Qt::Key_F13, None, {}, character(0xF710), character(0xF710), PLMKeyCodeNone, PLMKeyModifierFunction},
        {"F35", Qt::Key_F35, None, {}, character(0xF726), character(0xF726), PLMKeyCodeNone, PLMKeyModifierFunction},
        // Letters and symbols.
        {"a", Qt::Key_A, None, QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("a"), PLMKeyCodeNone, 0},
        {"Shift+A", Qt::Key_A, Shift, QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"), PLMKeyCodeNone,
         PLMKeyModifierShift},
        {"Ctrl+A", Qt::Key_A, Ctrl, QStringLiteral("\x01"), QStringLiteral("a"), QStringLiteral("a"), PLMKeyCodeNone,
         PLMKeyModifierCommand},
        {"Ctrl+Shift+A", Qt::Key_A, Ctrl | Shift, QStringLiteral("\x01"), QStringLiteral("A"), QStringLiteral("A"),
         PLMKeyCodeNone, PLMKeyModifierCommand | PLMKeyModifierShift},
        {"Ctrl+Alt+F without text",
         Qt::Key_F,
         Ctrl | Alt,
         {},
         QStringLiteral("f"),
         QStringLiteral("f"),
         PLMKeyCodeNone,
         PLMKeyModifierCommand | PLMKeyModifierOption},
        {"Super+T", Qt::Key_T, Super, QStringLiteral("t"), QStringLiteral("t"), QStringLiteral("t"), PLMKeyCodeNone,
         PLMKeyModifierControl},
        {"Alt+A typing a composed letter", Qt::Key_A, Alt, QStringLiteral("å"), QStringLiteral("å"),
         QStringLiteral("a"), PLMKeyCodeNone, PLMKeyModifierOption},
        {"Shift+= is plus", Qt::Key_Plus, Shift, QStringLiteral("+"), QStringLiteral("+"), QStringLiteral("+"),
         PLMKeyCodeNone, PLMKeyModifierShift},
        // With Ctrl, Alt or Super, a symbol made with Shift gives the key it
        // is on (US keyboard); the typed character stays in `characters`.
        {"Ctrl+Shift+=", Qt::Key_Plus, Ctrl | Shift, QStringLiteral("+"), QStringLiteral("+"), QStringLiteral("="),
         PLMKeyCodeNone, PLMKeyModifierCommand | PLMKeyModifierShift},
        {"Ctrl+Shift+]", Qt::Key_BraceRight, Ctrl | Shift, QStringLiteral("\x1d"), QStringLiteral("}"),
         QStringLiteral("]"), PLMKeyCodeNone, PLMKeyModifierCommand | PLMKeyModifierShift},
        {"Ctrl+Shift+[ without text",
         Qt::Key_BraceLeft,
         Ctrl | Shift,
         {},
         QStringLiteral("{"),
         QStringLiteral("["),
         PLMKeyCodeNone,
         PLMKeyModifierCommand | PLMKeyModifierShift},
        {"Ctrl+Shift+.",
         Qt::Key_Greater,
         Ctrl | Shift,
         {},
         QStringLiteral(">"),
         QStringLiteral("."),
         PLMKeyCodeNone,
         PLMKeyModifierCommand | PLMKeyModifierShift},
        {"Alt+Shift+1", Qt::Key_Exclam, Alt | Shift, QStringLiteral("!"), QStringLiteral("!"), QStringLiteral("1"),
         PLMKeyCodeNone, PLMKeyModifierOption | PLMKeyModifierShift},
        {"Super+Shift+\\",
         Qt::Key_Bar,
         Super | Shift,
         {},
         QStringLiteral("|"),
         QStringLiteral("\\"),
         PLMKeyCodeNone,
         PLMKeyModifierControl | PLMKeyModifierShift},
        {"Shift+] alone types }", Qt::Key_BraceRight, Shift, QStringLiteral("}"), QStringLiteral("}"),
         QStringLiteral("}"), PLMKeyCodeNone, PLMKeyModifierShift},
        {"Ctrl+Shift+keypad *",
         Qt::Key_Asterisk,
         Ctrl | Shift | Keypad,
         {},
         QStringLiteral("*"),
         QStringLiteral("*"),
         PLMKeyCodeNone,
         PLMKeyModifierCommand | PLMKeyModifierShift | PLMKeyModifierNumericPad},
        {"Ctrl+Shift+letter",
         Qt::Key_T,
         Ctrl | Shift,
         {},
         QStringLiteral("T"),
         QStringLiteral("T"),
         PLMKeyCodeNone,
         PLMKeyModifierCommand | PLMKeyModifierShift},
        {"Ctrl+1", Qt::Key_1, Ctrl, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), PLMKeyCodeNone,
         PLMKeyModifierCommand},
        {"Cyrillic zhe", 0x0416, None, QStringLiteral("ж"), QStringLiteral("ж"), QStringLiteral("ж"), PLMKeyCodeNone,
         0},
        {"Shift+Cyrillic zhe", 0x0416, Shift, QStringLiteral("Ж"), QStringLiteral("Ж"), QStringLiteral("Ж"),
         PLMKeyCodeNone, PLMKeyModifierShift},
        {"Ctrl+Cyrillic zhe", 0x0416, Ctrl, QStringLiteral("\x16"), QStringLiteral("ж"), QStringLiteral("ж"),
         PLMKeyCodeNone, PLMKeyModifierCommand},
        {"keypad +", Qt::Key_Plus, Keypad, QStringLiteral("+"), QStringLiteral("+"), QStringLiteral("+"),
         PLMKeyCodeNone, PLMKeyModifierNumericPad},
        {"keypad 5", Qt::Key_5, Keypad, QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("5"), PLMKeyCodeNone,
         PLMKeyModifierNumericPad},
        // Named keys.
        {"Return", Qt::Key_Return, None, cr, cr, cr, 36, 0},
        {"Alt+Return", Qt::Key_Return, Alt, cr, cr, cr, 36, PLMKeyModifierOption},
        {"keypad Enter", Qt::Key_Enter, Keypad, cr, cr, cr, 76, PLMKeyModifierNumericPad},
        {"Tab", Qt::Key_Tab, None, tab, tab, tab, 48, 0},
        {"Backtab", Qt::Key_Backtab, Shift, tab, tab, tab, 48, PLMKeyModifierShift},
        {"Backtab without Shift reported", Qt::Key_Backtab, None, {}, tab, tab, 48, PLMKeyModifierShift},
        {"Space", Qt::Key_Space, None, QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "), 49, 0},
        {"Ctrl+Space", Qt::Key_Space, Ctrl, QStringLiteral("\0"), QStringLiteral(" "), QStringLiteral(" "), 49,
         PLMKeyModifierCommand},
        // Backspace is character 8, never the backward "Delete" (127).
        {"Backspace", Qt::Key_Backspace, None, QStringLiteral("\b"), character(0x08), character(0x08), 51, 0},
        {"Cmd+Backspace", Qt::Key_Backspace, Ctrl, {}, character(0x08), character(0x08), 51, PLMKeyModifierCommand},
        {"Escape", Qt::Key_Escape, None, QStringLiteral("\x1b"), character(0x1B), character(0x1B), 53, 0},
        {"Delete", Qt::Key_Delete, None, QStringLiteral("\x7f"), character(0xF728), character(0xF728), 117,
         PLMKeyModifierFunction},
        {"keypad Delete",
         Qt::Key_Delete,
         Keypad,
         {},
         character(0xF728),
         character(0xF728),
         117,
         PLMKeyModifierFunction | PLMKeyModifierNumericPad},
        {"Insert", Qt::Key_Insert, None, {}, character(0xF727), character(0xF727), 114, PLMKeyModifierFunction},
        {"Help", Qt::Key_Help, None, {}, character(0xF746), character(0xF746), 114, PLMKeyModifierFunction},
        {"Menu", Qt::Key_Menu, None, {}, character(0xF735), character(0xF735), 110, PLMKeyModifierFunction},
        {"Home", Qt::Key_Home, None, {}, character(0xF729), character(0xF729), 115, PLMKeyModifierFunction},
        {"End", Qt::Key_End, None, {}, character(0xF72B), character(0xF72B), 119, PLMKeyModifierFunction},
        {"Shift+End",
         Qt::Key_End,
         Shift,
         {},
         character(0xF72B),
         character(0xF72B),
         119,
         PLMKeyModifierFunction | PLMKeyModifierShift},
        {"PageUp", Qt::Key_PageUp, None, {}, character(0xF72C), character(0xF72C), 116, PLMKeyModifierFunction},
        {"PageDown", Qt::Key_PageDown, None, {}, character(0xF72D), character(0xF72D), 121, PLMKeyModifierFunction},
        {"Up", Qt::Key_Up, None, {}, character(0xF700), character(0xF700), 126, Arrow},
        {"Down", Qt::Key_Down, None, {}, character(0xF701), character(0xF701), 125, Arrow},
        {"Left", Qt::Key_Left, None, {}, character(0xF702), character(0xF702), 123, Arrow},
        {"Right", Qt::Key_Right, None, {}, character(0xF703), character(0xF703), 124, Arrow},
        {"Cmd+Opt+Up",
         Qt::Key_Up,
         Ctrl | Alt,
         {},
         character(0xF700),
         character(0xF700),
         126,
         Arrow | PLMKeyModifierCommand | PLMKeyModifierOption},
        {"keypad Up", Qt::Key_Up, Keypad, {}, character(0xF700), character(0xF700), 126, Arrow},
        // Keys without characters.
        // Qt reports a modifier key as held while it is pressed.
        {"Shift alone", Qt::Key_Shift, None, {}, {}, {}, PLMKeyCodeNone, PLMKeyModifierShift},
        {"volume up", Qt::Key_VolumeUp, None, {}, {}, {}, PLMKeyCodeNone, 0},
        {"unknown key with text", Qt::Key_unknown, None, QStringLiteral("é"), QStringLiteral("é"), QStringLiteral("é"),
         PLMKeyCodeNone, 0},
    };
    // The checks in the loop are EXPECTs, so a wrong row is reported by name and the remaining
    // rows still run.
    for (const Case &c : cases) {
        // The event is built directly and not sent to a widget, so the result depends on nothing
        // but the key, the modifiers and the text of the row.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        const PLMKeyDescription d = PLMKeyDescriptionFromEvent(event);
        EXPECT_EQ(printable(d.characters), printable(c.characters)) << c.name;
        EXPECT_EQ(printable(d.charactersIgnoringModifiers), printable(c.charactersIgnoringModifiers)) << c.name;
        EXPECT_EQ(d.keyCode, c.keyCode) << c.name;
        // The message adds the actual flags in hexadecimal, where single bits are easier to pick
        // out than in the decimal value of the failure text.
        EXPECT_EQ(d.modifierFlags, c.flags) << c.name << " flags 0x" << std::hex << d.modifierFlags;
        EXPECT_EQ(d.qtKey, c.key) << c.name;
        // Compared with the event and not with the row, because QKeyEvent::modifiers() can differ
        // from what the constructor was given: for "Shift alone" the row passes no modifier and
        // the event answers Shift.
        EXPECT_EQ(d.qtModifiers, event.modifiers()) << c.name;
    }
}

// The two events differ in the last constructor argument alone, Qt's auto-repeat flag, so a
// different isRepeat can come from nowhere else.
TEST(PLMKeyDescription, RepeatIsReported)
{
    const QKeyEvent first(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), false);
    const QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    EXPECT_FALSE(PLMKeyDescriptionFromEvent(first).isRepeat);
    EXPECT_TRUE(PLMKeyDescriptionFromEvent(repeated).isRepeat);
}
