// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "customisation/PLMQuickActionStore.h"
#include "features/quickactions/PLMQuickActionRules.h"
#include "features/quickactions/PLMQuickActionsWindowController.h"
#include "platform/PLMLifetime.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class PLMCommandRegistrar;
class PLMWindowHost;

// Quick action runs of a main window: the active pane's selection and the
// Collect Shelf's items as inputs (virtual items staged to local copies
// first), the placeholders filled, then by kind:
// - an application: a desktop entry opens the selection through the helper
//   (GIO); a program runs, without a shell, with the expanded arguments and
//   then the selection's paths, in its own session with standard input from
//   /dev/null, and is left alone. Arguments need a program: a desktop entry
//   takes only files;
// - Services and Shortcuts have no counterpart here and say so;
// - a shell command runs in the command bar as a /bin/sh script with the
//   names as its arguments, never in its text (PLMQuickActionShellScriptFor,
//   setShellLineRunner).
// Keys, the Commands menu, the toolbar menu and the panes' context menus
// all reach runQuickActionWithIdentifier through the command registry.
//
// One per window, a child of its host object. Main thread only.
class PLMMainWindowQuickActions final : public QObject
{
    Q_OBJECT

public:
    // Puts the feature's commands into the command registry.
    static void registerCommands(PLMCommandRegistrar &registrar);

    explicit PLMMainWindowQuickActions(PLMWindowHost &window);
    ~PLMMainWindowQuickActions() override;
    // The window's own, made on first use.
    static PLMMainWindowQuickActions &of(PLMWindowHost &window);

    // The store's action of that identifier; an unknown one does nothing.
    void runQuickActionWithIdentifier(const QString &identifier);
    // Nothing for an action without a target.
    void executeQuickAction(const PLMQuickAction &action);
    // Runs on inputs that are already local.
    void executePreparedQuickAction(const PLMQuickAction &action, const QList<QUrl> &selection,
                                    const QList<QUrl> &shelf);

    // The window's Quick Actions window, made on first use, reloaded,
    // centred and shown; its Run runs on this window's selection.
    PLMQuickActionsWindowController *showQuickActionsWindow();
    PLMQuickActionsWindowController *quickActionsWindowController() const { return m_editor; }

    // Where a shell action's script goes; by default the command bar, which
    // switches to Terminal and shows and runs it (a cd or "clear" line as a
    // typed one). It is recorded in the history only when no value was
    // given: a line with names pasted in is not safe to run again as typed.
    using ShellLineRunner = std::function<void(const PLMQuickActionShellScript &script)>;
    void setShellLineRunner(ShellLineRunner runner) { m_shellLineRunner = std::move(runner); }

private:
    void runApplication(const PLMQuickAction &action, const QList<QUrl> &selection, const QList<QByteArray> &arguments);

    PLMWindowHost &m_window;
    ShellLineRunner m_shellLineRunner;
    QPointer<PLMQuickActionsWindowController> m_editor;
    PLMLifetime m_lifetime; // last: guards answers from workers and the helper
};
