// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "platform/PLMKeyDescription.h"

#include <QObject>

#include <functional>
#include <optional>

class PLMCommandWindow;
class PLMKeyPressLookup;
class QKeyEvent;
class QWidget;

// Key routing: sees every key press before any widget and takes the keys
// that Qt's shortcut map cannot route. In order:
//   1. media keys turn into function keys when "hotkeys.ignoreSystemFKeys"
//      is on (volume up F12, down F11, mute F10, brightness up F2, down F1,
//      play-pause F8, next F9, previous F7, keyboard light up F6, down F5),
//      for the desktops that pass them to programs;
//   2. a sheet (window-modal dialog) keeps all its keys;
//   3. a main window's in-place rename field, and Switch Pane and Parent
//      Folder typed in a pane's chat prompt; then the side preview's keys
//      while it has the focus (find, image zoom, video);
//   4. a key the key map binds: in a main window, after the panes' priority
//      keys, the window's item runs it through Qt's map; a disabled item's
//      key does nothing; a key no item holds as a shortcut (Return, Delete,
//      a letter) runs through the window's key chain. In another window its
//      own field and items come first, then the main window's item that has
//      the key (the progress window's own main window, else the
//      application's);
//   5. an unbound key: the main window's key chain (the panes' movement);
//   6. the editing keys of the focused text field or view
//      (PLMTextEditingKeys.h);
//   7. the main window's pane-priority keys;
//   8. everything else: Qt's own dispatch, the window's items' shortcuts, the
//      quick actions' and templates' keys and an auxiliary window's close
//      keys (PLMSubwindowKeys.h) included.
//
// Qt looks up shortcuts before the key press is delivered, after asking the
// focus widget with a ShortcutOverride event. The routes run on that event;
// when one takes the key the override is accepted, so no shortcut fires, and
// the key press that follows is swallowed: no key runs twice. Key presses
// sent without an override (synthetic ones) are routed when they arrive.
// While a popup (a menu, an open list) is open it has all keys: their
// overrides are taken, so no shortcut of a window behind it runs.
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

    // The function key a media key stands for, or 0.
    static int functionKeyForMediaKey(int qtKey);

    // Returns true when the event was taken and must not be delivered.
    bool filterEvent(QObject *receiver, QEvent *event);

private:
    bool routeCommandKey(const QKeyEvent &event, const PLMKeyPressLookup &press, PLMCommandWindow *window,
                         QWidget *eventWindow);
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
    // While a popup is open: the override of each press goes to the popup's
    // focus and is taken (no shortcut runs); a press whose override closed
    // the popup is swallowed when Qt hands it to the window behind.
    bool filterPopupKey(QWidget *popup, QKeyEvent *key);
    std::optional<PressIdentity> m_popupPress;
    bool m_deliveringToPopup = false;
};
