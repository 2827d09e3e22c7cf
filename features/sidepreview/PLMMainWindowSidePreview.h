// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"
#include "viewers/PLMSidePreviewViewController.h"

#include <QObject>
#include <QPointer>

class PLMCommandRegistrar;
class PLMWindowHost;
class QKeyEvent;
class QWidget;

// The window's side preview: it builds the panel into the window's place
// beside the panes, switches it on while the place is shown and off while it
// is hidden, and feeds it the active pane's selection whenever the selection
// or the pane's location changes, another pane becomes active, and right
// after the place is shown. The panel's close button hides the place as
// Shift+F3 does; its Quick Look button runs the window's quick look. Offered
// to the window as PLMSidePreviewService.
//
// Main thread only.
class PLMMainWindowSidePreview final : public QObject, public PLMSidePreviewService
{
    Q_OBJECT

public:
    // Word wrap (command 130), the image zoom and the playback commands,
    // their menu places and rules.
    static void registerCommands(PLMCommandRegistrar &registrar);
    // Fills the window's place, when it has one.
    static void attach(PLMWindowHost &host);
    // The window's preview; null before attach.
    static PLMMainWindowSidePreview *of(PLMWindowHost &window);

    PLMSidePreviewViewController *panel() const override { return m_panel; }
    void readMenuState(PLMMenuWindowState &state) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PLMMainWindowSidePreview(PLMWindowHost &window, PLMWindowSidePreviewPlaceService &place);
    // The window's first look at a key (its chain's first handler). Shift+Tab
    // in the active pane's list moves the keyboard into the shown panel;
    // there the preview's own keys come first, Tab, Shift+Tab and Escape go
    // back to the pane, and every key the shown content does not use is
    // handed to the pane as if it had the focus.
    bool handleKey(QKeyEvent *event);
    // Follows the place's visibility, then feeds the selection.
    void placeVisibilityChanged();
    void feedSelection();

    PLMWindowHost &m_window;
    QPointer<PLMSidePreviewViewController> m_panel;
    QPointer<QWidget> m_place;
    bool m_fed = false; // the panel got a selection since it was shown
};
