// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "platform/PLMNotificationCenter.h"

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <vector>

class PLMCommandWindow;
class QShortcut;
class PLMPane;

// The key handlers a main window installs on its PLMCommandWindow: in-place
// rename and the chat prompt's pane keys, the panes' priority keys (Delete, Force Delete, Restore from Trash,
// boundary navigation), the key map's commands, and the pane's keyboard movement. It
// reads the window's panes and asks for the active one; the commands the keys
// ask for go to the window as a signal, delivered at once (the key event is
// valid only during the call). Each handler holds this object weakly: once it
// is gone a handler claims nothing. Main thread only.
class PLMMainWindowKeys final : public QObject
{
    Q_OBJECT

public:
    using ActivePaneSource = std::function<PLMPane *()>;
    PLMMainWindowKeys(PLMCommandWindow *window, ActivePaneSource activePane, QObject *parent = nullptr);
    ~PLMMainWindowKeys() override;

    void setPanes(PLMPane *left, PLMPane *right);

    // Quick actions' and new-file templates' own keys, as shortcuts of the
    // window; again after a change of either store or of the key map.
    void reloadLearnedKeys();

Q_SIGNALS:
    // `event` is the key that asked (null for none), `value` the command's
    // own (a quick action or template identifier).
    void commandRequested(PLMCommand command, QKeyEvent *event, const QVariant &value);

private:
    bool renameKey(QKeyEvent *event);
    // Switch Pane and Parent Folder typed in a pane's chat prompt.
    bool promptFieldKey(QKeyEvent *event);
    bool panePriorityKey(QKeyEvent *event);
    bool paneKey(QKeyEvent *event);

    QPointer<PLMCommandWindow> m_window;
    ActivePaneSource m_activePane;
    QPointer<PLMPane> m_leftPane;
    QPointer<PLMPane> m_rightPane;
    QList<QShortcut *> m_learnedKeys;
    std::vector<PLMNotificationObserver> m_learnedKeysObservers;
};
