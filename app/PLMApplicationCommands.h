// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PLMAboutWindowController.h"
#include "app/PLMMenuBar.h"
#include "host/PLMMenuItemValidation.h"
#include "platform/PLMNotificationCenter.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <memory>

class AppDelegate;

class PLMDBusService;
class PLMExternalEntryPoints;
class PLMMainWindow;
class PLMMenuBar;
class QMenu;

// The application's command surfaces around the delegate: the menu bar, the
// About window, the outside entry points (command line, "pelmar:" URLs, the
// session bus) and where a command goes: the focused text field for its own
// commands (copy, cut, paste …), the application for its own (New Window,
// About, Quit, the feedback page), else the frontmost main window. Main
// thread only.
class PLMApplicationCommands : public QObject
{
    Q_OBJECT

public:
    explicit PLMApplicationCommands(AppDelegate *delegate);
    ~PLMApplicationCommands() override;

    // Builds the menus; before the first main window.
    void installMenu();
    // Gives a main window its menu bar, which adds the window's own items.
    void attachMenuToWindow(PLMMainWindow *controller);
    // The frontmost main window's bar; without one, the bar of no window.
    PLMMenuBar *menuBar() const;
    static PLMMenuBar *windowMenuBar(const PLMMainWindow *controller);
    QMenu *dockMenu();

    // Runs a command of the registry; false when nobody could.
    bool performCommand(PLMCommand command, const QVariant &value = {});
    // One snapshot of the frontmost window for a menu that opens.
    PLMMenuBar::Validator menuValidator(bool readsTrash) const;
    // Enabled state, check mark and title of one command's item.
    PLMMenuItemValidation validateCommand(PLMCommand command, const QVariant &value = {}) const;

    void showAbout();
    PLMAboutWindowController *aboutWindowController() const { return m_about; }

    PLMExternalEntryPoints *entryPoints() const { return m_entryPoints; }
    // Serves the session-bus interface; false when another instance has it.
    bool registerDBusService();
    // Gives the session-bus name up (quitting).
    void releaseDBusService();

private:
    PLMMenuBar::Hooks menuHooks();

    AppDelegate *m_delegate;
    std::unique_ptr<PLMMenuBar> m_menuBar;
    QPointer<PLMAboutWindowController> m_about;
    PLMExternalEntryPoints *m_entryPoints = nullptr;
    PLMDBusService *m_dbusService = nullptr;
    PLMNotificationObserver m_quickActionsObserver;
};
