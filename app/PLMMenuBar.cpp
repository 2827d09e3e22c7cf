// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMMenuBar.h"

#include "core/PLMProductLinks.h"
#include "customisation/PLMNewFileTemplateStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "host/PLMCommandRegistry.h"
#include "platform/PLMFileManagerReveal.h"
#include "ui/PLMMenuItems.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

using C = PLMCommand;

// Builds the menus from the command registry's runs and refreshes them as they open. build() runs
// in the constructor and already calls the windowAction and appearancePresetNames hooks, so these
// must be set beforehand. action() keeps one item per command in m_actions, and the other methods
// compare against that table to tell a command's shared item from a place's own. Items made here
// report to trigger(), which passes them to the perform hook. aboutToShow drives both
// validateMenu() and, for the two menus filled from stores, menuNeedsUpdate().
PLMMenuBar::PLMMenuBar(Hooks hooks, QObject *parent) : QObject(parent), m_hooks(std::move(hooks))
{
    build();
    // Asked now, so that the first Files menu already knows.
    PLMFileManagerReveal::refreshAvailability();
}

PLMMenuBar::~PLMMenuBar()
{
    // Only top-level menus are in m_menus, and they have no parent. Submenus are children of their
    // menu and are deleted with it.
    qDeleteAll(m_menus);
}

QMenuBar *PLMMenuBar::attachToWindow(QMainWindow *window)
{
    auto *bar = new QMenuBar(window);
    for (QMenu *menu : std::as_const(m_menus)) {
        // The bar only borrows the menu; QMenuBar does not take ownership of it.
        bar->addMenu(menu);
    }
    // The window takes ownership of the bar and deletes the one it had before.
    window->setMenuBar(bar);
    return bar;
}

QMenu *PLMMenuBar::addMenu(const QString &title)
{
    auto *menu = new QMenu(title);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    m_menus.append(menu);
    return menu;
}

// The child stays out of m_menus, since the destructor would otherwise delete it twice. It needs
// its own aboutToShow connection because validateMenu() looks at a menu's direct items only.
QMenu *PLMMenuBar::submenu(QMenu *menu, const QString &title, const QStringList &symbolNames)
{
    QMenu *child = menu->addMenu(PLMMenuTitle(title));
    child->setIcon(PLMMenuImageWithSymbols(symbolNames));
    connect(child, &QMenu::aboutToShow, this, [this, child] { validateMenu(child); });
    return child;
}

QAction *PLMMenuBar::action(PLMCommand command)
{
    // A reference into the hash, written through below. The windowAction hook must not cause
    // another insertion into m_actions, which could move the entry.
    QAction *&entry = m_actions[command];
    if (entry == nullptr && m_hooks.windowAction) {
        entry = m_hooks.windowAction(command);
    }
    // Also reached when the hook has no item for this command, so the result is never null.
    if (entry == nullptr) {
        entry = new QAction(PLMCommandRegistry::icon(command), PLMMenuTitle(PLMCommandRegistry::label(command)), this);
        entry->setProperty(PLMMenuItemCommandProperty, PLMCommandNumber(command));
        entry->setShortcut(PLMKeySequenceForShortcutString(PLMCommandRegistry::keys(command).value(0)));
        connect(entry, &QAction::triggered, this, [this, command] { trigger(command, {}); });
    }
    return entry;
}

// The order of the tests decides what an entry becomes. A separator with a title is a heading and
// one without is a line; a command with a title is a place item, even for the theme command; the
// theme command without a title becomes one item per preset; the rest add the shared item.
void PLMMenuBar::add(QMenu *menu, const PLMMenuEntry &entry)
{
    if (entry.command == kPLMMenuSeparator && entry.title) {
        // Always there and never chosen: the name column.
        QAction *item = menu->addAction(QString::fromUtf8(entry.title));
        item->setCheckable(true);
        item->setChecked(true);
        item->setEnabled(false);
    } else if (entry.command == kPLMMenuSeparator) {
        menu->addSeparator();
    } else if (entry.title) {
        // Another word for the command in this place: it shows the command's
        // key after a tab and runs the command's item.
        QAction *owner = action(entry.command);
        // The key is copied as text when the item is made. For a key Ctrl+C and the title Copy the
        // item reads "Copy", a tab, "Ctrl+C", and Qt draws the part after the tab in the shortcut
        // column.
        const QString key = owner->shortcut().toString(QKeySequence::NativeText);
        QAction *item = menu->addAction(
            owner->icon(), PLMMenuTitle(QString::fromUtf8(entry.title)) + (key.isEmpty() ? QString() : u'\t' + key));
        item->setProperty(PLMMenuItemCommandProperty, PLMCommandNumber(entry.command));
        connect(item, &QAction::triggered, owner, &QAction::trigger);
        m_itemCommands.append(entry.command);
    } else if (entry.command == C::SelectAppearanceTheme) {
        for (const QString &preset : m_hooks.appearancePresetNames ? m_hooks.appearancePresetNames() : QStringList()) {
            valueItem(menu, preset, C::SelectAppearanceTheme, preset);
        }
    } else {
        menu->addAction(action(entry.command));
        m_itemCommands.append(entry.command);
    }
}

