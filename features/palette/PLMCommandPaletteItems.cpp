// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/palette/PLMCommandPaletteItems.h"

#include "core/PLMKeymap.h"
#include "customisation/PLMNewFileTemplateStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "customisation/PLMViewStyleStore.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "ui/PLMMenuItems.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace {

// A menu or item title as text: no mnemonic marks, no key after a tab.
QString plainTitle(QString title)
{
    // Qt menu texts may carry the key after a tab, so "Copy\tCtrl+C" becomes "Copy".
    const qsizetype tab = title.indexOf(u'\t');
    if (tab >= 0) {
        title.truncate(tab);
    }
    // A doubled ampersand stands for a literal one, so it is parked as \x01 before the single
    // marks are removed and put back afterwards: "Save && &Close" becomes "Save & Close". Removing
    // the marks first would lose the literal one too.
    return title.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(u'&').replace(u'\x01', u'&');
}

// One menu action that carries a command, as found. The same command may occur several times here;
// PLMCommandPaletteItems merges the repeats.
struct MenuCommand {
    PLMCommand command;
    // The action's data, which tells apart entries that share a command; invalid when the action
    // has none.
    QVariant value;
    QString title;
    QStringList path; // the menus, outermost first
    QString shortcut;
};

// Walks the menu depth first and appends to `out`, so entries keep the order in which the menus
// show them. Each level passes on its own longer copy of `path`, which leaves the caller's path
// unchanged for the next sibling.
void collectMenuCommands(const QMenu *menu, const QStringList &path, QList<MenuCommand> &out)
{
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        // Tested before the command property, so an action that opens a submenu is only descended
        // into and is not listed itself.
        if (const QMenu *submenu = action->menu()) {
            collectMenuCommands(submenu, path + QStringList{plainTitle(submenu->title())}, out);
            continue;
        }
        // An action without the property reads as number 0, since toInt gives 0 for an invalid
        // value. Those that map to None are dropped.
        const PLMCommand command = PLMCommandFromNumber(action->property(PLMMenuItemCommandProperty).toInt());
        if (command != PLMCommand::None) {
            out.append({command, action->data(), plainTitle(action->text()), path,
                        action->shortcut().toString(QKeySequence::NativeText)});
        }
    }
}

// The window's menu bar, in menu order.
QList<MenuCommand> menuCommands(const PLMWindowHost &host)
{
    QList<MenuCommand> commands;
    const QWidget *widget = host.window();
    // Only a direct child counts, so a menu bar nested deeper in the window is not picked up.
    // Without a window or a bar the result is empty, and the palette then has no menu entries.
    const auto *bar = widget ? widget->findChild<QMenuBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (bar == nullptr) {
        return commands;
    }
    for (const QAction *action : bar->actions()) {
        // Top-level actions without a menu are skipped. Every collected path therefore starts with
        // a menu title and is never empty, which the later use of entry.path.first() depends on.
        if (const QMenu *menu = action->menu()) {
            collectMenuCommands(menu, {plainTitle(menu->title())}, commands);
        }
    }
    return commands;
}

} // namespace

