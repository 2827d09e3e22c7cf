// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMKeyRouter.h"

#include "app/PLMApplication.h"
#include "core/PLMKeyPressLookup.h"
#include "core/PLMKeymap.h"
#include "pane/contextmenu/PLMPaneContextMenu.h"
#include "tools/PLMFindWindow.h"
#include "ui/PLMAlert.h"
#include "ui/PLMKeyCapture.h"
#include "ui/PLMTextEditingKeys.h"
#include "viewers/PLMTextFindBar.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/transfers/PLMForegroundTransferWindowController.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

char16_t firstCharacter(const PLMKeyDescription &key)
{
    return key.charactersIgnoringModifiers.isEmpty() ? 0 : key.charactersIgnoringModifiers.front().unicode();
}

bool focusIsText(const QWidget *window)
{
    return window && PLMIsTextEditor(window->focusWidget());
}

QWidget *mainWindowOfApplication()
{
    if (const PLMApplication *app = PLMApplication::instance()) {
        return app->mainWindow();
    }
    return QApplication::activeWindow();
}

PLMMainWindowController *controllerOf(const QWidget *window)
{
    return qobject_cast<PLMMainWindowController *>(PLMWindowController::controllerForWindow(window));
}

// The main window whose transfer a progress window shows, when `window` is
// one: it has the focus while the user watches a copy, and the window's
// function keys (F2 the task manager) must work there too.
PLMCommandWindow *mainWindowOfProgressWindow(const QWidget *window)
{
    const auto *progress
        = qobject_cast<PLMForegroundTransferWindowController *>(PLMWindowController::controllerForWindow(window));
    for (QObject *owner = progress ? progress->parent() : nullptr; owner; owner = owner->parent()) {
        if (auto *controller = qobject_cast<PLMMainWindowController *>(owner)) {
            return controller->commandWindow();
        }
    }
    return nullptr;
}

// The window's enabled item that has the press as a shortcut, or null.
QAction *enabledWindowItemForKey(const QWidget *window, const QKeyEvent &event)
{
    const QKeySequence sequence(event.keyCombination());
    for (QAction *item : window->actions()) {
        if (item->isEnabled() && item->shortcuts().contains(sequence)) {
            return item;
        }
    }
    return nullptr;
}

bool isFunctionKey(const PLMKeyDescription &key)
{
    const char16_t c
        = key.charactersIgnoringModifiers.isEmpty() ? 0 : key.charactersIgnoringModifiers.front().unicode();
    return c >= PLMFunctionKeyCharacter(1) && c <= PLMFunctionKeyCharacter(12);
}

} // namespace

PLMKeyRouter::PLMKeyRouter(QObject *parent) : QObject(parent)
{
}

QList<QWidget *> PLMKeyRouter::keyRoutingWindowsForEvent(QWidget *eventWindow)
{
    QList<QWidget *> windows;
    for (QWidget *window : {eventWindow, QApplication::activeWindow(), mainWindowOfApplication()}) {
        if (window && !windows.contains(window)) {
            windows.append(window);
        }
    }
    return windows;
}

bool PLMKeyRouter::windowIsMainFileManagerWindow(const QWidget *window)
{
    return window && controllerOf(window);
}

bool PLMKeyRouter::windowIsKeyRoutingWindow(const QWidget *window)
{
    return windowIsMainFileManagerWindow(window) || qobject_cast<const PLMCommandWindow *>(window);
}

bool PLMKeyRouter::windowIsClosableSubwindow(const QWidget *window)
{
    if (!window || !window->isWindow() || windowIsMainFileManagerWindow(window)) {
        return false;
    }
    const Qt::WindowFlags flags = window->windowFlags();
    switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        break;
    default:
        return false;
    }
    return !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowCloseButtonHint);
}

QWidget *PLMKeyRouter::subwindowShortcutTargetForEvent(QWidget *eventWindow)
{
    if (windowIsClosableSubwindow(eventWindow)) {
        return eventWindow;
    }
    QWidget *key = QApplication::activeWindow();
    return windowIsClosableSubwindow(key) ? key : nullptr;
}

bool PLMKeyRouter::closeSubwindowFromKeyboard(QWidget *window)
{
    if (!windowIsClosableSubwindow(window)) {
        return false;
    }
    window->close();
    return true;
}

bool PLMKeyRouter::eventTargetsAttachedSheet(QWidget *eventWindow)
{
    QWidget *window = eventWindow ? eventWindow : QApplication::activeWindow();
    return PLMIsSheet(window) || PLMIsSheet(QApplication::activeWindow());
}

QWidget *PLMKeyRouter::focusedTextEditor(QWidget *eventWindow)
{
    // Only the window the key belongs to: a text field left focused in some
    // other window must not take keys typed here.
    for (QWidget *window : {eventWindow, QApplication::activeWindow()}) {
        if (window && PLMIsTextEditor(window->focusWidget())) {
            return window->focusWidget();
        }
    }
    return nullptr;
}