QAction *PLMMenuBar::valueItem(QMenu *menu, const QString &title, PLMCommand command, const QVariant &value,
                               const QString &shortcut)
{
    QAction *entry = menu->addAction(PLMMenuTitle(title));
    entry->setProperty(PLMMenuItemCommandProperty, PLMCommandNumber(command));
    entry->setData(value);
    // Only shown: quick actions' and templates' keys are the main window's
    // own shortcuts.
    entry->setShortcut(PLMKeySequenceForShortcutString(shortcut));
    // With the default window context this key would clash with the window's own shortcut, and Qt
    // runs neither of two ambiguous shortcuts.
    entry->setShortcutContext(Qt::WidgetShortcut);
    m_itemCommands.append(command);
    // The value is read from the item when it is chosen, the same data validateMenu() hands to the
    // validator.
    connect(entry, &QAction::triggered, this, [this, command, entry] { trigger(command, entry->data()); });
    return entry;
}

// Null gives None. An item without the property, such as a separator, is looked up as number 0.
PLMCommand PLMMenuBar::commandOfItem(const QAction *item)
{
    return item ? PLMCommandFromNumber(item->property(PLMMenuItemCommandProperty).toInt()) : PLMCommand::None;
}

void PLMMenuBar::trigger(PLMCommand command, const QVariant &value)
{
    if (m_hooks.perform) {
        m_hooks.perform(command, value);
    }
}

void PLMMenuBar::validateMenu(QMenu *menu)
{
    // Done before the validator is checked, so the item follows availability even without that
    // hook.
    if (m_showInFileManager && menu->actions().contains(m_showInFileManager)) {
        m_showInFileManager->setVisible(PLMFileManagerReveal::isAvailable());
    }
    if (!m_hooks.validator) {
        return;
    }
    const QList<QAction *> items = menu->actions();
    // Finds the command's shared item only. If no item was made for it, the lookup gives null,
    // which no menu contains.
    const bool readsTrash = items.contains(m_actions.value(PLMCommand::RestoreFromTrash));
    // One snapshot of the window for the whole menu and the window's items.
    const Validator validate = m_hooks.validator(readsTrash);
    for (QAction *item : items) {
        const PLMCommand command = commandOfItem(item);
        // The window's own items took the snapshot already.
        if (command == PLMCommand::None || (m_hooks.windowAction && m_actions.value(command) == item)) {
            continue;
        }
        const PLMMenuItemValidation validation = validate(command, item->data());
        // A focused text field that can take the command keeps the item enabled even when the
        // window's snapshot says no.
        item->setEnabled(validation.enabled || PLMFocusedTextResponder(command));
        // Unset and false differ: unset leaves the check mark alone, false clears it. The item
        // must be checkable before it can be checked.
        if (validation.checked) {
            item->setCheckable(true);
            item->setChecked(*validation.checked);
        }
        if (validation.title) {
            // A key this item only shows follows the title after a tab.
            const qsizetype tab = item->text().indexOf(u'\t');
            // With "Copy", a tab and "Ctrl+C", the tab is at 4, so the new title is followed by
            // everything from position 4 on. Without a tab, nothing is appended.
            item->setText(PLMMenuTitle(*validation.title) + (tab < 0 ? QString() : item->text().mid(tab)));
        }
    }
}

