// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMSubwindowKeys.h"

#include "ui/PLMAlert.h"
#include "window/PLMMainWindow.h"

#include <QAction>
#include <QDialog>
#include <QShortcut>
#include <QWidget>

namespace {

// Keeps one QAction with the close shortcuts on each auxiliary window and removes it once the
// widget no longer qualifies. The action is looked up by this object name among the widget's
// direct children, so repeated calls add no second one. Whether Escape belongs to it is settled
// when the action is made; later calls return before asking again.
constexpr const char *kCloseKeysName = "plmSubwindowCloseKeys";

bool bindsEscape(const QWidget *window)
{
    const QKeySequence escape(Qt::Key_Escape);
    for (const QShortcut *shortcut : window->findChildren<QShortcut *>()) {
        if (shortcut->keys().contains(escape)) {
            return true;
        }
    }
    for (const QAction *action : window->actions()) {
        // The close action itself is skipped by name, since its own Escape says nothing about the
        // window's other bindings.
        if (action->objectName() != QLatin1String(kCloseKeysName) && action->shortcuts().contains(escape)) {
            return true;
        }
    }
    return false;
}

bool cancelsByItself(const QWidget *window)
{
    return qobject_cast<const QDialog *>(window) || window->metaObject()->indexOfSlot("cancelOperation()") >= 0
        || bindsEscape(window);
}

} // namespace

bool PLMIsClosableSubwindow(const QWidget *window)
{
    if (!window || !window->isWindow() || PLMMainWindow::forWindow(window)) {
        return false;
    }
    switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        break;
    default:
        return false;
    }
    const Qt::WindowFlags flags = window->windowFlags();
    // Without CustomizeWindowHint the window has the default title bar and qualifies; with it,
    // WindowCloseButtonHint must be set as well.
    return !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowCloseButtonHint);
}

void PLMUpdateSubwindowCloseKeys(QWidget *widget)
{
    auto *close = widget->findChild<QAction *>(QLatin1String(kCloseKeysName), Qt::FindDirectChildrenOnly);
    // A widget shown on its own and put into a window later loses them.
    if (!PLMIsClosableSubwindow(widget)) {
        // Deleting the action also takes it off the widget, and deleting null does nothing.
        delete close;
        return;
    }
    if (close) {
        return;
    }
    // The stored "Ctrl+F4" and "Opt+F4": Super+F4 and Alt+F4 here.
    QList<QKeySequence> keys{QKeySequence(Qt::MetaModifier | Qt::Key_F4), QKeySequence(Qt::AltModifier | Qt::Key_F4)};
    if (!cancelsByItself(widget)) {
        keys.append(QKeySequence(Qt::Key_Escape));
    }
    close = new QAction(widget);
    close->setObjectName(QLatin1String(kCloseKeysName));
    close->setShortcuts(keys);
    close->setShortcutContext(Qt::WindowShortcut);
    // A sheet keeps its keys; it ends through its own buttons.
    QObject::connect(close, &QAction::triggered, widget, [widget] {
        if (!PLMIsSheet(widget)) {
            widget->close();
        }
    });
    widget->addAction(close);
}
