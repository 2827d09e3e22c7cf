// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAction>
#include <QList>
#include <QMenu>

// Every item of these menus and of their submenus, menu after menu.
inline QList<QAction *> PLMAllMenuItems(QList<QMenu *> pending)
{
    QList<QAction *> items;
    while (!pending.isEmpty()) {
        for (QAction *item : pending.takeFirst()->actions()) {
            if (item->menu()) {
                pending.append(item->menu());
            }
            items.append(item);
        }
    }
    return items;
}
