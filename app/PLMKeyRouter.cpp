// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMKeyRouter.h"

#include "app/PLMApplication.h"
#include "app/PLMSubwindowKeys.h"
#include "core/PLMKeyPressLookup.h"
#include "pane/contextmenu/PLMPaneContextMenu.h"
#include "ui/PLMAlert.h"
#include "ui/PLMKeyCapture.h"
#include "ui/PLMTextEditingKeys.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindow.h"
#include "window/commands/PLMWindowActions.h"
#include "window/progress/PLMForegroundTransferWindowController.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QShortcut>

namespace {

bool focusIsText(const QWidget *window)
{
    return window && PLMIsTextEditor(window->focusWidget());
}

// The main window a key of another window runs in: the one whose transfer a
// progress window shows (the user watches a copy there, and F2 must still
// open the task manager), else the application's.
PLMCommandWindow *ownerMainWindow(const QWidget *window)
{
    const auto *progress
        = qobject_cast<PLMForegroundTransferWindowController *>(PLMWindowController::controllerForWindow(window));
    for (QObject *owner = progress ? progress->parent() : nullptr; owner; owner = owner->parent()) {
        if (auto *controller = qobject_cast<PLMMainWindow *>(owner)) {
            return controller->commandWindow();
        }
    }
    const PLMApplication *app = PLMApplication::instance();
    return qobject_cast<PLMCommandWindow *>(app ? app->mainWindow() : nullptr);
}

// Whether one of the window's enabled actions or shortcuts has the key (Qt's
// map runs it there); with `run`, runs it.
bool windowShortcut(const QWidget *window, const QKeySequence &sequence, bool run)
{
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->isEnabled() && action->shortcuts().contains(sequence)) {
            return !run || (action->trigger(), true);
        }
    }
    for (QShortcut *shortcut : window->findChildren<QShortcut *>()) {
        if (shortcut->isEnabled() && shortcut->keys().contains(sequence)) {
            return !run || (Q_EMIT shortcut->activated(), true);
        }
    }
    return false;
}

} // namespace

PLMKeyRouter::PLMKeyRouter(QObject *parent) : QObject(parent)
{
}

int PLMKeyRouter::functionKeyForMediaKey(int qtKey)
{
    static constexpr std::pair<int, int> keys[] = {
        {Qt::Key_VolumeUp, Qt::Key_F12},
        {Qt::Key_VolumeDown, Qt::Key_F11},
        {Qt::Key_VolumeMute, Qt::Key_F10},
        {Qt::Key_MonBrightnessUp, Qt::Key_F2},
        {Qt::Key_MonBrightnessDown, Qt::Key_F1},
        {Qt::Key_MediaPlay, Qt::Key_F8},
        {Qt::Key_MediaTogglePlayPause, Qt::Key_F8},
        {Qt::Key_MediaNext, Qt::Key_F9},
        {Qt::Key_AudioForward, Qt::Key_F9},
        {Qt::Key_MediaPrevious, Qt::Key_F7},
        {Qt::Key_AudioRewind, Qt::Key_F7},
        {Qt::Key_KeyboardBrightnessUp, Qt::Key_F6},
        {Qt::Key_KeyboardBrightnessDown, Qt::Key_F5},
    };
    for (const auto &[media, function] : keys) {
        if (media == qtKey) {
            return function;
        }
    }
    return 0;
}

PLMKeyRouter::PressIdentity PLMKeyRouter::identityOf(const QKeyEvent *event)
{
    return {event->key(), event->modifiers(), event->nativeScanCode(), event->timestamp()};
}

