// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "viewers/PLMSidePreviewViewController.h"

#include <QObject>
#include <QPointer>

class PLMMainWindowController;
class QKeyEvent;
class QWidget;

// The main window's side of its side preview: it builds the panel into the
// "PLMSidePreview" place, switches it on while the place is shown and off
// while it is hidden, and feeds it the active pane's selection whenever the
// selection or the pane's location changes, another pane becomes active, and
// right after the place is shown. The panel's close button hides the place
// as Shift+F3 does; its Quick Look button runs the window's quick look.
//
// Main thread only.
class PLMMainWindowSidePreview final : public QObject
{
    Q_OBJECT

public:
    static PLMMainWindowSidePreview &install(PLMMainWindowController &window, QWidget *place);
    // The window's preview; null before install.
    static PLMMainWindowSidePreview *of(const PLMMainWindowController &window);

    PLMSidePreviewViewController *panel() const { return m_panel; }

    // Command 130, and what its menu item shows.
    void toggleTextWordWrap();
    bool canToggleTextWordWrap() const;
    bool isTextWordWrapEnabled() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PLMMainWindowSidePreview(PLMMainWindowController &window, QWidget *place);
    // The window's first look at a key (its chain's first handler). Shift+Tab
    // in the active pane's list moves the keyboard into the shown panel;
    // there the preview's own keys come first, Tab, Shift+Tab and Escape go
    // back to the pane, and every key the shown content does not use is
    // handed to the pane as if it had the focus.
    bool handleKey(QKeyEvent *event);
    // Follows the place's visibility, then feeds the selection.
    void placeVisibilityChanged();
    void feedSelection();

    PLMMainWindowController &m_window;
    QPointer<PLMSidePreviewViewController> m_panel;
    QPointer<QWidget> m_place;
    bool m_fed = false; // the panel got a selection since it was shown
};
