// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/viewmodes/PLMPaneViewModes.h"

#include "core/PLMAnalytics.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMFilePaneView.h"
#include "platform/PLMDispatch.h"

namespace {
// Switches a pane between its view modes while keeping the selection, picks the content page to
// show, and turns mouse-downs into selection and activation signals. The pane is reached through
// the callbacks in m_sources, whose view and root view may be null. setMode() reloads and
// reselects twice, once at once and once in a block sent to the main queue, while activity changes
// end in a repaint of the visible rows.
QString analyticsNameForViewMode(PLMViewMode mode)
{
    switch (mode) {
    case PLMViewMode::Columns:
        return QStringLiteral("columns");
    case PLMViewMode::Icons:
        return QStringLiteral("icons");
    case PLMViewMode::LargeIcons:
        return QStringLiteral("large_icons");
    case PLMViewMode::List:
        // The list shares the return after the switch, which also names a value outside the enum.
        break;
    }
    return QStringLiteral("list");
}
} // namespace

PLMPaneViewModes::PLMPaneViewModes(Sources sources, QObject *parent) : QObject(parent), m_sources(std::move(sources))
{
}

void PLMPaneViewModes::setMode(PLMViewMode mode)
{
    // Setting the current mode again records no event and causes no reload.
    if (mode == m_mode) {
        return;
    }
    // Read before the view hears of the switch, because this same selection is put back after each
    // of the two reloads.
    const QList<QUrl> selection = m_sources.selectedURLs();
    m_mode = mode;
    PLMAnalytics::sharedAnalytics().captureEvent(QStringLiteral("view_mode_changed"),
                                                 {{QStringLiteral("mode"), analyticsNameForViewMode(mode)}});
    if (PLMFilePaneView *view = m_sources.view()) {
        view->viewModeDidChange(mode);
    }
    // The page changes before the reload, so the new mode's page is already chosen when the view
    // redraws.
    updatePrimaryContentVisibility();
    if (PLMFilePaneView *view = m_sources.view()) {
        view->reloadVisibleContentView();
    }
    // The new view has its width only after the next layout pass: redraw and
    // select again then, unless the mode moved on meanwhile.
    PLMDispatch::runOnMain(m_lifetime, [this, mode, selection] {
        PLMFilePaneView *view = m_sources.view();
        // After quick switches to Icons and then Columns, the Icons block finds Columns in m_mode
        // and returns, so its older selection is not put back over the newer one.
        if (m_mode != mode || view == nullptr) {
            return;
        }
        view->reloadVisibleContentView();
        // An empty capture is skipped, so a selection made before this block runs is not replaced
        // by an empty one.
        if (!selection.isEmpty()) {
            m_sources.restoreSelection(selection);
        }
    });
    if (!selection.isEmpty()) {
        m_sources.restoreSelection(selection);
    }
    if (PLMFilePaneView *view = m_sources.view()) {
        view->focusFileList();
    }
}

void PLMPaneViewModes::setActive(bool active)
{
    m_active = active;
    updateVisibleSelectionAppearance();
}

void PLMPaneViewModes::activateForMouseDown(qsizetype row, Qt::KeyboardModifiers modifiers)
{
    // Ctrl here is Command there; Super ("Control") counts as a plain click.
    const bool plain = (modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)) == 0;
    // The row signal goes out before activated(), so its receivers act first. A row of -1, a row
    // past the end or a held Shift, Alt or Ctrl only activates the pane.
    if (!m_active && plain && row >= 0 && row < m_sources.rowCount()) {
        Q_EMIT mouseDownSelectsRow(row);
    }
    Q_EMIT activated();
}

void PLMPaneViewModes::updatePrimaryContentVisibility()
{
    PLMFilePaneRootView *root = m_sources.rootView();
    // Without widgets the mode stays in m_mode, and a later call can show its page.
    if (root == nullptr) {
        return;
    }
    using Page = PLMFilePaneRootView::ContentPage;
    // The chat takes precedence but leaves m_mode alone, so the mode's page returns on the next
    // call after the chat closes.
    if (m_sources.showsChat()) {
        root->showContentPage(Page::Chat);
        return;
    }
    switch (m_mode) {
    case PLMViewMode::List:
        root->showContentPage(Page::List);
        break;
    case PLMViewMode::Columns:
        root->showContentPage(Page::Columns);
        break;
    case PLMViewMode::Icons:
    // Both icon modes share one page, so switching between them relies on the reload in setMode()
    // for its redraw.
    case PLMViewMode::LargeIcons:
        root->showContentPage(Page::Icons);
        break;
    default:
        root->hideContent(); // no content view matches
        break;
    }
}

void PLMPaneViewModes::reloadVisibleContentView()
{
    PLMFilePaneView *view = m_sources.view();
    if (m_sources.showsChat() || view == nullptr) {
        return;
    }
    view->reloadVisibleContentView();
    updateVisibleSelectionAppearance();
}

void PLMPaneViewModes::updateVisibleSelectionAppearance()
{
    // Rows read the pane's set and activity when they paint: a repaint of
    // the visible rows is the whole update.
    if (PLMFilePaneView *view = m_sources.view()) {
        view->selectionDidChange();
        view->updateVisibleSelectionAppearance();
    }
}
