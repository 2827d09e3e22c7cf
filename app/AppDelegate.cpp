// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"

#include "app/PLMApplication.h"
#include "app/PLMApplicationCommands.h"
#include "app/PLMExternalEntryPoints.h"
#include "core/PLMAnalytics.h"
#include "core/PLMSettingsStore.h"
#include "core/ui/PLMFeatureTheme.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMUserDefaults.h"
#include "tools/PLMTextDiffServices.h"
#include "viewers/PLMInternalEditorWindowController.h"
#include "viewers/PLMInternalViewerWindowController.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"

#include <QDir>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>

namespace {

// New windows step down and right from the window they were opened from.
constexpr QPoint NewWindowOffset(28, 28);
// A detached tab's window appears with its title bar under the drop point.
constexpr QPoint DetachedTabOffset(-90, -18);

AppDelegate::TextDiffQuitAnswer askToSaveTextDiffChanges()
{
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setText(QStringLiteral("Save Text Diff changes before quitting?"));
    alert.setInformativeText(QStringLiteral("One or more Text Diff editors contain unsaved changes."));
    QPushButton *save = alert.addButton(QStringLiteral("Save Changes"), QMessageBox::AcceptRole);
    QPushButton *cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.addButton(QStringLiteral("Don’t Save"), QMessageBox::DestructiveRole);
    alert.setDefaultButton(save);
    alert.setEscapeButton(cancel);
    alert.exec();
    if (alert.clickedButton() == save) {
        return AppDelegate::TextDiffQuitAnswer::SaveChanges;
    }
    if (alert.clickedButton() == cancel) {
        return AppDelegate::TextDiffQuitAnswer::Cancel;
    }
    return AppDelegate::TextDiffQuitAnswer::DontSave;
}

} // namespace

AppDelegate::AppDelegate()
    : m_terminationHooks{PLMTextDiffHasUnsavedChanges, PLMTextDiffSaveAllOpenWindows, askToSaveTextDiffChanges}
    , m_keyboardModifiers(&QGuiApplication::queryKeyboardModifiers)
    , m_commands(std::make_unique<PLMApplicationCommands>(this))
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    m_settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr,
        [this](const PLMNotification &) { PLMDispatch::runOnMain([this] { appearanceSettingsDidChange(); }); });

    m_commands->installMenu();

    const bool shiftHeld = m_keyboardModifiers().testFlag(Qt::ShiftModifier);
    PLMMainWindowController *controller = createMainWindowController(true);
    if (shiftHeld) {
        controller->resetWindowLayoutToDefaults();
    }
    showMainWindowController(controller, false);
    reportDefaultsLoadProblem(controller->window());
    m_commands->entryPoints()->handleArguments(QCoreApplication::arguments().mid(1), QDir::currentPath());

    PLMAnalytics::sharedAnalytics().start();
    PLMAnalytics::sharedAnalytics().recordEvent(QStringLiteral("app_launched"));
}

PLMMainWindowController *AppDelegate::createMainWindowController(bool persistentFrame)
{
    auto *controller = new PLMMainWindowController(this);
    if (!persistentFrame) {
        controller->setFrameAutosaveName(QString());
    }
    m_commands->attachMenuToWindow(controller);
    m_mainWindowControllers.append(controller);
    m_mainWindowController = controller;
    connect(controller->commandWindow(), &PLMCommandWindow::windowWillClose, this, &AppDelegate::mainWindowWillClose);
    return controller;
}

void AppDelegate::showMainWindowController(PLMMainWindowController *controller, bool center)
{
    controller->showWindow();
    if (center) {
        controller->center();
    }
    orderFrontAndActivate(controller);
}

void AppDelegate::showFrontmostMainWindow()
{
    PLMMainWindowController *controller = frontmostMainWindowController();
    showMainWindowController(controller ? controller : createMainWindowController(true), false);
}

PLMMainWindowController *AppDelegate::frontmostMainWindowController() const
{
    const PLMApplication *app = PLMApplication::instance();
    const QWidget *target = app ? app->mainWindow() : QApplication::activeWindow();
    if (target) {
        for (PLMMainWindowController *controller : m_mainWindowControllers) {
            if (controller->window() == target) {
                return controller;
            }
        }
    }
    for (PLMMainWindowController *controller : m_mainWindowControllers) {
        if (controller->window()->isVisible()) {
            return controller;
        }
    }
    if (m_mainWindowController) {
        return m_mainWindowController;
    }
    return m_mainWindowControllers.isEmpty() ? nullptr : m_mainWindowControllers.first();
}

void AppDelegate::newWindow(const QVariant &)
{
    PLMMainWindowController *frontmost = frontmostMainWindowController();
    const QPoint origin = frontmost ? frontmost->window()->pos() : QPoint();
    PLMMainWindowController *controller = createMainWindowController(false);
    controller->showWindow();
    if (frontmost) {
        controller->window()->move(origin + NewWindowOffset);
    } else {
        controller->center();
    }
    orderFrontAndActivate(controller);
}

void AppDelegate::openDetachedTabState(const QVariant &sender)
{
    if (sender.metaType() != QMetaType::fromType<QVariantMap>()) {
        return;
    }
    const QVariantMap state = sender.toMap();
    PLMMainWindowController *controller = createMainWindowController(false);
    controller->restoreDetachedTabState(state);
    controller->showWindow();
    const auto isNumber = [](const QVariant &value) {
        switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
        }
    };
    const QVariant x = state.value(QStringLiteral("screenX"));
    const QVariant y = state.value(QStringLiteral("screenY"));
    if (isNumber(x) && isNumber(y)) {
        controller->window()->move(QPoint(qRound(x.toDouble()), qRound(y.toDouble())) + DetachedTabOffset);
    } else {
        controller->center();
    }
    orderFrontAndActivate(controller);
}

