// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "host/PLMMenuItemValidation.h"

#include <QHash>
#include <QObject>
#include <QVariant>

#include <functional>

class PLMMainWindow;
class PLMMainWindowController;
class QAction;
class QWidget;

// One QAction per registry row for one main window: the row's label, icon and
// keys (the key map's, as shortcuts of window scope where they carry Ctrl, Alt
// or Super or are function keys), checkable where the row shows a check mark. The menu bar, the context menu, the
// toolbar and the function-key row add these same objects, so a title, icon,
// key or state change shows everywhere at once.
//
// Enabled state, check marks and toggled titles ("Unpin Tab") come from one
// snapshot of the window (PLMMainWindowController::menuValidator), taken
// again after a selection, location or focus change (once per turn of the
// event loop however many arrive; nothing is disabled meanwhile, nor while a
// text field has the focus) and whenever a menu opens. The key map's
// bindings are read again when the settings change. Main thread only.
class PLMWindowActions : public QObject
{
    Q_OBJECT

public:
    using Validator = std::function<PLMMenuItemValidation(PLMCommand command, const QVariant &value)>;

    // `window` holds the actions, so their keys work while it is active.
    PLMWindowActions(PLMMainWindowController &controller, QWidget *window);
    // The controller's set.
    static PLMWindowActions *of(const PLMMainWindow &window);

    // The command's action, or null for an identity without a row.
    QAction *action(PLMCommand command) const;
    static PLMCommand commandOfAction(const QAction *action);

    // Takes a new snapshot and applies it to every action; returns it for
    // the items that are not the window's own (a theme, a template). With
    // `readsTrash`, the selection's Trash records are read for Restore.
    Validator refresh(bool readsTrash = false);
    // A refresh on the next turn of the event loop; several calls, one refresh.
    void refreshSoon();
    // The key map's bindings again (after a settings change).
    void reloadKeys();

private:
    PLMMainWindowController &m_controller;
    QHash<PLMCommand, QAction *> m_actions;
    // A first key that is no shortcut, shown after a tab in the title.
    QHash<PLMCommand, QString> m_shownKeys;
    bool m_refreshQueued = false;
};
