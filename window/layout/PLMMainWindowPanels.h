// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"

class PLMMainWindowController;

// The window's panels as its features see them (PLMWindowPanelsService): the
// side preview's place in the splits, its bar switch and the toolbar. One per
// window, held by it. Main thread only.
class PLMMainWindowPanels final : public PLMWindowPanelsService
{
public:
    explicit PLMMainWindowPanels(PLMMainWindowController &window) : m_window(window) { }

    bool isSidePreviewVisible() const override;
    double sidePreviewWidth() const override;
    void setSidePreviewWidth(double width) override;
    void setSidePreviewVisible(bool visible) override;
    void updateViewModeControl() override;
    double paneSplitFraction() const override;
    void setPaneSplitFraction(double fraction) override;
    bool isSidebarVisible() const override;
    void setSidebarVisible(bool visible) override;
    QWidget *sidebarPlace() const override;
    void persistPaneTabSessions() override;
    void settingsWereReset() override;

private:
    PLMMainWindowController &m_window;
};
