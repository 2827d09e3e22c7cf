// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMKeymap.h"
#include "window/PLMMenuValidation.h"

#include <QAction>
#include <QByteArray>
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

// The menu bar, built in code from the command table.
//
// Command items take the command's title in the menu, its icon, and as key
// the first shortcut the key map gives when the menu bar is built; later
// binding changes show in menus built afterwards. Where two items share a key
// (Copy and "Copy to Clipboard", the two Settings, Refresh and Reload, Make
// Symlink and Rotate Counterclockwise), the first in menu order owns it and
// the others only show it: Qt fires no shortcut that two actions claim.
//
// The menus are made once; every main window gets a menu bar of its own that
// shows them. Items send their action by name: to the delegate target, or,
// for "responder chain" items, to the focused widget when it has a slot of
// that name (copy, cut, paste, selectAll) and else to the delegate target
// too. Menus validate their items when they open: each item takes the
// validated enabled state, check mark and title (a toggled text such as
// "Unpin Tab"); a key only shown after the title stays. New from Template and
// Quick Actions are rebuilt from their stores whenever they open.
// Main thread only.
class PLMMenuBar : public QObject
{
    Q_OBJECT

public:
    struct Hooks {
        // Performs an action for the delegate target; false when nobody did.
        std::function<bool(const QByteArray &action, const QVariant &sender)> perform;
        // How an item with that action and value (the item's data: a theme
        // name, a command number) shows: enabled, check mark, title.
        std::function<PLMMenuItemValidation(const QByteArray &action, const QVariant &representedObject)> validate;
        // The names of the Theme submenu, in order.
        std::function<QStringList()> appearancePresetNames;
    };

    explicit PLMMenuBar(Hooks hooks, QObject *parent = nullptr);
    ~PLMMenuBar() override;

    // A menu bar for the window, showing the shared menus; owned by the window.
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

    // The first item of a command, or null.
    QAction *actionForCommand(PLMCommand command) const;
    // Every item's action name, in menu order, with its target kind.
    struct ItemAction {
        QByteArray action;
        bool toDelegate;
    };
    QList<ItemAction> itemActions() const;

    // Called by the items; public for tests.
    void trigger(const QByteArray &action, bool toDelegate, const QVariant &sender);

    // Whether the system has a file manager to show items in; the item
    // "Show in File Manager" is hidden until the session bus says so.
    void setFileManagerAvailable(bool available);

private:
    struct Item;
    void build();
    QMenu *addMenu(const QString &title);
    QAction *commandItem(QMenu *menu, const QString &title, PLMCommand command, const char *action,
                         bool toDelegate = true);
    QAction *plainItem(QMenu *menu, const QString &title, const char *action, const char *shortcut = nullptr,
                       bool toDelegate = true);
    QMenu *submenu(QMenu *menu, const QString &title, const QStringList &symbols = {});
    void setItemShortcut(QAction *action, const QString &shortcut);
    void validateMenu(QMenu *menu);
    static void setItemTitle(QAction *action, const QString &title);
    void rebuildTemplatesMenu();
    void rebuildQuickActionsMenu();
    void lookForFileManager();

    Hooks m_hooks;
    QList<QMenu *> m_menus;
    QPointer<QMenu> m_appMenu;
    QPointer<QMenu> m_helpMenu;
    QPointer<QMenu> m_quickActionsMenu;
    QPointer<QMenu> m_templatesMenu;
    QPointer<QAction> m_showInFileManager;
    QSet<QKeySequence> m_claimedKeys;
    QList<ItemAction> m_itemActions;
};
