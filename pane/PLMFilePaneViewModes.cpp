// SPDX-License-Identifier: GPL-3.0-or-later
// The list part of the view modes: which content is shown, reloading it,
// the active pane and activation by a click, and the settings change.
#include "pane/PLMFilePaneViewController.h"

#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/listing/PLMPaneListing.h"

void PLMFilePaneViewController::setActivePane(bool active)
{
    m_wiring.activePane = active;
    updateVisibleSelectionAppearance();
}

void PLMFilePaneViewController::activateForMouseDown(qsizetype row, Qt::KeyboardModifiers modifiers)
{
    // Ctrl here is Command there; Super ("Control") counts as a plain click.
    const bool plain = (modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)) == 0;
    if (!m_wiring.activePane && plain && row >= 0 && row < items().size()) {
        const QList<qsizetype> before = m_selection.selection.rows();
        m_selection.suppressSelectionNotifications = true;
        applySelectionIndexes({row}, Notify::No, Scroll::No);
        m_selection.suppressSelectionNotifications = false;
        const QList<qsizetype> after = m_selection.selection.rows();
        if (after != before) {
            ++m_selection.selectionMutationGeneration;
            m_selection.lastObservedSelectionIndexes = after;
        }
        updateStatus();
        if (m_wiring.delegate != nullptr) {
            m_wiring.delegate->filePaneSelectionDidChange(this);
        }
    }
    sendDidBecomeActive();
}

void PLMFilePaneViewController::updatePrimaryContentVisibility()
{
    if (!m_rootView) {
        return;
    }
    using Page = PLMFilePaneRootView::ContentPage;
    if (isCodexChat()) {
        m_rootView->showContentPage(Page::Chat);
        return;
    }
    switch (m_location.viewMode) {
    case PLMViewMode::List:
        m_rootView->showContentPage(Page::List);
        break;
    case PLMViewMode::Columns:
        m_rootView->showContentPage(Page::Columns);
        break;
    case PLMViewMode::Icons:
    case PLMViewMode::LargeIcons:
        m_rootView->showContentPage(Page::Icons);
        break;
    default:
        m_rootView->hideContent(); // no content view matches
        break;
    }
}

void PLMFilePaneViewController::reloadVisibleContentView()
{
    if (isCodexChat() || m_view == nullptr) {
        return;
    }
    // The grids' issue reloads its own views here for modes 1 to 3.
    m_view->reloadVisibleContentView();
    updateVisibleSelectionAppearance();
}

void PLMFilePaneViewController::updateVisibleSelectionAppearance()
{
    // Rows read the pane's set and activity when they paint: a repaint of
    // the visible rows is the whole update.
    if (m_view != nullptr) {
        m_view->selectionDidChange();
        m_view->updateVisibleSelectionAppearance();
    }
}

void PLMFilePaneViewController::settingsChanged()
{
    if (m_rootView) {
        m_rootView->applyAppearance();
    }
    applyBarVisibility(); // a view style's row height outlasts the font's
    refreshTabs();
    m_breadcrumbs->refresh();
    updateColumnHeaderTitles();
    m_listing->sortItemsUsingCurrentOrder();
    reloadVisibleContentView();
}

void PLMFilePaneViewController::doubleClickedRow(qsizetype row)
{
    // The reveal issue's doubleClicked() replaces this with its full rules.
    if (row < 0 || row >= items().size()) {
        return;
    }
    const PLMItemRef item = items().at(row);
    if (item->isDirectory()) {
        goToURL(item->resolvedDirectoryURL.isEmpty() ? item->url : item->resolvedDirectoryURL);
    } else if (m_wiring.delegate != nullptr) {
        m_wiring.delegate->filePaneOpenSelection(this);
    }
}
