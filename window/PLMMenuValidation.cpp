// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/PLMMenuValidation.h"

#include "window/PLMCopyMoveDispatch.h"

#include <QDir>

#include <algorithm>
#include <initializer_list>

namespace {

using Result = PLMMenuItemValidation;

// The comparison is on exact bytes and case, so a misspelt name in a list matches nothing and the
// action drops through to a later rule.
bool among(const QByteArray &action, std::initializer_list<const char *> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char *name) { return action == name; });
}

// The three parts of a result are enabled, checked and title. An empty optional says the rule has
// no opinion on that part, which differs from checked being false or the title being an empty
// string.
Result enabled(bool on)
{
    return {on, std::nullopt, std::nullopt};
}

// For items that carry a check mark. The mark and the enabled flag are independent, so an item can
// be checked and disabled at once. Leaving out the second argument gives an enabled item.
Result checkedEnabled(bool checked, bool on = true)
{
    return {on, checked, std::nullopt};
}

// The shelf's action kinds, by action.
int shelfActionKind(const QByteArray &action)
{
    // The order is part of the contract: the position plus one is the number handed to
    // state.shelfCanPerform. "duplicateSelection" gives 1, "showTextDiff" gives 4 and
    // "mirrorImagesVertically" gives 12. Inserting or reordering an entry renumbers those after
    // it, so the callback would have to change too.
    static const char *const kinds[] = {"duplicateSelection",
                                        "rename",
                                        "batchRename",
                                        "showTextDiff",
                                        "makeSymlink",
                                        "compressSelection",
                                        "showConvertDialog",
                                        "rotateImagesClockwise",
                                        "rotateImagesCounterclockwise",
                                        "rotateImages180",
                                        "mirrorImagesHorizontally",
                                        "mirrorImagesVertically"};
    for (int k = 0; k < int(std::size(kinds)); ++k) {
        if (action == kinds[k]) {
            return k + 1;
        }
    }
    // Zero is free to mean "not a shelf action" because the kinds start at 1.
    return 0;
}

// Tested on the pane that would receive the items, not the active one. generalRule requires it for
// copying, moving, archiving, converting and image edits.
bool targetTakesItems(const PLMMenuPaneState &target)
{
    return !target.isFlattened && !target.isTrash;
}

bool showsLocalFolder(const PLMMenuPaneState &pane)
{
    return pane.currentURL.isLocalFile();
}

// Works on the text of the path alone: "/a/b/" and "/a/./b" both become "/a/b". The disk is not
// consulted, so a symbolic link and its destination remain different paths.
QString standardizedPath(const QUrl &url)
{
    return QDir::cleanPath(url.path());
}

// True when each selected item is a direct child of the folder on show. With the folder "/a/b",
// "/a/b/c.txt" reduces to "/a/b" and passes, while "/a/b/d/e.txt" reduces to "/a/b/d" and fails.
// Only the selected URLs are tested for being local, so the caller has to test the folder's own
// URL.
bool selectionIsInShownFolder(const PLMMenuPaneState &pane)
{
    const QString folder = standardizedPath(pane.currentURL);
    // std::all_of is true for an empty range, so without this test an empty selection would count
    // as being in the folder.
    return !pane.selectedURLs.isEmpty()
        && std::all_of(pane.selectedURLs.begin(), pane.selectedURLs.end(), [&](const QUrl &url) {
               return url.isLocalFile()
                   && standardizedPath(url.adjusted(QUrl::StripTrailingSlash | QUrl::RemoveFilename)) == folder;
           });
}

// Answers undo and redo before any other rule can. During text editing both stay enabled even with
// nothing recorded. The title joins the verb and the record, so a record of "Rename" gives "Undo
// Rename", and an empty record leaves the bare verb without a trailing space.
std::optional<Result> historyRule(const QByteArray &action, const PLMMenuWindowState &state)
{
    if (action != "undo" && action != "redo") {
        return std::nullopt;
    }
    const bool undo = action == "undo";
    const QString &record = undo ? state.undoTitle : state.redoTitle;
    const QString word = undo ? QStringLiteral("Undo") : QStringLiteral("Redo");
    return Result{state.textEditing || !record.isEmpty(), std::nullopt, record.isEmpty() ? word : word + u' ' + record};
}

