// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/arrangement/PLMArrangementCommands.h"

#include "host/PLMCommandRegistry.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "pane/PLMPane.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/listing/PLMPaneListing.h"

namespace {

using C = PLMCommand;

// Connects the sort, group and column commands to the active pane's listing and columns, and lays
// them out in three View submenus. The handlers are templates over a command or a direction: each
// instance is a plain function with the same signature, so its address can be registered and no
// captured value is needed. They keep no state of their own; the pane is looked up when the
// command runs, and the current key and direction are read from its listing.
template<PLMCommand command>
void sortBy(PLMWindowHost &host, const PLMCommandInvocation &)
{
    PLMPaneListing &listing = host.activePane()->listing();
    listing.sortByKey(PLMSortKeyForCommand(command), listing.currentSortDirection());
}

// The counterpart of sortBy: the key stays and the direction changes. A list sorted by size
// ascending becomes size descending after SortDescending, and a following SortByName makes it name
// descending.
template<PLMSortDirection direction>
void sortDirection(PLMWindowHost &host, const PLMCommandInvocation &)
{
    PLMPaneListing &listing = host.activePane()->listing();
    listing.sortByKey(listing.currentSortKey(), direction);
}

// GroupNone takes the same path as the other modes, so ending the grouping is no special case.
template<PLMCommand command>
void groupBy(PLMWindowHost &host, const PLMCommandInvocation &)
{
    host.activePane()->listing().setGroupingMode(PLMGroupingModeForCommand(command));
}

// One command both shows and hides its column. The columns object holds the state, so nothing here
// has to know which of the two will happen.
template<PLMCommand command>
void toggleColumn(PLMWindowHost &host, const PLMCommandInvocation &)
{
    host.activePane()->columns().toggle(PLMColumnIdentifierForCommand(command));
}

} // namespace

// A command is named twice in its line, as the registered id and as the template argument. The two
// must agree: a mismatch still compiles, but the menu item would then sort, group or toggle by
// another command's value. A new command also needs its entry in a menu run below to appear in
// these submenus.
void PLMRegisterArrangementCommands(PLMCommandRegistrar &registrar)
{
    constexpr PLMCommandTarget pane = PLMCommandTarget::ActivePane;
    registrar.add(C::SortByName, pane, &sortBy<C::SortByName>);
    registrar.add(C::SortByExtension, pane, &sortBy<C::SortByExtension>);
    registrar.add(C::SortBySize, pane, &sortBy<C::SortBySize>);
    registrar.add(C::SortByModified, pane, &sortBy<C::SortByModified>);
    registrar.add(C::SortByCreated, pane, &sortBy<C::SortByCreated>);
    registrar.add(C::SortByAdded, pane, &sortBy<C::SortByAdded>);
    registrar.add(C::SortByOpened, pane, &sortBy<C::SortByOpened>);
    registrar.add(C::SortByKind, pane, &sortBy<C::SortByKind>);
    registrar.add(C::SortByPermissions, pane, &sortBy<C::SortByPermissions>);
    // These two are instantiated with the direction itself, so unlike the keys they need no
    // mapping from command to value.
    registrar.add(C::SortAscending, pane, &sortDirection<PLMSortDirection::Ascending>);
    registrar.add(C::SortDescending, pane, &sortDirection<PLMSortDirection::Descending>);
    registrar.add(C::GroupNone, pane, &groupBy<C::GroupNone>);
    registrar.add(C::GroupByKind, pane, &groupBy<C::GroupByKind>);
    registrar.add(C::GroupByModified, pane, &groupBy<C::GroupByModified>);
    registrar.add(C::ToggleExtensionColumn, pane, &toggleColumn<C::ToggleExtensionColumn>);
    registrar.add(C::ToggleSizeColumn, pane, &toggleColumn<C::ToggleSizeColumn>);
    registrar.add(C::ToggleModifiedColumn, pane, &toggleColumn<C::ToggleModifiedColumn>);
    registrar.add(C::ToggleCreatedColumn, pane, &toggleColumn<C::ToggleCreatedColumn>);
    registrar.add(C::ToggleAddedColumn, pane, &toggleColumn<C::ToggleAddedColumn>);
    registrar.add(C::ToggleOpenedColumn, pane, &toggleColumn<C::ToggleOpenedColumn>);
    registrar.add(C::TogglePermissionsColumn, pane, &toggleColumn<C::TogglePermissionsColumn>);
    registrar.add(C::ToggleKindColumn, pane, &toggleColumn<C::ToggleKindColumn>);
    registrar.add(C::ToggleTagsColumn, pane, &toggleColumn<C::ToggleTagsColumn>);
    registrar.add(C::ToggleFullPathColumn, pane, &toggleColumn<C::ToggleFullPathColumn>);
    registrar.add(C::ToggleDescriptionColumn, pane, &toggleColumn<C::ToggleDescriptionColumn>);

    using M = PLMMenuBarMenu;
    // The separator parts the nine sort keys from the two directions, which are chosen
    // independently of each other.
    registrar.addMenuRun({M::View,
                          20,
                          "Sort by",
                          nullptr,
                          {C::SortByName, C::SortByExtension, C::SortBySize, C::SortByModified, C::SortByCreated,
                           C::SortByAdded, C::SortByOpened, C::SortByKind, C::SortByPermissions, kPLMMenuSeparator,
                           C::SortAscending, C::SortDescending}});
    registrar.addMenuRun({M::View, 30, "Group by", nullptr, {C::GroupNone, C::GroupByKind, C::GroupByModified}});
    // The first entry is not a command but a separator paired with "name"; no handler above
    // toggles a name column.
    registrar.addMenuRun({M::View,
                          40,
                          "Columns",
                          nullptr,
                          {{kPLMMenuSeparator, "name"},
                           C::ToggleExtensionColumn,
                           C::ToggleSizeColumn,
                           C::ToggleModifiedColumn,
                           C::ToggleCreatedColumn,
                           C::ToggleAddedColumn,
                           C::ToggleOpenedColumn,
                           C::TogglePermissionsColumn,
                           C::ToggleKindColumn,
                           C::ToggleTagsColumn,
                           C::ToggleFullPathColumn,
                           C::ToggleDescriptionColumn}});
}
