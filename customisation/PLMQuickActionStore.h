// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// Posted by the quick action store after it saved its list.
inline constexpr char PLMQuickActionsDidChangeNotification[] = "PLMQuickActionsDidChangeNotification";

struct PLMQuickAction {
    QString name;
    QString identifier;
    QString symbolName;
    QString shortcut; // a shortcut text, may be empty
    bool showsInCommandsMenu = false;
};

// The user's quick actions. Until quick actions can be made the store is
// empty; replaceActions() is how the editor (and tests) change it, which
// posts PLMQuickActionsDidChangeNotification. Main thread only.
class PLMQuickActionStore
{
public:
    static PLMQuickActionStore &sharedStore();

    // Copies, in display order.
    QList<PLMQuickAction> actions() const { return m_actions; }
    void replaceActions(QList<PLMQuickAction> actions);

private:
    QList<PLMQuickAction> m_actions;
};
