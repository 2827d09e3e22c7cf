// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/PLMCommandWindow.h"

#include <QCloseEvent>
#include <QDialog>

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
    if (command == PLMCommandOpen && openCommandsSuppressed()) {
        return true;
    }
    if (command != PLMCommandNone && m_commandHandler) {
        m_commandHandler(command, event);
        return true;
    }
    return false;
}

bool PLMCommandWindow::isSheetOpen() const
{
    const auto dialogs = findChildren<QDialog *>(Qt::FindDirectChildrenOnly);
    return std::any_of(dialogs.begin(), dialogs.end(), [](const QDialog *dialog) {
        return dialog->isVisible() && dialog->windowModality() == Qt::WindowModal;
    });
}

void PLMCommandWindow::endSheet(QDialog *sheet, int code)
{
    if (sheet != nullptr) {
        sheet->done(code);
    }
    suppressOpenCommandsBriefly();
}

void PLMCommandWindow::suppressOpenCommandsBriefly()
{
    m_openCommandsHeldSince.start();
}

bool PLMCommandWindow::openCommandsSuppressed() const
{
    return m_openCommandsHeldSince.isValid()
        && m_openCommandsHeldSince.elapsed() < std::chrono::milliseconds(kPLMOpenCommandHoldBack).count();
}

void PLMCommandWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        Q_EMIT windowWillClose(this);
    }
}
