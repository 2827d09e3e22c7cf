// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/commands/PLMWindowActions.h"

#include "core/PLMKeymap.h"
#include "ui/PLMMenuItems.h"
#include "window/PLMMainWindowController.h"
#include "window/commands/PLMCommandRegistry.h"

#include <QAction>
#include <QTimer>
#include <QWidget>

namespace {

QList<QKeySequence> keySequences(PLMCommand command)
{
    QList<QKeySequence> sequences;
    for (const QString &key : PLMKeymap::keysForCommand(command)) {
        const QKeySequence sequence = PLMKeySequenceForShortcutString(key);
        if (!sequence.isEmpty() && !sequences.contains(sequence)) {
            sequences.append(sequence);
        }
    }
    return sequences;
}

} // namespace

PLMWindowActions::PLMWindowActions(PLMMainWindowController &controller, QWidget *window)
    : QObject(&controller), m_controller(controller)
{
    for (const PLMCommandRegistryRow &row : PLMCommandRegistry::rows()) {
        const PLMCommand command = row.command;
        auto *action
            = new QAction(PLMCommandRegistry::icon(command), PLMMenuTitle(PLMCommandRegistry::label(command)), window);
        action->setProperty(PLMMenuItemCommandProperty, PLMCommandNumber(command));
        action->setShortcuts(keySequences(command));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, command] {
            if (!PLMRunFocusedTextCommand(command)) {
                m_controller.handleCommand(command);
            }
        });
        window->addAction(action);
        m_actions.insert(command, action);
    }
}

PLMWindowActions *PLMWindowActions::of(const PLMMainWindowController &controller)
{
    return controller.findChild<PLMWindowActions *>(QString(), Qt::FindDirectChildrenOnly);
}

QAction *PLMWindowActions::action(PLMCommand command) const
{
    return m_actions.value(command);
}

PLMCommand PLMWindowActions::commandOfAction(const QAction *action)
{
    return action ? PLMCommandFromNumber(action->property(PLMMenuItemCommandProperty).toInt()) : PLMCommand::None;
}

PLMWindowActions::Validator PLMWindowActions::refresh(bool readsTrash)
{
    m_refreshQueued = false;
    using Origins = PLMMainWindowController::TrashOrigins;
    Validator validate = m_controller.menuValidator(readsTrash ? Origins::Read : Origins::Skip);
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        const PLMMenuItemValidation validation = validate(it.key(), {});
        QAction *action = it.value();
        action->setEnabled(validation.enabled || PLMFocusedTextResponder(it.key()));
        if (validation.checked) {
            action->setCheckable(true);
            action->setChecked(*validation.checked);
        }
        action->setText(PLMMenuTitle(validation.title.value_or(PLMCommandRegistry::label(it.key()))));
    }
    return validate;
}

void PLMWindowActions::refreshSoon()
{
    if (std::exchange(m_refreshQueued, true)) {
        return;
    }
    // Until the snapshot is taken again nothing is refused: a command asked
    // for right after a change checks its own input, as from a key.
    for (QAction *action : std::as_const(m_actions)) {
        action->setEnabled(true);
    }
    QTimer::singleShot(0, this, [this] {
        if (m_refreshQueued) {
            refresh();
        }
    });
}

void PLMWindowActions::reloadKeys()
{
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        it.value()->setShortcuts(keySequences(it.key()));
    }
}