// These answers come before textEditingRule in the order of rules, so typing in a field doesn't
// disable the panel toggles or the theme items.
std::optional<Result> panelRule(const QByteArray &action, const QVariant &represented, const PLMMenuWindowState &state)
{
    const PLMMenuPaneState &active = state.active;
    if (action == "restoreFromTrash") {
        // One item that can't be restored disables the command for the whole selection.
        return enabled(active.isTrash && !active.selectedURLs.isEmpty() && active.everySelectedItemRestorable);
    }
    if (action == "toggleSidebar") {
        return checkedEnabled(state.sidebarVisible);
    }
    if (action == "toggleSidePreview") {
        return checkedEnabled(state.sidePreviewVisible);
    }
    if (action == "toggleCollectShelf") {
        return checkedEnabled(state.collectShelfVisible);
    }
    // The side preview has no text, image or video controls yet.
    if (action == "togglePreviewTextWordWrap") {
        return checkedEnabled(false, false);
    }
    if (action == "togglePaneFilter") {
        return checkedEnabled(active.instantFilterVisible);
    }
    if (action == "toggleFileTypeColors") {
        return checkedEnabled(state.useFileTypeColors);
    }
    // One action serves a whole group of theme items, and the represented object tells them apart:
    // the item whose string equals the current preset gets the check mark. No other rule reads the
    // represented object.
    if (action == "selectAppearanceTheme") {
        return checkedEnabled(represented.toString() == state.colorPreset);
    }
    if (among(action, {"nextAppearanceTheme", "previousAppearanceTheme"})) {
        // Stepping needs a second preset to go to, so a count of 0 or 1 disables both directions.
        return enabled(state.appearancePresetCount > 1);
    }
    if (among(action,
              {"zoomPreviewImageIn", "zoomPreviewImageOut", "zoomPreviewImageToFit", "openPreviewImageFullScreen",
               "togglePreviewVideoPlayback", "stopPreviewVideo", "rewindPreviewVideo", "forwardPreviewVideo"})) {
        return enabled(false);
    }
    if (action == "togglePreviewVideoFullScreen") {
        return Result{false, std::nullopt, QStringLiteral("Enter Full Screen")};
    }
    return std::nullopt;
}

std::optional<Result> toolRule(const QByteArray &action, const PLMMenuWindowState &state)
{
    const PLMMenuPaneState &active = state.active;
    // With the keyboard in the shelf, an action the shelf knows is judged by the shelf's contents
    // and not by the pane's selection. This has to come before the batchRename and showTextDiff
    // tests below, which would otherwise answer for the pane. Actions of kind 0 carry on as usual.
    if (state.shelfHasKeyboardFocus) {
        if (const int kind = shelfActionKind(action); kind != 0) {
            // The callback may be unset, and calling it then would fail, so it is tested first. An
            // unset callback disables the item.
            return enabled(state.shelfCanPerform && state.shelfCanPerform(kind));
        }
    }
    if (action == "batchRename") {
        return enabled(!active.isProcessViewer && !active.selectedURLs.isEmpty()
                       && std::all_of(active.selectedURLs.begin(), active.selectedURLs.end(),
                                      [](const QUrl &url) { return url.isLocalFile(); }));
    }
    if (action == "showTextDiff") {
        return enabled(true);
    }
    if (action == "showFileHashes") {
        return enabled(active.selectedFileCount >= 1);
    }
    if (action == "verifyFileByHash") {
        return enabled(active.selectedFileCount == 1);
    }
    // Both commands write into the target pane, so a target that isn't a local folder rules them
    // out whatever is selected. Splitting then needs exactly one file; joining accepts one or
    // more, provided that a selected name is a part name.
    if (among(action, {"splitFileToTarget", "joinSplitFilesToTarget"})) {
        if (!showsLocalFolder(state.target)) {
            return enabled(false);
        }
        if (action == "splitFileToTarget") {
            return enabled(active.selectedFileCount == 1);
        }
        return enabled(active.selectedFileCount >= 1 && active.anySelectedPartName);
    }
    return std::nullopt;
}