bool PLMKeyRouter::eventIsEscapeKey(const PLMKeyDescription &key)
{
    return firstCharacter(key) == 27 || key.keyCode == PLMKeyCodeEscape;
}

bool PLMKeyRouter::eventIsDeleteKey(const PLMKeyDescription &key)
{
    const char16_t c = firstCharacter(key);
    return c == 8 || c == 127 || c == PLMForwardDeleteFunctionKey || key.keyCode == PLMKeyCodeBackspace
        || key.keyCode == PLMKeyCodeForwardDelete;
}

bool PLMKeyRouter::eventIsSubwindowCloseShortcut(const PLMKeyDescription &key)
{
    return (key.modifierFlags & (PLMKeyModifierControl | PLMKeyModifierOption))
        && (firstCharacter(key) == PLMFunctionKeyCharacter(4) || key.keyCode == PLMKeyCodeF4);
}

int PLMKeyRouter::functionKeyForMediaKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_VolumeUp:
        return Qt::Key_F12;
    case Qt::Key_VolumeDown:
        return Qt::Key_F11;
    case Qt::Key_VolumeMute:
        return Qt::Key_F10;
    case Qt::Key_MonBrightnessUp:
        return Qt::Key_F2;
    case Qt::Key_MonBrightnessDown:
        return Qt::Key_F1;
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause:
        return Qt::Key_F8;
    case Qt::Key_MediaNext:
    case Qt::Key_AudioForward:
        return Qt::Key_F9;
    case Qt::Key_MediaPrevious:
    case Qt::Key_AudioRewind:
        return Qt::Key_F7;
    case Qt::Key_KeyboardBrightnessUp:
        return Qt::Key_F6;
    case Qt::Key_KeyboardBrightnessDown:
        return Qt::Key_F5;
    default:
        return 0;
    }
}

PLMKeyRouter::PressIdentity PLMKeyRouter::identityOf(const QKeyEvent *event)
{
    return {event->key(), event->modifiers(), event->nativeScanCode(), event->timestamp()};
}

bool PLMKeyRouter::filterEvent(QObject *receiver, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !receiver->isWidgetType()
        || QApplication::activePopupWidget()) {
        return false;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    auto *widget = static_cast<QWidget *>(receiver);
    if (PLMRouteKeyCapture(widget, key)) {
        return true;
    }
    if (type == QEvent::ShortcutOverride) {
        m_overriddenPress = identityOf(key);
        m_overriddenPressTaken = routeKeyPress(key, widget);
        if (m_overriddenPressTaken) {
            // Accepted: Qt skips the window's shortcuts and delivers the
            // press, which is swallowed below.
            key->accept();
            return true;
        }
        return false;
    }
    if (m_overriddenPress && *m_overriddenPress == identityOf(key)) {
        m_overriddenPress.reset();
        return m_overriddenPressTaken;
    }
    return routeKeyPress(key, widget);
}

bool PLMKeyRouter::routeMediaKey(QKeyEvent *event)
{
    const int functionKey = functionKeyForMediaKey(event->key());
    if (functionKey == 0 || !m_ignoreSystemFKeys || !m_ignoreSystemFKeys()) {
        return false;
    }
    QWidget *keyWindow = QApplication::activeWindow();
    if (keyWindow) {
        QKeyEvent press(QEvent::KeyPress, functionKey, Qt::NoModifier, QString(), event->isAutoRepeat());
        if (auto *commandWindow = qobject_cast<PLMCommandWindow *>(keyWindow)) {
            commandWindow->keyDown(&press);
        } else {
            QApplication::sendEvent(keyWindow->focusWidget() ? keyWindow->focusWidget() : keyWindow, &press);
        }
    }
    return true;
}

bool PLMKeyRouter::routeKeyPress(QKeyEvent *event, QWidget *receiver)
{
    if (routeMediaKey(event)) {
        return true;
    }
    QWidget *eventWindow = receiver ? receiver->window() : nullptr;
    // Decoded and looked up once: every handler below asks this press.
    const PLMKeyPressLookup press(*event);
    const PLMKeyDescription &key = press.key();

    if (eventTargetsAttachedSheet(eventWindow)) {
        return false;
    }
    if (eventIsSubwindowCloseShortcut(key)) {
        if (QWidget *target = subwindowShortcutTargetForEvent(eventWindow)) {
            closeSubwindowFromKeyboard(target);
            return true;
        }
    }
    if (eventIsEscapeKey(key)) {
        if (QWidget *target = subwindowShortcutTargetForEvent(eventWindow)) {
            // Dialogs (alerts included) and the Find window cancel through
            // their own Escape handling.
            if (qobject_cast<QDialog *>(target) || qobject_cast<PLMFindWindow *>(target)) {
                return false;
            }
            // An open find bar closes itself first; the window stays.
            for (QWidget *widget = target->focusWidget(); widget && widget != target; widget = widget->parentWidget()) {
                if (qobject_cast<PLMTextFindBar *>(widget)) {
                    return false;
                }
            }
            for (QWidget *responder = target->focusWidget(); responder; responder = responder->parentWidget()) {
                if (responder->metaObject()->indexOfSlot("cancelOperation()") >= 0) {
                    QMetaObject::invokeMethod(responder, "cancelOperation");
                    if (!target->isVisible()) {
                        return true;
                    }
                    break;
                }
                if (responder == target) {
                    break;
                }
            }
            closeSubwindowFromKeyboard(target);
            return true;
        }
    }
    if (routePanePriority(event, eventWindow, true)) {
        return true;
    }
    if (routeConfiguredCommandEvent(event, key, eventWindow)) {
        return true;
    }
    if (routeTextEditorKey(key, eventWindow)) {
        return true;
    }
    if (routePanePriority(event, eventWindow, false)) {
        return true;
    }
    if (eventIsDeleteKey(key) || eventIsEscapeKey(key)) {
        QWidget *keyWindow = QApplication::activeWindow();
        QWidget *target = !keyWindow ? eventWindow : (!eventWindow ? keyWindow : nullptr);
        if (auto *commandWindow = qobject_cast<PLMCommandWindow *>(target)) {
            QKeyEvent press(QEvent::KeyPress, event->key(), event->modifiers(), event->text());
            commandWindow->keyDown(&press);
            return true;
        }
    }
    return false;
}

