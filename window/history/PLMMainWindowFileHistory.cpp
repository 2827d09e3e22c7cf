// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of its file history: Undo and Redo, when the history may
// run, and what a run leaves in the panes.
#include "window/PLMMainWindowController.h"

#include "core/PLMRemovalNotice.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "window/PLMCommandWindow.h"
#include "window/history/PLMDeleteFeedback.h"
#include "window/history/PLMFileHistory.h"
#include "window/history/PLMFileOperationHelpers.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>

namespace {

// The text widget whose own undo a key or menu item reaches: an editable
// combo box keeps its undo in its line edit.
QWidget *editedText(const PLMCommandWindow *window)
{
    if (!window->focusIsTextEditing()) {
        return nullptr;
    }
    QWidget *focus = window->focusWidget();
    if (auto *combo = qobject_cast<QComboBox *>(focus)) {
        // Null for a combo box that is not editable, which sends undo and redo on to the file
        // history.
        return combo->lineEdit();
    }
    return focus;
}

} // namespace

// Must run before undo, redo or fileUndoRedoAllowed, which use m_fileHistory without a null check.
// The callbacks capture this window controller, so the history must not call them after it is
// gone.
void PLMMainWindowController::makeFileHistory()
{
    PLMFileHistory::Host host;
    host.allowed = [this] { return fileUndoRedoAllowed(); };
    host.statusMessage = [this](const QString &message) { setStatusMessage(message); };
    host.showError = [this](const PLMErrorValue &error) { showError(error); };
    host.refresh = [this](const QList<QUrl> &removed, const QUrl &reveal) {
        refreshPanesAfterFileHistoryOperation(removed, reveal);
    };
    m_fileHistory = std::make_unique<PLMFileHistory>(std::move(host));
    m_deleteFeedback = std::make_unique<PLMDeleteFeedback>();
}

bool PLMMainWindowController::fileUndoRedoAllowed() const
{
    const PLMCommandWindow *window = commandWindow();
    if (m_fileHistory->isRunning() || window->focusIsTextEditing() || window->isSheetOpen()) {
        return false;
    }
    // A modal widget inside this very window does not block the history; one that belongs to
    // another top-level window does.
    const QWidget *modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->window() != window) {
        return false;
    }
    // Null means that no window of the application is active, which does not forbid a run.
    const QWidget *key = QApplication::activeWindow();
    if (key != nullptr && key != window) {
        return false;
    }
    return window->isVisible();
}

void PLMMainWindowController::undo()
{
    if (QWidget *text = editedText(commandWindow())) {
        // Called by name because Qt's text widgets share no base class with an undo slot. The
        // return keeps one command from undoing both typing and a file operation.
        QMetaObject::invokeMethod(text, "undo");
        return;
    }
    m_fileHistory->undo();
}

void PLMMainWindowController::redo()
{
    // The same choice as in undo, so both commands act on the same history while the focus stays
    // put.
    if (QWidget *text = editedText(commandWindow())) {
        QMetaObject::invokeMethod(text, "redo");
        return;
    }
    m_fileHistory->redo();
}

void PLMMainWindowController::refreshPanesAfterFileHistoryOperation(const QList<QUrl> &removed, const QUrl &reveal)
{
    // The removed URLs are announced before either pane is reloaded.
    PLMNotifyRemovedURLs(removed);
    PLMPane *active = m_activePane;
    // Only the active pane reveals the item; the target pane is simply reloaded in both cases.
    if (reveal.isEmpty()) {
        active->reload();
    } else {
        PLMReloadRevealingURL(active, reveal);
    }
    targetPane()->reload();
}
