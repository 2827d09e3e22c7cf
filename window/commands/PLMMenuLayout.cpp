// SPDX-License-Identifier: GPL-3.0-or-later
// The window's own runs of the menu bar.
#include "host/PLMMenuLayout.h"
#include "host/PLMCommandRegistry.h"
#include "window/commands/PLMWindowCommands.h"

#include <iterator>

namespace {

using C = PLMCommand;
using M = PLMMenuBarMenu;

} // namespace

// The gaps in the orders are the feature folders' runs.
void PLMRegisterWindowMenuRuns(PLMCommandRegistrar &registrar)
{
    // Lists the menu items the window itself contributes and hands them to the registrar run by
    // run. A run names its menu, its place there as a number, optionally a submenu title and icon,
    // and its commands in display order. Separators are written out as entries, and a run may
    // consist of nothing else, as at place 40 in Commands, to divide what stands before it from
    // what follows. A command may appear in more than one run, as Refresh does under Commands and,
    // with the title Reload, under View.
    static const std::vector<PLMMenuRun> runs{
        {M::Application, 10, nullptr, nullptr, {C::NewWindow}},
        {M::Application, 14, nullptr, nullptr, {kPLMMenuSeparator, C::Quit}},
        {M::Edit, 30, nullptr, nullptr, {C::SelectAll, C::DeselectAll, kPLMMenuSeparator, C::TogglePaneFilter}},
        {M::Files, 8, nullptr, nullptr, {C::ShowPackageContents, C::ShowInFileManager}},
        {M::Files, 50, nullptr, nullptr, {C::Rename}},
        {M::Files, 110, "Share to", "square.and.arrow.up", {C::ShowShareSheet}},
        {M::Commands, 6, nullptr, nullptr, {C::GoBack, C::GoForward, C::ParentFolder, C::RootFolder, C::HomeFolder}},
        {M::Commands,
         10,
         nullptr,
         nullptr,
         {C::TargetEqualsSource, C::SwapPanes, C::SwitchPane, kPLMMenuSeparator, C::ShowLeftResourcePopup,
          C::ShowRightResourcePopup, C::ShowHistory, C::ShowFavorites, C::OpenKeyboardContextMenu, kPLMMenuSeparator}},
        {M::Commands, 40, nullptr, nullptr, {kPLMMenuSeparator}},
        {M::Commands, 60, nullptr, nullptr, {C::Refresh, kPLMMenuSeparator}},
        {M::View,
         10,
         nullptr,
         nullptr,
         {C::SetListViewMode, C::SetColumnViewMode, C::SetIconViewMode, C::SetLargeIconViewMode,
          C::ToggleFlattenHierarchy, C::ToggleFileTypeColors, kPLMMenuSeparator}},
        {M::View, 50, nullptr, nullptr, {kPLMMenuSeparator}},
        {M::View,
         60,
         "Interface",
         nullptr,
         {C::ToggleAIBar, C::ToggleStatusBar, C::ToggleButtonsBar, C::ToggleResourceBar, C::ToggleTabsBar,
          C::ToggleBreadcrumbsBar, C::ToggleColumnHeaders, C::ToggleStatsBar, kPLMMenuSeparator, C::ToggleSidebar,
          C::ToggleSidePreview, C::ToggleCollectShelf}},
        {M::View,
         70,
         "Theme",
         nullptr,
         {C::SelectAppearanceTheme, kPLMMenuSeparator, C::PreviousAppearanceTheme, C::NextAppearanceTheme}},
        {M::View,
         130,
         nullptr,
         nullptr,
         {kPLMMenuSeparator,
          C::ResetWindowLayoutToDefaults,
          kPLMMenuSeparator,
          C::ToggleHidden,
          {C::Refresh, "Reload"},
          kPLMMenuSeparator,
          C::ToggleToolbarShown,
          C::ToggleFullScreen}},
        {M::Help, 10, nullptr, nullptr, {C::OpenFeedbackPage, kPLMMenuSeparator, C::ShowAbout}},
    };
    // The static table is built on the first call only, but the loop hands over all runs on each
    // call, so a second call with the same registrar would add them again. A new run needs a place
    // number that puts it where it belongs among the runs of its menu.
    for (const PLMMenuRun &run : runs) {
        registrar.addMenuRun(run);
    }
}
