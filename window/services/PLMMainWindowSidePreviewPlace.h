// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"

class PLMMainWindowController;

// The window's side of its side preview as the preview feature sees it
// (PLMWindowSidePreviewPlaceService): the place in the splits, the first
// handler of the key chain and the active pane's selection. One per window,
// held by it. Main thread only.
class PLMMainWindowSidePreviewPlace final : public PLMWindowSidePreviewPlaceService
{
public:
    explicit PLMMainWindowSidePreviewPlace(PLMMainWindowController &window) : m_window(window) { }

    QWidget *sidePreviewPlace() const override;
    void setPreviewKeyHandler(std::function<bool(QKeyEvent *)> handler) override;
    void observeActivePaneSelection(QObject *context, std::function<void()> changed) override;

private:
    PLMMainWindowController &m_window;
};
