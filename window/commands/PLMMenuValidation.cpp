// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/commands/PLMMenuValidation.h"
#include "platform/PLMParentURL.h"

#include "jobs/transfers/PLMLocationKinds.h"
#include "platform/PLMLocalPath.h"

#include <QDir>

#include <algorithm>
#include <initializer_list>

namespace {

using Result = PLMMenuItemValidation;

// Decides from a PLMMenuWindowState whether a command's menu item is enabled, whether it carries a
// check mark and which title it shows. PLMValidateMenuItem puts the command to a series of rules,
// from history through panels, tools, text editing and view to location. A rule returns nullopt
// for a command it has no opinion on, the first one with an answer wins, and generalRule settles
// the rest. The order therefore matters: moving a rule changes which answer takes effect when two
// of them know the same command.
bool among(PLMCommand command, std::initializer_list<PLMCommand> commands)
{
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

// Leaves check mark and title as nullopt, which is not the same as unchecked or an empty title:
// the rule makes no statement about them.
Result enabled(bool on)
{
    return {on, std::nullopt, std::nullopt};
}

// The second argument defaults to true because most toggles stay usable whether they are on or
// off; the check mark shows the state.
Result checkedEnabled(bool checked, bool on = true)
{
    return {on, checked, std::nullopt};
}

// The shelf's command kinds, by command.
int shelfActionKind(PLMCommand command)
{
    // The position in this table is the number passed to shelfCanPerform, so a new command put in
    // the middle would shift the kinds of those after it.
    static const PLMCommand kinds[] = {PLMCommandDuplicateSelection,
                                       PLMCommandRename,
                                       PLMCommandBatchRename,
                                       PLMCommandShowTextDiff,
                                       PLMCommandMakeSymlink,
                                       PLMCommandCompressSelection,
                                       PLMCommandShowConvertDialog,
                                       PLMCommandRotateImagesClockwise,
                                       PLMCommandRotateImagesCounterclockwise,
                                       PLMCommandRotateImages180,
                                       PLMCommandMirrorImagesHorizontally,
                                       PLMCommandMirrorImagesVertically};
    for (int k = 0; k < int(std::size(kinds)); ++k) {
        if (command == kinds[k]) {
            // Kinds start at 1 so that 0 can mean that the shelf has no such command:
            // PLMCommandRename at index 1 gives 2.
            return k + 1;
        }
    }
    return 0;
}

// Looks at the two flags only and not at the URL, so a target that is not local passes as well.
// Rules that need a local target ask showsLocalFolder instead.
bool targetTakesItems(const PLMMenuPaneState &target)
{
    return !target.isFlattened && !target.isTrash;
}

bool showsLocalFolder(const PLMMenuPaneState &pane)
{
    return pane.currentURL.isLocalFile();
}

bool selectionIsInShownFolder(const PLMMenuPaneState &pane)
{
    const QByteArray folder = PLMCleanLocalPathBytes(pane.currentURL);
    // The test for an empty list is needed because std::all_of is true when there is nothing to
    // check. With /a/b shown, /a/b/c has the parent /a/b and fits, while a single /a/x in the
    // selection makes the result false.
    return !pane.selectedURLs.isEmpty()
        && std::all_of(pane.selectedURLs.begin(), pane.selectedURLs.end(), [&](const QUrl &url) {
               return url.isLocalFile()
                   // Slash first: a folder's URL ends in one.
                   && PLMCleanLocalPathBytes(PLMParentURL(url)) == folder;
           });
}

std::optional<Result> historyRule(PLMCommand command, const PLMMenuWindowState &state)
{
    if (command != PLMCommandUndo && command != PLMCommandRedo) {
        return std::nullopt;
    }
    const bool undo = command == PLMCommandUndo;
    const QString &record = undo ? state.undoTitle : state.redoTitle;
    const QString word = undo ? QStringLiteral("Undo") : QStringLiteral("Redo");
    // While text is edited the item stays enabled even without a file operation on record. The
    // title still comes from the file history: the record "Rename" gives "Undo Rename", an empty
    // one plain "Undo".
    return Result{state.textEditing || !record.isEmpty(), std::nullopt, record.isEmpty() ? word : word + u' ' + record};
}

std::optional<Result> panelRule(PLMCommand command, const QVariant &represented, const PLMMenuWindowState &state)
{
    const PLMMenuPaneState &active = state.active;
    if (command == PLMCommandRestoreFromTrash) {
        // everySelectedItemRestorable means something only in a snapshot taken with
        // TrashOrigins::Read, and it is true for an empty selection, so the selection is tested as
        // well.
        return enabled(active.isTrash && !active.selectedURLs.isEmpty() && active.everySelectedItemRestorable);
    }
    if (command == PLMCommandToggleSidebar) {
        return checkedEnabled(state.sidebarVisible);
    }
    if (command == PLMCommandToggleSidePreview) {
        return checkedEnabled(state.sidePreviewVisible);
    }
    if (command == PLMCommandToggleCollectShelf) {
        return checkedEnabled(state.collectShelfVisible);
    }
    if (command == PLMCommandTogglePreviewTextWordWrap) {
        // The check mark and the enabled state are independent here: word wrap can show as on
        // while the item is disabled.
        return checkedEnabled(state.previewWordWrapOn, state.previewWordWrapAvailable);
    }
    if (command == PLMCommandTogglePaneFilter) {
        return checkedEnabled(active.instantFilterVisible);
    }
    if (command == PLMCommandToggleFileTypeColors) {
        return checkedEnabled(state.useFileTypeColors);
    }
    if (command == PLMCommandSelectAppearanceTheme) {
        // One command stands behind several theme items, and the represented value tells which of
        // them is being asked about. Only the item whose value equals the stored preset gets the
        // check mark.
        return checkedEnabled(represented.toString() == state.colorPreset);
    }
    if (among(command, {PLMCommandNextAppearanceTheme, PLMCommandPreviousAppearanceTheme})) {
        // With a single preset there is no other one to step to.
        return enabled(state.appearancePresetCount > 1);
    }
    if (among(command,
              {PLMCommandZoomPreviewImageIn, PLMCommandZoomPreviewImageOut, PLMCommandZoomPreviewImageToFit,
               PLMCommandOpenPreviewImageFullScreen, PLMCommandTogglePreviewVideoPlayback, PLMCommandStopPreviewVideo,
               PLMCommandRewindPreviewVideo, PLMCommandForwardPreviewVideo})) {
        return enabled(false);
    }
    if (command == PLMCommandToggleToolbarShown) {
        // The title names what choosing the item will do, so it changes with the state and no
        // check mark is set.
        return Result{true, std::nullopt,
                      state.toolbarShown ? QStringLiteral("Hide Toolbar") : QStringLiteral("Show Toolbar")};
    }
    if (command == PLMCommandTogglePreviewVideoFullScreen) {
        return Result{false, std::nullopt, QStringLiteral("Enter Full Screen")};
    }
    return std::nullopt;
}

std::optional<Result> toolRule(PLMCommand command, const PLMMenuWindowState &state)
{
    const PLMMenuPaneState &active = state.active;
    // With the keyboard in the shelf these commands are judged by the shelf's own rule and not by
    // the pane's selection. This comes before the text editing and location rules, so neither can
    // overrule it. Commands with kind 0 go on to the tests below.
    if (state.shelfHasKeyboardFocus) {
        if (const int kind = shelfActionKind(command); kind != 0) {
            // shelfCanPerform may hold no function; it is tested before the call, and the item is
            // then disabled.
            return enabled(state.shelfCanPerform && state.shelfCanPerform(kind));
        }
    }
    if (command == PLMCommandBatchRename) {
        // One item that is not local is enough to disable the command. The empty selection needs
        // its own test, since std::all_of would accept it.
        return enabled(!active.isProcessViewer && !active.selectedURLs.isEmpty()
                       && std::all_of(active.selectedURLs.begin(), active.selectedURLs.end(),
                                      [](const QUrl &url) { return url.isLocalFile(); }));
    }
    if (command == PLMCommandShowTextDiff) {
        // Needs no selection. Only the shelf's answer above can disable it.
        return enabled(true);
    }
    if (command == PLMCommandShowFileHashes) {
        return enabled(active.selectedFileCount >= 1);
    }
    if (command == PLMCommandVerifyFileByHash) {
        // selectedFileCount leaves out folders and items that are not local, so two folders and
        // one local file count as 1 and enable this.
        return enabled(active.selectedFileCount == 1);
    }
    if (among(command, {PLMCommandSplitFileToTarget, PLMCommandJoinSplitFilesToTarget})) {
        // Both commands need a local folder in the target pane, so this is settled before the
        // selection is looked at.
        if (!showsLocalFolder(state.target)) {
            return enabled(false);
        }
        if (command == PLMCommandSplitFileToTarget) {
            return enabled(active.selectedFileCount == 1);
        }
        // One recognized part name among the selected files is enough; the others need not have
        // one.
        return enabled(active.selectedFileCount >= 1 && active.anySelectedPartName);
    }
    return std::nullopt;
}

std::optional<Result> textEditingRule(PLMCommand command, const PLMMenuWindowState &state)
{
    if (!state.textEditing) {
        return std::nullopt;
    }
    // With the focus in a text field these commands must not act on the pane's selection. The
    // answer carries no title and comes before locationRule, so Delete in the Trash is disabled
    // here without its "Delete Forever…" title.
    if (among(command,
              {PLMCommandCopy,
               PLMCommandMove,
               PLMCommandGetInfo,
               PLMCommandView,
               PLMCommandEdit,
               PLMCommandDelete,
               PLMCommandForceDelete,
               PLMCommandShowPackageContents,
               PLMCommandCalculateFolderSize,
               PLMCommandShowInFileManager,
               PLMCommandQuickLook,
               PLMCommandDuplicateSelection,
               PLMCommandMakeSymlink,
               PLMCommandCopyToClipboard,
               PLMCommandCutToClipboard,
               PLMCommandPasteFromClipboard,
               PLMCommandCopyPathToClipboard,
               PLMCommandCopyShareLink,
               PLMCommandShareViaAirDrop,
               PLMCommandShowShareSheet,
               PLMCommandCompressSelection,
               PLMCommandExtractSelection,
               PLMCommandShowConvertDialog,
               PLMCommandRotateImagesClockwise,
               PLMCommandRotateImagesCounterclockwise,
               PLMCommandRotateImages180,
               PLMCommandMirrorImagesHorizontally,
               PLMCommandMirrorImagesVertically,
               PLMCommandShowResizeImageDialog,
               PLMCommandShowFolderSync,
               PLMCommandNewFolder,
               PLMCommandNewFile,
               PLMCommandRename})) {
        return enabled(false);
    }
    return std::nullopt;
}

std::optional<Result> viewRule(PLMCommand command, const PLMMenuWindowState &state)
{
    const PLMMenuPaneState &active = state.active;
    // The position is the mode number that paneState stores: a viewMode of 2 checks
    // PLMCommandSetIconViewMode. Reordering the table would move the check mark to the wrong item.
    static const PLMCommand modes[] = {PLMCommandSetListViewMode, PLMCommandSetColumnViewMode,
                                       PLMCommandSetIconViewMode, PLMCommandSetLargeIconViewMode};
    for (qint64 mode = 0; mode < qint64(std::size(modes)); ++mode) {
        if (command == modes[mode]) {
            return checkedEnabled(active.viewMode == mode);
        }
    }
    if (command == PLMCommandToggleFlattenHierarchy) {
        // The check mark follows the pane's present state, while the item is enabled only for a
        // local folder that is neither the Trash nor the process viewer.
        return checkedEnabled(active.isFlattened,
                              active.currentURL.isLocalFile() && !active.isProcessViewer && !active.isTrash);
    }
    // The strings are compared with the listing's current sort key and have to be spelled exactly
    // as it spells them, or no sort item would be checked.
    static const std::pair<PLMCommand, const char *> sorts[] = {{PLMCommandSortByName, "name"},
                                                                {PLMCommandSortByExtension, "extension"},
                                                                {PLMCommandSortByKind, "kind"},
                                                                {PLMCommandSortBySize, "size"},
                                                                {PLMCommandSortByModified, "modified"},
                                                                {PLMCommandSortByCreated, "created"},
                                                                {PLMCommandSortByAdded, "added"},
                                                                {PLMCommandSortByOpened, "opened"},
                                                                {PLMCommandSortByPermissions, "permissions"}};
    for (const auto &sort : sorts) {
        if (command == sort.first) {
            return checkedEnabled(active.sortKey == QLatin1String(sort.second));
        }
    }
    if (command == PLMCommandSortAscending) {
        // Ascending and descending read the same flag with opposite sense, so exactly one of the
        // two is checked.
        return checkedEnabled(active.sortAscending);
    }
    if (command == PLMCommandSortDescending) {
        return checkedEnabled(!active.sortAscending);
    }
    static const std::pair<PLMCommand, const char *> groups[]
        = {{PLMCommandGroupNone, "none"}, {PLMCommandGroupByKind, "kind"}, {PLMCommandGroupByModified, "modified"}};
    for (const auto &group : groups) {
        if (command == group.first) {
            // The enabled state depends on what the listing offers at the moment: if "modified" is
            // not among the available modes, that item is disabled while the other two are judged
            // on their own.
            return checkedEnabled(active.groupingMode == QLatin1String(group.second),
                                  active.availableGroupingModes.contains(QLatin1String(group.second)));
        }
    }
    if (const QString column = PLMColumnIdentifierForCommand(command); !column.isEmpty()) {
        return checkedEnabled(active.visibleColumns.contains(column));
    }
    // The map holds just the commands that menuValidator entered for the bars. A command not found
    // there is no bar toggle and passes on to the next rule.
    if (const auto bar = state.barsVisible.constFind(command); bar != state.barsVisible.cend()) {
        return checkedEnabled(bar.value());
    }
    return std::nullopt;
}

std::optional<Result> locationRule(PLMCommand command, const PLMMenuWindowState &state)
{
    const PLMMenuPaneState &active = state.active;
    const bool selection = active.selectedItemCount > 0;
    // Only the commands named in this block are answered for an Applications pane; others fall
    // through to the Trash test and then to generalRule.
    if (active.isApplications) {
        if (among(command,
                  {PLMCommandCopy,
                   PLMCommandMove,
                   PLMCommandForceDelete,
                   PLMCommandShowPackageContents,
                   PLMCommandQuickLook,
                   PLMCommandDuplicateSelection,
                   PLMCommandMakeSymlink,
                   PLMCommandCopyToClipboard,
                   PLMCommandCutToClipboard,
                   PLMCommandPasteFromClipboard,
                   PLMCommandCompressSelection,
                   PLMCommandExtractSelection,
                   PLMCommandShowConvertDialog,
                   PLMCommandRotateImagesClockwise,
                   PLMCommandRotateImagesCounterclockwise,
                   PLMCommandRotateImages180,
                   PLMCommandMirrorImagesHorizontally,
                   PLMCommandMirrorImagesVertically,
                   PLMCommandShowResizeImageDialog,
                   PLMCommandNewFolder,
                   PLMCommandNewFile,
                   PLMCommandRename})) {
            return enabled(false);
        }
        if (command == PLMCommandDelete) {
            return Result{selection, std::nullopt, QStringLiteral("Delete")};
        }
        if (among(command,
                  {PLMCommandGetInfo, PLMCommandView, PLMCommandEdit, PLMCommandShowInFileManager,
                   PLMCommandCopyPathToClipboard})) {
            return enabled(selection);
        }
    }
    if (active.isTrash) {
        if (command == PLMCommandDelete) {
            return Result{selection, std::nullopt, QStringLiteral("Delete Forever…")};
        }
        // Commands not listed, such as Copy, are judged by generalRule even in the Trash. Restore
        // never gets this far because panelRule has answered it.
        if (among(command,
                  {PLMCommandForceDelete, PLMCommandNewFolder, PLMCommandNewFile, PLMCommandNewFileFromTemplate,
                   PLMCommandRename, PLMCommandDuplicateSelection, PLMCommandPasteFromClipboard})) {
            return enabled(false);
        }
    }
    return std::nullopt;
}

Result generalRule(PLMCommand command, const PLMMenuWindowState &state)
{
    const PLMMenuPaneState &active = state.active;
    const bool selection = active.selectedItemCount > 0;
    // A command that no branch below names keeps the defaults of PLMMenuItemValidation. So does
    // the enabled state in the branches that set only a title or a check mark, such as the one for
    // pinning a tab.
    Result result;
    // Set ahead of the chain because the chain takes a single branch per command, and Delete's
    // enabled state is decided there together with others that have no title of their own.
    if (command == PLMCommandDelete) {
        result.title = QStringLiteral("Delete");
    }
    if (among(command,
              {PLMCommandCopy, PLMCommandMove, PLMCommandCompressSelection, PLMCommandExtractSelection,
               PLMCommandShowConvertDialog})) {
        // These need something selected and a target that can take the result: with 3 items
        // selected and a flattened target they stay disabled.
        result.enabled = selection && targetTakesItems(state.target);
    } else if (among(command,
                     {PLMCommandRotateImagesClockwise, PLMCommandRotateImagesCounterclockwise,
                      PLMCommandRotateImages180, PLMCommandMirrorImagesHorizontally, PLMCommandMirrorImagesVertically,
                      PLMCommandShowResizeImageDialog})) {
        // A folder or a file of another kind anywhere in the selection clears
        // selectionIsImagesOnly and so disables all of these.
        result.enabled = selection && active.selectionIsImagesOnly && targetTakesItems(state.target);
    } else if (among(command,
                     {PLMCommandGetInfo, PLMCommandView, PLMCommandEdit, PLMCommandDelete, PLMCommandForceDelete,
                      PLMCommandShowPackageContents, PLMCommandCalculateFolderSize, PLMCommandShowInFileManager,
                      PLMCommandQuickLook, PLMCommandDuplicateSelection, PLMCommandMakeSymlink,
                      PLMCommandCopyToClipboard, PLMCommandCutToClipboard, PLMCommandCopyPathToClipboard})) {
        result.enabled = selection;
    } else if (command == PLMCommandCopyShareLink) {
        // The emptiness test has to come first, as first() requires a list with at least one
        // element. Only that first URL is examined; the others do not affect the answer.
        result.enabled = selection && !active.selectedURLs.isEmpty() && PLMIsConnectionURL(active.selectedURLs.first());
    } else if (among(command,
                     {PLMCommandShareViaAirDrop, PLMCommandShowShareSheet, PLMCommandAddSelectionToCollectShelf})) {
        result.enabled = selection && !active.isProcessViewer;
    } else if (command == PLMCommandShowFolderSync) {
        // Both panes have to show a local folder. The process viewer is excluded separately on
        // each side, since the URL test does not look at that flag.
        result.enabled = showsLocalFolder(active) && showsLocalFolder(state.target) && !active.isProcessViewer
            && !state.target.isProcessViewer;
    } else if (command == PLMCommandRestartAsRoot) {
        result.checked = state.runningAsRoot;
    } else if (command == PLMCommandTogglePinCurrentTab) {
        result.title = active.currentTabPinned ? QStringLiteral("Unpin Tab") : QStringLiteral("Pin Tab");
        result.checked = active.currentTabPinned;
    } else if (command == PLMCommandReopenClosedTab) {
        result.enabled = active.canReopenClosedTab;
    } else if (command == PLMCommandNewFolderWithSelection) {
        // The selection has to lie directly in the shown folder, so a single item from elsewhere
        // disables the command.
        result.enabled = active.currentURL.isLocalFile() && !active.isTrash && !active.isFlattened
            && selectionIsInShownFolder(active);
    } else if (command == PLMCommandPasteFromClipboard) {
        const QUrl &url = active.currentURL;
        // The Trash and Applications need no test here because locationRule has already disabled
        // pasting there.
        result.enabled = (url.isLocalFile() || PLMIsArchiveEntryURL(url) || PLMIsDeviceURL(url)) && !active.isFlattened;
    } else if (among(command, {PLMCommandNewFolder, PLMCommandNewFile, PLMCommandNewFileFromTemplate})) {
        const QUrl &url = active.currentURL;
        // Compared with pasting, a connection URL is accepted here as well. A flattened listing is
        // ruled out in both cases.
        result.enabled
            = (url.isLocalFile() || PLMIsConnectionURL(url) || PLMIsArchiveEntryURL(url) || PLMIsDeviceURL(url))
            && !active.isFlattened;
    } else if (command == PLMCommandGoBack) {
        result.enabled = active.canGoBack;
    } else if (command == PLMCommandGoForward) {
        result.enabled = active.canGoForward;
    }
    return result;
}

} // namespace

QString PLMColumnIdentifierForCommand(PLMCommand command)
{
    // paneState asks the pane for the same names, so a new column has to be added in both places
    // for its check mark to work.
    static const std::pair<PLMCommand, const char *> columns[] = {
        {PLMCommandToggleExtensionColumn, "extension"},
        {PLMCommandToggleSizeColumn, "size"},
        {PLMCommandToggleModifiedColumn, "modified"},
        {PLMCommandToggleCreatedColumn, "created"},
        {PLMCommandToggleAddedColumn, "added"},
        {PLMCommandToggleOpenedColumn, "opened"},
        {PLMCommandTogglePermissionsColumn, "permissions"},
        {PLMCommandToggleKindColumn, "kind"},
        {PLMCommandToggleTagsColumn, "tags"},
        {PLMCommandToggleFullPathColumn, "fullPath"},
        {PLMCommandToggleDescriptionColumn, "description"},
    };
    for (const auto &column : columns) {
        if (command == column.first) {
            return QLatin1String(column.second);
        }
    }
    // An empty result tells viewRule that the command is no column toggle and lets it go on to the
    // bars.
    return {};
}

PLMMenuItemValidation PLMValidateMenuItem(PLMCommand command, const QVariant &representedObject,
                                          const PLMMenuWindowState &state)
{
    // The braces evaluate all six rules, left to right, before the loop looks at the first result.
    // Each rule therefore has to cope with any command and must not change anything. For Delete in
    // the Trash without text editing, the first five give nullopt and locationRule's "Delete
    // Forever…" is returned.
    for (const auto &rule :
         {historyRule(command, state), panelRule(command, representedObject, state), toolRule(command, state),
          textEditingRule(command, state), viewRule(command, state), locationRule(command, state)}) {
        if (rule) {
            return *rule;
        }
    }
    return generalRule(command, state);
}