// While text is being edited, these file commands are disabled whatever the panes hold. The rule
// must run before locationRule and generalRule, which would enable many of them from the
// selection. Actions not listed, such as "goBack", pass on unchanged.
std::optional<Result> textEditingRule(const QByteArray &action, const PLMMenuWindowState &state)
{
    if (!state.textEditing) {
        return std::nullopt;
    }
    if (among(action,
              {"copy",
               "move",
               "getInfo",
               "view",
               "edit",
               "delete",
               "forceDelete",
               "showPackageContents",
               "calculateFolderSize",
               "showInFinder",
               "quickLook",
               "duplicateSelection",
               "makeSymlink",
               "copyToClipboard",
               "cutToClipboard",
               "pasteFromClipboard",
               "copyPathToClipboard",
               "copyShareLink",
               "shareViaAirDrop",
               "showShareSheet",
               "compressSelection",
               "extractSelection",
               "showConvertDialog",
               "rotateImagesClockwise",
               "rotateImagesCounterclockwise",
               "rotateImages180",
               "mirrorImagesHorizontally",
               "mirrorImagesVertically",
               "showResizeImageDialog",
               "showFolderSync",
               "newFolder",
               "newFile",
               "rename"})) {
        return enabled(false);
    }
    return std::nullopt;
}

std::optional<Result> viewRule(const QByteArray &action, const PLMMenuWindowState &state)
{
    const PLMMenuPaneState &active = state.active;
    // The index is the view mode number compared with active.viewMode: "setListViewMode" is 0 and
    // "setLargeIconViewMode" is 3. Reordering the names would put the check mark on the wrong
    // item.
    static const char *const modes[]
        = {"setListViewMode", "setColumnViewMode", "setIconViewMode", "setLargeIconViewMode"};
    for (qint64 mode = 0; mode < qint64(std::size(modes)); ++mode) {
        if (action == modes[mode]) {
            return checkedEnabled(active.viewMode == mode);
        }
    }
    if (action == "toggleFlattenHierarchy") {
        // The check mark follows the pane's state even where the location makes the command
        // unavailable.
        return checkedEnabled(active.isFlattened,
                              active.currentURL.isLocalFile() && !active.isProcessViewer && !active.isTrash);
    }
    static const char *const sorts[][2]
        = {{"sortByName", "name"},   {"sortByExtension", "extension"}, {"sortByKind", "kind"},
           {"sortBySize", "size"},   {"sortByModified", "modified"},   {"sortByCreated", "created"},
           {"sortByAdded", "added"}, {"sortByOpened", "opened"},       {"sortByPermissions", "permissions"}};
    for (const auto &sort : sorts) {
        if (action == sort[0]) {
            return checkedEnabled(active.sortKey == QLatin1String(sort[1]));
        }
    }
    if (action == "sortAscending") {
        return checkedEnabled(active.sortAscending);
    }
    if (action == "sortDescending") {
        return checkedEnabled(!active.sortAscending);
    }
    static const char *const groups[][2]
        = {{"groupNone", "none"}, {"groupByKind", "kind"}, {"groupByModified", "modified"}};
    for (const auto &group : groups) {
        // The mark shows the current mode and the enabled flag shows whether the pane offers it.
        // This holds for "none" too, which must be among the available modes to be enabled.
        if (action == group[0]) {
            return checkedEnabled(active.groupingMode == QLatin1String(group[1]),
                                  active.availableGroupingModes.contains(QLatin1String(group[1])));
        }
    }
    // An empty identifier means the action is no column toggle, so the search goes on.
    if (const QString column = PLMColumnIdentifierForToggleAction(action); !column.isEmpty()) {
        return checkedEnabled(active.visibleColumns.contains(column));
    }
    // The map is keyed by action name. A missing key means the action is not a bar toggle, which
    // is different from a bar that is present but hidden.
    if (const auto bar = state.barsVisible.constFind(action); bar != state.barsVisible.cend()) {
        return checkedEnabled(bar.value());
    }
    return std::nullopt;
}

