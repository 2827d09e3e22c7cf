// SPDX-License-Identifier: GPL-3.0-or-later
// The tab menu: what its entries do to the tab they were built for.
#include "pane/PLMFilePaneViewController.h"

#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMPaneTabMenu.h"
#include "pane/PLMPaneTabModel.h"
#include "pane/filter/PLMPaneInstantFilter.h"

#include <QMenu>

namespace {
// Where a tab moved to a new window from the menu appears: 30 points below
// the top edge of the pane's window, at its centre; the zero point without
// a window.
QPoint detachPointForWindow(const QWidget *window)
{
    if (window == nullptr) {
        return {};
    }
    const QRect frame = window->frameGeometry();
    return {frame.center().x(), frame.top() + 30};
}
} // namespace

QMenu *PLMFilePaneViewController::tabContextMenuForIndex(qsizetype index)
{
    const QList<PLMTabMenuEntry> entries = PLMBuildTabMenu(m_tabs, index);
    if (entries.isEmpty()) {
        return nullptr;
    }
    return PLMMakeTabMenu(
        entries,
        [pane = QPointer<PLMFilePaneViewController>(this), index](PLMTabMenuAction action) {
            if (pane) {
                pane->performTabMenuAction(action, index);
            }
        },
        nullptr);
}

void PLMFilePaneViewController::performTabMenuAction(PLMTabMenuAction action, qsizetype index)
{
    PLMPaneTabModel model(m_tabs, m_instantFilter->savedStates());
    if (action == PLMTabMenuAction::ClearTabStart) {
        model.clearTabStartAtIndex(index);
        refreshTabs();
        return;
    }
    if (!model.isValidIndex(index)) {
        return;
    }
    switch (action) {
    case PLMTabMenuAction::None:
    case PLMTabMenuAction::ClearTabStart:
        return;
    case PLMTabMenuAction::NewTab:
        newTab();
        return;
    case PLMTabMenuAction::DuplicateTab:
        newTabWithURL(model.urlAtIndex(index));
        return;
    case PLMTabMenuAction::CopyTabToOtherPanel:
        if (m_wiring.delegate != nullptr) {
            m_wiring.delegate->filePaneCopyTabURLToOtherPane(this, model.urlAtIndex(index));
        }
        return;
    case PLMTabMenuAction::MoveTabToNewWindow:
        detachTabAtIndex(index, detachPointForWindow(m_rootView ? m_rootView->window() : nullptr));
        return;
    case PLMTabMenuAction::TogglePin:
        model.togglePinAtIndex(index);
        refreshTabs();
        return;
    case PLMTabMenuAction::SetTabStart:
        model.setTabStartAtIndex(index, currentURL());
        refreshTabs();
        return;
    case PLMTabMenuAction::GoToTabStart:
        if (const auto start = m_tabs.tabStartURLs.constFind(index); start != m_tabs.tabStartURLs.constEnd()) {
            const QUrl target = *start;
            m_tabs.selectedTabIndex = index;
            goToURL(target);
            refreshTabs();
        }
        return;
    case PLMTabMenuAction::ToggleLock:
        model.togglePlainLockAtIndex(index);
        refreshTabs();
        return;
    case PLMTabMenuAction::ToggleLockWithDirectoryChanges:
        model.toggleDirectoryChangeLockAtIndex(index, currentURL());
        refreshTabs();
        return;
    case PLMTabMenuAction::CloseTab:
        // Only a tab that may close becomes the selected one: a refused close
        // must not leave the pane showing one tab with another selected.
        if (model.count() >= 2 && !m_tabs.pinnedTabIndexes.contains(index)
            && !m_tabs.lockedTabIndexes.contains(index)) {
            m_tabs.selectedTabIndex = index;
            closeCurrentTab();
        }
        return;
    case PLMTabMenuAction::CloseOtherTabs:
        closeOtherTabs(index);
        return;
    }
}
