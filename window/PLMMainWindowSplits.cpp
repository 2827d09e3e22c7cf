// SPDX-License-Identifier: GPL-3.0-or-later
// The three splits: restoring the saved pane fraction and panel sizes after
// the first layout, remembering what the user drags, keeping the pane
// proportion through window resizes, the panel places' visibility, and the
// layout reset.
#include "core/PLMSettingsStore.h"
#include "platform/PLMDispatch.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowRules.h"
#include "window/PLMStableSplitView.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

namespace {

// Lays out the whole window now, so that the splits know their sizes.
void layOutNow(QWidget *window)
{
    // The outer layout goes first, because the sizes it gives its widgets are what the nested
    // layouts then divide. A layout that is already up to date does nothing when activated.
    if (QLayout *layout = window->layout()) {
        layout->activate();
    }
    for (QLayout *layout : window->findChildren<QLayout *>()) {
        layout->activate();
    }
}

} // namespace

// The cast is unchecked, so m_paneSplitView must only ever hold a PLMTabEdgeDropSplitView. A null
// pointer stays null.
PLMTabEdgeDropSplitView *PLMMainWindowController::paneSplitView() const
{
    return static_cast<PLMTabEdgeDropSplitView *>(m_paneSplitView.data());
}

// The width the two panes share, without the divider: a split 1005 wide with a handle of 5 gives
// 1000. A missing split, or one with a width of 1 or less to share, gives 0, which callers take as
// "not laid out yet".
double PLMMainWindowController::availablePaneSplitWidth() const
{
    if (!m_paneSplitView) {
        return 0;
    }
    const double available = m_paneSplitView->width() - m_paneSplitView->handleWidth();
    return available > 1 ? available : 0;
}

// The order matters. The layouts run first because the restores divide real widths, and the side
// panels come before the panes because they decide how much room is left. m_paneSplitReady is set
// only then, so resizes during the pass queue no restore in paneSplitDidResize, and the signal
// goes out once the sizes are in place.
void PLMMainWindowController::runFirstLayoutPass()
{
    layOutNow(window());
    restoreOptionalPanelWidths();
    restorePaneSplitFraction();
    m_paneSplitReady = true;
    Q_EMIT paneSplitDidBecomeReady();
}

// Turns the remembered fraction back into sizes for the current width. It does nothing while the
// split is missing, has fewer than two panes or has no width, so it may be called early.
void PLMMainWindowController::restorePaneSplitFraction()
{
    const double available = availablePaneSplitWidth();
    if (!m_paneSplitView || m_paneSplitView->count() < 2 || available <= 0) {
        return;
    }
    const int position = PLMPaneDividerPositionForFraction(available, m_paneSplitFraction);
    // setSizes can report a resize. The flag stops paneSplitDidResize from queueing yet another
    // restore in answer to this one.
    m_paneSplitRestoring = true;
    // The two sizes add up to the available width: position 400 of 1000 gives 400 and 600.
    m_paneSplitView->setSizes({position, int(available) - position});
    m_paneSplitRestoring = false;
}

// Puts the default fraction in memory and applies it, without writing the settings. Readiness is
// withdrawn during the layout pass so that its resizes queue no restore of their own.
void PLMMainWindowController::restoreDefaultPaneSplitAfterLayout()
{
    m_paneSplitFraction = kPLMMainPaneSplitFractionDefault;
    m_paneSplitReady = false;
    layOutNow(window());
    restorePaneSplitFraction();
    m_paneSplitReady = true;
}

// Needs all three places (sidebar, panes, preview) and a real width, otherwise it leaves the split
// alone. Only the two outer places have a remembered width; the middle takes the rest.
void PLMMainWindowController::restoreOptionalPanelWidths()
{
    PLMStableSplitView *panels = m_workspacePanelSplitView;
    if (!panels || panels->count() <= 2 || panels->width() < 1) {
        return;
    }
    // Marks the size changes below as the window's own, so that splitViewDidResizeSubviews does
    // not store them as the user's choice.
    m_optionalPanelSplitRestoring = true;
    QList<int> sizes = panels->sizes();
    const int total = sizes.value(0) + sizes.value(1) + sizes.value(2);
    // The remembered width is clamped here as well, so an out-of-range saved value cannot reach
    // the split. A hidden panel counts as 0.
    const int sidebar = isSidebarVisible()
        ? int(std::clamp(m_workspaceSidebarWidth, kPLMWorkspaceSidebarWidthMin, kPLMWorkspaceSidebarWidthMax))
        : 0;
    const int preview = isSidePreviewVisible()
        ? int(std::clamp(m_sidePreviewWidth, kPLMSidePreviewWidthMin, kPLMSidePreviewWidthMax))
        : 0;
    // With a total of 1200, a sidebar of 250 and no preview, the sizes become 250, 950 and 0. The
    // lower bound of 0 covers a window too narrow for both panels, where the remainder would be
    // negative.
    panels->setSizes({sidebar, std::max(total - sidebar - preview, 0), preview});
    m_optionalPanelSplitRestoring = false;
}

