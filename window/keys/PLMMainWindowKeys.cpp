// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/keys/PLMMainWindowKeys.h"

#include "core/PLMKeymap.h"
#include "customisation/PLMNewFileTemplateStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "pane/PLMPane.h"
#include "pane/keyboard/PLMPaneKeyboard.h"
#include "platform/PLMKeyDescription.h"
#include "window/PLMCommandWindow.h"

namespace {

// The commands that run before the pane's own keys see them.
bool isPanePriorityCommand(PLMCommand command)
{
    return command == PLMCommand::Delete || command == PLMCommand::ForceDelete
        || command == PLMCommand::RestoreFromTrash;
}

} // namespace

PLMMainWindowKeys::PLMMainWindowKeys(PLMCommandWindow *window, ActivePaneSource activePane, QObject *parent)
    : QObject(parent), m_window(window), m_activePane(std::move(activePane))
{
    const QPointer<PLMMainWindowKeys> weak(this);
    window->setCommandHandler([weak](PLMCommand command, QKeyEvent *event) {
        if (weak) {
            Q_EMIT weak->commandRequested(command, event, QVariant());
        }
    });
    window->setQuickActionKeyHandler([weak](QKeyEvent *event) { return weak && weak->quickActionKey(event); });
    // The pane's own text fields come first: the in-place rename editor, then
    // the chat prompt's pane keys.
    window->setRenameKeyHandler(
        [weak](QKeyEvent *event) { return weak && (weak->renameKey(event) || weak->promptFieldKey(event)); });
    window->setPanePriorityKeyHandler([weak](QKeyEvent *event) { return weak && weak->panePriorityKey(event); });
    window->setPaneKeyHandler([weak](QKeyEvent *event) { return weak && weak->paneKey(event); });
    // The side preview sets its own keys once it is built.
    window->setPreviewFindKeyHandler({});
}

void PLMMainWindowKeys::setPanes(PLMPane *left, PLMPane *right)
{
    m_leftPane = left;
    m_rightPane = right;
}

bool PLMMainWindowKeys::renameKey(QKeyEvent *event)
{
    return (m_leftPane && m_leftPane->keyboard().handleInPlaceRenameKeyEvent(event))
        || (m_rightPane && m_rightPane->keyboard().handleInPlaceRenameKeyEvent(event));
}

bool PLMMainWindowKeys::promptFieldKey(QKeyEvent *event)
{
    for (PLMPane *pane : {m_leftPane.data(), m_rightPane.data()}) {
        const PLMCommand command = pane ? pane->keyboard().promptFieldPaneCommand(*event) : PLMCommand::None;
        if (command != PLMCommand::None) {
            Q_EMIT commandRequested(command, event, QVariant());
            return true;
        }
    }
    return false;
}

bool PLMMainWindowKeys::panePriorityKey(QKeyEvent *event)
{
    // A text field keeps its own keys (Home, End, Shift+Delete); the rename
    // editor is routed before this.
    if (m_window && m_window->focusIsTextEditing()) {
        return false;
    }
    const PLMCommand command = PLMKeymap::commandForEvent(*event);
    if (isPanePriorityCommand(command)) {
        Q_EMIT commandRequested(command, event, QVariant());
        return true;
    }
    PLMPane *active = m_activePane();
    return active && active->keyboard().handleBoundaryNavigationKeyEvent(event);
}

bool PLMMainWindowKeys::quickActionKey(QKeyEvent *event)
{
    const QString shortcut = PLMKeymap::shortcutStringForEvent(*event);
    if (shortcut.isEmpty()) {
        return false;
    }
    // One read of the stored key map; the list is decoded only for a hit.
    PLMQuickActionStore &store = PLMQuickActionStore::sharedStore();
    if (const std::optional<QString> identifier = store.actionIdentifierForShortcutWithoutLoading(shortcut)) {
        if (const std::optional<PLMQuickAction> action = store.actionWithIdentifier(*identifier)) {
            Q_EMIT commandRequested(PLMCommand::RunQuickAction, event, action->identifier);
            return true;
        }
    }
    for (const PLMNewFileTemplate &entry : PLMNewFileTemplateStore::sharedStore().templates()) {
        if (!entry.shortcut.isEmpty() && entry.shortcut.compare(shortcut, Qt::CaseInsensitive) == 0) {
            Q_EMIT commandRequested(PLMCommand::NewFileFromTemplate, event, entry.identifier);
            return true;
        }
    }
    return false;
}

bool PLMMainWindowKeys::paneKey(QKeyEvent *event)
{
    PLMPane *active = m_activePane();
    return active && active->keyboard().handleSelectionMovementKeyEvent(event);
}

bool PLMMainWindowKeys::eventIsShiftDelete(const QKeyEvent *event)
{
    if (event == nullptr) {
        return false;
    }
    const PLMKeyDescription key = PLMKeyDescriptionFromEvent(*event);
    if (key.charactersIgnoringModifiers.isEmpty()) {
        return false;
    }
    // Backspace is no delete key here (it opens the parent folder), so it
    // never forces one either, whatever it is bound to.
    const char16_t first = key.charactersIgnoringModifiers.front().unicode();
    const bool deleteKey = first == 127 || first == PLMFunctionKeyCharacter(8) || first == PLMForwardDeleteFunctionKey
        || key.keyCode == PLMKeyCodeForwardDelete;
    return deleteKey && (key.modifierFlags & PLMKeyModifierShift);
}
