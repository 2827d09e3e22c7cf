// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PLMWindowController.h"

#include "core/PLMSettingsStore.h"
#include "platform/PLMDispatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Ties a top-level window to the object that owns it, stores the window's frame under a name in
// the shared settings store, and reports a close once the window has accepted it. The controller
// filters its window's events: moves and resizes schedule a delayed save, while close and hide
// save at once. An empty autosave name switches all of that off. The close watcher is independent
// of the controller and works on the widget it is given by delivering the close event itself and
// looking at the answer.
constexpr char ControllerProperty[] = "PLMWindowController";

} // namespace

PLMWindowController::PLMWindowController(QWidget *window, QObject *parent)
    : QObject(parent), m_window(window), m_frameSaver(std::make_unique<PLMDebouncer>(std::chrono::milliseconds(400)))
{
    Q_ASSERT(window && !window->parentWidget());
    // Stored as a plain QObject pointer because controllerForWindow() reads back exactly that type
    // before casting.
    window->setProperty(ControllerProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    window->installEventFilter(this);
}

PLMWindowController::~PLMWindowController()
{
    // The pending save captures this, so it is cancelled before the window goes. The QPointer is
    // null if the window was already destroyed elsewhere, and deleting null does nothing.
    m_frameSaver->cancel();
    delete m_window.data();
}

PLMWindowController *PLMWindowController::controllerForWindow(const QWidget *window)
{
    if (!window) {
        return nullptr;
    }
    // A window without the property yields a null QObject, which the cast passes on as null.
    return qobject_cast<PLMWindowController *>(window->property(ControllerProperty).value<QObject *>());
}

void PLMWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool PLMWindowController::setFrameAutosaveName(const QString &name)
{
    // A scheduled save reads m_frameAutosaveName when it runs, so one left waiting would store the
    // old frame under the new name.
    m_frameSaver->cancel();
    m_frameAutosaveName = name;
    if (name.isEmpty()) {
        return false;
    }
    const QByteArray saved = PLMSettingsStore::sharedStore().windowFrameForName(name);
    return !saved.isEmpty() && m_window->restoreGeometry(saved);
}

void PLMWindowController::saveFrameUsingName(const QString &name) const
{
    if (!name.isEmpty() && m_window) {
        PLMSettingsStore::sharedStore().setWindowFrameForName(m_window->saveGeometry(), name);
    }
}

void PLMWindowController::removeFrameUsingName(const QString &name)
{
    PLMSettingsStore::sharedStore().removeWindowFrameForName(name);
}

bool PLMWindowController::hasSavedFrame(const QString &name)
{
    return PLMSettingsStore::sharedStore().hasWindowFrameForName(name);
}

void PLMWindowController::center()
{
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize size = m_window->frameGeometry().size();
    // Both the size and move() include the window frame. With an available area of 1920 x 1040 at
    // the origin, whose centre is (959, 519), an 800 x 600 frame goes to (559, 219).
    m_window->move(available.center() - QPoint(size.width() / 2, size.height() / 2));
}

bool PLMWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && !m_frameAutosaveName.isEmpty()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // Geometry set while the window is still hidden, such as a restored frame, is not
            // written back.
            if (m_window->isVisible()) {
                m_frameSaver->schedule([this] { saveFrameUsingName(m_frameAutosaveName); });
            }
            break;
        case QEvent::Close:
        case QEvent::Hide:
            // Saves now instead of after the delay. The filter sees Close before the window's
            // closeEvent, so the frame is stored even if the window then refuses to close.
            m_frameSaver->cancel();
            saveFrameUsingName(m_frameAutosaveName);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

PLMWindowCloseWatcher::PLMWindowCloseWatcher(QWidget *window, std::function<void()> closed, QObject *parent)
    : QObject(parent), m_closed(std::move(closed))
{
    window->installEventFilter(this);
}

bool PLMWindowCloseWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && m_closed) {
        // Delivered to the window first, here once.
        watched->removeEventFilter(this);
        // With the filter removed, this nested delivery reaches the window's closeEvent without
        // coming back here, and the event then carries the window's decision.
        QCoreApplication::sendEvent(watched, event);
        if (!event->isAccepted()) {
            // The window refused, so the next attempt to close must be watched again. Returning
            // true keeps the event from being delivered a second time.
            watched->installEventFilter(this);
            return true;
        }
        // The callback is moved out before it is called, so m_closed is already empty if the
        // callback triggers another close, and no member is touched afterwards.
        std::exchange(m_closed, {})();
        return true;
    }
    return false;
}
