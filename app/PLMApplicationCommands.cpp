// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMApplicationCommands.h"

#include "core/PLMSettingsStore.h"

#include "app/AppDelegate.h"
#include "app/PLMAboutWindowController.h"
#include "app/PLMApplication.h"
#include "app/PLMDBusService.h"
#include "app/PLMExternalEntryPoints.h"
#include "app/PLMMenuBar.h"
#include "customisation/PLMQuickActionStore.h"
#include "platform/PLMDispatch.h"
#include "viewers/PLMInternalViewerWindowController.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"

#include <QApplication>
#include <QUrl>

namespace {

const QByteArray kApplicationActions[] = {"newWindow", "showAbout", "openFeedbackPage", "terminate"};

} // namespace

PLMApplicationCommands::PLMApplicationCommands(AppDelegate *delegate) : m_delegate(delegate)
{
    PLMMainWindowController::setApplicationActionSender(
        [this](const QByteArray &action, const QVariant &sender) { return performAction(action, sender); });

    PLMExternalEntryPoints::Hooks hooks;
    hooks.showFrontmostMainWindow = [this] {
        m_delegate->showFrontmostMainWindow();
        return m_delegate->frontmostMainWindowController();
    };
    hooks.frontmostMainWindowController = [this] { return m_delegate->frontmostMainWindowController(); };
    hooks.windowSummaries = [this] {
        QStringList summaries;
        for (PLMMainWindowController *controller : m_delegate->mainWindowControllers()) {
            const QString summary = controller->automationWindowSummary();
            if (!summary.isEmpty()) {
                summaries.append(summary);
            }
        }
        return summaries;
    };
    hooks.openFile = [](const QString &path) {
        // Document viewers stay until the application ends.
        auto *viewer = new PLMInternalViewerWindowController(QUrl::fromLocalFile(path), qApp);
        viewer->showWindow();
    };
    hooks.performAction = [this](const QByteArray &action) { performAction(action); };
    hooks.confirmOutsideLocations = [this](const QList<QUrl> &urls, std::function<void(bool)> answer) {
        PLMExternalEntryPoints::askToOpenOutsideLocations(m_delegate->frontmostMainWindowController(), urls,
                                                          std::move(answer));
    };
    hooks.beep = [] { QApplication::beep(); };
    m_entryPoints = new PLMExternalEntryPoints(std::move(hooks), this);
}

PLMApplicationCommands::~PLMApplicationCommands()
{
    PLMMainWindowController::setApplicationActionSender({});
    delete m_about;
}

void PLMApplicationCommands::installMenu()
{
    PLMMenuBar::Hooks hooks;
    hooks.perform = [this](const QByteArray &action, const QVariant &sender) { return performAction(action, sender); };
    hooks.validate = [this](const QByteArray &action, const QVariant &representedObject) {
        return validateMenuItem(action, representedObject);
    };
    hooks.appearancePresetNames = [] { return PLMSettingsStore::appearancePresetNames(); };
    m_menuBar = std::make_unique<PLMMenuBar>(std::move(hooks));
    // Delivered on the main queue; a delivery queued before this object went
    // finds its observer removed and does nothing.
    m_quickActionsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMQuickActionsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        [this](const PLMNotification &) {
            if (m_menuBar) {
                m_menuBar->menuNeedsUpdate(m_menuBar->quickActionsCommandsMenu());
            }
        });
}

void PLMApplicationCommands::attachMenuToWindow(PLMMainWindowController *controller)
{
    if (m_menuBar) {
        m_menuBar->attachToWindow(controller->commandWindow());
    }
}

QMenu *PLMApplicationCommands::dockMenu()
{
    return m_menuBar ? m_menuBar->dockMenu() : nullptr;
}

bool PLMApplicationCommands::isApplicationAction(const QByteArray &action)
{
    return std::find(std::begin(kApplicationActions), std::end(kApplicationActions), action)
        != std::end(kApplicationActions);
}

bool PLMApplicationCommands::performAction(const QByteArray &action, const QVariant &sender, Target target)
{
    if (action == "newWindow") {
        m_delegate->newWindow(sender);
        return true;
    }
    if (action == "openDetachedTabState") {
        if (sender.metaType() != QMetaType::fromType<QVariantMap>()) {
            return false;
        }
        m_delegate->openDetachedTabState(sender);
        return true;
    }
    if (action == "showAbout") {
        showAbout();
        return true;
    }
    if (action == "openFeedbackPage") {
        const QString product = PLMAboutWindowController::productURL();
        return !product.isEmpty() && PLMAboutWindowController::openURLString(product + QStringLiteral("/feedback"));
    }
    if (action == "terminate") {
        if (PLMApplication *app = PLMApplication::instance()) {
            app->terminate();
        }
        return true;
    }
    PLMMainWindowController *controller = m_delegate->frontmostMainWindowController();
    return controller
        && controller->performAction(action, sender,
                                     target == Target::Delegate ? PLMMainWindowController::ActionSource::Delegate
                                                                : PLMMainWindowController::ActionSource::Responder);
}

bool PLMApplicationCommands::respondsToAction(const QByteArray &action, Target target) const
{
    if (isApplicationAction(action)) {
        return true;
    }
    return m_delegate->frontmostMainWindowController()
        && PLMMainWindowController::respondsToAction(action,
                                                     target == Target::Delegate
                                                         ? PLMMainWindowController::ActionSource::Delegate
                                                         : PLMMainWindowController::ActionSource::Responder);
}

bool PLMApplicationCommands::validateAction(const QByteArray &action) const
{
    return validateMenuItem(action).enabled;
}

PLMMenuItemValidation PLMApplicationCommands::validateMenuItem(const QByteArray &action,
                                                               const QVariant &representedObject) const
{
    PLMMenuItemValidation validation;
    if (isApplicationAction(action)) {
        return validation;
    }
    if (const PLMMainWindowController *controller = m_delegate->frontmostMainWindowController()) {
        using Source = PLMMainWindowController::ActionSource;
        if (!PLMMainWindowController::respondsToAction(action, Source::Delegate)
            && !PLMMainWindowController::respondsToAction(action, Source::Responder)) {
            validation.enabled = false;
            return validation;
        }
        return controller->validateMenuItem(action, representedObject);
    }
    // Actions only a main window could perform are off while none exists.
    validation.enabled = action.isEmpty();
    return validation;
}

void PLMApplicationCommands::showAbout()
{
    if (!m_about) {
        m_about = new PLMAboutWindowController;
    }
    m_about->showWindow();
}

bool PLMApplicationCommands::registerDBusService()
{
    if (!m_dbusService) {
        m_dbusService = new PLMDBusService(m_entryPoints, this);
    }
    return m_dbusService->registerOnSessionBus();
}