bool PLMKeyRouter::routePanePriority(QKeyEvent *event, QWidget *eventWindow, bool rename)
{
    QKeyEvent press(QEvent::KeyPress, event->key(), event->modifiers(), event->text(), event->isAutoRepeat());
    for (QWidget *window : keyRoutingWindowsForEvent(eventWindow)) {
        auto *commandWindow = qobject_cast<PLMCommandWindow *>(window);
        if (!commandWindow) {
            continue;
        }
        if (rename ? commandWindow->handleRenameKeyEvent(&press) : commandWindow->handlePanePriorityKeyEvent(&press)) {
            return true;
        }
    }
    return false;
}

bool PLMKeyRouter::routeConfiguredCommandEvent(QKeyEvent *event, const PLMKeyDescription &key, QWidget *eventWindow)
{
    if (key.charactersIgnoringModifiers.isEmpty()) {
        return false;
    }
    // A bound key runs in the first key routing window that is not editing
    // text; any other key goes through the chain of its own window only
    // (quick actions, the pane's keys), and on to Qt when nothing takes it.
    const PLMCommand command = PLMKeymap::commandForKey(key);
    const bool bound = command != PLMCommand::None;
    // A character typed into a text field of a tool window (the palette's
    // query, a name field) is text there, even when a bare key is bound.
    const bool typed = !isFunctionKey(key)
        && !(key.modifierFlags & (PLMKeyModifierControl | PLMKeyModifierOption | PLMKeyModifierCommand))
        && key.charactersIgnoringModifiers.front().isPrint();
    if (typed && !windowIsKeyRoutingWindow(eventWindow) && focusIsText(eventWindow)) {
        return false;
    }
    if (bound && isFunctionKey(key)) {
        if (PLMCommandWindow *owner = mainWindowOfProgressWindow(eventWindow)) {
            QKeyEvent press(QEvent::KeyPress, event->key(), event->modifiers(), event->text(), event->isAutoRepeat());
            owner->keyDown(&press);
            return true;
        }
    }
    for (QWidget *window : keyRoutingWindowsForEvent(eventWindow)) {
        auto *commandWindow = qobject_cast<PLMCommandWindow *>(window);
        if (!commandWindow || focusIsText(window) || (!bound && window != eventWindow)) {
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, event->key(), event->modifiers(), event->text(), event->isAutoRepeat());
        // A key the main window's item of the command holds goes through Qt's
        // shortcut map, after the panes' priority keys.
        if (window == eventWindow && windowItemTakes(window, command, *event)) {
            return commandWindow->handlePanePriorityKeyEvent(&press);
        }
        // With no window active (no window manager gave it back after a
        // sheet) Qt's map runs no item: its key runs the item here.
        if (window == eventWindow && !QApplication::activeWindow() && windowIsMainFileManagerWindow(window)) {
            if (QAction *item = enabledWindowItemForKey(window, *event)) {
                if (!commandWindow->handlePanePriorityKeyEvent(&press)) {
                    item->trigger();
                }
                return true;
            }
        }
        return commandWindow->keyDown(&press) || bound;
    }
    return false;
}

bool PLMKeyRouter::windowItemTakes(const QWidget *window, PLMCommand command, const QKeyEvent &event)
{
    // Qt's map holds a window's shortcuts while the window is active.
    if (command == PLMCommand::None || !windowIsMainFileManagerWindow(window)
        || QApplication::activeWindow() != window) {
        return false;
    }
    const QAction *item = PLMWindowItemForCommand(window, command);
    return item && item->isEnabled() && item->shortcuts().contains(QKeySequence(event.keyCombination()));
}

bool PLMKeyRouter::routeTextEditorKey(const PLMKeyDescription &key, QWidget *eventWindow)
{
    return PLMPerformTextEditingKey(focusedTextEditor(eventWindow), key);
}
