// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "platform/PLMKeyDescription.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// Command numbers and the key map.
//
// Every user command has a number from 1 to 136 (0 is none) with a title, a
// group, a place in the display order and built-in shortcuts; the table is
// data (PLMCommandTable.cpp). A shortcut is a text such as "Cmd+Shift+F": the
// modifier words "Ctrl", "Opt", "Cmd", "Shift" (Super, Alt, Ctrl and Shift on
// this system, see PLMKeyDescription.h) and a key name, joined by "+".
//
// The effective bindings are the built-in ones overridden by the user's stored
// bindings ("hotkeys.bindings"), then brought up to date by fixed rules that
// mend bindings older versions stored.
//
// Backspace is the key "Backspace" and opens the parent folder, as in the
// desktop's file managers; the Delete key ("ForwardDelete") and F8 delete.
// No key here is the backward "Delete" of stored texts: "Delete" and
// "Cmd+Delete" stay in the built-in lists for stored bindings' sake, and
// Restore from Trash has "Cmd+Backspace" beside "Cmd+Delete". Texts whose modifiers are written in
// another order ("Cmd+Opt+Q") are put into the order Ctrl, Opt, Cmd, Shift
// when read, the order texts made from key events have, so that every binding
// can fire.
//
// The lookup runs on every key press: the effective bindings and an index from
// text to commands are cached and rebuilt only when the stored value changes.
// Main thread only.

// Command identifier ("7") → shortcut texts, in their order.
using PLMHotkeyMap = QMap<QString, QStringList>;

class PLMKeymap
{
public:
    static QString identifierForCommand(PLMCommand command);
    // Title and group of the table; empty for 0 and unknown numbers.
    static QString titleForCommand(PLMCommand command);
    static QString groupForCommand(PLMCommand command);
    // The 136 commands in display order, also the order the lookup tries.
    static const QList<PLMCommand> &editableCommands();

    static PLMHotkeyMap defaultHotkeyMap();
    // The effective bindings of the stored value.
    static PLMHotkeyMap hotkeyMap();
    static QStringList hotkeysForCommand(PLMCommand command);
    // The keys menus, buttons and the palette show for any command: the
    // effective bindings of a numbered command; the fixed key of a named one,
    // unless a binding gives that key to a numbered command, which answers
    // it first.
    static QStringList keysForCommand(PLMCommand command);

    // Sets one command's list in the effective bindings and stores them all;
    // std::nullopt removes the entry, so the built-in list applies again.
    // Posts PLMSettingsDidChangeNotification.
    static void setHotkeys(const std::optional<QStringList> &hotkeys, PLMCommand command);
    // Forgets every stored binding. Posts PLMSettingsDidChangeNotification.
    static void resetDefaultHotkeys();

    static QStringList presetNames();
    // The built-in bindings with the preset's entries, stored whole; an
    // unknown name stores the built-in bindings. Posts
    // PLMSettingsDidChangeNotification.
    static void applyPreset(const QString &name);

    // The shortcut text of a key press, empty when the key has no name.
    static QString shortcutString(const PLMKeyDescription &key);
    static QString shortcutStringForEvent(const QKeyEvent &event);
    static QString keyNameForCharacter(char16_t character);

    // The first command in display order, other than `excluding`, whose list
    // holds the text (modifiers in any order); 0 for none or an empty text.
    static PLMCommand commandForShortcut(const QString &shortcut, PLMCommand excluding = PLMCommand::None);
    // The named command (Copy to Clipboard, Undo, Quit) whose fixed key the
    // text is, modifiers in any order; None for none.
    static PLMCommand namedCommandForShortcut(const QString &shortcut);
    static PLMCommand commandForEvent(const QKeyEvent &event);
    static PLMCommand commandForKey(const PLMKeyDescription &key);

    // The text with its modifiers in the order Ctrl, Opt, Cmd, Shift, each
    // once. The key name is what follows the last modifier word ("Shift++"
    // is Shift and "+").
    static QString canonicalShortcutString(const QString &shortcut);
    // The modifier words and key name of a text; false when it has no key name.
    struct ParsedShortcut {
        bool control = false;
        bool option = false;
        bool command = false;
        bool shift = false;
        QString keyName;
    };
    static std::optional<ParsedShortcut> parseShortcutString(const QString &shortcut);

    // The effective bindings of a stored value, without the cache (pure).
    static PLMHotkeyMap effectiveHotkeyMap(const QVariant &stored);
};
