// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/qhashfunctions.h>

// Names for the command numbers of the key map's table (1-136), and the
// commands that have no number there: menu and context-menu entries such as
// the clipboard items. Both share one space of identities, so a key, a menu
// item, a context-menu entry, a button and the session bus name a command
// the same way. Named commands are never stored and never bound to keys.
// Stored and sent as numbers: PLMCommandNumber() and PLMCommandFromNumber().

enum class PLMCommand : int {
    // Zero lies outside both ranges, so PLMCommandIsNumbered() and PLMCommandIsNamed() are both
    // false for it, and PLMCommandFromNumber() returns it for a number that matches no command.
    None = 0,
    // These values are written out because a stored number is cast straight back to a command.
    // Renumbering an entry would make numbers that are already stored name a different command.
    Open = 1,
    ShowPackageContents = 2,
    View = 3,
    Edit = 4,
    Copy = 5,
    Move = 6,
    DuplicateSelection = 7,
    NewFolder = 8,
    Delete = 9,
    TargetEqualsSource = 10,
    SwapPanes = 11,
    Refresh = 12,
    NewTab = 13,
    DuplicateCurrentTab = 14,
    CopyCurrentTabToOtherPane = 15,
    QuickView = 16,
    SwitchPane = 17,
    ForceDelete = 18,
    Rename = 19,
    GetInfo = 20,
    CalculateFolderSize = 21,
    OpenTerminal = 22,
    ShowConnections = 23,
    ShowSettings = 24,
    ToggleHidden = 25,
    SelectGroup = 26,
    DeselectGroup = 27,
    InvertSelection = 28,
    RestoreSelection = 29,
    ShowHistory = 30,
    ShowFavorites = 31,
    ShowAbout = 32,
    ShowBackgroundTaskManager = 33,
    FocusMainMenu = 34,
    ShowLeftResourcePopup = 35,
    ShowRightResourcePopup = 36,
    CompressSelection = 37,
    ExtractSelection = 38,
    ShowConvertDialog = 39,
    RotateImagesClockwise = 40,
    RotateImagesCounterclockwise = 41,
    ShowResizeImageDialog = 42,
    ShowFind = 43,
    ShowGoTo = 44,
    ParentFolder = 45,
    RootFolder = 46,
    HomeFolder = 47,
    GoBack = 48,
    GoForward = 49,
    CloseTab = 50,
    NextTab = 51,
    PreviousTab = 52,
    NewFile = 53,
    ToggleSelection = 54,
    SelectAll = 55,
    DeselectAll = 56,
    SelectSameExtension = 57,
    DeselectSameExtension = 58,
    SetListViewMode = 59,
    SetColumnViewMode = 60,
    SetIconViewMode = 61,
    SetLargeIconViewMode = 62,
    SortByName = 63,
    SortByKind = 64,
    SortBySize = 65,
    SortByModified = 66,
    FocusCommandBar = 67,
    OpenKeyboardContextMenu = 68,
    RestorePreviousSelection = 69,
    SortByExtension = 70,
    SortByCreated = 71,
    SortByAdded = 72,
    SortByOpened = 73,
    SortByPermissions = 74,
    SortAscending = 75,
    SortDescending = 76,
    ToggleExtensionColumn = 77,
    ToggleSizeColumn = 78,
    ToggleModifiedColumn = 79,
    ToggleCreatedColumn = 80,
    ToggleAddedColumn = 81,
    ToggleOpenedColumn = 82,
    TogglePermissionsColumn = 83,
    ToggleKindColumn = 84,
    ToggleTagsColumn = 85,
    ToggleFullPathColumn = 86,
    ToggleDescriptionColumn = 87,
    ToggleFlattenHierarchy = 88,
    ToggleAIBar = 89,
    ToggleStatusBar = 90,
    ToggleButtonsBar = 91,
    ToggleResourceBar = 92,
    ToggleTabsBar = 93,
    ToggleBreadcrumbsBar = 94,
    ToggleColumnHeaders = 95,
    ToggleStatsBar = 96,
    CopyShareLink = 97,
    ShowFolderSync = 98,
    NewWindow = 99,
    RestartAsRoot = 100,
    RotateImages180 = 101,
    MirrorImagesHorizontally = 102,
    MirrorImagesVertically = 103,
    BatchRename = 104,
    ShowFileHashes = 105,
    SaveWorkspace = 106,
    ShowWorkspaces = 107,
    ToggleSidebar = 108,
    ToggleSidePreview = 109,
    VerifyFileByHash = 110,
    JoinSplitFilesToTarget = 111,
    NextAppearanceTheme = 112,
    PreviousAppearanceTheme = 113,
    SplitFileToTarget = 114,
    ShareViaAirDrop = 115,
    ShowShareSheet = 116,
    TogglePaneFilter = 117,
    ToggleCollectShelf = 118,
    AddSelectionToCollectShelf = 119,
    NewFolderWithSelection = 120,
    ShowCommandPalette = 121,
    ShowQuickActions = 122,
    NewFileFromTemplate = 123,
    TogglePinCurrentTab = 124,
    ReopenClosedTab = 125,
    SaveCurrentViewStyle = 126,
    ShowViewStyles = 127,
    ToggleFileTypeColors = 128,
    ShowTextDiff = 129,
    TogglePreviewTextWordWrap = 130,
    SelectMostRecentlyUsedTab = 131,
    SelectLeastRecentlyUsedTab = 132,
    GroupNone = 133,
    GroupByKind = 134,
    GroupByModified = 135,
    // The end of the first range; PLMCommandCount has to match it. A new entry 137 would come back
    // from PLMCommandFromNumber() as None until that constant is raised too.
    RestoreFromTrash = 136,

