// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMKeymap.h"
#include "host/PLMMenuItemValidation.h"
#include "host/PLMMenuLayout.h"

#include <QAction>
#include <QByteArray>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariant>

#include <functional>

class QMainWindow;
class QMenuBar;

// The menu bar, laid out as the runs the command registry's registrants
// place in it (PLMCommandRegistry::menuRuns).
//
// Each command has one item (QAction), which every menu that offers it adds:
// a main window's bar adds the window's own items (PLMWindowActions), which
// the context menu, the toolbar and the function-key row share; a bar without
// a window makes items of its own from the registry's label, icon and first
// key. Where one place calls a command by another word
// (Edit's "Copy" for "Copy to Clipboard", View's "Reload" for Refresh, More's
// "Settings"), a place item shows that word with the command's key and runs
// the command's item, so no key is claimed twice.
//
// Every main window gets a bar of its own. Every item runs a command of the registry (PLMCommandRegistry.h)
// with its own value (a theme name, a template identifier); commands of the
// focused text (copy, cut, paste, select all) reach a text field that has the
// focus first. A menu that opens asks for one snapshot of the window: the
// window's items take it themselves, and the menu applies it to the items of
// its own (a place's word, a theme, a template), keeping a key only shown
// after the title. New from Template and Quick Actions are rebuilt from their
// stores whenever they open.
// Main thread only.
class PLMMenuBar : public QObject
{
    Q_OBJECT

public:
    using Validator = std::function<PLMMenuItemValidation(PLMCommand command, const QVariant &value)>;
    struct Hooks {
        // Runs a command with the item's value; false when nobody did.
        std::function<bool(PLMCommand command, const QVariant &value)> perform;
        // One snapshot for a menu that is opening: how each of its items
        // shows (enabled, check mark, title). `readsTrash`: the menu holds
        // Restore from Trash, which reads the selection's Trash records.
        std::function<Validator(bool readsTrash)> validator;
        // The names of the Theme submenu, in order.
        std::function<QStringList()> appearancePresetNames;
        // The window's own item of a command (PLMWindowActions), which the
        // window keeps in state; unset: the bar makes items of its own.
        std::function<QAction *(PLMCommand command)> windowAction;
    };

    explicit PLMMenuBar(Hooks hooks, QObject *parent = nullptr);
    ~PLMMenuBar() override;

    // A menu bar for the window, showing this bar's menus; owned by the window.
    QMenuBar *attachToWindow(QMainWindow *window);

    QList<QMenu *> menus() const { return m_menus; }
    QMenu *appMenu() const { return m_appMenu; }
    QMenu *helpMenu() const { return m_helpMenu; }
    QMenu *quickActionsCommandsMenu() const { return m_quickActionsMenu; }
    QMenu *templatesFileMenu() const { return m_templatesMenu; }

    // Rebuilds New from Template or Quick Actions; other menus are left alone.
    void menuNeedsUpdate(QMenu *menu);

    // A new menu with New Window, Command Palette and Collect Shelf; the
    // caller owns it. Desktops show these as the desktop entry's actions.
    QMenu *dockMenu();

    // The one item of a command every menu holds, or null.
    QAction *actionForCommand(PLMCommand command) const;
    // Every item's command, in menu order.
    QList<PLMCommand> itemCommands() const;
    static PLMCommand commandOfItem(const QAction *item);

    // Called by the items; public for tests.
    void trigger(PLMCommand command, const QVariant &value);

private:
    void build();
    QMenu *addMenu(const QString &title);
    QMenu *submenu(QMenu *menu, const QString &title, const QStringList &symbols = {});
    // The command's one item: the registry's label, icon and first key.
    QAction *action(PLMCommand command);
    // Adds the entry's item (PLMMenuEntry).
    void add(QMenu *menu, const PLMMenuEntry &entry);
    // An item with a value of its own (a theme, a template, a quick action)
    // and its own key.
    QAction *valueItem(QMenu *menu, const QString &title, PLMCommand command, const QVariant &value,
                       const QString &shortcut = QString());
    void validateMenu(QMenu *menu);

    Hooks m_hooks;
    QList<QMenu *> m_menus;
    QPointer<QMenu> m_appMenu;
    QPointer<QMenu> m_helpMenu;
    QPointer<QMenu> m_quickActionsMenu;
    QPointer<QMenu> m_templatesMenu;
    QPointer<QAction> m_showInFileManager;
    QHash<PLMCommand, QAction *> m_actions;
    QList<PLMCommand> m_itemCommands;
};
