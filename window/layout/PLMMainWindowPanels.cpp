// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/layout/PLMMainWindowPanels.h"

#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowRules.h"
#include "window/chrome/PLMMainToolbar.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/layout/PLMMainWindowSplits.h"

#include <algorithm>

// Routes panel requests to the window part that answers them and keeps no state of its own.
// Visibility, widths and the pane fraction come from the splits, while showing or hiding the
// preview or sidebar goes through the bars. The splits must exist before the calls that use them.
bool PLMMainWindowPanels::isSidePreviewVisible() const
{
    return m_window.splits()->isSidePreviewVisible();
}

double PLMMainWindowPanels::sidePreviewWidth() const
{
    return m_window.splits()->sidePreviewWidth();
}

void PLMMainWindowPanels::setSidePreviewWidth(double width)
{
    // The splits' setter stores whatever it is given, so the limits are applied here; otherwise
    // sidePreviewWidth() could report a width that is never laid out.
    m_window.splits()->setSidePreviewWidth(std::clamp(width, kPLMSidePreviewWidthMin, kPLMSidePreviewWidthMax));
}

void PLMMainWindowPanels::setSidePreviewVisible(bool visible)
{
    m_window.bars()->setVisible(PLMMainWindowBars::Bar::SidePreview, visible, true);
}

void PLMMainWindowPanels::updateViewModeControl()
{
    if (PLMMainToolbar *toolbar = m_window.toolbar()) {
        toolbar->updateViewModeControl();
    }
}

double PLMMainWindowPanels::paneSplitFraction() const
{
    return m_window.splits()->paneSplitFraction();
}

void PLMMainWindowPanels::setPaneSplitFraction(double fraction)
{
    m_window.splits()->setPaneSplitFraction(fraction);
}

bool PLMMainWindowPanels::isSidebarVisible() const
{
    return m_window.splits()->isSidebarVisible();
}

void PLMMainWindowPanels::setSidebarVisible(bool visible)
{
    m_window.bars()->setVisible(PLMMainWindowBars::Bar::Sidebar, visible, true);
}

QWidget *PLMMainWindowPanels::sidebarPlace() const
{
    return m_window.splits()->sidebarView();
}

void PLMMainWindowPanels::persistPaneTabSessions()
{
    m_window.persistPaneTabSessions();
}

void PLMMainWindowPanels::settingsWereReset()
{
    // A reset may reach a window without bars or without a command bar service, so each is told
    // only if present.
    if (m_window.bars()) {
        m_window.bars()->applySavedBarVisibility();
    }
    if (auto *bar = m_window.service<PLMCommandBarService>()) {
        bar->settingsWereReset();
    }
}