    // Only this value is written out and the rest count up from it: Undo is 1001, Redo 1002. An
    // entry inserted in the middle shifts the number of each one after it, so adding just before
    // AfterLastNamed keeps the others as they are.
    ResetSettingsToDefaults = 1000,
    Undo,
    Redo,
    ShowInFileManager,
    QuickLook,
    ManageNewFileTemplates,
    MakeSymlink,
    CopyPathToClipboard,
    SelectAppearanceTheme,
    ZoomPreviewImageIn,
    ZoomPreviewImageOut,
    ZoomPreviewImageToFit,
    OpenPreviewImageFullScreen,
    TogglePreviewVideoPlayback,
    StopPreviewVideo,
    RewindPreviewVideo,
    ForwardPreviewVideo,
    TogglePreviewVideoFullScreen,
    ResetWindowLayoutToDefaults,
    CutToClipboard,
    CopyToClipboard,
    PasteFromClipboard,
    RunQuickAction,
    ToggleToolbarShown,
    ToggleFullScreen,
    Quit,
    OpenFeedbackPage,
    ExitFlattenedView,
    GoToApplicationFolder,
    // Not a command but the exclusive end of the named range, so it has to stay last. It is 1029
    // now, one past GoToApplicationFolder at 1028, and moves by itself when an entry is added
    // before it.
    AfterLastNamed
};

// Serves as the inclusive upper bound as well as the count, which works because the numbered
// commands run from 1 without gaps.
inline constexpr int PLMCommandCount = 136;
// Has to equal ResetSettingsToDefaults. The two are written separately, and nothing here makes the
// compiler compare them.
inline constexpr int kPLMFirstNamedCommand = 1000;

constexpr int PLMCommandNumber(PLMCommand command)
{
    return static_cast<int>(command);
}
// The command of a stored or sent number; None for numbers no command has.
constexpr PLMCommand PLMCommandFromNumber(int number)
{
    // The cast below would accept any int, so this test is what keeps out values without an
    // enumerator. 136 gives RestoreFromTrash and 1001 gives Undo, while 0, 137, 999 and 1029 all
    // give None.
    const bool known = (number >= 1 && number <= PLMCommandCount)
        || (number >= kPLMFirstNamedCommand && number < PLMCommandNumber(PLMCommand::AfterLastNamed));
    return known ? static_cast<PLMCommand>(number) : PLMCommand::None;
}

// Whether `command` is a numbered command of the key map's table.
constexpr bool PLMCommandIsNumbered(PLMCommand command)
{
    return PLMCommandNumber(command) >= 1 && PLMCommandNumber(command) <= PLMCommandCount;
}
// Whether `command` belongs to the range that starts at 1000. Both None and the end marker
// AfterLastNamed give false.
constexpr bool PLMCommandIsNamed(PLMCommand command)
{
    return PLMCommandNumber(command) >= kPLMFirstNamedCommand && command < PLMCommand::AfterLastNamed;
}

// Lets QHash and QSet take commands as keys; they find it by argument-dependent lookup, so it
// stays in the enum's own namespace. Hashing the number agrees with equality, since equal commands
// have equal numbers.
inline size_t qHash(PLMCommand command, size_t seed = 0) noexcept
{
    return qHash(PLMCommandNumber(command), seed);
}
