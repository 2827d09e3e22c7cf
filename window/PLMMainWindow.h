// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "host/PLMWindowHost.h"
#include "ui/PLMWindowController.h"

#include <QVariantMap>

#include <functional>

class PLMCommandWindow;
class PLMMainWindowAutomation;
class PLMRemoteEditHost;
struct PLMMainWindowApplicationHooks;

// A main window as the program (app/) sees it: app/ makes the windows, keeps
// their list, routes keys, menus and outside requests to them and ends them
// through this face alone; features see a window through its host. The shell
// (PLMMainWindowController) is the one implementation. Main thread only.
class PLMMainWindow : public PLMWindowController, public PLMWindowHost
{
    Q_OBJECT

public:
    // A new main window, not shown, with the frame autosave name
    // "PLMMainWindowFrame", so that the first window restores and keeps the
    // saved frame.
    static PLMMainWindow *create(QObject *parent = nullptr);
    // The main window that owns `window`, or none.
    static PLMMainWindow *forWindow(const QWidget *window);

    // What the windows ask of the application; set once by it.
    using ApplicationHooks = PLMMainWindowApplicationHooks;
    static void setApplicationHooks(ApplicationHooks hooks);

    QWidget *window() const override { return PLMWindowController::window(); }
    virtual PLMCommandWindow *commandWindow() const = 0;

    // Split fraction 0.5, the saved frame removed, the default frame on the
    // window's screen saved again, and a status message.
    virtual void resetWindowLayoutToDefaults() = 0;
    // Uploads changed remote edit files before the application ends; returns
    // when done, each pending session having waited at most 20 seconds.
    virtual void flushRemoteEditSessionsBeforeTermination() = 0;
    // Where a remote edit whose own window has closed reports.
    virtual PLMRemoteEditHost *remoteEditHost() const = 0;
    // Takes the state of a tab dragged out of another main window.
    virtual void restoreDetachedTabState(const QVariantMap &state) = 0;

    // Menu validation: one snapshot of the window's state, read once per
    // menu opening; the validator answers for any command of that menu. The
    // Trash records of the selection are read only when asked for.
    enum class TrashOrigins { Skip, Read };
    using MenuValidator = std::function<PLMMenuItemValidation(PLMCommand command, const QVariant &value)>;
    virtual MenuValidator menuValidator(TrashOrigins trashOrigins) const = 0;

    // Outside requests (the URL scheme, the session bus, the command line).
    virtual PLMMainWindowAutomation *automation() const = 0;

protected:
    using PLMWindowController::PLMWindowController;
};
