// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "platform/PLMKeyDescription.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

// Key routing: sees every key press before any widget and decides whether one
// of the program's own routes takes it. In order:
//   1. a sheet (window-modal dialog) keeps all its keys;
//   2. Ctrl-F4 / Alt-F4 ("Ctrl+F4", "Opt+F4") closes an auxiliary window;
//   3. Escape in an auxiliary window cancels it, or closes it (dialogs and
//      the Find window decide themselves);
//   4. a pane's in-place rename field; Switch Pane and Parent Folder (in an
//      empty field) typed in a pane's chat prompt;
//   5. Ctrl+Z / Ctrl+Shift+Z: the main window's file history, unless text is
//      being edited;
//   6. shortcuts bound to commands: the first key routing window whose focus
//      is not a text field or view performs them; a function key bound to
//      a command in a transfer's progress window runs in its main window;
//   7. the editing keys of the focused text field or view (copy, cut, paste,
//      Home, End, Shift+Home and Shift+End selecting, Delete, Backspace,
//      Shift-Insert …);
//   8. the main window's pane-priority keys;
//   9. Delete and Escape reach a key routing window that is not key;
//  10. everything else: Qt's own dispatch, menu shortcuts included.
//
// Qt looks up menu shortcuts before the key press is delivered, after asking
// the focus widget with a ShortcutOverride event. The routes run on that event;
// when one takes the key the override is accepted, so no menu shortcut fires,
// and the key press that follows is swallowed: no key runs twice. Key presses
// sent without an override (synthetic ones) are routed when they arrive.
// While a popup menu is open it has all keys.
//
// Media keys turn into function keys when "hotkeys.ignoreSystemFKeys" is on
// (volume up F12, down F11, mute F10, brightness up F2, down F1, play-pause
// F8, next F9, previous F7, keyboard light up F6, down F5), for the desktops
// that pass them to programs.
//
// The application object hands it every event first (filterEvent() from
// notify(), once per delivery, before Qt propagates a key to parent widgets).
// Main thread only.
class PLMKeyRouter : public QObject
{
    Q_OBJECT

public:
    explicit PLMKeyRouter(QObject *parent = nullptr);

    // Where "hotkeys.ignoreSystemFKeys" is read, on every media key.
    void setIgnoreSystemFunctionKeysSource(std::function<bool()> source) { m_ignoreSystemFKeys = std::move(source); }

    // The routes above for one key press to `receiver`; true when taken.
    bool routeKeyPress(QKeyEvent *event, QWidget *receiver);

    // The event's window, the key window and the main window, each once.
    static QList<QWidget *> keyRoutingWindowsForEvent(QWidget *eventWindow);
    static bool windowIsMainFileManagerWindow(const QWidget *window);
    static bool windowIsKeyRoutingWindow(const QWidget *window);
    static bool windowIsClosableSubwindow(const QWidget *window);
    static QWidget *subwindowShortcutTargetForEvent(QWidget *eventWindow);
    static bool closeSubwindowFromKeyboard(QWidget *window);
    static bool eventTargetsAttachedSheet(QWidget *eventWindow);
    // The focused text field or view of the event's window or the key window.
    static QWidget *focusedTextEditor(QWidget *eventWindow);
    static bool eventIsEscapeKey(const PLMKeyDescription &key);
    static bool eventIsDeleteKey(const PLMKeyDescription &key);
    static bool eventIsSubwindowCloseShortcut(const PLMKeyDescription &key);
    // The function key a media key stands for, or 0.
    static int functionKeyForMediaKey(int qtKey);

    // Returns true when the event was taken and must not be delivered.
    bool filterEvent(QObject *receiver, QEvent *event);

private:
    bool routeFileHistoryShortcutEvent(const PLMKeyDescription &key, QWidget *eventWindow);
    bool routeConfiguredCommandEvent(QKeyEvent *event, const PLMKeyDescription &key, QWidget *eventWindow);
    // Whether the window's enabled item of `command` has the press as a
    // shortcut, so that Qt's shortcut map runs it.
    static bool windowItemTakes(const QWidget *window, PLMCommand command, const QKeyEvent &event);
    bool routeTextEditorKey(const PLMKeyDescription &key, QWidget *eventWindow);
    bool routePanePriority(QKeyEvent *event, QWidget *eventWindow, bool rename);
    bool routeMediaKey(QKeyEvent *event);

    struct PressIdentity {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode = 0;
        quint64 timestamp = 0;
        bool operator==(const PressIdentity &) const = default;
    };
    static PressIdentity identityOf(const QKeyEvent *event);

    std::function<bool()> m_ignoreSystemFKeys;
    // The press whose override the routes already saw, and whether they took
    // it; its key press is swallowed or let through accordingly.
    std::optional<PressIdentity> m_overriddenPress;
    bool m_overriddenPressTaken = false;
};
