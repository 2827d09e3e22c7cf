// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMKeymap.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QString>
#include <QStringList>

#include <optional>

// Menu items for commands: their key sequences from shortcut texts, shown in
// this system's key names ("Ctrl+Alt+Q"), and their icons.
//
// A shortcut text becomes a key sequence as menus read it: the modifier words
// in any order ("Cmd+Opt+T" and "Opt+Cmd+T" alike) and the text after the last
// "+" as the key, so "Num+" and "+" give none and "Num-" gives "-". F11, F12,
// Escape, Insert and Menu give none either: those keys work through the key
// routing only. Main thread only.

// The property of a menu item that holds its command number.
inline constexpr char PLMMenuItemCommandProperty[] = "plmCommand";

// The key of a key name as menus take it, Qt::Key_unknown for none.
int PLMKeyEquivalentForKey(const QString &keyName);
// The key sequence of a shortcut text; empty when its key gives none.
QKeySequence PLMKeySequenceForShortcutString(const QString &shortcut);
// Every key a shortcut text names, the ones menus leave out included; none
// for a text without a key.
std::optional<QKeyCombination> PLMKeyCombinationForShortcutString(const QString &shortcut);
// A key for people: the shortcut text in this system's key names, as menus
// show it ("Cmd+Opt+T" reads "Ctrl+Alt+T", "Num+" reads "Num++"). Menus, the
// palette, tooltips and the hotkey editor all name keys with it; a text
// without a key stays as it is.
QString PLMKeyText(const QString &shortcut);
// The command's first binding for people; empty when it has none.
QString PLMCommandKeyText(PLMCommand command);
// "History (Meta+H)": the text with the command's first binding after it, or
// the text alone.
QString PLMToolTipWithKey(const QString &text, PLMCommand command);

// Gives the action the key sequence of the text; does nothing for an empty
// text, a null action or a key that gives none.
void PLMApplyShortcutStringToMenuItem(const QString &shortcut, QAction *action);

// The first of the symbol names that the icon theme has, as an icon; a null
// icon for none. Symbol names are the command table's own ("trash"), mapped
// to freedesktop icon names by one table.
QIcon PLMMenuImageWithSymbols(const QStringList &symbols);
// The freedesktop icon name of a symbol name; empty when it has none.
QString PLMIconNameForSymbol(const QString &symbol);

// A menu title with "&" kept as text.
QString PLMMenuTitle(const QString &title);
