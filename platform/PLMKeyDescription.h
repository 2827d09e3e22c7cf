// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeyEvent>
#include <QString>
#include <QtGlobal>

// The description of a key press that key maps and key routing work on: the
// text typed, the text with every modifier but Shift ignored, a key code for
// the named keys, and modifier flags. PLMKeyDescriptionFromEvent() builds it
// from a QKeyEvent; nothing else reads QKeyEvent for shortcuts.
//
// Modifiers. Stored shortcut texts use the words "Cmd", "Opt", "Ctrl" and
// "Shift" ("Cmd+Shift+F"). On this system:
//
//     text word   flag                      key              Qt modifier
//     "Cmd"       PLMKeyModifierCommand     Ctrl             Qt::ControlModifier
//     "Opt"       PLMKeyModifierOption      Alt              Qt::AltModifier
//     "Ctrl"      PLMKeyModifierControl     Super ("Win")    Qt::MetaModifier
//     "Shift"     PLMKeyModifierShift       Shift            Qt::ShiftModifier
//     -           PLMKeyModifierNumericPad  keypad keys      Qt::KeypadModifier
//
// PLMKeyModifierCapsLock is never set: Qt does not report Caps Lock in its
// modifiers.
//
// Named keys. Each gives a fixed character in both texts and a key code:
//
//     key                       characters      key code  extra flags
//     Return                    "\r"            36
//     Enter (keypad)            "\r"            76
//     Tab                       "\t"            48
//     Backtab (Shift+Tab)       "\t"            48        Shift
//     Space                     " "             49
//     Backspace                 U+0008          51
//     Escape                    U+001B          53
//     F1 ... F12                U+F704 ...      see below Function
//     F13 ... F35               ... U+F726      none      Function
//     Insert                    U+F727          114       Function
//     Help                      U+F746          114       Function
//     Delete ("ForwardDelete")  U+F728          117       Function
//     Home, End                 U+F729, U+F72B  115, 119  Function
//     PageUp, PageDown          U+F72C, U+F72D  116, 121  Function
//     Menu                      U+F735          110       Function
//     Up, Down, Left, Right     U+F700 ...      126 ...   NumericPad | Function
//
// Every other key has the key code PLMKeyCodeNone and its texts come from the
// event:
// - characters: the text typed (event.text()); when that is empty or a
//   control character (Ctrl turns "a" into U+0001), the key's character as
//   for charactersIgnoringModifiers.
// - charactersIgnoringModifiers: the text typed when it is printable and no
//   Ctrl, Alt or Super is held (so other keyboard layouts give their own
//   letters); otherwise the key's character: the letter of event.key() in
//   lower case unless Shift is held, or the symbol event.key() names (Shift+=
//   is Qt::Key_Plus, "+"). When Shift is held with Ctrl, Alt or Super, a
//   symbol Shift makes on a US keyboard gives the key it is on instead:
//   Ctrl+Shift+] (Qt::Key_BraceRight) gives "]", Ctrl+Shift+. (">") gives
//   ".", so that the shortcut text names the key ("Cmd+Shift+]"). Keypad
//   symbols keep their own character.
//
// Backspace is the key named "Backspace" (character 8), never the backward
// "Delete" of stored texts (character 127): text fields delete backward with
// it (it has that key's code, 51), while the key map and the file list see
// "Backspace".
// Keys with neither text nor a character (a modifier key on its own, media
// keys) give empty texts.

// Modifier flags.
constexpr quint64 PLMKeyModifierCapsLock = 0x10000;
constexpr quint64 PLMKeyModifierShift = 0x20000;
constexpr quint64 PLMKeyModifierControl = 0x40000;  // the Super key
constexpr quint64 PLMKeyModifierOption = 0x80000;   // the Alt key
constexpr quint64 PLMKeyModifierCommand = 0x100000; // the Ctrl key
constexpr quint64 PLMKeyModifierNumericPad = 0x200000;
constexpr quint64 PLMKeyModifierFunction = 0x800000;

