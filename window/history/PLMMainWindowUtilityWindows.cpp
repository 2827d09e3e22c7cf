// SPDX-License-Identifier: GPL-3.0-or-later
// The tool windows a main window keeps open: each stays alive, owned by the
// main window, until its own window closes.
#include "window/PLMMainWindowController.h"
#include "window/private/PLMMainWindowState.h"

#include <QCoreApplication>
#include <QEvent>

#include <functional>

namespace {

// Runs `closed` once when the watched window closes.
class PLMWindowCloseWatcher : public QObject
{
public:
    PLMWindowCloseWatcher(QWidget *window, std::function<void()> closed, QObject *parent)
        : QObject(parent), m_closed(std::move(closed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && m_closed) {
            // The window's own closeEvent decides first: it may refuse (a
            // window that asks about unsaved edits). Delivered here once.
            watched->removeEventFilter(this);
            QCoreApplication::sendEvent(watched, event);
            if (!event->isAccepted()) {
                watched->installEventFilter(this);
                return true;
            }
            std::exchange(m_closed, {})();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_closed;
};

} // namespace

void PLMMainWindowController::keepUtilityWindow(PLMWindowController *controller)
{
    if (controller == nullptr || controller->window() == nullptr) {
        return;
    }
    controller->setParent(this);
    d->utilityWindows.append(controller);
    const QPointer<PLMWindowController> kept(controller);
    new PLMWindowCloseWatcher(
        controller->window(),
        [this, kept] {
            d->utilityWindows.removeAll(kept);
            d->utilityWindows.removeAll(nullptr);
            if (kept) {
                kept->deleteLater();
            }
        },
        controller);
    controller->showWindow();
    controller->center();
}
