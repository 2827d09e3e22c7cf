// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/services/PLMMainWindowSidePreviewPlace.h"

#include "pane/PLMPane.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"

// Connects the side preview feature to the window it runs in. Place and key handler are passed
// straight to the splits and the command window. For selections, the delegate reports on every
// pane, and what comes from the active one is passed on.
QWidget *PLMMainWindowSidePreviewPlace::sidePreviewPlace() const
{
    return m_window.splits()->sidePreviewView();
}

void PLMMainWindowSidePreviewPlace::setPreviewKeyHandler(std::function<bool(QKeyEvent *)> handler)
{
    m_window.commandWindow()->setPreviewFindKeyHandler(std::move(handler));
}

void PLMMainWindowSidePreviewPlace::observeActivePaneSelection(QObject *context, std::function<void()> changed)
{
    PLMMainWindowPaneDelegate *delegate = m_window.paneDelegate();
    PLMMainWindowController *window = &m_window;
    // Captures a bare window pointer, so context must not outlive the window. Changes in the
    // inactive pane are dropped here.
    const auto followActivePane = [window, changed](PLMPane *pane) {
        if (pane == window->activePane()) {
            changed();
        }
    };
    QObject::connect(delegate, &PLMMainWindowPaneDelegate::paneSelectionChanged, context, followActivePane);
    QObject::connect(delegate, &PLMMainWindowPaneDelegate::paneLocationChanged, context, followActivePane);
    // The window makes the pane active first; the preview follows after.
    QObject::connect(
        delegate, &PLMMainWindowPaneDelegate::activePaneRequested, context, [changed] { changed(); },
        Qt::QueuedConnection);
}
