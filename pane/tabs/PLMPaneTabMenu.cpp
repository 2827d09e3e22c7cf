// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/tabs/PLMPaneTabMenu.h"

#include "core/PLMKeymap.h"
#include "ui/PLMMenuItems.h"

#include <QMenu>

using Action = PLMTabMenuAction;

namespace {
// The entry keeps the struct's defaults, enabled and unchecked; PLMBuildTabMenu changes those
// fields on the returned copy before it appends the copy to the list.
PLMTabMenuEntry item(const QString &title, Action action, const QString &shortcut = {})
{
    PLMTabMenuEntry entry;
    entry.title = title;
    entry.action = action;
    entry.shortcut = shortcut;
    return entry;
}

PLMTabMenuEntry separator()
{
    PLMTabMenuEntry entry;
    entry.separator = true;
    return entry;
}
} // namespace

QList<PLMTabMenuEntry> PLMBuildTabMenu(const PLMPaneTabState &tabs, qsizetype index,
                                       const std::function<QStringList(PLMCommand command)> &hotkeysForCommand)
{
    const qsizetype count = tabs.tabURLs.size();
    // Checked before anything else, so a click that hit no tab gives an empty list, not a menu
    // with meaningless states.
    if (index < 0 || index >= count) {
        return {};
    }
    // A supplied function replaces the key map completely: when it returns no keys the entry shows
    // none, without falling back. Of several hotkeys the menu shows the first.
    auto keyOf = [&hotkeysForCommand](PLMCommand command) {
        const QStringList keys = hotkeysForCommand ? hotkeysForCommand(command) : PLMKeymap::hotkeysForCommand(command);
        return keys.isEmpty() ? QString() : keys.first();
    };
    const bool pinned = tabs.pinnedTabIndexes.contains(index);
    const bool locked = tabs.lockedTabIndexes.contains(index);
    // Membership in the directory change set counts only together with the plain lock set, so an
    // index found in the former alone is shown as unlocked.
    const bool directoryChanges = locked && tabs.lockedTabDirectoryChangeIndexes.contains(index);
    const bool hasStart = tabs.tabStartURLs.contains(index);

    QList<PLMTabMenuEntry> menu;
    menu << item(QStringLiteral("New Tab"), Action::NewTab, QStringLiteral("Cmd+T"))
         << item(QStringLiteral("Duplicate Tab"), Action::DuplicateTab, keyOf(PLMCommand::DuplicateCurrentTab))
         << item(QStringLiteral("Copy to Other Panel"), Action::CopyTabToOtherPanel,
                 keyOf(PLMCommand::CopyCurrentTabToOtherPane));
    PLMTabMenuEntry detach = item(QStringLiteral("Move Tab to New Window"), Action::MoveTabToNewWindow);
    detach.symbols = {QStringLiteral("macwindow.badge.plus"), QStringLiteral("rectangle.portrait.and.arrow.right")};
    detach.enabled = count > 1;
    menu << detach << separator();

    PLMTabMenuEntry pin = item(pinned ? QStringLiteral("Unpin Tab") : QStringLiteral("Pin Tab"), Action::TogglePin,
                               keyOf(PLMCommand::TogglePinCurrentTab));
    pin.checked = pinned;
    menu << pin << item(QStringLiteral("Set Current Folder as Tab Start"), Action::SetTabStart);
    if (hasStart) {
        menu << item(QStringLiteral("Go to Tab Start"), Action::GoToTabStart)
             << item(QStringLiteral("Clear Tab Start"), Action::ClearTabStart);
    }
    menu << separator();

    PLMTabMenuEntry lock = item(QStringLiteral("Lock This Tab"), Action::ToggleLock);
    // The two lock entries exclude each other. A tab in both lock sets checks only the second
    // entry, a tab in the plain set alone only the first, an unlocked tab neither.
    lock.checked = locked && !directoryChanges;
    PLMTabMenuEntry lockWithChanges
        = item(QStringLiteral("Lock With Directory Changes Allowed"), Action::ToggleLockWithDirectoryChanges);
    lockWithChanges.checked = directoryChanges;
    menu << lock << lockWithChanges << separator();

    PLMTabMenuEntry close = item(QStringLiteral("Close Tab"), Action::CloseTab, QStringLiteral("Cmd+W"));
    // The same rule as PLMPaneTabModel::canCloseSelectedTab, applied to the clicked tab, which
    // need not be the selected one. Keep the two in step.
    close.enabled = count >= 2 && !locked && !pinned;
    PLMTabMenuEntry closeOthers = item(QStringLiteral("Close Other Tabs"), Action::CloseOtherTabs);
    // Looks at the number of tabs alone. Pins and locks are weighed in
    // PLMPaneTabModel::closeOtherTabs, which returns false when they keep every other tab.
    closeOthers.enabled = count > 1;
    menu << close << closeOthers;
    return menu;
}

QMenu *PLMMakeTabMenu(const QList<PLMTabMenuEntry> &entries, const std::function<void(PLMTabMenuAction)> &perform,
                      QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Tab"), parent);
    for (const PLMTabMenuEntry &entry : entries) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(PLMMenuImageWithSymbols(entry.symbols), PLMMenuTitle(entry.title));
        // Only shown: the window's key routing runs the commands.
        action->setShortcut(PLMKeySequenceForShortcutString(entry.shortcut));
        // Limits the shortcut to the focus of the widget that owns the action, so that it does not
        // compete with the window's own handling of the same keys.
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setEnabled(entry.enabled);
        // Only entries that are on become checkable; the others stay plain actions.
        if (entry.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        const PLMTabMenuAction what = entry.action;
        // The lambda copies the callback and the action, because it runs after this function has
        // returned and `entry` refers into the caller's list. With the menu as context object, the
        // connection ends when the menu is destroyed.
        QObject::connect(action, &QAction::triggered, menu, [perform, what] {
            if (perform) {
                perform(what);
            }
        });
    }
    return menu;
}
