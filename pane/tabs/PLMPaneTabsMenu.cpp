// SPDX-License-Identifier: GPL-3.0-or-later
// The tab menu: what its entries do to the tab they were built for.
#include "pane/tabs/PLMPaneTabState.h"
#include "pane/tabs/PLMPaneTabs.h"

#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/tabs/PLMPaneTabMenu.h"
#include "pane/tabs/PLMPaneTabModel.h"

#include <QMenu>
#include <QWidget>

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

QMenu *PLMPaneTabs::menuForIndex(qsizetype index)
{
    const QList<PLMTabMenuEntry> entries = PLMBuildTabMenu(*m_state, index);
    if (entries.isEmpty()) {
        return nullptr;
    }
    return PLMMakeTabMenu(
        entries,
        [self = QPointer<PLMPaneTabs>(this), index](PLMTabMenuAction action) {
            if (self) {
                self->performMenuAction(action, index);
            }
        },
        nullptr);
}

void PLMPaneTabs::performMenuAction(PLMTabMenuAction action, qsizetype index)
{
    PLMPaneTabModel model(*m_state, *m_filters);
    if (action == PLMTabMenuAction::ClearTabStart) {
        model.clearTabStartAtIndex(index);
        refresh();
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
        Q_EMIT copyToOtherPaneRequested(model.urlAtIndex(index));
        return;
    case PLMTabMenuAction::MoveTabToNewWindow:
        detachTabAtIndex(index, detachPointForWindow(m_sources.window ? m_sources.window() : nullptr));
        return;
    case PLMTabMenuAction::TogglePin:
        model.togglePinAtIndex(index);
        refresh();
        return;
    case PLMTabMenuAction::SetTabStart:
        model.setTabStartAtIndex(index, m_sources.currentURL());
        refresh();
        return;
    case PLMTabMenuAction::GoToTabStart:
        if (const std::optional<QUrl> start = tabStartURL(index)) {
            m_state->selectedTabIndex = index;
            Q_EMIT navigationRequested(*start);
            refresh();
        }
        return;
    case PLMTabMenuAction::ToggleLock:
        model.togglePlainLockAtIndex(index);
        refresh();
        return;
    case PLMTabMenuAction::ToggleLockWithDirectoryChanges:
        model.toggleDirectoryChangeLockAtIndex(index, m_sources.currentURL());
        refresh();
        return;
    case PLMTabMenuAction::CloseTab:
        // Only a tab that may close becomes the selected one: a refused close
        // must not leave the pane showing one tab with another selected.
        if (model.count() >= 2 && !m_state->pinnedTabIndexes.contains(index)
            && !m_state->lockedTabIndexes.contains(index)) {
            m_state->selectedTabIndex = index;
            closeCurrentTab();
        }
        return;
    case PLMTabMenuAction::CloseOtherTabs:
        closeOtherTabs(index);
        return;
    }
}
