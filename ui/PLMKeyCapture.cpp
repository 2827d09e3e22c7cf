// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PLMKeyCapture.h"

#include <QKeyEvent>
#include <QPointer>

namespace {

struct Capture {
    // Qt sets this to null when the owner is destroyed, which ends the capture even if nobody
    // clears it.
    QPointer<QObject> owner;
    PLMKeyCaptureHandler handler;
};

Capture &capture()
{
    static Capture current;
    return current;
}

} // namespace

void PLMSetKeyCapture(QObject *owner, PLMKeyCaptureHandler handler)
{
    capture() = {owner, std::move(handler)};
}

void PLMClearKeyCapture(QObject *owner)
{
    // Only the current owner may end the capture: after B has replaced A, a late clear from A
    // leaves B's handler in place.
    if (capture().owner == owner) {
        capture() = {};
    }
}

bool PLMRouteKeyCapture(QWidget *target, QKeyEvent *event)
{
    Capture &current = capture();
    if (!current.owner || !current.handler) {
        return false;
    }
    // A copy: the handler may end the capture.
    const PLMKeyCaptureHandler handler = current.handler;
    if (!handler(target, event)) {
        return false;
    }
    event->accept();
    return true;
}
