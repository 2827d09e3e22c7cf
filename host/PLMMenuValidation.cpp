// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/PLMMenuValidation.h"
#include "connections/PLMLocationCapabilities.h"
#include "host/PLMCommandRegistry.h"
#include "jobs/transfers/PLMCopyJob.h"
#include "platform/PLMParentURL.h"

#include "jobs/transfers/PLMLocationKinds.h"
#include "platform/PLMLocalPath.h"

#include <QDir>

#include <algorithm>
#include <initializer_list>

namespace {

using Result = PLMMenuItemValidation;

// Decides how a menu item shows, from a snapshot of the window's state. Rules shared by all
// commands are put in a fixed order: panels, shelf, text editing, view, then location. The first
// one that returns a value settles the item, and an empty result passes the command on. After them
// comes the rule in the command's registry row, and last a general fallback. The tables that map
// commands to sort keys, grouping modes and columns feed the view rule, and the pane questions in
// PLMMenuRules can serve rules defined elsewhere.
bool among(PLMCommand command, std::initializer_list<PLMCommand> commands)
{
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

// Leaves the check mark and the title unset, which is not the same as unchecked or an empty title.
Result enabled(bool on)
{
    return {on, std::nullopt, std::nullopt};
}

// Sets the check mark even when it is false, so the item counts as one that can be checked.
Result checkedEnabled(bool checked, bool on = true)
{
    return {on, checked, std::nullopt};
}

// The shelf's command kinds, by command.
int shelfActionKind(PLMCommand command)
{
    // The position gives the kind, so the order must match the numbers that
    // PLMCollectShelfSource::canPerformAction() takes: Rename at index 1 is kind 2,
    // MirrorImagesVertically at index 11 is kind 12.
    static const PLMCommand kinds[] = {PLMCommand::DuplicateSelection,
                                       PLMCommand::Rename,
                                       PLMCommand::BatchRename,
                                       PLMCommand::ShowTextDiff,
                                       PLMCommand::MakeSymlink,
                                       PLMCommand::CompressSelection,
                                       PLMCommand::ShowConvertDialog,
                                       PLMCommand::RotateImagesClockwise,
                                       PLMCommand::RotateImagesCounterclockwise,
                                       PLMCommand::RotateImages180,
                                       PLMCommand::MirrorImagesHorizontally,
                                       PLMCommand::MirrorImagesVertically};
    for (int k = 0; k < int(std::size(kinds)); ++k) {
        if (command == kinds[k]) {
            return k + 1;
        }
    }
    // Kinds start at 1, so 0 can stand for a command the shelf has no rule for.
    return 0;
}

} // namespace

bool PLMMenuRules::targetTakesItems(const PLMMenuPaneState &target)
{
    return !target.isFlattened && !target.isTrash;
}

bool PLMMenuRules::showsLocalFolder(const PLMMenuPaneState &pane)
{
    return pane.currentURL.isLocalFile();
}

bool PLMMenuRules::selectionIsInShownFolder(const PLMMenuPaneState &pane)
{
    // When the facts are present they replace the walk over the URLs. The count is still tested,
    // so an empty selection gives false whatever the facts hold.
    if (pane.selectionFacts) {
        return pane.selectedItemCount > 0 && pane.selectionFacts->allInShownFolder;
    }
    const QByteArray folder = PLMCleanLocalPathBytes(pane.currentURL);
    // all_of() is true for an empty list, so emptiness needs its own test. With /a shown, /a/x
    // passes, but adding /a/b/y makes the answer false.
    return !pane.selectedURLs.isEmpty()
        && std::all_of(pane.selectedURLs.begin(), pane.selectedURLs.end(), [&](const QUrl &url) {
               return url.isLocalFile()
                   // Slash first: a folder's URL ends in one.
                   && PLMCleanLocalPathBytes(PLMParentURL(url)) == folder;
           });
}

bool PLMMenuRules::selectionIsLocalOnly(const PLMMenuPaneState &pane)
{
    if (pane.selectionFacts) {
        return pane.selectionFacts->allLocal;
    }
    // Gives true for an empty selection, so a rule that needs items must also ask
    // hasSelectedURLs().
    return std::all_of(pane.selectedURLs.begin(), pane.selectedURLs.end(),
                       [](const QUrl &url) { return url.isLocalFile(); });
}

bool PLMMenuRules::hasSelectedURLs(const PLMMenuPaneState &pane)
{
    return pane.selectionFacts ? pane.selectedItemCount > 0 : !pane.selectedURLs.isEmpty();
}

QUrl PLMMenuRules::firstSelectedURL(const PLMMenuPaneState &pane)
{
    // value(0) returns an empty URL when nothing is selected, where first() would need an item to
    // exist.
    return pane.selectionFacts ? pane.selectionFacts->firstURL : pane.selectedURLs.value(0);
}

namespace {

using namespace PLMMenuRules;

// As the first rule asked, this one keeps its commands out of reach of the text editing and
// location rules: the sidebar can be toggled while a name is being edited.
std::optional<Result> panelRule(PLMCommand command, const QVariant &represented, const PLMMenuWindowState &state)
{
    const PLMMenuPaneState &active = state.active;
    if (command == PLMCommand::ToggleSidebar) {
        return checkedEnabled(state.sidebarVisible);
    }
    if (command == PLMCommand::ToggleSidePreview) {
        return checkedEnabled(state.sidePreviewVisible);
    }
    if (command == PLMCommand::ToggleCollectShelf) {
        return checkedEnabled(state.collectShelfVisible);
    }
    if (command == PLMCommand::TogglePaneFilter) {
        return checkedEnabled(active.instantFilterVisible);
    }
    if (command == PLMCommand::ToggleFileTypeColors) {
        return checkedEnabled(state.useFileTypeColors);
    }
    if (command == PLMCommand::SelectAppearanceTheme) {
        // All theme items share one command; the value an item carries tells them apart, and the
        // one equal to the current preset gets the mark.
        return checkedEnabled(represented.toString() == state.colorPreset);
    }
    if (among(command, {PLMCommand::NextAppearanceTheme, PLMCommand::PreviousAppearanceTheme})) {
        // With a single preset there is no other one to step to.
        return enabled(state.appearancePresetCount > 1);
    }
    if (command == PLMCommand::ToggleToolbarShown) {
        // The title names what the command will do next, so a visible toolbar reads "Hide
        // Toolbar". The state is told by the title, without a check mark.
        return Result{true, std::nullopt,
                      state.toolbarShown ? QStringLiteral("Hide Toolbar") : QStringLiteral("Show Toolbar")};
    }
    return std::nullopt;
}

// While the shelf has the focus, the commands of its actions follow its rule.
std::optional<Result> shelfRule(PLMCommand command, const PLMMenuWindowState &state)
{
    // An answer given here is final, so the pane's selection and location no longer count for that
    // command. A command without a kind, such as NewFolder, goes on to the later rules even while
    // the shelf has the focus.
    if (state.shelfHasKeyboardFocus) {
        if (const int kind = shelfActionKind(command); kind != 0) {
            // Without a callback to ask, the action is disabled.
            return enabled(state.shelfCanPerform && state.shelfCanPerform(kind));
        }
    }
    return std::nullopt;
}

std::optional<Result> textEditingRule(PLMCommand command, const PLMMenuWindowState &state)
{
    if (!state.textEditing) {
        return std::nullopt;
    }
    // This rule can only disable. A command outside the list is passed on, so it may still be
    // disabled by a later rule.
    if (among(command,
              {PLMCommand::Copy,
               PLMCommand::Move,
               PLMCommand::GetInfo,
               PLMCommand::View,
               PLMCommand::Edit,
               PLMCommand::Delete,
               PLMCommand::ForceDelete,
               PLMCommand::ShowPackageContents,
               PLMCommand::CalculateFolderSize,
               PLMCommand::ShowInFileManager,
               PLMCommand::QuickLook,
               PLMCommand::DuplicateSelection,
               PLMCommand::MakeSymlink,
               PLMCommand::CopyToClipboard,
               PLMCommand::CutToClipboard,
               PLMCommand::PasteFromClipboard,
               PLMCommand::CopyPathToClipboard,
               PLMCommand::CopyShareLink,
               PLMCommand::ShareViaAirDrop,
               PLMCommand::ShowShareSheet,
               PLMCommand::CompressSelection,
               PLMCommand::ExtractSelection,
               PLMCommand::ShowConvertDialog,
               PLMCommand::RotateImagesClockwise,
               PLMCommand::RotateImagesCounterclockwise,
               PLMCommand::RotateImages180,
               PLMCommand::MirrorImagesHorizontally,
               PLMCommand::MirrorImagesVertically,
               PLMCommand::ShowResizeImageDialog,
               PLMCommand::ShowFolderSync,
               PLMCommand::NewFolder,
               PLMCommand::NewFile,
               PLMCommand::Rename})) {
        return enabled(false);
    }
    return std::nullopt;
}

std::optional<Result> viewRule(PLMCommand command, const PLMMenuWindowState &state)
{
    const PLMMenuPaneState &active = state.active;
    // The index is compared with the pane's viewMode, so the order is part of the meaning: list 0,
    // column 1, icon 2, large icon 3.
    static const PLMCommand modes[] = {PLMCommand::SetListViewMode, PLMCommand::SetColumnViewMode,
                                       PLMCommand::SetIconViewMode, PLMCommand::SetLargeIconViewMode};
    for (qint64 mode = 0; mode < qint64(std::size(modes)); ++mode) {
        if (command == modes[mode]) {
            return checkedEnabled(active.viewMode == mode);
        }
    }
    if (command == PLMCommand::ToggleFlattenHierarchy) {
        // The mark follows the pane's state even where the item is disabled, so a flattened pane
        // still shows as such.
        return checkedEnabled(active.isFlattened,
                              active.currentURL.isLocalFile() && !active.isProcessViewer && !active.isTrash);
    }
    // The lookup serves as test and mapping at once: an empty key means this is no sort command.
    // SortBySize gives "size" and is checked while the pane sorts by "size".
    if (const QString key = PLMSortKeyForCommand(command); !key.isEmpty()) {
        return checkedEnabled(active.sortKey == key);
    }
    if (command == PLMCommand::SortAscending) {
        return checkedEnabled(active.sortAscending);
    }
    if (command == PLMCommand::SortDescending) {
        // Both directions read the same flag, so one of the two items is checked and the other is
        // not.
        return checkedEnabled(!active.sortAscending);
    }
    if (const QString mode = PLMGroupingModeForCommand(command); !mode.isEmpty()) {
        // The two answers are independent: a current mode that the pane does not offer shows
        // checked and disabled.
        return checkedEnabled(active.groupingMode == mode, active.availableGroupingModes.contains(mode));
    }
    if (const QString column = PLMColumnIdentifierForCommand(command); !column.isEmpty()) {
        return checkedEnabled(active.visibleColumns.contains(column));
    }
    // The search keeps a missing entry apart from a false one: a hidden bar shows unchecked, while
    // a command that is not in the map is passed on.
    if (const auto bar = state.barsVisible.constFind(command); bar != state.barsVisible.cend()) {
        return checkedEnabled(bar.value());
    }
    return std::nullopt;
}

// Narrows what the applications list and the Trash allow. It is asked after the view rule, so
// sorting and view modes stay as they are there, and before the feature's own rule, so a feature
// cannot enable again what the location rules out.
std::optional<Result> locationRule(PLMCommand command, const PLMMenuWindowState &state)
{
    const PLMMenuPaneState &active = state.active;
    const bool selection = active.selectedItemCount > 0;
    if (active.isApplications) {
        if (among(command,
                  {PLMCommand::Copy,
                   PLMCommand::Move,
                   PLMCommand::ForceDelete,
                   PLMCommand::ShowPackageContents,
                   PLMCommand::QuickLook,
                   PLMCommand::DuplicateSelection,
                   PLMCommand::MakeSymlink,
                   PLMCommand::CopyToClipboard,
                   PLMCommand::CutToClipboard,
                   PLMCommand::PasteFromClipboard,
                   PLMCommand::CompressSelection,
                   PLMCommand::ExtractSelection,
                   PLMCommand::ShowConvertDialog,
                   PLMCommand::RotateImagesClockwise,
                   PLMCommand::RotateImagesCounterclockwise,
                   PLMCommand::RotateImages180,
                   PLMCommand::MirrorImagesHorizontally,
                   PLMCommand::MirrorImagesVertically,
                   PLMCommand::ShowResizeImageDialog,
                   PLMCommand::NewFolder,
                   PLMCommand::NewFile,
                   PLMCommand::Rename})) {
            return enabled(false);
        }
        if (command == PLMCommand::Delete) {
            // The title is set whether or not anything is selected, so the wording stays the same
            // when the item is disabled.
            return Result{selection, std::nullopt, QStringLiteral("Delete")};
        }
        if (among(command,
                  {PLMCommand::GetInfo, PLMCommand::View, PLMCommand::Edit, PLMCommand::ShowInFileManager,
                   PLMCommand::CopyPathToClipboard})) {
            // Answering here, with the selection alone, means that the feature's own rule is not
            // asked in this location.
            return enabled(selection);
        }
    }
    // A separate test and not an else, so a pane with both flags set still gets the Trash limits
    // for commands the block above let through.
    if (active.isTrash) {
        if (command == PLMCommand::Delete) {
            return Result{selection, std::nullopt, QStringLiteral("Delete Forever…")};
        }
        if (among(command,
                  {PLMCommand::ForceDelete, PLMCommand::NewFolder, PLMCommand::NewFile, PLMCommand::NewFileFromTemplate,
                   PLMCommand::Rename, PLMCommand::DuplicateSelection, PLMCommand::PasteFromClipboard})) {
            return enabled(false);
        }
    }
    return std::nullopt;
}

// Reached only when no shared rule answered and the command's row brings no rule. A fresh Result
// is enabled, so a command that is not named below can be used.
Result generalRule(PLMCommand command, const PLMMenuWindowState &state)
{
    const PLMMenuPaneState &active = state.active;
    const bool selection = active.selectedItemCount > 0;
    Result result;
    if (among(command, {PLMCommand::ShowPackageContents, PLMCommand::ShowInFileManager})) {
        result.enabled = selection;
    } else if (among(command, {PLMCommand::ShareViaAirDrop, PLMCommand::ShowShareSheet})) {
        // Rows selected in the process viewer do not count as something to share.
        result.enabled = selection && !active.isProcessViewer;
    } else if (command == PLMCommand::GoBack) {
        result.enabled = active.canGoBack;
    } else if (command == PLMCommand::GoForward) {
        result.enabled = active.canGoForward;
    }
    return result;
}

} // namespace

QString PLMSortKeyForCommand(PLMCommand command)
{
    // These words are compared with the pane's sortKey as they stand, so a different spelling on
    // either side would lose the check mark.
    static const std::pair<PLMCommand, const char *> sorts[] = {{PLMCommand::SortByName, "name"},
                                                                {PLMCommand::SortByExtension, "extension"},
                                                                {PLMCommand::SortByKind, "kind"},
                                                                {PLMCommand::SortBySize, "size"},
                                                                {PLMCommand::SortByModified, "modified"},
                                                                {PLMCommand::SortByCreated, "created"},
                                                                {PLMCommand::SortByAdded, "added"},
                                                                {PLMCommand::SortByOpened, "opened"},
                                                                {PLMCommand::SortByPermissions, "permissions"}};
    for (const auto &sort : sorts) {
        if (command == sort.first) {
            return QLatin1String(sort.second);
        }
    }
    return {};
}

QString PLMGroupingModeForCommand(PLMCommand command)
{
    // GroupNone has a word of its own because an empty result already means that the command sets
    // no grouping.
    static const std::pair<PLMCommand, const char *> groups[] = {
        {PLMCommand::GroupNone, "none"}, {PLMCommand::GroupByKind, "kind"}, {PLMCommand::GroupByModified, "modified"}};
    for (const auto &group : groups) {
        if (command == group.first) {
            return QLatin1String(group.second);
        }
    }
    return {};
}

QString PLMColumnIdentifierForCommand(PLMCommand command)
{
    // The identifiers are looked up in the pane's visible columns with their exact case, as in
    // "fullPath".
    static const std::pair<PLMCommand, const char *> columns[] = {
        {PLMCommand::ToggleExtensionColumn, "extension"},
        {PLMCommand::ToggleSizeColumn, "size"},
        {PLMCommand::ToggleModifiedColumn, "modified"},
        {PLMCommand::ToggleCreatedColumn, "created"},
        {PLMCommand::ToggleAddedColumn, "added"},
        {PLMCommand::ToggleOpenedColumn, "opened"},
        {PLMCommand::TogglePermissionsColumn, "permissions"},
        {PLMCommand::ToggleKindColumn, "kind"},
        {PLMCommand::ToggleTagsColumn, "tags"},
        {PLMCommand::ToggleFullPathColumn, "fullPath"},
        {PLMCommand::ToggleDescriptionColumn, "description"},
    };
    for (const auto &column : columns) {
        if (command == column.first) {
            return QLatin1String(column.second);
        }
    }
    return {};
}

PLMMenuItemValidation PLMValidateMenuItem(PLMCommand command, const QVariant &representedObject,
                                          const PLMMenuWindowState &state)
{
    // The braces evaluate all five rules before the loop starts, so each must cope with any
    // command; the loop then only picks the first answer. With the shelf focused and text being
    // edited, Rename gets the shelf's answer, because that rule stands before the text one.
    for (const auto &rule : {panelRule(command, representedObject, state), shelfRule(command, state),
                             textEditingRule(command, state), viewRule(command, state), locationRule(command, state)}) {
        if (rule) {
            return *rule;
        }
    }
    // The feature's own rule, else the window's.
    if (const PLMCommandRegistryRow *row = PLMCommandRegistry::row(command); row && row->rule) {
        return row->rule(state, representedObject);
    }
    return generalRule(command, state);
}

// Has the signature of PLMCommandRegistryRow::Rule, so a feature can register it directly; the
// item's value plays no part.
PLMMenuItemValidation PLMMenuRules::enabledWithSelection(const PLMMenuWindowState &state, const QVariant &)
{
    return enabled(state.active.selectedItemCount > 0);
}

// Both panes count: two selected items are not enough while the target is flattened or shows the
// Trash.
PLMMenuItemValidation PLMMenuRules::enabledWithSelectionForTarget(const PLMMenuWindowState &state, const QVariant &)
{
    return enabled(state.active.selectedItemCount > 0 && targetTakesItems(state.target));
}
