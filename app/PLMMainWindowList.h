// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>

class PLMCommandWindow;
class PLMMainWindowController;

// Whether a new main window restores and keeps the saved main window frame.
enum class PLMMainWindowFrame { Saved, Transient };

// The open main windows in creation order, the frontmost rule, and where new
// ones appear. Main thread only.
//
// The frontmost main window, which menu actions and outside requests go to,
// is the key window when that is a main window, else the first visible main
// window, else the newest one.
class PLMMainWindowList : public QObject
{
    Q_OBJECT

public:
    explicit PLMMainWindowList(QObject *parent = nullptr);

    // A new main window, not shown, owned by the list's parent.
    PLMMainWindowController *create(PLMMainWindowFrame frame);
    PLMMainWindowController *frontmost() const;
    PLMMainWindowController *newest() const { return m_newest; }
    const QList<PLMMainWindowController *> &controllers() const { return m_controllers; }

    // Shown, raised and made active; centred when asked.
    enum class Placement { AsIs, Centred };
    void show(PLMMainWindowController *controller, Placement placement);
    // New Window: offset from the frontmost main window, or centred.
    PLMMainWindowController *openNewWindow();
    // A window for a tab dragged out of a pane, with its title bar under the
    // drop point ("screenX", "screenY" of the state), else centred.
    PLMMainWindowController *openDetachedTabState(const QVariantMap &state);

Q_SIGNALS:
    // A new window joined the list, before it is shown.
    void mainWindowCreated(PLMMainWindowController *controller);
    // The window closed and left the list; its controller is deleted later.
    void mainWindowDidClose(PLMMainWindowController *controller);

private:
    void windowWillClose(PLMCommandWindow *window);
    static void orderFrontAndActivate(PLMMainWindowController *controller);

    QList<PLMMainWindowController *> m_controllers;
    PLMMainWindowController *m_newest = nullptr;
};
