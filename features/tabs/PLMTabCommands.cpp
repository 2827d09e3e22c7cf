// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/tabs/PLMTabCommands.h"

#include "host/PLMCommandRegistry.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "pane/PLMPane.h"
#include "pane/tabs/PLMPaneTabs.h"

namespace {

// Turns tab commands into calls on the active pane's tab set. Registration binds each command to
// one instantiation of the template below, whose member function is fixed at compile time, so the
// handlers need no state. The pane is looked up when a command runs, so it acts on whichever pane
// is active then. Two commands also carry a rule that reads the menu state.
template<void (PLMPaneTabs::*action)()>
void runOnActiveTabs(PLMWindowHost &host, const PLMCommandInvocation &)
{
    (host.activePane()->tabs().*action)();
}

// Always enabled. The title names what the next run will do, while the check mark shows the
// present state: a pinned tab gives a checked "Unpin Tab".
PLMMenuItemValidation pinRule(const PLMMenuWindowState &state, const QVariant &)
{
    const bool pinned = state.active.currentTabPinned;
    return {true, pinned, pinned ? QStringLiteral("Unpin Tab") : QStringLiteral("Pin Tab")};
}

PLMMenuItemValidation reopenRule(const PLMMenuWindowState &state, const QVariant &)
{
    return {state.active.canReopenClosedTab, std::nullopt, std::nullopt};
}

} // namespace

void PLMRegisterTabCommands(PLMCommandRegistrar &registrar)
{
    using C = PLMCommand;
    constexpr PLMCommandTarget pane = PLMCommandTarget::ActivePane;
    registrar.add(C::NewTab, pane, &runOnActiveTabs<&PLMPaneTabs::newTab>);
    registrar.add(C::DuplicateCurrentTab, pane, &runOnActiveTabs<&PLMPaneTabs::duplicateCurrentTab>);
    registrar.add(C::CopyCurrentTabToOtherPane, pane, &runOnActiveTabs<&PLMPaneTabs::copyCurrentTabToOtherPane>);
    registrar.add(C::CloseTab, pane, &runOnActiveTabs<&PLMPaneTabs::closeCurrentTab>);
    registrar.add(C::NextTab, pane, &runOnActiveTabs<&PLMPaneTabs::selectNextTab>);
    registrar.add(C::PreviousTab, pane, &runOnActiveTabs<&PLMPaneTabs::selectPreviousTab>);
    registrar.add(C::TogglePinCurrentTab, pane, &runOnActiveTabs<&PLMPaneTabs::togglePinCurrentTab>, &pinRule);
    registrar.add(C::ReopenClosedTab, pane, &runOnActiveTabs<&PLMPaneTabs::reopenClosedTab>, &reopenRule);
    registrar.add(C::SelectMostRecentlyUsedTab, pane, &runOnActiveTabs<&PLMPaneTabs::selectMostRecentlyUsedTab>);
    registrar.add(C::SelectLeastRecentlyUsedTab, pane, &runOnActiveTabs<&PLMPaneTabs::selectLeastRecentlyUsedTab>);
    // Four of the ten commands, new, close, next and previous tab, are registered above but not
    // placed in this menu run.
    registrar.addMenuItems(PLMMenuBarMenu::Commands, 12,
                           {C::DuplicateCurrentTab, C::CopyCurrentTabToOtherPane, C::TogglePinCurrentTab,
                            C::ReopenClosedTab, C::SelectMostRecentlyUsedTab, C::SelectLeastRecentlyUsedTab,
                            kPLMMenuSeparator});
}