// Overrides for the applications list and the trash, placed ahead of generalRule because that rule
// would allow many of these actions on the selection alone. An action named in neither list falls
// through, so "copy" from the trash is still judged by the general conditions.
std::optional<Result> locationRule(const QByteArray &action, const PLMMenuWindowState &state)
{
    const PLMMenuPaneState &active = state.active;
    const bool selection = active.selectedItemCount > 0;
    if (active.isApplications) {
        if (among(action,
                  {"copy",
                   "move",
                   "forceDelete",
                   "showPackageContents",
                   "quickLook",
                   "duplicateSelection",
                   "makeSymlink",
                   "copyToClipboard",
                   "cutToClipboard",
                   "pasteFromClipboard",
                   "compressSelection",
                   "extractSelection",
                   "showConvertDialog",
                   "rotateImagesClockwise",
                   "rotateImagesCounterclockwise",
                   "rotateImages180",
                   "mirrorImagesHorizontally",
                   "mirrorImagesVertically",
                   "showResizeImageDialog",
                   "newFolder",
                   "newFile",
                   "rename"})) {
            return enabled(false);
        }
        if (action == "delete") {
            return Result{selection, std::nullopt, QStringLiteral("Delete")};
        }
        if (among(action, {"getInfo", "view", "edit", "showInFinder", "copyPathToClipboard"})) {
            return enabled(selection);
        }
    }
    if (active.isTrash) {
        if (action == "delete") {
            return Result{selection, std::nullopt, QStringLiteral("Delete Forever…")};
        }
        if (among(action,
                  {"forceDelete", "newFolder", "newFile", "newFileFromTemplate", "rename", "duplicateSelection",
                   "pasteFromClipboard"})) {
            return enabled(false);
        }
    }
    return std::nullopt;
}

