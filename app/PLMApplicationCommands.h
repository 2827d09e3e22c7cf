// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PLMAboutWindowController.h"
#include "platform/PLMNotificationCenter.h"
#include "window/PLMMenuValidation.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <memory>

class AppDelegate;

class PLMDBusService;
class PLMExternalEntryPoints;
class PLMMainWindowController;
class PLMMenuBar;
class QMenu;

// The application's command surfaces around the delegate: the menu bar, the
// About window, the outside entry points (command line, "pelmar:" URLs, the
// session bus) and the dispatch of actions by name: the application's own
// ("newWindow", "showAbout", "openFeedbackPage", "terminate"), else the
// frontmost main window's table. A name neither knows is refused, never
// looked up at run time. Main thread only.
class PLMApplicationCommands : public QObject
{
    Q_OBJECT

public:
    explicit PLMApplicationCommands(AppDelegate *delegate);
    ~PLMApplicationCommands() override;

    // Builds the menus; before the first main window.
    void installMenu();
    // Gives a main window its menu bar.
    void attachMenuToWindow(PLMMainWindowController *controller);
    PLMMenuBar *menuBar() const { return m_menuBar.get(); }
    QMenu *dockMenu();

    enum class Target { Delegate, Responder };
    bool performAction(const QByteArray &action, const QVariant &sender = {}, Target target = Target::Delegate);
    bool respondsToAction(const QByteArray &action, Target target = Target::Delegate) const;
    bool validateAction(const QByteArray &action) const;
    // Enabled state, check mark and title of a menu item with that action.
    PLMMenuItemValidation validateMenuItem(const QByteArray &action, const QVariant &representedObject = {}) const;
    static bool isApplicationAction(const QByteArray &action);

    void showAbout();
    PLMAboutWindowController *aboutWindowController() const { return m_about; }

    PLMExternalEntryPoints *entryPoints() const { return m_entryPoints; }
    // Serves the session-bus interface; false when another instance has it.
    bool registerDBusService();

private:
    AppDelegate *m_delegate;
    std::unique_ptr<PLMMenuBar> m_menuBar;
    QPointer<PLMAboutWindowController> m_about;
    PLMExternalEntryPoints *m_entryPoints = nullptr;
    PLMDBusService *m_dbusService = nullptr;
    PLMNotificationObserver m_quickActionsObserver;
};
