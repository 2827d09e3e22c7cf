// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>

class PLMCommandWindow;
class PLMMainWindow;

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
    PLMMainWindow *create(PLMMainWindowFrame frame);
    PLMMainWindow *frontmost() const;
    PLMMainWindow *newest() const { return m_newest; }
    const QList<PLMMainWindow *> &controllers() const { return m_controllers; }

    // Shown, raised and made active; centred when asked.
    enum class Placement { AsIs, Centred };
    void show(PLMMainWindow *controller, Placement placement);
    // New Window: offset from the frontmost main window, or centred.
    PLMMainWindow *openNewWindow();
    // A window for a tab dragged out of a pane, with its title bar under the
    // drop point ("screenX", "screenY" of the state), else centred.
    PLMMainWindow *openDetachedTabState(const QVariantMap &state);

Q_SIGNALS:
    // A new window joined the list, before it is shown.
    void mainWindowCreated(PLMMainWindow *controller);
    // The window closed and left the list; its controller is deleted later.
    void mainWindowDidClose(PLMMainWindow *controller);

private:
    void windowWillClose(PLMCommandWindow *window);
    static void orderFrontAndActivate(PLMMainWindow *controller);

    QList<PLMMainWindow *> m_controllers;
    PLMMainWindow *m_newest = nullptr;
};
