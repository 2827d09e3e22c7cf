// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"

#include "app/PLMSettingsProblemAlert.h"
#include "app/PLMWindowRetheming.h"
#include "core/PLMAnalytics.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMDispatch.h"
#include "window/PLMMainWindowController.h"

#include <QGuiApplication>
#include <QMetaMethod>

namespace {

QByteArray actionSignature(const QByteArray &action)
{
    return action + "(QVariant)";
}

bool objectRespondsToAction(const QObject *object, const QByteArray &action)
{
    return object && object->metaObject()->indexOfSlot(actionSignature(action).constData()) >= 0;
}

} // namespace

AppDelegate::AppDelegate() : m_mainWindows(this), m_keyboardModifiers(&QGuiApplication::queryKeyboardModifiers)
{
    connect(&m_mainWindows, &PLMMainWindowList::mainWindowDidClose, this,
            [this] { m_termination.mainWindowDidClose(); });
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    observeSettingsChanges();

    const bool shiftHeld = m_keyboardModifiers().testFlag(Qt::ShiftModifier);
    PLMMainWindowController *controller = m_mainWindows.create(PLMMainWindowFrame::Saved);
    if (shiftHeld) {
        controller->resetWindowLayoutToDefaults();
    }
    m_mainWindows.show(controller, PLMMainWindowList::Placement::AsIs);
    if (std::optional<PLMSettingsLoadProblem> problem = PLMSettingsStore::sharedStore().takeLoadProblem()) {
        PLMShowSettingsLoadProblem(controller->window(), *problem);
    }

    PLMAnalytics::sharedAnalytics().start();
    PLMAnalytics::sharedAnalytics().recordEvent(QStringLiteral("app_launched"));
}

void AppDelegate::observeSettingsChanges()
{
    // Settings change on any thread; the pass runs on the main queue, and a
    // call queued before the delegate went finds the observer removed.
    m_settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        [](const PLMNotification &) { PLMRethemeWindowsAfterSettingsChange(); });
}

void AppDelegate::showFrontmostMainWindow()
{
    PLMMainWindowController *controller = m_mainWindows.frontmost();
    m_mainWindows.show(controller ? controller : m_mainWindows.create(PLMMainWindowFrame::Saved),
                       PLMMainWindowList::Placement::AsIs);
}

void AppDelegate::newWindow(const QVariant &)
{
    m_mainWindows.openNewWindow();
}

void AppDelegate::openDetachedTabState(const QVariant &sender)
{
    if (sender.metaType() == QMetaType::fromType<QVariantMap>()) {
        m_mainWindows.openDetachedTabState(sender.toMap());
    }
}

bool AppDelegate::applicationShouldHandleReopen(bool)
{
    showFrontmostMainWindow();
    return true;
}

bool AppDelegate::respondsToAction(const QByteArray &action) const
{
    return objectRespondsToAction(this, action) || objectRespondsToAction(frontmostMainWindowController(), action);
}

bool AppDelegate::performAction(const QByteArray &action, const QVariant &sender)
{
    QObject *target = this;
    if (!objectRespondsToAction(this, action)) {
        target = frontmostMainWindowController();
        if (!objectRespondsToAction(target, action)) {
            return false;
        }
    }
    return QMetaObject::invokeMethod(target, action.constData(), Q_ARG(QVariant, sender));
}

bool AppDelegate::validateAction(const QByteArray &action) const
{
    if (action == "newWindow" || action == "showAbout") {
        return true;
    }
    if (const PLMMainWindowController *frontmost = frontmostMainWindowController()) {
        if (objectRespondsToAction(frontmost, "validateAction")) {
            bool enabled = false;
            QMetaObject::invokeMethod(const_cast<PLMMainWindowController *>(frontmost), "validateAction",
                                      Q_RETURN_ARG(bool, enabled), Q_ARG(QVariant, QVariant(action)));
            return enabled;
        }
    }
    return action.isEmpty() || objectRespondsToAction(this, action);
}

PLMTerminateReply AppDelegate::applicationShouldTerminate()
{
    return m_termination.shouldTerminate(m_mainWindows.controllers());
}

void AppDelegate::applicationWillTerminate()
{
    m_termination.willTerminate(m_mainWindows.controllers());
}
