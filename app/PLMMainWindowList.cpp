// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMMainWindowList.h"

#include "app/PLMApplication.h"
#include "pane/PLMPane.h"
#include "platform/PLMUserDefaults.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindow.h"

namespace {

// New windows step down and right from the window they were opened from.
constexpr QPoint kNewWindowOffset(28, 28);
// A detached tab's window appears with its title bar under the drop point.
constexpr QPoint kDetachedTabOffset(-90, -18);

} // namespace

// Tracks which main windows are open, which one requests go to and where new ones appear. A window
// enters the list through create(), which also listens for its closing, and leaves it in
// windowWillClose(). The three opening paths show the window first, then place it, and end in
// orderFrontAndActivate() so that its active pane has the focus.
PLMMainWindowList::PLMMainWindowList(QObject *parent) : QObject(parent)
{
}

PLMMainWindow *PLMMainWindowList::create(PLMMainWindowFrame frame)
{
    // The list's parent owns the controller, so removing it from m_controllers never deletes it.
    auto *controller = PLMMainWindow::create(parent());
    if (frame == PLMMainWindowFrame::Transient) {
        controller->setFrameAutosaveName(QString());
    }
    m_controllers.append(controller);
    m_newest = controller;
    connect(controller->commandWindow(), &PLMCommandWindow::windowWillClose, this, &PLMMainWindowList::windowWillClose);
    // Sent last, so receivers already find the window in controllers() and newest().
    Q_EMIT mainWindowCreated(controller);
    return controller;
}

PLMMainWindow *PLMMainWindowList::frontmost() const
{
    const PLMApplication *app = PLMApplication::instance();
    const QWidget *target = app ? app->mainWindow() : QApplication::activeWindow();
    // The key window can be one that is not a main window, such as a dialog. Then the loop matches
    // nothing and the visible windows are tried.
    if (target) {
        for (PLMMainWindow *controller : m_controllers) {
            if (controller->window() == target) {
                return controller;
            }
        }
    }
    // Goes by creation order, not stacking. Qt also counts a covered or minimised window as
    // visible.
    for (PLMMainWindow *controller : m_controllers) {
        if (controller->window()->isVisible()) {
            return controller;
        }
    }
    if (m_newest) {
        return m_newest;
    }
    return m_controllers.isEmpty() ? nullptr : m_controllers.first();
}

void PLMMainWindowList::show(PLMMainWindow *controller, Placement placement)
{
    controller->showWindow();
    if (placement == Placement::Centred) {
        controller->center();
    }
    orderFrontAndActivate(controller);
}

PLMMainWindow *PLMMainWindowList::openNewWindow()
{
    // Read before create(): with no main window active or visible, frontmost() would afterwards
    // return the new window itself.
    PLMMainWindow *from = frontmost();
    const QPoint origin = from ? from->window()->pos() : QPoint();
    PLMMainWindow *controller = create(PLMMainWindowFrame::Transient);
    controller->showWindow();
    if (from) {
        controller->window()->move(origin + kNewWindowOffset);
    } else {
        controller->center();
    }
    orderFrontAndActivate(controller);
    return controller;
}

PLMMainWindow *PLMMainWindowList::openDetachedTabState(const QVariantMap &state)
{
    PLMMainWindow *controller = create(PLMMainWindowFrame::Transient);
    controller->restoreDetachedTabState(state);
    controller->showWindow();
    const std::optional<double> x = PLMStoredNumber(state.value(QStringLiteral("screenX")));
    const std::optional<double> y = PLMStoredNumber(state.value(QStringLiteral("screenY")));
    // Both numbers are needed; one alone centres the window. A drop at (500, 300) puts the window
    // at (410, 282).
    if (x && y) {
        controller->window()->move(QPoint(qRound(*x), qRound(*y)) + kDetachedTabOffset);
    } else {
        controller->center();
    }
    orderFrontAndActivate(controller);
    return controller;
}

void PLMMainWindowList::orderFrontAndActivate(PLMMainWindow *controller)
{
    QWidget *window = controller->window();
    window->raise();
    window->activateWindow();
    // Typing a name selects it at once, without a Tab first.
    if (PLMPane *pane = controller->activePane()) {
        pane->focus();
    }
}

void PLMMainWindowList::windowWillClose(PLMCommandWindow *window)
{
    const auto found = std::find_if(m_controllers.begin(), m_controllers.end(),
                                    [window](PLMMainWindow *c) { return c->window() == window; });
    // A window that is not in the list, or has left it, is ignored.
    if (found == m_controllers.end()) {
        return;
    }
    PLMMainWindow *controller = *found;
    // Runs while the controller is still listed and alive.
    controller->flushRemoteEditSessionsBeforeTermination();
    m_controllers.erase(found);
    disconnect(controller->commandWindow(), &PLMCommandWindow::windowWillClose, this,
               &PLMMainWindowList::windowWillClose);
    // newest() must not go on pointing at a controller that is about to be deleted.
    if (m_newest == controller) {
        m_newest = m_controllers.isEmpty() ? nullptr : m_controllers.first();
    }
    // The window is still inside its close handling.
    controller->deleteLater();
    // deleteLater() waits for the event loop, so a directly connected receiver still gets a live
    // controller, but must not keep the pointer.
    Q_EMIT mainWindowDidClose(controller);
}
