// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMCommandLabels.h"

#include "core/PLMKeymap.h"

#include <span>

namespace {

// One row tying a command to a fixed text; namedTitles and menuLabels are both tables of these,
// and find reads either. The texts form layers: PLMCommandLabel asks the menu table first,
// PLMCommandShortLabel the toolbar table, and both fall back to PLMCommandTitle. The menu and
// toolbar tables therefore need a text only where their wording should differ from the title.
struct Text {
    PLMCommand command;
    const char *text; // UTF-8
};

// Walks the table from the top and returns the first row's text for the command, so a duplicate
// row further down has no effect. The tables need no particular order.
QString find(std::span<const Text> table, PLMCommand command)
{
    for (const Text &entry : table) {
        if (entry.command == command) {
            // The texts hold characters beyond ASCII, such as "…" and "°". Read as Latin-1, the
            // two UTF-8 bytes of "°" would show up as two characters.
            return QString::fromUtf8(entry.text);
        }
    }
    // An empty string means "no row", which is what PLMCommandLabel tests for before it falls back
    // to the title.
    return QString();
}

// The named commands' titles; the numbered ones' are the key map's.
std::span<const Text> namedTitles()
{
    using C = PLMCommand;
    // Static, because the function returns a span that only points at the rows; a plain local
    // array would be gone when the caller reads it. The texts are fixed and know no state:
    // ToggleToolbarShown gives "Hide Toolbar" whether or not the toolbar is visible. A named
    // command without a row here has an empty title.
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
    // Only menu wording that differs from the title belongs here; OpenFeedbackPage, for example,
    // gains an envelope that its title lacks. Labels are not unique: SortByKind and GroupByKind
    // are both "Kind", and SortByModified and GroupByModified both "Date Modified", so a label
    // cannot be turned back into a command.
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

// A command with its icon names in order of preference. The initializer_list does not own its
// strings: copying an entry copies only a reference to the list behind it.
struct Symbols {
    PLMCommand command;
    std::initializer_list<const char *> symbols;
};

// The menus' icons: each command's symbols, the first the theme has wins.
std::span<const Symbols> menuSymbols()
{
    using C = PLMCommand;
    // Being static keeps both the rows and the lists written inside their braces alive for the
    // whole program. Without it the returned span, and the symbol lists in it, would point at
    // storage that no longer exists.
    static const Symbols table[] = {
        {C::ManageNewFileTemplates, {"doc.on.doc"}},
        {C::MakeSymlink, {"link"}},
        {C::Move, {"arrow.right.doc.on.clipboard", "arrow.right"}},
        {C::DuplicateSelection, {"doc.on.doc", "plus.square.on.square"}},
        {C::NewFolder, {"folder.badge.plus"}},
        {C::Delete, {"trash"}},
        {C::ForceDelete, {"trash"}},
        {C::Rename, {"pencil"}},
        {C::CompressSelection, {"archivebox", "tray.and.arrow.down"}},
        {C::ExtractSelection, {"tray.and.arrow.up", "archivebox"}},
        {C::ShowConvertDialog, {"arrow.triangle.2.circlepath", "wand.and.stars"}},
        {C::RotateImagesClockwise, {"rotate.right", "rotate.left"}},
        {C::RotateImagesCounterclockwise, {"rotate.right", "rotate.left"}},
        {C::RotateImages180, {"rotate.right", "rotate.left"}},
        {C::ShowResizeImageDialog, {"arrow.up.left.and.arrow.down.right", "crop"}},
        {C::ShowGoTo, {"arrow.turn.down.right", "location"}},
        {C::NewFile, {"doc.badge.plus", "doc"}},
        {C::CopyShareLink, {"link"}},
        {C::ShowFolderSync, {"arrow.left.arrow.right.square", "folder"}},
        {C::NewWindow, {"macwindow.badge.plus", "plus.rectangle.on.rectangle"}},
        {C::RestartAsRoot, {"lock.shield", "lock"}},
        {C::MirrorImagesHorizontally, {"arrow.left.and.right"}},
        {C::MirrorImagesVertically, {"arrow.up.and.down"}},
        {C::BatchRename, {"character.cursor.ibeam", "pencil.and.list.clipboard"}},
        {C::ShowFileHashes, {"number", "checkmark.seal"}},
        {C::SaveWorkspace, {"rectangle.split.2x1", "square.and.arrow.down"}},
        {C::ShowWorkspaces, {"square.stack.3d.up", "sidebar.left"}},
        {C::VerifyFileByHash, {"checkmark.shield", "checkmark.seal"}},
        {C::JoinSplitFilesToTarget, {"arrow.triangle.merge", "square.stack.3d.up"}},
        {C::SplitFileToTarget, {"rectangle.split.3x1", "square.stack.3d.down.right"}},
        {C::ShowShareSheet, {"square.and.arrow.up"}},
        {C::TogglePaneFilter, {"line.3.horizontal.decrease.circle"}},
        {C::ToggleCollectShelf, {"tray.full"}},
        {C::AddSelectionToCollectShelf, {"tray.and.arrow.down", "tray.full"}},
        {C::NewFolderWithSelection, {"folder.badge.plus", "folder.fill.badge.plus"}},
        {C::ShowCommandPalette, {"command.square", "command"}},
        {C::ShowQuickActions, {"bolt.square", "bolt"}},
        {C::NewFileFromTemplate, {"doc.badge.gearshape", "doc.on.doc"}},
        {C::TogglePinCurrentTab, {"pin.fill"}},
        {C::ReopenClosedTab, {"arrow.uturn.backward", "clock.arrow.circlepath"}},
        {C::SaveCurrentViewStyle, {"rectangle.3.group", "square.grid.2x2"}},
        {C::ShowViewStyles, {"rectangle.3.group", "square.grid.2x2"}},
        {C::ToggleFileTypeColors, {"paintpalette", "textformat"}},
        {C::ShowTextDiff, {"rectangle.split.2x1", "arrow.left.arrow.right"}},
        {C::TogglePreviewTextWordWrap, {"text.word.spacing", "textformat"}},
        {C::RestoreFromTrash, {"arrow.uturn.backward", "arrowshape.turn.up.backward"}},
    };
    return table;
}

// The toolbar's symbols and its and the function-key row's short words.
struct ToolbarLook {
    PLMCommand command;
    // Null for Copy and Move, which have a short word but no toolbar symbol;
    // PLMCommandToolbarSymbol turns that into an empty string.
    const char *symbol;
    // Null is what triggers the fallback. An empty literal would count as a label and be shown as
    // no text at all.
    const char *shortLabel; // null: the title
};

std::span<const ToolbarLook> toolbarLooks()
{
    using C = PLMCommand;
    // A row may fill in either field or both: GoBack has only a symbol, Copy only a word, ShowFind
    // has "magnifyingglass" and "Find". These symbols are independent of menuSymbols, so an icon
    // used in both places has to be changed in both tables.
    static constexpr ToolbarLook table[] = {
        {C::GoBack, "chevron.left", nullptr},
        {C::GoForward, "chevron.right", nullptr},
        {C::ShowFind, "magnifyingglass", "Find"},
        {C::GetInfo, "info.circle", "Info"},
        {C::CompressSelection, "archivebox", "Compress"},
        {C::ShowBackgroundTaskManager, "list.bullet.rectangle", "Background Tasks"},
        {C::Refresh, "arrow.clockwise", nullptr},
        {C::ShowConnections, "network", nullptr},
        {C::ShowSettings, "gearshape", "Settings"},
        {C::ToggleSidebar, "sidebar.left", nullptr},
        {C::ToggleSidePreview, "sidebar.right", nullptr},
        {C::ToggleCollectShelf, "tray.full", nullptr},
        {C::SetListViewMode, "list.bullet", nullptr},
        {C::SetColumnViewMode, "list.bullet.below.rectangle", nullptr},
        {C::SetIconViewMode, "square.grid.2x2", nullptr},
        {C::SetLargeIconViewMode, "square.grid.2x2.fill", nullptr},
        {C::RunQuickAction, "bolt.square", nullptr},
        {C::Copy, nullptr, "Copy"},
        {C::Move, nullptr, "Move"},
    };
    return table;
}

// Returns a pointer into the static table, valid for the whole program and not to be deleted, or
// null when the command has no row. Null is an ordinary result that both callers check for.
const ToolbarLook *toolbarLook(PLMCommand command)
{
    // The loop variable has to be a reference: its address is returned, and with a copy that
    // address would be dead as soon as the function ends.
    for (const ToolbarLook &look : toolbarLooks()) {
        if (look.command == command) {
            return &look;
        }
    }
    return nullptr;
}

} // namespace

QString PLMCommandTitle(PLMCommand command)
{
    // The numbered test comes first, so a row in namedTitles for a numbered command would never be
    // read; its title has to be changed in the key map.
    return PLMCommandIsNumbered(command) ? PLMKeymap::titleForCommand(command) : find(namedTitles(), command);
}

// The menu wording, or the title where the menu has none. OpenTerminal gives "Open Terminal Here"
// from the menu table, while QuickLook has no row there and gives its title.
QString PLMCommandLabel(PLMCommand command)
{
    const QString label = find(menuLabels(), command);
    // The test is for an empty text and not for a missing row, so an empty entry in menuLabels
    // cannot blank a menu item; it brings back the title.
    return label.isEmpty() ? PLMCommandTitle(command) : label;
}

QString PLMCommandShortLabel(PLMCommand command)
{
    const ToolbarLook *look = toolbarLook(command);
    // The fallback is the title and not the menu label. ToggleSidebar has a row but no short word,
    // so it gets its title here and not "Workspace Sidebar". For Move the short word is "Move",
    // while its menu label is "Move to target pane".
    return look && look->shortLabel ? QString::fromUtf8(look->shortLabel) : PLMCommandTitle(command);
}

// Returns the candidates in table order without checking which of them the theme has; that choice
// is left to the caller, so the order must be kept. NewFile gives "doc.badge.plus", then "doc". A
// command without a row gives an empty list.
QStringList PLMCommandMenuSymbols(PLMCommand command)
{
    QStringList names;
    for (const Symbols &entry : menuSymbols()) {
        if (entry.command == command) {
            for (const char *symbol : entry.symbols) {
                names.append(QLatin1String(symbol));
            }
            // Stops at the first row for the command, so the symbols of a duplicate row are not
            // appended to the list.
            break;
        }
    }
    return names;
}

QString PLMCommandToolbarSymbol(PLMCommand command)
{
    const ToolbarLook *look = toolbarLook(command);
    // Both a missing row and a row with a null symbol end in an empty string. The pointer test
    // must stay in front, since most commands may have no row and look is then null.
    return look && look->symbol ? QLatin1String(look->symbol) : QString();
}
