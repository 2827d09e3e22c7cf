// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMKeyDescription.h"
#include "platform/PLMKeyPressDecoding.h"

#include <array>
#include <optional>
#include <utility>

namespace {

struct NamedKey {
    int qtKey;
    quint16 keyCode;
    char16_t character;
    quint64 flags;
};

constexpr quint64 kArrowFlags = PLMKeyModifierNumericPad | PLMKeyModifierFunction;

constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Return, PLMKeyCodeReturn, u'\r', 0},
    {Qt::Key_Enter, PLMKeyCodeKeypadEnter, u'\r', 0},
    {Qt::Key_Tab, PLMKeyCodeTab, u'\t', 0},
    {Qt::Key_Backtab, PLMKeyCodeTab, u'\t', PLMKeyModifierShift},
    {Qt::Key_Space, PLMKeyCodeSpace, u' ', 0},
    // Character 8, "Backspace" to the key map: no text of the backward
    // "Delete" (127) may match it outside text fields.
    {Qt::Key_Backspace, PLMKeyCodeBackspace, u'\b', 0},
    {Qt::Key_Escape, PLMKeyCodeEscape, 0x1B, 0},
    {Qt::Key_Insert, PLMKeyCodeInsert, PLMInsertFunctionKey, PLMKeyModifierFunction},
    {Qt::Key_Help, PLMKeyCodeHelp, PLMHelpFunctionKey, PLMKeyModifierFunction},
    {Qt::Key_Delete, PLMKeyCodeForwardDelete, PLMForwardDeleteFunctionKey, PLMKeyModifierFunction},
    {Qt::Key_Home, PLMKeyCodeHome, PLMHomeFunctionKey, PLMKeyModifierFunction},
    {Qt::Key_End, PLMKeyCodeEnd, PLMEndFunctionKey, PLMKeyModifierFunction},
    {Qt::Key_PageUp, PLMKeyCodePageUp, PLMPageUpFunctionKey, PLMKeyModifierFunction},
    {Qt::Key_PageDown, PLMKeyCodePageDown, PLMPageDownFunctionKey, PLMKeyModifierFunction},
    {Qt::Key_Menu, PLMKeyCodeMenu, PLMMenuFunctionKey, PLMKeyModifierFunction},
    {Qt::Key_Up, PLMKeyCodeUpArrow, PLMUpArrowFunctionKey, kArrowFlags},
    {Qt::Key_Down, PLMKeyCodeDownArrow, PLMDownArrowFunctionKey, kArrowFlags},
    {Qt::Key_Left, PLMKeyCodeLeftArrow, PLMLeftArrowFunctionKey, kArrowFlags},
    {Qt::Key_Right, PLMKeyCodeRightArrow, PLMRightArrowFunctionKey, kArrowFlags},
};

// F1 to F12 in order; the higher ones have no key code.
constexpr std::array<quint16, 12> kFunctionKeyCodes = {
    PLMKeyCodeF1, PLMKeyCodeF2, PLMKeyCodeF3, PLMKeyCodeF4,  PLMKeyCodeF5,  PLMKeyCodeF6,
    PLMKeyCodeF7, PLMKeyCodeF8, PLMKeyCodeF9, PLMKeyCodeF10, PLMKeyCodeF11, PLMKeyCodeF12,
};

std::optional<NamedKey> namedKey(int qtKey)
{
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35) {
        const int number = qtKey - Qt::Key_F1 + 1;
        const quint16 code = number <= int(kFunctionKeyCodes.size()) ? kFunctionKeyCodes[number - 1] : PLMKeyCodeNone;
        return NamedKey{qtKey, code, PLMFunctionKeyCharacter(number), PLMKeyModifierFunction};
    }
    for (const NamedKey &key : kNamedKeys) {
        if (key.qtKey == qtKey) {
            return key;
        }
    }
    return std::nullopt;
}

quint64 flagsFromModifiers(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier) {
        flags |= PLMKeyModifierShift;
    }
    if (modifiers & Qt::ControlModifier) {
        flags |= PLMKeyModifierCommand;
    }
    if (modifiers & Qt::AltModifier) {
        flags |= PLMKeyModifierOption;
    }
    if (modifiers & Qt::MetaModifier) {
        flags |= PLMKeyModifierControl;
    }
    if (modifiers & Qt::KeypadModifier) {
        flags |= PLMKeyModifierNumericPad;
    }
    return flags;
}