// Characters of the function keys.
constexpr char16_t PLMUpArrowFunctionKey = 0xF700;
constexpr char16_t PLMDownArrowFunctionKey = 0xF701;
constexpr char16_t PLMLeftArrowFunctionKey = 0xF702;
constexpr char16_t PLMRightArrowFunctionKey = 0xF703;
constexpr char16_t PLMF1FunctionKey = 0xF704;
constexpr char16_t PLMF35FunctionKey = 0xF726;
constexpr char16_t PLMInsertFunctionKey = 0xF727;
constexpr char16_t PLMForwardDeleteFunctionKey = 0xF728;
constexpr char16_t PLMHomeFunctionKey = 0xF729;
constexpr char16_t PLMEndFunctionKey = 0xF72B;
constexpr char16_t PLMPageUpFunctionKey = 0xF72C;
constexpr char16_t PLMPageDownFunctionKey = 0xF72D;
constexpr char16_t PLMMenuFunctionKey = 0xF735;
constexpr char16_t PLMHelpFunctionKey = 0xF746;

// The character of F`number`, 1 to 35.
constexpr char16_t PLMFunctionKeyCharacter(int number)
{
    return static_cast<char16_t>(PLMF1FunctionKey + number - 1);
}

// Key codes of the named keys.
constexpr quint16 PLMKeyCodeReturn = 36;
constexpr quint16 PLMKeyCodeKeypadEnter = 76;
constexpr quint16 PLMKeyCodeTab = 48;
constexpr quint16 PLMKeyCodeSpace = 49;
constexpr quint16 PLMKeyCodeBackspace = 51; // the backward delete key
constexpr quint16 PLMKeyCodeEscape = 53;
constexpr quint16 PLMKeyCodeF1 = 122;
constexpr quint16 PLMKeyCodeF2 = 120;
constexpr quint16 PLMKeyCodeF3 = 99;
constexpr quint16 PLMKeyCodeF4 = 118;
constexpr quint16 PLMKeyCodeF5 = 96;
constexpr quint16 PLMKeyCodeF6 = 97;
constexpr quint16 PLMKeyCodeF7 = 98;
constexpr quint16 PLMKeyCodeF8 = 100;
constexpr quint16 PLMKeyCodeF9 = 101;
constexpr quint16 PLMKeyCodeF10 = 109;
constexpr quint16 PLMKeyCodeF11 = 103;
constexpr quint16 PLMKeyCodeF12 = 111;
constexpr quint16 PLMKeyCodeInsert = 114; // also Help
constexpr quint16 PLMKeyCodeHelp = 114;
constexpr quint16 PLMKeyCodeHome = 115;
constexpr quint16 PLMKeyCodePageUp = 116;
constexpr quint16 PLMKeyCodeForwardDelete = 117; // Qt::Key_Delete
constexpr quint16 PLMKeyCodeEnd = 119;
constexpr quint16 PLMKeyCodePageDown = 121;
constexpr quint16 PLMKeyCodeLeftArrow = 123;
constexpr quint16 PLMKeyCodeRightArrow = 124;
constexpr quint16 PLMKeyCodeDownArrow = 125;
constexpr quint16 PLMKeyCodeUpArrow = 126;
constexpr quint16 PLMKeyCodeMenu = 110;
constexpr quint16 PLMKeyCodeNone = 0xFFFF; // every other key

struct PLMKeyDescription {
    QString characters;
    QString charactersIgnoringModifiers;
    quint16 keyCode = PLMKeyCodeNone;
    quint64 modifierFlags = 0;
    bool isRepeat = false;
    // The event's own key and modifiers, for code that needs Qt's view.
    int qtKey = 0;
    Qt::KeyboardModifiers qtModifiers;
};

// The description of `event` (a key press or release). Pure; any thread.
PLMKeyDescription PLMKeyDescriptionFromEvent(const QKeyEvent &event);