void AppDelegate::orderFrontAndActivate(PLMMainWindowController *controller)
{
    QWidget *window = controller->window();
    window->raise();
    window->activateWindow();
}

bool AppDelegate::applicationShouldHandleReopen(bool)
{
    showFrontmostMainWindow();
    return true;
}

bool AppDelegate::respondsToAction(const QByteArray &action) const
{
    return m_commands->respondsToAction(action);
}

bool AppDelegate::performAction(const QByteArray &action, const QVariant &sender)
{
    return m_commands->performAction(action, sender);
}

bool AppDelegate::validateAction(const QByteArray &action) const
{
    return m_commands->validateAction(action);
}

void AppDelegate::mainWindowWillClose(PLMCommandWindow *window)
{
    const QList<PLMMainWindowController *> controllers = m_mainWindowControllers;
    const auto found = std::find_if(controllers.begin(), controllers.end(),
                                    [window](PLMMainWindowController *c) { return c->window() == window; });
    if (found == controllers.end()) {
        return;
    }
    PLMMainWindowController *controller = *found;
    controller->flushRemoteEditSessionsBeforeTermination();
    m_mainWindowControllers.removeOne(controller);
    disconnect(controller->commandWindow(), &PLMCommandWindow::windowWillClose, this,
               &AppDelegate::mainWindowWillClose);
    if (m_mainWindowController == controller) {
        m_mainWindowController = m_mainWindowControllers.isEmpty() ? nullptr : m_mainWindowControllers.first();
    }
    // The window is still inside its close handling.
    controller->deleteLater();
    if (!m_terminatingAfterMainWindowClose) {
        m_terminatingAfterMainWindowClose = true;
        if (PLMApplication *app = PLMApplication::instance()) {
            app->requestTermination();
        }
    }
}

AppDelegate::WindowTheme AppDelegate::themeForWindow(const QWidget *window)
{
    const PLMWindowController *controller = PLMWindowController::controllerForWindow(window);
    if (qobject_cast<const PLMMainWindowController *>(controller)) {
        return WindowTheme::Untouched;
    }
    const auto ours = [](const QObject *object) {
        return object && QByteArray(object->metaObject()->className()).startsWith("PLM");
    };
    if (!ours(window) && !ours(controller)) {
        return WindowTheme::Untouched;
    }
    if (qobject_cast<const PLMInternalViewerWindowController *>(controller)
        || qobject_cast<const PLMInternalEditorWindowController *>(controller)) {
        return WindowTheme::Feature;
    }
    return WindowTheme::System;
}

void AppDelegate::appearanceSettingsDidChange()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        switch (themeForWindow(window)) {
        case WindowTheme::Untouched:
            continue;
        case WindowTheme::Feature:
            PLMApplyFeatureWindowTheme(window);
            break;
        case WindowTheme::System:
            PLMApplySystemWindowAppearance(window);
            break;
        }
        window->update();
        if (QLayout *layout = window->layout()) {
            layout->activate();
        }
    }
}

void AppDelegate::reportDefaultsLoadProblem(QWidget *window)
{
    const auto problem = PLMUserDefaults::standardUserDefaults().takeLoadProblem();
    if (!problem) {
        return;
    }
    auto *alert = new QMessageBox(QMessageBox::Warning, QString(), QStringLiteral("Your settings could not be read."),
                                  QMessageBox::Ok, window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    if (problem->keptAsPath.isEmpty()) {
        alert->setInformativeText(
            QStringLiteral("The settings file “%1” is damaged and was left as it is. Pelmar started "
                           "with the default settings and will not save settings until it is "
                           "moved or removed.")
                .arg(problem->filePath));
    } else {
        alert->setInformativeText(
            QStringLiteral("The damaged settings file was kept as “%1”. Pelmar started with the default settings.")
                .arg(problem->keptAsPath));
    }
    alert->open();
}

PLMTerminateReply AppDelegate::applicationShouldTerminate()
{
    m_terminatingAfterMainWindowClose = true;
    const QList<PLMMainWindowController *> controllers = m_mainWindowControllers;
    for (PLMMainWindowController *controller : controllers) {
        controller->flushRemoteEditSessionsBeforeTermination();
    }
    if (!m_terminationHooks.hasUnsavedTextDiffChanges()) {
        return PLMTerminateReply::Now;
    }
    switch (m_terminationHooks.askToSaveTextDiffChanges()) {
    case TextDiffQuitAnswer::SaveChanges:
        m_terminationHooks.saveAllTextDiffWindows([this](bool success) {
            if (!success) {
                m_terminatingAfterMainWindowClose = false;
            }
            if (PLMApplication *app = PLMApplication::instance()) {
                app->replyToApplicationShouldTerminate(success);
            }
        });
        return PLMTerminateReply::Later;
    case TextDiffQuitAnswer::Cancel:
        m_terminatingAfterMainWindowClose = false;
        return PLMTerminateReply::Cancel;
    case TextDiffQuitAnswer::DontSave:
        break;
    }
    return PLMTerminateReply::Now;
}

void AppDelegate::applicationWillTerminate()
{
    const QList<PLMMainWindowController *> controllers = m_mainWindowControllers;
    for (PLMMainWindowController *controller : controllers) {
        controller->flushRemoteEditSessionsBeforeTermination();
    }
    PLMAnalytics::sharedAnalytics().flush();
    PLMUserDefaults::standardUserDefaults().synchronize();
}
