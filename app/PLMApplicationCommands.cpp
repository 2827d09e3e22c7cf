// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMApplicationCommands.h"

#include "core/PLMProductLinks.h"
#include "core/PLMSettingsStore.h"

#include "app/AppDelegate.h"
#include "app/PLMAboutWindowController.h"
#include "app/PLMApplication.h"
#include "app/PLMDBusService.h"
#include "app/PLMExternalEntryPoints.h"
#include "app/PLMMenuBar.h"
#include "app/PLMWindowFeatures.h"
#include "customisation/PLMQuickActionStore.h"
#include "host/PLMCommandRegistry.h"
#include "platform/PLMDispatch.h"
#include "viewers/PLMInternalViewerWindowController.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindow.h"
#include "window/PLMMainWindowHooks.h"
#include "window/automation/PLMMainWindowAutomation.h"
#include "window/commands/PLMWindowActions.h"

#include <QApplication>
#include <QUrl>

namespace {

} // namespace

// Ties the delegate's main windows, the menus, the outside entry points and the About window to
// one route for commands, performCommand(). The constructor hands out hooks that capture this
// object, and the destructor takes the main windows' hooks back. installMenu() has to run before
// attachMenuToWindow() does anything; after that each window gets its own bar, and the bar made by
// installMenu() serves when no window has one. The delegate is not owned and is used unchecked
// throughout, so it must outlive the calls made here.
PLMApplicationCommands::PLMApplicationCommands(AppDelegate *delegate) : m_delegate(delegate)
{
    PLMInstallWindowFeatures();
    PLMMainWindow::ApplicationHooks windowHooks;
    windowHooks.performCommand
        = [this](PLMCommand command, const QVariant &value) { return performCommand(command, value); };
    windowHooks.openDetachedTabState = [this](const QVariantMap &state) {
        m_delegate->openDetachedTabState(state);
        return true;
    };
    // The hooks are static, one set for all main windows, so a second object of this class would
    // replace the first one's.
    PLMMainWindow::setApplicationHooks(std::move(windowHooks));

    PLMExternalEntryPoints::Hooks hooks;
    hooks.showFrontmostMainWindow = [this] {
        m_delegate->showFrontmostMainWindow();
        // Shown first and looked up afterwards, so the caller gets the window that is frontmost
        // once the call is done.
        return m_delegate->frontmostMainWindowController();
    };
    hooks.frontmostMainWindowController = [this] { return m_delegate->frontmostMainWindowController(); };
    hooks.windowSummaries = [this] {
        QStringList summaries;
        for (PLMMainWindow *controller : m_delegate->mainWindowControllers()) {
            const QString summary = controller->automation()->windowSummary();
            // A window with an empty summary is left out: three windows, one of them without a
            // summary, give two entries. Positions in the list are therefore not window indexes.
            if (!summary.isEmpty()) {
                summaries.append(summary);
            }
        }
        return summaries;
    };
    hooks.openFile = [](const QString &path) {
        // A document's viewer lives until its window closes.
        auto *viewer = new PLMInternalViewerWindowController(QUrl::fromLocalFile(path), {}, qApp);
        // deleteLater, because the viewer is still emitting the signal when this runs. The
        // application as parent frees a viewer whose window never closes.
        QObject::connect(viewer, &PLMInternalViewerWindowController::windowClosed, viewer, &QObject::deleteLater);
        viewer->showWindow();
    };
    hooks.performCommand = [this](PLMCommand command) { performCommand(command); };
    hooks.confirmOutsideLocations = [this](const QList<QUrl> &urls, std::function<void(bool)> answer) {
        PLMExternalEntryPoints::askToOpenOutsideLocations(m_delegate->frontmostMainWindowController(), urls,
                                                          std::move(answer));
    };
    hooks.beep = [] { QApplication::beep(); };
    m_entryPoints = new PLMExternalEntryPoints(std::move(hooks), this);
}

PLMApplicationCommands::~PLMApplicationCommands()
{
    // The hooks capture this object; a main window that lives longer would otherwise call into a
    // destroyed one.
    PLMMainWindow::setApplicationHooks({});
    // Made without a parent, so it is freed here. If the application's clean-up of windows came
    // first, the QPointer is null and the delete does nothing.
    delete m_about;
}

PLMMenuBar::Hooks PLMApplicationCommands::menuHooks()
{
    PLMMenuBar::Hooks hooks;
    hooks.perform = [this](PLMCommand command, const QVariant &value) { return performCommand(command, value); };
    hooks.validator = [this](bool readsTrash) { return menuValidator(readsTrash); };
    hooks.appearancePresetNames = [] { return PLMSettingsStore::appearancePresetNames(); };
    return hooks;
}

void PLMApplicationCommands::installMenu()
{
    // Set before the loop, since attachMenuToWindow() returns at once while there is no m_menuBar.
    // The loop serves windows that were opened earlier.
    m_menuBar = std::make_unique<PLMMenuBar>(menuHooks());
    for (PLMMainWindow *controller : m_delegate->mainWindowControllers()) {
        attachMenuToWindow(controller);
    }
    // Delivered on the main queue; a delivery queued before this object went
    // finds its observer removed and does nothing.
    m_quickActionsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMQuickActionsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        [this](const PLMNotification &) {
            // Collected anew for each notification, because windows come and go. A window without
            // a bar adds a null entry, which the loop below skips.
            QList<PLMMenuBar *> bars{m_menuBar.get()};
            for (PLMMainWindow *controller : m_delegate->mainWindowControllers()) {
                bars.append(windowMenuBar(controller));
            }
            for (PLMMenuBar *bar : bars) {
                if (bar) {
                    bar->menuNeedsUpdate(bar->quickActionsCommandsMenu());
                }
            }
        });
}

