// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/PLMCommandWindow.h"

#include "jobs/edit/PLMRemoteEditRegistry.h"
#include "ui/PLMAlert.h"

#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

// Offers each key press to the installed handlers until one claims it, and keeps two rules about
// closing. After a sheet ends, Open is held back until a deadline on the clock that now() reads:
// suppressOpenCommandsBriefly() sets it and keyDown() asks openCommandsSuppressed() about it.
// While remote edits upload, a close of the window is put off and asked for again afterwards.
PLMCommandWindow::PLMCommandWindow(QWidget *parent) : QMainWindow(parent)
{
}

bool PLMCommandWindow::handlePreviewFindKeyEvent(QKeyEvent *event)
{
    return m_previewFindKeyHandler && m_previewFindKeyHandler(event);
}

bool PLMCommandWindow::handleRenameKeyEvent(QKeyEvent *event)
{
    return m_renameKeyHandler && m_renameKeyHandler(event);
}

bool PLMCommandWindow::handlePanePriorityKeyEvent(QKeyEvent *event)
{
    return m_panePriorityKeyHandler && m_panePriorityKeyHandler(event);
}

bool PLMCommandWindow::focusIsTextEditing() const
{
    // This is the window's own focus child, so the answer also holds while another window is
    // active. With no focus child every cast below gives null and the result is false.
    const QWidget *focus = focusWidget();
    if (const auto *combo = qobject_cast<const QComboBox *>(focus)) {
        return combo->isEditable();
    }
    return qobject_cast<const QLineEdit *>(focus) || qobject_cast<const QTextEdit *>(focus)
        || qobject_cast<const QPlainTextEdit *>(focus) || qobject_cast<const QAbstractSpinBox *>(focus);
}

bool PLMCommandWindow::keyDown(QKeyEvent *event)
{
    if (handlePreviewFindKeyEvent(event)) {
        return true;
    }
    if (handleRenameKeyEvent(event)) {
        return true;
    }
    if (focusIsTextEditing()) {
        return false;
    }
    if (handlePanePriorityKeyEvent(event)) {
        return true;
    }
    const PLMCommand command = PLMKeymap::commandForEvent(*event);
    // Without a command handler a mapped key is not claimed here and still reaches the pane
    // handler.
    if (command != PLMCommand::None && m_commandHandler) {
        if (command == PLMCommand::Open && openCommandsSuppressed()) {
            return true;
        }
        m_commandHandler(command, event);
        return true;
    }
    return m_paneKeyHandler && m_paneKeyHandler(event);
}

bool PLMCommandWindow::isSheetOpen() const
{
    return PLMWindowHasOpenSheet(this);
}

void PLMCommandWindow::endSheet(QDialog *sheet, int code)
{
    if (sheet != nullptr) {
        sheet->done(code);
    }
    // The hold starts after done() has returned, so time spent in slots that done() runs does not
    // shorten it.
    suppressOpenCommandsBriefly();
}

qint64 PLMCommandWindow::now() const
{
    if (m_clock) {
        return m_clock();
    }
    // Monotonic: a change of the wall clock must not stretch the hold-back.
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

void PLMCommandWindow::suppressOpenCommandsBriefly()
{
    // With now() at 1000 the deadline is 1450: Open is dropped at 1449 and runs at 1450. A further
    // call replaces the deadline.
    m_openCommandsHeldUntil = now() + std::chrono::milliseconds(kPLMOpenCommandHoldBack).count();
}

bool PLMCommandWindow::openCommandsSuppressed() const
{
    // Strictly before the end: at the end itself Open runs again.
    return m_openCommandsHeldUntil && now() < *m_openCommandsHeldUntil;
}

void PLMCommandWindow::closeEvent(QCloseEvent *event)
{
    // No window closes while pending edits upload: the wait spins the event
    // loop, and the close comes again once it is done.
    PLMRemoteEditRegistry &edits = PLMRemoteEditRegistry::shared();
    if (edits.isFlushing()) {
        event->ignore();
        // The window may be destroyed before the flush ends, hence the guarded pointer.
        edits.afterFlush([window = QPointer<PLMCommandWindow>(this)] {
            if (window) {
                window->close();
            }
        });
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        Q_EMIT windowWillClose(this);
    }
}
