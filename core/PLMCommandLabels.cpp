// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMCommandLabels.h"

#include "core/PLMKeymap.h"

#include <span>

namespace {

struct Text {
    PLMCommand command;
    const char *text; // UTF-8
};

QString find(std::span<const Text> table, PLMCommand command)
{
    for (const Text &entry : table) {
        if (entry.command == command) {
            return QString::fromUtf8(entry.text);
        }
    }
    return QString();
}

// The named commands' titles; the numbered ones' are the key map's.
std::span<const Text> namedTitles()
{
    using C = PLMCommand;
    static constexpr Text table[] = {
        {C::ResetSettingsToDefaults, "Reset to Defaults..."},
        {C::Undo, "Undo"},
        {C::Redo, "Redo"},
        {C::ShowInFileManager, "Show in File Manager"},
        {C::QuickLook, "Quick Look"},
        {C::ManageNewFileTemplates, "Manage New-File Templates…"},
        {C::MakeSymlink, "Make Symlink"},
        {C::CopyPathToClipboard, "Copy Path to Clipboard"},
        {C::SelectAppearanceTheme, "Theme"},
        {C::ZoomPreviewImageIn, "Zoom In"},
        {C::ZoomPreviewImageOut, "Zoom Out"},
        {C::ZoomPreviewImageToFit, "Zoom to Fit"},
        {C::OpenPreviewImageFullScreen, "Open Image Full Screen"},
        {C::TogglePreviewVideoPlayback, "Play / Pause"},
        {C::StopPreviewVideo, "Stop"},
        {C::RewindPreviewVideo, "Rewind 10 Seconds"},
        {C::ForwardPreviewVideo, "Forward 10 Seconds"},
        {C::TogglePreviewVideoFullScreen, "Enter Full Screen"},
        {C::ResetWindowLayoutToDefaults, "Reset Window Position and Size"},
        {C::CutToClipboard, "Cut to Clipboard"},
        {C::CopyToClipboard, "Copy to Clipboard"},
        {C::PasteFromClipboard, "Paste from Clipboard"},
        {C::RunQuickAction, "Quick Action"},
        {C::ToggleToolbarShown, "Hide Toolbar"},
        {C::ToggleFullScreen, "Enter Full Screen"},
        {C::Quit, "Quit PelmarFileManager"},
        {C::OpenFeedbackPage, "Request a Feature or Report a Bug"},
        {C::ExitFlattenedView, "Exit Flattened View"},
        {C::GoToApplicationFolder, "Show Application Folder"},
    };
    return table;
}

// Where menus call a command otherwise.
std::span<const Text> menuLabels()
{
    using C = PLMCommand;
    static constexpr Text table[] = {
        {C::Open, "Open"},
        {C::ShowSettings, "Settings..."},
        {C::ShowFind, "Find Files…"},
        {C::GetInfo, "Info"},
        {C::NewFolderWithSelection, "New Folder with Selection…"},
        {C::BatchRename, "Batch Rename..."},
        {C::ShowTextDiff, "Compare Text Files…"},
        {C::ShowFileHashes, "Calculate Hashes..."},
        {C::VerifyFileByHash, "Verify by Hash..."},
        {C::SplitFileToTarget, "Split File to Target..."},
        {C::JoinSplitFilesToTarget, "Join Split Files to Target..."},
        {C::ForceDelete, "Delete Permanently"},
        {C::Copy, "Copy to target pane"},
        {C::Move, "Move to target pane"},
        {C::ShowShareSheet, "Share..."},
        {C::RotateImagesClockwise, "Clockwise 90°"},
        {C::RotateImagesCounterclockwise, "Counterclockwise 90°"},
        {C::ShowHistory, "Open History"},
        {C::ShowFavorites, "Open Favorites"},
        {C::ShowCommandPalette, "Command Palette…"},
        {C::ShowQuickActions, "Manage Quick Actions…"},
        {C::OpenTerminal, "Open Terminal Here"},
        {C::SetListViewMode, "Full"},
        {C::SetColumnViewMode, "Brief"},
        {C::SetIconViewMode, "Thumbs"},
        {C::SortByName, "Name"},
        {C::SortByExtension, "Extension"},
        {C::SortBySize, "Size"},
        {C::SortByModified, "Date Modified"},
        {C::SortByCreated, "Date Created"},
        {C::SortByAdded, "Date Added"},
        {C::SortByOpened, "Date Last Opened"},
        {C::SortByKind, "Kind"},
        {C::SortByPermissions, "Permissions"},
        {C::SortAscending, "Ascending"},
        {C::SortDescending, "Descending"},
        {C::GroupNone, "None"},
        {C::GroupByKind, "Kind"},
        {C::GroupByModified, "Date Modified"},
        {C::ToggleExtensionColumn, "extension"},
        {C::ToggleSizeColumn, "size"},
        {C::ToggleModifiedColumn, "modified"},
        {C::ToggleCreatedColumn, "created"},
        {C::ToggleAddedColumn, "added"},
        {C::ToggleOpenedColumn, "opened"},
        {C::TogglePermissionsColumn, "permissions"},
        {C::ToggleKindColumn, "kind"},
        {C::ToggleTagsColumn, "tags"},
        {C::ToggleFullPathColumn, "full path"},
        {C::ToggleDescriptionColumn, "description"},
        {C::ToggleAIBar, "AI Bar"},
        {C::ToggleStatusBar, "Status Bar"},
        {C::ToggleButtonsBar, "Buttons Bar"},
        {C::ToggleResourceBar, "Resource Bar"},
        {C::ToggleTabsBar, "Tabs Bar"},
        {C::ToggleBreadcrumbsBar, "Breadcrumbs Bar"},
        {C::ToggleColumnHeaders, "Column Headers"},
        {C::ToggleStatsBar, "Stats Bar"},
        {C::ToggleSidebar, "Workspace Sidebar"},
        {C::ToggleSidePreview, "Preview Pane"},
        {C::ToggleCollectShelf, "Collect Shelf"},
        {C::TogglePreviewTextWordWrap, "Preview Word Wrap"},
        {C::SaveWorkspace, "Save Current Workspace..."},
        {C::ShowViewStyles, "Apply View Style…"},
        {C::SaveCurrentViewStyle, "Save Current View Style…"},
        {C::ToggleHidden, "Show Hidden Files"},
        {C::ShowAbout, "About PelmarFileManager"},
        {C::NewFileFromTemplate, "Choose Template…"},
        {C::OpenFeedbackPage, "✉️ Request a Feature or Report a Bug"},
    };
    return table;
}

} // namespace

QString PLMCommandTitle(PLMCommand command)
{
    return PLMCommandIsNumbered(command) ? PLMKeymap::titleForCommand(command) : find(namedTitles(), command);
}

QString PLMCommandLabel(PLMCommand command)
{
    const QString label = find(menuLabels(), command);
    return label.isEmpty() ? PLMCommandTitle(command) : label;
}