QList<PLMCommandPaletteItem> PLMCommandPaletteItems(PLMWindowHost &host)
{
    QList<PLMCommandPaletteItem> items;
    // The host, while its window object lives.
    const QPointer<QObject> alive(host.hostObject());
    // What the handlers call. The pointer says nothing about whether the host still exists, so
    // each handler must test `alive` before using it.
    PLMWindowHost *const window = &host;
    // One item per command and value; every menu holding it adds its path.
    QHash<QString, qsizetype> itemOfCommand;
    // An invalid value turns into empty text, so a plain menu entry gets the same key as the key
    // map's item: command 12 gives "12|" in both loops, while value "x" gives "12|x". A value with
    // no text form counts as no value.
    const auto keyOf = [](PLMCommand command, const QVariant &value) {
        return QStringLiteral("%1|%2").arg(PLMCommandNumber(command)).arg(value.toString());
    };
    for (const PLMCommand command : PLMKeymap::editableCommands()) {
        const QString title = PLMKeymap::titleForCommand(command);
        // An untitled command is not entered in itemOfCommand either, so a menu entry for it can
        // still add an item below, under the menu's title.
        if (title.isEmpty()) {
            continue;
        }
        const QStringList hotkeys = PLMKeymap::hotkeysForCommand(command);
        items.append({QStringLiteral("command.%1").arg(PLMCommandNumber(command)),
                      title,
                      hotkeys.isEmpty() ? QStringLiteral("Pelmar command") : PLMKeyText(hotkeys.first()),
                      PLMKeymap::groupForCommand(command),
                      {},
                      QStringLiteral("command"),
                      [alive, window, command] {
                          if (alive) {
                              // As the command with no key: Delete never
                              // deletes for good from here.
                              window->handleCommand(command);
                          }
                      }});
        // An index rather than a pointer, because later appends may move the list's elements.
        // Items are only ever appended, so the index stays right.
        itemOfCommand.insert(keyOf(command, {}), items.size() - 1);
    }
    for (const MenuCommand &entry : menuCommands(host)) {
        if (entry.command == PLMCommand::RunQuickAction) {
            continue; // the store's own items below say where actions show
        }
        const QString words = entry.path.join(u' ') + u' ' + entry.title;
        const QString key = keyOf(entry.command, entry.value);
        // The match may be a key map command or an item added by an earlier menu entry. Either way
        // only the path grows, one line per menu place, and the title and detail of the first find
        // stay.
        if (const auto found = itemOfCommand.constFind(key); found != itemOfCommand.constEnd()) {
            QString &path = items[*found].menuPath;
            path += (path.isEmpty() ? QString() : QStringLiteral("\n")) + words;
            continue;
        }
        // Copies for the handler, which outlives the list that `entry` refers to.
        const PLMCommand command = entry.command;
        const QVariant value = entry.value;
        // Taken before the append, so the size is the index the new item is about to get.
        itemOfCommand.insert(key, items.size());
        // The key map's keys first: menus cannot carry some of them.
        const QStringList keys = entry.value.isValid() ? QStringList() : PLMKeymap::keysForCommand(command);
        const QString shortcut = keys.isEmpty() ? entry.shortcut : PLMKeyText(keys.first());
        items.append({QStringLiteral("menu.") + key, entry.title,
                      shortcut.isEmpty() ? QStringLiteral("Pelmar command") : shortcut, entry.path.first(), words,
                      QStringLiteral("command"), [alive, window, command, value] {
                          if (alive) {
                              window->handleCommand(command, nullptr, value);
                          }
                      }});
    }
    for (const PLMQuickAction &action : PLMQuickActionStore::sharedStore().actions()) {
        if (!action.showsInPalette) {
            continue;
        }
        // The handler runs long after this loop, so it holds its own copy of the identifier
        // instead of the loop's reference.
        const QString identifier = action.identifier;
        // The detail shows the shortcut, or the title of the action's kind when it has none. The
        // palette searches the detail, so either can be typed to find the action.
        items.append(
            {QStringLiteral("action.") + identifier,
             action.name,
             action.shortcut.isEmpty() ? PLMQuickActionKindTitle(qint64(action.kind)) : PLMKeyText(action.shortcut),
             QStringLiteral("Quick Actions"),
             {},
             action.symbolName,
             [alive, window, identifier] {
                 if (alive) {
                     window->handleCommand(PLMCommand::RunQuickAction, nullptr, identifier);
                 }
             }});
    }
    for (const PLMNewFileTemplate &entry : PLMNewFileTemplateStore::sharedStore().templates()) {
        if (!entry.showsInPalette) {
            continue;
        }
        const QString identifier = entry.identifier;
        // With the suggested file name as the detail, a template can also be found by typing part
        // of that name.
        items.append({QStringLiteral("template.") + identifier,
                      QStringLiteral("New from ") + entry.name,
                      entry.suggestedFileName,
                      QStringLiteral("Templates"),
                      {},
                      entry.symbolName,
                      [alive, window, identifier] {
                          if (alive) {
                              window->handleCommand(PLMCommand::NewFileFromTemplate, nullptr, identifier);
                          }
                      }});
    }
    // Unlike actions and templates, styles have no palette switch tested here, so each stored one
    // is listed.
    for (const PLMViewStyle &style : PLMViewStyleStore::sharedStore().styles()) {
        const QString identifier = style.identifier;
        items.append({QStringLiteral("viewStyle.") + identifier,
                      style.name,
                      QStringLiteral("Apply to active pane"),
                      QStringLiteral("View Styles"),
                      {},
                      QStringLiteral("rectangle.3.group"),
                      [alive, window, identifier] {
                          if (alive) {
                              // Looked up when the item is run, not when the list is made. If the
                              // window has no such service, running the item does nothing.
                              if (PLMViewStyleService *styles = window->service<PLMViewStyleService>()) {
                                  styles->applyViewStyleWithIdentifier(identifier);
                              }
                          }
                      }});
    }
    return items;
}
