// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <optional>

// Posted by the quick action store after it saved its list.
inline constexpr char PLMQuickActionsDidChangeNotification[] = "PLMQuickActionsDidChangeNotification";

// What a quick action runs; the numbers are the stored ones.
enum class PLMQuickActionKind {
    Application = 0, // a desktop entry or a program
    Service = 1,     // kept for stored records; nothing runs it here
    Shortcut = 2,    // kept for stored records; nothing runs it here
    ShellCommand = 3,
};

struct PLMQuickAction {
    QString name;
    QString identifier;
    QString symbolName;
    QString shortcut; // a shortcut text, may be empty
    bool showsInCommandsMenu = false;
    bool showsInToolbar = false;
    PLMQuickActionKind kind = PLMQuickActionKind::ShellCommand;
    // The application (desktop entry or program path) or the shell command.
    QString target;
    // Argument text in the quick-action argument language
    // (PLMQuickActionArguments.h).
    QString arguments;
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
    // A copy of the action with exactly that identifier, or none.
    std::optional<PLMQuickAction> actionWithIdentifier(const QString &identifier) const;
    void replaceActions(QList<PLMQuickAction> actions);

private:
    QList<PLMQuickAction> m_actions;
};