// Stores sizes only while the user drags a divider. Changes from window resizes or from the
// restores above must not replace what the user chose.
void PLMMainWindowController::splitViewDidResizeSubviews(PLMStableSplitView *split)
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    if (split == m_mainShelfSplitView) {
        if (split->userDraggingDivider() && isCollectShelfVisible()) {
            const double height = m_collectShelfView->height();
            // A height that fails this test is ignored, so the last accepted one stays both in
            // memory and in the settings.
            if (PLMCollectShelfHeightIsRemembered(height)) {
                m_collectShelfHeight = height;
                settings.setLayoutValue(height, QLatin1String(PLMCollectShelfHeightKey));
            }
        }
        return;
    }
    if (split == m_workspacePanelSplitView) {
        if (m_optionalPanelSplitRestoring || !split->userDraggingDivider()) {
            return;
        }
        // Each panel is judged by itself: moving one divider can change both widths, and a hidden
        // panel keeps the width it had when last shown.
        if (isSidebarVisible() && PLMSidebarWidthIsRemembered(m_sidebarView->width())) {
            m_workspaceSidebarWidth = m_sidebarView->width();
            settings.setLayoutValue(m_workspaceSidebarWidth, QLatin1String(PLMWorkspaceSidebarWidthKey));
        }
        if (isSidePreviewVisible() && PLMSidePreviewWidthIsRemembered(m_sidePreviewView->width())) {
            m_sidePreviewWidth = m_sidePreviewView->width();
            settings.setLayoutValue(m_sidePreviewWidth, QLatin1String(PLMSidePreviewWidthKey));
        }
        return;
    }
    if (split == m_paneSplitView) {
        const double available = availablePaneSplitWidth();
        if (m_paneSplitRestoring || available <= 0) {
            return;
        }
        // The fraction is the first pane's share of the width without the handle, the same base
        // restorePaneSplitFraction uses: 300 of 1000 is stored as 0.3.
        if (split->userDraggingDivider()) {
            // Saved on every move of a drag, not only at its end.
            m_paneSplitFraction = split->sizes().value(0) / available;
            settings.setMainPaneSplitFraction(m_paneSplitFraction);
        }
    }
}

// Does nothing before the first layout pass or during a restore. Otherwise the restore is queued,
// not run inside the resize being handled, and m_lifetime goes with it because the block captures
// this.
void PLMMainWindowController::paneSplitDidResize()
{
    if (m_paneSplitRestoring || !m_paneSplitReady || availablePaneSplitWidth() <= 0) {
        return;
    }
    // A window resize or a panel shown or hidden: keep the proportion.
    PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this] { restorePaneSplitFraction(); });
}

// isHidden() reports an explicit hide only. A panel inside a window that is not on screen yet
// still counts as visible, which lets the first layout pass give it its width.
bool PLMMainWindowController::isSidebarVisible() const
{
    return m_sidebarView && !m_sidebarView->isHidden();
}

bool PLMMainWindowController::isSidePreviewVisible() const
{
    return m_sidePreviewView && !m_sidePreviewView->isHidden();
}

bool PLMMainWindowController::isCollectShelfVisible() const
{
    return m_collectShelfView && !m_collectShelfView->isHidden();
}

// The panel places stay hidden until the sidebar, preview and shelf exist:
// showing an empty place would only take room from the panes.
void PLMMainWindowController::setSidebarVisible(bool)
{
}

void PLMMainWindowController::setSidePreviewVisible(bool)
{
}

void PLMMainWindowController::setCollectShelfVisible(bool)
{
}

// Resets the pane fraction and the window frame, both stored and on screen. The remembered
// sidebar, preview and shelf sizes are not touched.
void PLMMainWindowController::resetWindowLayoutToDefaults()
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    settings.setMainPaneSplitFraction(kPLMMainPaneSplitFractionDefault);
    settings.synchronize();
    const QString autosaveName = QLatin1String(PLMMainWindowFrameAutosaveName);
    // The autosave name is emptied before the stored frame is removed and the geometry changes. It
    // is put back only when the new frame is in place and can be saved under it.
    setFrameAutosaveName(QString());
    removeFrameUsingName(autosaveName);
    QWidget *window = this->window();
    // Without a screen for the window the primary one is used, and without any screen a fixed area
    // of 1400 by 900.
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1400, 900);
    window->setGeometry(PLMResetWindowFrame(visible));
    setFrameAutosaveName(autosaveName);
    saveFrameUsingName(autosaveName);
    restoreDefaultPaneSplitAfterLayout();
    // Applied a second time from the queue, because the window system may settle the new window
    // size only after this method has returned.
    PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this] { restoreDefaultPaneSplitAfterLayout(); });
    setStatusMessage(QStringLiteral("Window position, size, and pane splitter reset"));
}
