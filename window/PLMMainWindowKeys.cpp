// SPDX-License-Identifier: GPL-3.0-or-later
// The key handlers a main window installs on its PLMCommandWindow. Each
// holds the controller weakly: once it is gone a handler claims nothing.
#include "customisation/PLMNewFileTemplateStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/keyboard/PLMPaneKeyboard.h"
#include "platform/PLMKeyDescription.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"

#include <QKeyEvent>
#include <QPointer>

namespace {

// The commands that run before the pane's own keys see them.
bool isPanePriorityCommand(PLMCommand command)
{
    return command == PLMCommandDelete || command == PLMCommandForceDelete || command == PLMCommandRestoreFromTrash;
}

} // namespace

void PLMMainWindowController::installKeyHandlers()
{
    PLMCommandWindow *window = commandWindow();
    const QPointer<PLMMainWindowController> weak(this);
    window->setCommandHandler([weak](PLMCommand command, QKeyEvent *event) {
        if (weak) {
            weak->handleCommand(command, event);
        }
    });
    window->setQuickActionKeyHandler([weak](QKeyEvent *event) { return weak && weak->quickActionKeyHandler(event); });
    window->setRenameKeyHandler([weak](QKeyEvent *event) { return weak && weak->renameKeyHandler(event); });
    window->setPanePriorityKeyHandler([weak](QKeyEvent *event) { return weak && weak->panePriorityKeyHandler(event); });
    window->setPaneKeyHandler([weak](QKeyEvent *event) { return weak && weak->paneKeyHandler(event); });
    // The side preview's find keys join once the preview exists.
    window->setPreviewFindKeyHandler({});
}

bool PLMMainWindowController::renameKeyHandler(QKeyEvent *event)
{
    return (m_leftPane && m_leftPane->keyboard().handleInPlaceRenameKeyEvent(event))
        || (m_rightPane && m_rightPane->keyboard().handleInPlaceRenameKeyEvent(event));
}

bool PLMMainWindowController::panePriorityKeyHandler(QKeyEvent *event)
{
    // A text field keeps its own keys (Home, End, Shift+Delete); the rename
    // editor is routed before this.
    if (commandWindow()->focusIsTextEditing()) {
        return false;
    }
    const PLMCommand command = PLMKeymap::commandForEvent(*event);
    if (isPanePriorityCommand(command)) {
        handleCommand(command, event);
        return true;
    }
    return m_activePane && m_activePane->keyboard().handleBoundaryNavigationKeyEvent(event);
}

bool PLMMainWindowController::quickActionKeyHandler(QKeyEvent *event)
{
    const QString shortcut = PLMKeymap::shortcutStringForEvent(*event);
    if (shortcut.isEmpty()) {
        return false;
    }
    for (const PLMQuickAction &action : PLMQuickActionStore::sharedStore().actions()) {
        if (!action.shortcut.isEmpty() && action.shortcut.compare(shortcut, Qt::CaseInsensitive) == 0) {
            handleCommand(PLMCommandRunQuickAction, event, action.identifier);
            return true;
        }
    }
    for (const PLMNewFileTemplate &entry : PLMNewFileTemplateStore::sharedStore().templates()) {
        if (!entry.shortcut.isEmpty() && entry.shortcut.compare(shortcut, Qt::CaseInsensitive) == 0) {
            handleCommand(PLMCommandNewFileFromTemplate, event, entry.identifier);
            return true;
        }
    }
    return false;
}

bool PLMMainWindowController::paneKeyHandler(QKeyEvent *event)
{
    return m_activePane && m_activePane->keyboard().handleSelectionMovementKeyEvent(event);
}

bool PLMMainWindowController::eventIsShiftDelete(const QKeyEvent *event)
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
