// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/PLMCommandWindow.h"

#include <QCloseEvent>

PLMCommandWindow::PLMCommandWindow(QWidget *parent) : QMainWindow(parent)
{
}

bool PLMCommandWindow::handleRenameKeyEvent(QKeyEvent *event)
{
    return m_renameKeyHandler && m_renameKeyHandler(event);
}

bool PLMCommandWindow::handlePanePriorityKeyEvent(QKeyEvent *event)
{
    return m_panePriorityKeyHandler && m_panePriorityKeyHandler(event);
}

bool PLMCommandWindow::keyDown(QKeyEvent *event)
{
    if (handleRenameKeyEvent(event) || handlePanePriorityKeyEvent(event)) {
        return true;
    }
    const PLMCommand command = PLMKeymap::commandForEvent(*event);
    if (command != PLMCommandNone && m_commandHandler) {
        m_commandHandler(command, event);
        return true;
    }
    return false;
}

void PLMCommandWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        Q_EMIT windowWillClose(this);
    }
}