bool isPrintableText(const QString &text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

// The character a text key stands for with Shift applied. Qt names letter
// keys by their upper-case letter and symbol keys by the symbol produced, so
// only case needs fixing.
QString keyCharacter(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (qtKey < 0x20 || qtKey > 0x10FFFF || (qtKey >= 0xD800 && qtKey <= 0xDFFF)) {
        return QString();
    }
    const char32_t code = char32_t(qtKey);
    const QString character = QString::fromUcs4(&code, 1);
    return modifiers & Qt::ShiftModifier ? character : character.toLower();
}

// The key a symbol typed with Shift is on, on a US keyboard; 0 for any other
// character.
char16_t unshiftedSymbol(char16_t c)
{
    static constexpr std::pair<char16_t, char16_t> kShifted[] = {
        {u'~', u'`'}, {u'!', u'1'},  {u'@', u'2'}, {u'#', u'3'},  {u'$', u'4'}, {u'%', u'5'}, {u'^', u'6'},
        {u'&', u'7'}, {u'*', u'8'},  {u'(', u'9'}, {u')', u'0'},  {u'_', u'-'}, {u'+', u'='}, {u'{', u'['},
        {u'}', u']'}, {u'|', u'\\'}, {u':', u';'}, {u'"', u'\''}, {u'<', u','}, {u'>', u'.'}, {u'?', u'/'},
    };
    for (const auto &[shifted, base] : kShifted) {
        if (shifted == c) {
            return base;
        }
    }
    return 0;
}

} // namespace

namespace {
thread_local const PLMDecodedKeyPress *t_decodedPress = nullptr;
thread_local quint64 t_decodeCount = 0;

PLMKeyDescription decode(const QKeyEvent &event);
} // namespace

PLMDecodedKeyPress::PLMDecodedKeyPress(const QKeyEvent &event)
    : m_qtKey(event.key())
    , m_modifiers(event.modifiers())
    , m_text(event.text())
    , m_repeat(event.isAutoRepeat())
    , m_key(PLMKeyDescriptionFromEvent(event))
    , m_outer(t_decodedPress)
{
    t_decodedPress = this;
}

PLMDecodedKeyPress::~PLMDecodedKeyPress()
{
    t_decodedPress = m_outer;
}

bool PLMDecodedKeyPress::matches(const QKeyEvent &event) const
{
    return event.key() == m_qtKey && event.modifiers() == m_modifiers && event.isAutoRepeat() == m_repeat
        && event.text() == m_text;
}

const PLMDecodedKeyPress *PLMDecodedKeyPress::current(const QKeyEvent &event)
{
    return t_decodedPress && t_decodedPress->matches(event) ? t_decodedPress : nullptr;
}

quint64 PLMKeyDecodeCount()
{
    return t_decodeCount;
}

PLMKeyDescription PLMKeyDescriptionFromEvent(const QKeyEvent &event)
{
    // The decoding depends on nothing but these fields of the event.
    if (const PLMDecodedKeyPress *press = PLMDecodedKeyPress::current(event)) {
        return press->key();
    }
    ++t_decodeCount;
    return decode(event);
}

namespace {
PLMKeyDescription decode(const QKeyEvent &event)
{
    PLMKeyDescription description;
    description.qtKey = event.key();
    description.qtModifiers = event.modifiers();
    description.isRepeat = event.isAutoRepeat();
    description.modifierFlags = flagsFromModifiers(event.modifiers());

    if (const std::optional<NamedKey> key = namedKey(event.key())) {
        description.characters = QString(QChar(key->character));
        description.charactersIgnoringModifiers = description.characters;
        description.keyCode = key->keyCode;
        description.modifierFlags |= key->flags;
        return description;
    }

    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const QString text = event.text();
    const bool printable = isPrintableText(text);
    const bool otherModifierHeld = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString character = keyCharacter(event.key(), modifiers);
    // The text typed is the best guess for layouts whose letters Qt keys do
    // not name, but Ctrl, Alt and Super may have changed it.
    description.charactersIgnoringModifiers = printable && !otherModifierHeld ? text : character;
    description.characters = printable ? text : character;
    // With Ctrl, Alt or Super as well, Shift is a modifier of the shortcut:
    // Ctrl+Shift+] arrives as "}" but its text names the key, "Cmd+Shift+]".
    // The keypad's symbols are keys of their own.
    if (otherModifierHeld && (modifiers & Qt::ShiftModifier) && !(modifiers & Qt::KeypadModifier)
        && description.charactersIgnoringModifiers.size() == 1) {
        if (const char16_t base = unshiftedSymbol(description.charactersIgnoringModifiers.front().unicode())) {
            description.charactersIgnoringModifiers = QString(QChar(base));
        }
    }
    return description;
}
} // namespace