// The last resort, so it returns a plain result and not an optional. An action that no branch
// matches keeps the default values of the result type, as does the enabled flag in branches that
// set only a check mark or title, such as "togglePinCurrentTab".
Result generalRule(const QByteArray &action, const PLMMenuWindowState &state)
{
    const PLMMenuPaneState &active = state.active;
    const bool selection = active.selectedItemCount > 0;
    Result result;
    // Kept apart from the chain below, where "delete" shares a branch with actions that need no
    // title. The trash has its own wording, given earlier by locationRule.
    if (action == "delete") {
        result.title = QStringLiteral("Delete");
    }
    if (among(action, {"copy", "move", "compressSelection", "extractSelection", "showConvertDialog"})) {
        result.enabled = selection && targetTakesItems(state.target);
    } else if (among(action,
                     {"rotateImagesClockwise", "rotateImagesCounterclockwise", "rotateImages180",
                      "mirrorImagesHorizontally", "mirrorImagesVertically", "showResizeImageDialog"})) {
        result.enabled = selection && active.selectionIsImagesOnly && targetTakesItems(state.target);
    } else if (among(action,
                     {"getInfo", "view", "edit", "delete", "forceDelete", "showPackageContents", "calculateFolderSize",
                      "showInFinder", "quickLook", "duplicateSelection", "makeSymlink", "copyToClipboard",
                      "cutToClipboard", "copyPathToClipboard"})) {
        result.enabled = selection;
    } else if (action == "copyShareLink") {
        // Calling first() on an empty list is invalid, so the list itself is tested as well as the
        // item count. Only the first selected URL decides.
        result.enabled = selection && !active.selectedURLs.isEmpty() && PLMIsConnectionURL(active.selectedURLs.first());
    } else if (among(action, {"shareViaAirDrop", "showShareSheet", "addSelectionToCollectShelf"})) {
        result.enabled = selection && !active.isProcessViewer;
    } else if (action == "showFolderSync") {
        result.enabled = showsLocalFolder(active) && showsLocalFolder(state.target) && !active.isProcessViewer
            && !state.target.isProcessViewer;
    } else if (action == "restartAsRoot") {
        result.checked = state.runningAsRoot;
    } else if (action == "togglePinCurrentTab") {
        result.title = active.currentTabPinned ? QStringLiteral("Unpin Tab") : QStringLiteral("Pin Tab");
        result.checked = active.currentTabPinned;
    } else if (action == "reopenClosedTab") {
        result.enabled = active.canReopenClosedTab;
    } else if (action == "newFolderWithSelection") {
        // A flattened listing is excluded here, and the helper also checks that each item lies
        // directly in the folder.
        result.enabled = active.currentURL.isLocalFile() && !active.isTrash && !active.isFlattened
            && selectionIsInShownFolder(active);
    } else if (action == "pasteFromClipboard") {
        const QUrl &url = active.currentURL;
        // Connection URLs are not in this list, although the creation commands below accept them.
        // The trash needs no test in either branch, since locationRule has already refused both
        // there.
        result.enabled = (url.isLocalFile() || PLMIsArchiveEntryURL(url) || PLMIsDeviceURL(url)) && !active.isFlattened;
    } else if (among(action, {"newFolder", "newFile", "newFileFromTemplate"})) {
        const QUrl &url = active.currentURL;
        result.enabled
            = (url.isLocalFile() || PLMIsConnectionURL(url) || PLMIsArchiveEntryURL(url) || PLMIsDeviceURL(url))
            && !active.isFlattened;
    } else if (action == "goBack") {
        result.enabled = active.canGoBack;
    } else if (action == "goForward") {
        result.enabled = active.canGoForward;
    }
    return result;
}

} // namespace

// Looks up the column for a toggle action and returns an empty string for anything else. viewRule
// relies on that to tell column toggles from other actions, so a new toggle needs a row here to
// get its check mark.
QString PLMColumnIdentifierForToggleAction(const QByteArray &action)
{
    static const char *const columns[][2] = {
        {"toggleExtensionColumn", "extension"},
        {"toggleSizeColumn", "size"},
        {"toggleModifiedColumn", "modified"},
        {"toggleCreatedColumn", "created"},
        {"toggleAddedColumn", "added"},
        {"toggleOpenedColumn", "opened"},
        {"togglePermissionsColumn", "permissions"},
        {"toggleKindColumn", "kind"},
        {"toggleTagsColumn", "tags"},
        {"toggleFullPathColumn", "fullPath"},
        {"toggleDescriptionColumn", "description"},
    };
    for (const auto &column : columns) {
        if (action == column[0]) {
            return QLatin1String(column[1]);
        }
    }
    return {};
}

// The first rule with an answer wins, so the order sets priority. With two items selected in the
// trash, "delete" gets no answer until locationRule returns it enabled as "Delete Forever…". If
// text is being edited, textEditingRule answers first and disables it with no title.
PLMMenuItemValidation PLMValidateMenuItem(const QByteArray &action, const QVariant &representedObject,
                                          const PLMMenuWindowState &state)
{
    // Building the list runs all six rules before the loop starts, even when the first has an
    // answer. A rule therefore can't assume that earlier ones declined, and must have no side
    // effects.
    for (const auto &rule :
         {historyRule(action, state), panelRule(action, representedObject, state), toolRule(action, state),
          textEditingRule(action, state), viewRule(action, state), locationRule(action, state)}) {
        if (rule) {
            return *rule;
        }
    }
    return generalRule(action, state);
}
