// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMKeymap.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QString>
#include <QStringList>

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
// The text a menu shows for a shortcut text ("Ctrl+Alt+T"); empty for none.
QString PLMMenuShortcutText(const QString &shortcut);

// Gives the action the key sequence of the text; does nothing for an empty
// text, a null action or a key that gives none.
void PLMApplyShortcutStringToMenuItem(const QString &shortcut, QAction *action);

// The first of the symbol names that the icon theme has, as an icon; a null
// icon for none. Symbol names are the command table's own ("trash"), mapped
// to freedesktop icon names by one table.
QIcon PLMMenuImageWithSymbols(const QStringList &symbols);
QIcon PLMMenuImageForCommand(PLMCommand command);
// The freedesktop icon name of a symbol name; empty when it has none.
QString PLMIconNameForSymbol(const QString &symbol);

// A menu title with "&" kept as text.
QString PLMMenuTitle(const QString &title);
