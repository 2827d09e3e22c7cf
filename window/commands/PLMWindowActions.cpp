// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/commands/PLMWindowActions.h"

#include "core/PLMCommandLabels.h"
#include "core/PLMKeymap.h"
#include "host/PLMCommandRegistry.h"
#include "ui/PLMMenuItems.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"

#include <QAction>
#include <QTimer>
#include <QWidget>

namespace {

// Keys a text field or a list never types: with Ctrl, Alt or Super, or a
// function key. Return, Space, Tab, letters and the caret keys stay with the
// focused widget and reach commands through the window's key handling.
bool isShortcutKey(const QKeySequence &sequence)
{
    const QKeyCombination key = sequence[0];
    return (key.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        || (key.key() >= Qt::Key_F1 && key.key() <= Qt::Key_F35);
}

// The command's keys as shortcuts when its first key is one (menus show the
// first shortcut); else none, and the first key is shown after the title.
QList<QKeySequence> keySequences(PLMCommand command, QString *shownKey)
{
    QList<QKeySequence> sequences;
    for (const QString &key : PLMKeymap::keysForCommand(command)) {
        const QKeySequence sequence = PLMKeySequenceForShortcutString(key);
        if (!sequence.isEmpty() && !sequences.contains(sequence)) {
            sequences.append(sequence);
        }
    }
    shownKey->clear();
    if (!sequences.isEmpty() && !isShortcutKey(sequences.first())) {
        *shownKey = u'\t' + sequences.first().toString(QKeySequence::NativeText);
        return {};
    }
    sequences.removeIf([](const QKeySequence &sequence) { return !isShortcutKey(sequence); });
    return sequences;
}

} // namespace

PLMWindowActions::PLMWindowActions(PLMMainWindowController &controller, QWidget *window)
    : QObject(&controller), m_controller(controller)
{
    for (const PLMCommandRegistryRow &row : PLMCommandRegistry::rows()) {
        const PLMCommand command = row.command;
        auto *action = new QAction(PLMCommandRegistry::icon(command), QString(), window);
        action->setProperty(PLMMenuItemCommandProperty, PLMCommandNumber(command));
        action->setShortcuts(keySequences(command, &m_shownKeys[command]));
        action->setText(PLMMenuTitle(PLMCommandRegistry::label(command)) + m_shownKeys.value(command));
        // Toolbars and the function-key row show the short word.
        action->setIconText(PLMCommandShortLabel(command));
        action->setToolTip(PLMToolTipWithKey(action->iconText(), command));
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

PLMWindowActions *PLMWindowActions::of(const PLMMainWindow &window)
{
    return window.findChild<PLMWindowActions *>(QString(), Qt::FindDirectChildrenOnly);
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
        action->setText(PLMMenuTitle(validation.title.value_or(PLMCommandRegistry::label(it.key())))
                        + m_shownKeys.value(it.key()));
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
        if (!m_refreshQueued) {
            return;
        }
        refresh();
        // While a field has the focus its typing keys stay its own, and the
        // window's keys stay live: a command checks its own input then, as
        // from the key handling. A menu opening shows the snapshot's state.
        if (m_controller.commandWindow()->focusIsTextEditing()) {
            for (QAction *action : std::as_const(m_actions)) {
                action->setEnabled(true);
            }
        }
    });
}

void PLMWindowActions::reloadKeys()
{
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        QString &shown = m_shownKeys[it.key()];
        const QString before = shown;
        it.value()->setShortcuts(keySequences(it.key(), &shown));
        it.value()->setToolTip(PLMToolTipWithKey(it.value()->iconText(), it.key()));
        if (shown != before) {
            it.value()->setText(it.value()->text().section(u'\t', 0, 0) + shown);
        }
    }
}