bool PLMKeyRouter::filterEvent(QObject *receiver, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::ParentChange) && receiver->isWidgetType()) {
        PLMUpdateSubwindowCloseKeys(static_cast<QWidget *>(receiver));
        return false;
    }
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !receiver->isWidgetType()) {
        return false;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    if (QWidget *popup = QApplication::activePopupWidget()) {
        return filterPopupKey(popup, key);
    }
    if (m_popupPress) {
        // The list closed on the override of this press (Return in a combo
        // box's list): Qt hands the press to the window behind, where it
        // would press the default button. It was the list's.
        const bool closedTheList = type == QEvent::KeyPress && *m_popupPress == identityOf(key);
        m_popupPress.reset();
        if (closedTheList) {
            return true;
        }
    }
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

bool PLMKeyRouter::filterPopupKey(QWidget *popup, QKeyEvent *key)
{
    if (key->type() != QEvent::ShortcutOverride) {
        // The list, still open, takes the press.
        if (m_popupPress && *m_popupPress == identityOf(key)) {
            m_popupPress.reset();
        }
        return false;
    }
    if (m_deliveringToPopup) {
        return false; // the delivery below
    }
    // The list sees the override (on X11 Qt gives it to the focus of the
    // window behind), and it is taken whatever the list did with it: no
    // shortcut of that window runs under an open list (Escape would close
    // the window).
    QWidget *list = popup->focusWidget() ? popup->focusWidget() : popup;
    m_popupPress = identityOf(key);
    {
        const QScopedValueRollback delivering(m_deliveringToPopup, true);
        QApplication::sendEvent(list, key);
    }
    key->accept();
    return true;
}

bool PLMKeyRouter::routeMediaKey(QKeyEvent *event)
{
    const int functionKey = functionKeyForMediaKey(event->key());
    if (functionKey == 0 || !m_ignoreSystemFKeys || !m_ignoreSystemFKeys()) {
        return false;
    }
    if (QWidget *keyWindow = QApplication::activeWindow()) {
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
    QWidget *eventWindow = receiver ? receiver->window() : QApplication::activeWindow();
    if (!eventWindow || PLMIsSheet(eventWindow) || PLMIsSheet(QApplication::activeWindow())) {
        return false;
    }
    // Decoded and looked up once: every handler below asks this press.
    const PLMKeyPressLookup press(*event);
    QKeyEvent copy(QEvent::KeyPress, event->key(), event->modifiers(), event->text(), event->isAutoRepeat());
    auto *window = qobject_cast<PLMCommandWindow *>(eventWindow);
    // The rename field's keys, then the side preview's while it has the
    // focus: Ctrl+F there finds in its text, not the window's Filter item.
    if (window && (window->handleRenameKeyEvent(&copy) || window->handlePreviewFindKeyEvent(&copy))) {
        return true;
    }
    if (!press.key().charactersIgnoringModifiers.isEmpty() && routeCommandKey(*event, press, window, eventWindow)) {
        return true;
    }
    if (PLMPerformTextEditingKey(focusIsText(eventWindow) ? eventWindow->focusWidget() : nullptr, press.key())) {
        return true;
    }
    return window && window->handlePanePriorityKeyEvent(&copy);
}

bool PLMKeyRouter::routeCommandKey(const QKeyEvent &event, const PLMKeyPressLookup &press, PLMCommandWindow *window,
                                   QWidget *eventWindow)
{
    const PLMCommand command = press.command();
    QKeyEvent copy(QEvent::KeyPress, event.key(), event.modifiers(), event.text(), event.isAutoRepeat());
    const QKeySequence sequence(event.keyCombination());
    if (command == PLMCommand::None) {
        // The window's own keys (the panes' movement); quick actions and
        // templates are its shortcuts. With no window active (no window
        // manager gave it back after a sheet) Qt's map runs none of them.
        return window && !focusIsText(window)
            && (window->keyDown(&copy) || (!QApplication::activeWindow() && windowShortcut(window, sequence, true)));
    }
    if (!window) {
        // Another window: its field and its own items first; then the main
        // window's item that has the key runs there.
        if (focusIsText(eventWindow) || windowShortcut(eventWindow, sequence, false)) {
            return false;
        }
        PLMCommandWindow *owner = ownerMainWindow(eventWindow);
        QAction *item = owner ? PLMWindowItemForCommand(owner, command) : nullptr;
        if (!item || !item->shortcuts().contains(sequence)) {
            return false;
        }
        if (item->isEnabled()) {
            item->trigger();
        }
        return true;
    }
    // A text field's keys are its own; the window's items have the rest
    // through Qt's map.
    if (focusIsText(window)) {
        return false;
    }
    const QAction *item = PLMWindowItemForCommand(window, command);
    // A state older than the last change is taken again, as a menu does.
    auto *controller = PLMMainWindow::forWindow(window);
    if (item && !item->isEnabled() && controller) {
        PLMWindowActions::of(*controller)->refresh();
    }
    if (item && !item->isEnabled()) {
        // A disabled item's key does nothing, after the panes' own keys.
        window->handlePanePriorityKeyEvent(&copy);
        return true;
    }
    // Qt's map holds the window's shortcuts while the window is active;
    // other keys (Return, Delete, letters) run through the window's chain.
    if (item && item->shortcuts().contains(sequence) && QApplication::activeWindow() == window) {
        return window->handlePanePriorityKeyEvent(&copy);
    }
    window->keyDown(&copy);
    return true;
}