void PLMMenuBar::build()
{
    // Menus by title, a submenu by its menu's title, a slash and its own.
    QHash<QString, QMenu *> menus;
    // Several runs may name the same menu. The first creates it and so fixes its place in the bar;
    // later ones append to it.
    for (const PLMMenuRun &run : PLMCommandRegistry::menuRuns()) {
        const QString title = QString::fromUtf8(PLMMenuBarMenuTitle(run.menu));
        QMenu *menu = menus.value(title);
        if (menu == nullptr) {
            menus.insert(title, menu = addMenu(title));
        }
        // The menu's title is part of the key, so submenus with the same title in two menus stay
        // apart.
        const QString path = title + u'/' + QString::fromUtf8(run.submenu);
        if (run.submenu && !menus.contains(path)) {
            const QStringList symbols = QString::fromUtf8(run.symbols).split(u' ', Qt::SkipEmptyParts);
            menus.insert(path, submenu(menu, QString::fromUtf8(run.submenu), symbols));
        }
        for (const PLMMenuEntry &entry : run.entries) {
            add(run.submenu ? menus.value(path) : menu, entry);
        }
    }
    m_appMenu = menus.value(QString::fromUtf8(PLMMenuBarMenuTitle(PLMMenuBarMenu::Application)));
    m_helpMenu = menus.value(QString::fromUtf8(PLMMenuBarMenuTitle(PLMMenuBarMenu::Help)));
    // These paths must match the titles in the registry's runs exactly; value() gives null for a
    // path no run created.
    m_templatesMenu = menus.value(QStringLiteral("Files/New from Template"));
    m_quickActionsMenu = menus.value(QStringLiteral("Commands/Quick Actions"));
    for (QMenu *menu : {m_templatesMenu.data(), m_quickActionsMenu.data()}) {
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
        // Filled once now, so both menus have items before they are first opened.
        menuNeedsUpdate(menu);
    }
    (m_showInFileManager = action(C::ShowInFileManager))->setVisible(false);
    action(C::OpenFeedbackPage)->setVisible(!PLMFeedbackPageURL().isEmpty());
}

void PLMMenuBar::menuNeedsUpdate(QMenu *menu)
{
    // The null test must come first: a null menu would equal an unset QPointer and be used below.
    if (menu == nullptr || (menu != m_templatesMenu && menu != m_quickActionsMenu)) {
        return;
    }
    // Deletes the items this menu owns. Shared items belong to this object or come from the window
    // hook, and are only taken out.
    menu->clear();
    if (menu == m_templatesMenu) {
        add(menu, C::NewFileFromTemplate);
        bool first = true;
        for (const PLMNewFileTemplate &entry : PLMNewFileTemplateStore::sharedStore().templates()) {
            if (!entry.showsInFileMenu) {
                continue;
            }
            // True for the first listed template only, so the separator appears once, and not at
            // all when every template is hidden.
            if (std::exchange(first, false)) {
                menu->addSeparator();
            }
            valueItem(menu, entry.name, C::NewFileFromTemplate, entry.identifier, entry.shortcut)
                ->setIcon(PLMMenuImageWithSymbols({entry.symbolName}));
        }
        add(menu, kPLMMenuSeparator);
        add(menu, {C::ManageNewFileTemplates, "Manage Templates…"});
        return;
    }
    for (const PLMQuickAction &entry : PLMQuickActionStore::sharedStore().actions()) {
        if (entry.showsInCommandsMenu) {
            valueItem(menu, entry.name, C::RunQuickAction, entry.identifier, entry.shortcut)
                ->setIcon(PLMMenuImageWithSymbols({entry.symbolName}));
        }
    }
    // Checked before the closing entries are added, as the menu would no longer be empty after
    // them.
    if (menu->isEmpty()) {
        menu->addAction(QStringLiteral("No actions chosen for this menu"))->setEnabled(false);
    }
    add(menu, kPLMMenuSeparator);
    add(menu, C::ShowQuickActions);
}

QMenu *PLMMenuBar::dockMenu()
{
    // The caller owns this menu: items of its own, made like the menu bar's.
    auto *menu = new QMenu(QStringLiteral("Dock"));
    // These items go into neither m_actions nor m_itemCommands, and the menu is not connected to
    // validateMenu(), so they stay as made here and show no key.
    for (const PLMCommand command : {C::NewWindow, C::ShowCommandPalette, C::ToggleCollectShelf}) {
        QAction *entry = menu->addAction(PLMCommandRegistry::icon(command), PLMCommandRegistry::label(command));
        entry->setProperty(PLMMenuItemCommandProperty, PLMCommandNumber(command));
        connect(entry, &QAction::triggered, this, [this, command] { trigger(command, {}); });
    }
    return menu;
}

QAction *PLMMenuBar::actionForCommand(PLMCommand command) const
{
    // Looks up without creating: a command that action() was never asked for gives null.
    const auto found = m_actions.constFind(command);
    return found == m_actions.constEnd() ? nullptr : *found;
}

QList<PLMCommand> PLMMenuBar::itemCommands() const
{
    return m_itemCommands;
}