void PLMApplicationCommands::attachMenuToWindow(PLMMainWindow *controller)
{
    // A window that already has a bar is left alone, so a repeated call can't give it a second
    // one.
    if (!m_menuBar || windowMenuBar(controller)) {
        return;
    }
    // The window's bar adds the window's own items and takes their snapshot.
    PLMMenuBar::Hooks hooks = menuHooks();
    PLMWindowActions *actions = PLMWindowActions::of(*controller);
    hooks.windowAction = [actions](PLMCommand command) { return actions->action(command); };
    // Replaces the validator from menuHooks(), which asks the frontmost window: this bar must
    // judge its items by its own window, even when another one is in front.
    hooks.validator = [actions](bool readsTrash) { return actions->refresh(readsTrash); };
    // The controller as parent does two jobs: it frees the bar, and it is where windowMenuBar()
    // looks for it. A bar with another parent would not be found, and the window could get a
    // second one.
    auto *bar = new PLMMenuBar(std::move(hooks), controller);
    bar->attachToWindow(controller->commandWindow());
    // A closed menu leaves the items as the keys see them.
    for (QMenu *menu : bar->menus()) {
        connect(menu, &QMenu::aboutToHide, actions, &PLMWindowActions::refreshSoon);
    }
}

PLMMenuBar *PLMApplicationCommands::windowMenuBar(const PLMMainWindow *controller)
{
    // A null controller gives null, so callers can pass the frontmost one without checking it.
    return controller ? controller->findChild<PLMMenuBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

PLMMenuBar *PLMApplicationCommands::menuBar() const
{
    PLMMenuBar *frontmost = windowMenuBar(m_delegate->frontmostMainWindowController());
    return frontmost ? frontmost : m_menuBar.get();
}

QMenu *PLMApplicationCommands::dockMenu()
{
    return m_menuBar ? m_menuBar->dockMenu() : nullptr;
}

// Tries the focused text field, then the application's own commands, then the frontmost main
// window. Copy, for example, ends at the text field when that takes it, and otherwise reaches
// handleCommand(). For a window command, true means only that it was handed over, not that it
// succeeded.
bool PLMApplicationCommands::performCommand(PLMCommand command, const QVariant &value)
{
    const PLMCommandRegistryRow *row = PLMCommandRegistry::row(command);
    if (row == nullptr) {
        return false;
    }
    // Must come before the window's turn, or an editing command typed in a text field would act on
    // the window instead.
    if (PLMRunFocusedTextCommand(command)) {
        return true;
    }
    switch (command) {
    case PLMCommand::NewWindow:
        m_delegate->newWindow(value);
        return true;
    case PLMCommand::ShowAbout:
        showAbout();
        return true;
    case PLMCommand::OpenFeedbackPage: {
        const QString page = PLMFeedbackPageURL();
        // False without a feedback page, and also when the desktop doesn't take the address.
        return !page.isEmpty() && PLMAboutWindowController::openURLString(page);
    }
    case PLMCommand::Quit:
        // Null when the running application object is not a PLMApplication; the command still
        // counts as handled.
        if (PLMApplication *app = PLMApplication::instance()) {
            app->terminate();
        }
        return true;
    default:
        break;
    }
    PLMMainWindow *controller = m_delegate->frontmostMainWindowController();
    if (controller == nullptr) {
        return false;
    }
    controller->handleCommand(command, nullptr, value);
    return true;
}

PLMMenuBar::Validator PLMApplicationCommands::menuValidator(bool readsTrash) const
{
    const PLMMainWindow *controller = m_delegate->frontmostMainWindowController();
    if (controller == nullptr) {
        // Only the application's own commands work without a main window.
        return [](PLMCommand command, const QVariant &) {
            PLMMenuItemValidation validation;
            const PLMCommandRegistryRow *row = PLMCommandRegistry::row(command);
            // A command without a registry row is disabled, and so is one meant for a window.
            validation.enabled = row && row->target == PLMCommandTarget::Application;
            return validation;
        };
    }
    using Origins = PLMMainWindow::TrashOrigins;
    // Trash origins are read only when the caller asks for them.
    return controller->menuValidator(readsTrash ? Origins::Read : Origins::Skip);
}

// Takes a new snapshot for each call; for a whole menu, call menuValidator() once and reuse its
// result. Only RestoreFromTrash needs the trash origins.
PLMMenuItemValidation PLMApplicationCommands::validateCommand(PLMCommand command, const QVariant &value) const
{
    return menuValidator(command == PLMCommand::RestoreFromTrash)(command, value);
}

void PLMApplicationCommands::showAbout()
{
    // Also true when the earlier controller was deleted elsewhere, so a new one is made then.
    if (!m_about) {
        m_about = new PLMAboutWindowController;
    }
    m_about->showWindow();
}

// Does nothing if the service was never made. The object is kept, so registerDBusService() can
// register it again.
void PLMApplicationCommands::releaseDBusService()
{
    if (m_dbusService) {
        m_dbusService->unregisterFromSessionBus();
    }
}

bool PLMApplicationCommands::registerDBusService()
{
    // The service is made once and stays after a failed registration, so a later call tries again
    // with the same object.
    if (!m_dbusService) {
        m_dbusService = new PLMDBusService(m_entryPoints, this);
    }
    return m_dbusService->registerOnSessionBus();
}
