// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

class PLMSettingsStore;

// Posted by the quick action store after it saved its list, sender the store.
inline constexpr char PLMQuickActionsDidChangeNotification[] = "PLMQuickActionsDidChangeNotification";

// What a quick action runs; the numbers are the stored ones.
enum class PLMQuickActionKind {
    Application = 0, // a desktop entry or a program
    Service = 1,     // kept for stored records; nothing runs it here
    Shortcut = 2,    // kept for stored records; nothing runs it here
    ShellCommand = 3,
};

// "Application", "Service", "Shortcut", "Shell Command"; "Quick Action" for
// any other number.
QString PLMQuickActionKindTitle(qint64 kind);
// A new identifier: an upper-case UUID without braces.
QString PLMQuickActionIdentifier();

// One user-defined action: a value, callers change copies and give them back
// through saveAction().
struct PLMQuickAction {
    QString identifier = PLMQuickActionIdentifier();
    QString name = QStringLiteral("New Quick Action");
    PLMQuickActionKind kind = PLMQuickActionKind::Application;
    // The application (desktop entry or program path), the Service or
    // Shortcut name, or the shell command.
    QString target;
    // Argument text in the quick-action argument language
    // (PLMQuickActionArguments.h), kept as typed.
    QString arguments;
    QString symbolName = QStringLiteral("bolt.fill");
    QString shortcut; // a shortcut text ("Opt+Cmd+1"), may be empty
    bool showsInPalette = true;
    bool showsInContextMenu = true;
    bool showsInToolbar = false;
    bool showsInCommandsMenu = false;

    bool operator==(const PLMQuickAction &) const = default;
};

// The user's quick actions, kept in the settings file under
// "quickActions.items" (one dictionary per action) with two derived keys:
// "quickActions.hasToolbarItems" and "quickActions.shortcutMap" (lower-cased
// shortcut → identifier, the later action winning), so the toolbar and the
// key routing answer without decoding the list.
//
// The list is read once, on first need, under a lock; from then on the list
// in memory is the truth and every save or effective removal rewrites the
// three keys (without the settings change notice) and posts
// PLMQuickActionsDidChangeNotification before returning. Stored elements
// that are no dictionary or lack a name or target are dropped; a value of
// another type than the format's counts as absent. Readers get copies.
// Main thread.
class PLMQuickActionStore
{
public:
    static PLMQuickActionStore &sharedStore();
    // A store over `settings` (which must outlive it); reads nothing yet.
    explicit PLMQuickActionStore(PLMSettingsStore &settings);

    // Copies, in stored order.
    QList<PLMQuickAction> actions();
    // A copy of the first action with exactly that identifier, or none.
    std::optional<PLMQuickAction> actionWithIdentifier(const QString &identifier);
    // Replaces the action of the same identifier in place, or appends;
    // ignores a record whose name or target is empty.
    void saveAction(const PLMQuickAction &action);
    void removeActionWithIdentifier(const QString &identifier);
    // The first conflict of the action's shortcut (trimmed) with `reserved`
    // (the commands' keys) and then with the other stored actions, compared
    // as whole texts without regard to case; none when there is none.
    std::optional<QString> shortcutConflictForAction(const PLMQuickAction &action, const QStringList &reserved);

    // Answered from the derived keys; the list is not loaded.
    bool hasToolbarActionsWithoutLoading() const;
    std::optional<QString> actionIdentifierForShortcutWithoutLoading(const QString &shortcut) const;

    bool areActionsLoaded() const { return m_loaded; }

    // Tests only: the whole list at once, stored like a save.
    void replaceActions(QList<PLMQuickAction> actions);
    // Tests only: forgets the loaded list, so the next use reads the stored one.
    void unloadForTesting();

private:
    void ensureActionsLoaded();
    void persist();

    PLMSettingsStore &m_settings;
    std::mutex m_loadLock;
    bool m_loaded = false;
    QList<PLMQuickAction> m_actions;
};
