// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/services/PLMMainWindowFileHistory.h"

#include "core/PLMRemovalNotice.h"
#include "host/PLMFileOperationHelpers.h"
#include "jobs/deletion/PLMDeleteFeedback.h"
#include "jobs/history/PLMFileHistory.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/commands/PLMWindowActions.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"
#include "window/status/PLMJobTracker.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>

PLMMainWindowFileHistory::PLMMainWindowFileHistory(PLMMainWindowController &window) : m_window(window)
{
    PLMFileHistory::Host host;
    host.allowed = [this] { return isAllowed(); };
    host.statusMessage = [this](const QString &message) { m_window.setStatusMessage(message); };
    host.showError = [this](const PLMErrorValue &error) { m_window.showError(error); };
    host.refresh = [this](const QList<QUrl> &removed, const QUrl &reveal) { refreshPanes(removed, reveal); };
    // The window shows each run as a job, whose tracker announces the
    // folders it changed before the panes reveal what it left.
    host.startJob = [this](PLMJob *job, const QString &title) { PLMJobTracker::forWindow(m_window).start(job, title); };
    // Undo and Redo show the stacks' state from the window's next snapshot.
    host.changed = [this] {
        if (PLMWindowActions *actions = PLMWindowActions::of(m_window)) {
            actions->refreshSoon();
        }
    };
    m_history = std::make_unique<PLMFileHistory>(std::move(host));
    m_deleteFeedback = std::make_unique<PLMDeleteFeedback>();
}

PLMMainWindowFileHistory::~PLMMainWindowFileHistory() = default;

bool PLMMainWindowFileHistory::isAllowed() const
{
    const PLMCommandWindow *window = m_window.commandWindow();
    if (m_history->isRunning() || window->focusIsTextEditing() || window->isSheetOpen()) {
        return false;
    }
    const QWidget *modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->window() != window) {
        return false;
    }
    const QWidget *key = QApplication::activeWindow();
    if (key != nullptr && key != window) {
        return false;
    }
    return window->isVisible();
}

QWidget *PLMMainWindowFileHistory::editedTextField() const
{
    const PLMCommandWindow *window = m_window.commandWindow();
    if (!window->focusIsTextEditing()) {
        return nullptr;
    }
    // An editable combo box keeps its undo in its line edit.
    QWidget *focus = window->focusWidget();
    if (auto *combo = qobject_cast<QComboBox *>(focus)) {
        return combo->lineEdit();
    }
    return focus;
}

void PLMMainWindowFileHistory::refreshPanes(const QList<QUrl> &removed, const QUrl &reveal)
{
    // The changed folders are listed again through the change notice the
    // step's job posted.
    PLMNotifyRemovedURLs(removed);
    PLMSelectArrivedURL(m_window.activePane(), reveal);
}
