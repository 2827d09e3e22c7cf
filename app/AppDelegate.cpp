// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"

#include "app/PLMApplication.h"
#include "app/PLMApplicationCommands.h"
#include "app/PLMExternalEntryPoints.h"
#include "app/PLMSettingsProblemAlert.h"
#include "app/PLMWindowRetheming.h"
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "core/PLMAnalytics.h"
#include "core/PLMSettingsStore.h"
#include "jobs/edit/PLMRemoteEditRegistry.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMTemporaryJournal.h"
#include "platform/PLMTemporaryRoot.h"
#include "providers/PLMLocationIcons.h"
#include "providers/PLMPrivilegedFileOps.h"
#include "transfer/PLMTransferAnalytics.h"
#include "ui/PLMFeatureTheme.h"
#include "window/PLMMainWindow.h"

#include <QDir>
#include <QGuiApplication>

AppDelegate::AppDelegate()
    : m_mainWindows(this)
    , m_keyboardModifiers(&QGuiApplication::queryKeyboardModifiers)
    , m_commands(std::make_unique<PLMApplicationCommands>(this))
{
    connect(&m_mainWindows, &PLMMainWindowList::mainWindowDidClose, this,
            [this] { m_termination.mainWindowDidClose(); });
    connect(&m_mainWindows, &PLMMainWindowList::mainWindowCreated, this,
            [this](PLMMainWindow *controller) { m_commands->attachMenuToWindow(controller); });
    // An edit whose window has closed reports to the frontmost one.
    PLMRemoteEditRegistry::shared().setFrontmostHost([this]() -> PLMRemoteEditHost * {
        PLMMainWindow *frontmost = m_mainWindows.frontmost();
        return frontmost ? frontmost->remoteEditHost() : nullptr;
    });
}

AppDelegate::~AppDelegate()
{
    PLMRemoteEditRegistry::shared().setFrontmostHost(nullptr);
    PLMPrivilegedFileOps::setDefaultConfirmation(nullptr);
}

void AppDelegate::applicationDidFinishLaunching()
{
    observeSettingsChanges();
    PLMPrivilegedFileOps::setDefaultConfirmation(&m_administratorAlert);
    PLMSetConnectionIconLookup([](const QString &identifier) -> std::optional<PLMConnectionIconInfo> {
        // Location hosts come lower-cased; identifiers are upper-case UUIDs.
        for (const PLMConnection &connection : PLMConnectionStore::sharedStore().connections()) {
            if (connection.identifier.compare(identifier, Qt::CaseInsensitive) == 0) {
                return PLMConnectionIconInfo{connection.provider, PLMFTPTransferTypeForConnection(connection)};
            }
        }
        return std::nullopt;
    });
    // Leftovers of earlier runs; never on the GUI thread (the folder may be large).
    PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([] {
        PLMTemporaryRoot::removeStaleItems();
        PLMStagingRoot::removeStaleItems();
        PLMTemporaryJournal::sweep();
    });

    m_commands->installMenu();

    const bool shiftHeld = m_keyboardModifiers().testFlag(Qt::ShiftModifier);
    PLMMainWindow *controller = m_mainWindows.create(PLMMainWindowFrame::Saved);
    if (shiftHeld) {
        controller->resetWindowLayoutToDefaults();
    }
    m_mainWindows.show(controller, PLMMainWindowList::Placement::AsIs);
    if (std::optional<PLMSettingsLoadProblem> problem = PLMSettingsStore::sharedStore().takeLoadProblem()) {
        PLMShowSettingsLoadProblem(controller->window(), *problem);
    }
    m_commands->entryPoints()->handleArguments(m_launchArguments.value_or(QCoreApplication::arguments().mid(1)),
                                               QDir::currentPath());

    PLMAnalytics::sharedAnalytics().start();
    m_transferAnalytics = std::make_unique<PLMTransferAnalyticsObserver>(PLMAnalytics::sharedAnalytics());
    PLMAnalytics::sharedAnalytics().captureEvent(QLatin1String(PLMAnalyticsEventAppLaunched));
}

void AppDelegate::observeSettingsChanges()
{
    // Settings change on any thread; the pass runs on the main queue, and a
    // call queued before the delegate went finds the observer removed.
    m_settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        [](const PLMNotification &) { PLMRethemeWindowsAfterSettingsChange(); });
    // The appearance colours fall back to the desktop's, so a light or dark
    // desktop palette changes them as much as a setting does.
    m_paletteWatcher = std::make_unique<PLMFeatureDarknessWatcher>(
        QCoreApplication::instance(), [](bool) { PLMRethemeWindowsAfterSettingsChange(); });
}

void AppDelegate::showFrontmostMainWindow()
{
    PLMMainWindow *controller = m_mainWindows.frontmost();
    m_mainWindows.show(controller ? controller : m_mainWindows.create(PLMMainWindowFrame::Saved),
                       PLMMainWindowList::Placement::AsIs);
}

void AppDelegate::newWindow(const QVariant &)
{
    m_mainWindows.openNewWindow();
}

void AppDelegate::openDetachedTabState(const QVariantMap &state)
{
    m_mainWindows.openDetachedTabState(state);
}

bool AppDelegate::applicationShouldHandleReopen(bool)
{
    showFrontmostMainWindow();
    return true;
}

PLMTerminateReply AppDelegate::applicationShouldTerminate()
{
    return m_termination.shouldTerminate(m_mainWindows.controllers());
}

void AppDelegate::applicationWillTerminate()
{
    // First: the next start must find no instance to hand over to, even if
    // this one cannot end (a thread stuck on a dead mount).
    m_commands->releaseDBusService();
    m_termination.willTerminate(m_mainWindows.controllers());
}
