// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/find/PLMFindWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>

// Passes Escape and the closing of the window to two handlers set from outside; Escape is not
// handed on to QWidget, while a close event still goes there after its handler has run.
PLMFindWindow::PLMFindWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Find"));
}

void PLMFindWindow::cancelOperation()
{
    if (m_escapeHandler) {
        m_escapeHandler();
    }
}

void PLMFindWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancelOperation();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PLMFindWindow::closeEvent(QCloseEvent *event)
{
    if (m_closeHandler) {
        m_closeHandler();
    }
    QWidget::closeEvent(event);
}
