// SPDX-License-Identifier: GPL-3.0-or-later
// What menus call a command, written once: the key map's title serves
// where no menu needs another word ("Info" for Get Info, "Name" in Sort by).
#include "ui/PLMMenuItems.h"
#include "window/commands/PLMCommandRegistry.h"

namespace {

struct Label {
    PLMCommand command;
    const char *label;
};

std::span<const Label> labels()
{
    using C = PLMCommand;
    static constexpr Label table[] = {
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

QString PLMCommandRegistry::label(PLMCommand command)
{
    for (const Label &entry : labels()) {
        if (entry.command == command) {
            return QString::fromUtf8(entry.label);
        }
    }
    return title(command);
}

QIcon PLMCommandRegistry::icon(PLMCommand command)
{
    switch (command) {
    case PLMCommand::ManageNewFileTemplates:
        return PLMMenuImageWithSymbols({QStringLiteral("doc.on.doc")});
    case PLMCommand::MakeSymlink:
        return PLMMenuImageWithSymbols({QStringLiteral("link")});
    default:
        return PLMMenuImageForCommand(command);
    }
}
