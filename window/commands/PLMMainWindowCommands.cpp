// SPDX-License-Identifier: GPL-3.0-or-later
// The command registry, which gathers every feature's rows once, and the rows
// of the window's own commands (those of no feature folder of their own). A
// row of a feature the window does not offer names that feature; running it
// says so in the status line, in words.
#include "core/PLMCommandLabels.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMPane.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/contextmenu/PLMPaneSelectionContextMenu.h"
#include "pane/favorites/PLMPaneFavorites.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMPaneReveal.h"
#include "pane/rename/PLMPaneRename.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "platform/PLMFileManagerReveal.h"
#include "platform/PLMKeyDescription.h"
#include "ui/PLMAlert.h"
#include "viewers/PLMSidePreviewImageDisplay.h"
#include "viewers/PLMSidePreviewMediaDisplay.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/archives/PLMMainWindowCompress.h"
#include "window/archives/PLMMainWindowExtraction.h"
#include "window/chrome/PLMMainToolbar.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/chrome/PLMMainWindowChrome.h"
#include "window/clipboard/PLMMainWindowClipboard.h"
#include "window/commandbar/PLMMainWindowCommandBar.h"
#include "window/commandbar/PLMTerminalLaunch.h"
#include "window/commands/PLMCommandRegistry.h"
#include "window/commands/PLMMainWindowResetSettings.h"
#include "window/commands/PLMMenuValidation.h"
#include "window/commands/PLMRestartAsRoot.h"
#include "window/connections/PLMMainWindowConnections.h"
#include "window/deletion/PLMMainWindowDeletion.h"
#include "window/edit/PLMMainWindowEdit.h"
#include "window/foldersize/PLMMainWindowFolderSize.h"
#include "window/history/PLMMainWindowFileHistory.h"
#include "window/images/PLMMainWindowImages.h"
#include "window/info/PLMInfoWindowController.h"
#include "window/keys/PLMMainWindowKeys.h"
#include "window/launchers/PLMMainWindowGoTo.h"
#include "window/launchers/PLMMainWindowLaunchers.h"
#include "window/layout/PLMCommandRows.h"
#include "window/media/PLMMainWindowConversion.h"
#include "window/newitems/PLMMainWindowNewItems.h"
#include "window/opening/PLMMainWindowOpener.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"
#include "window/preview/PLMMainWindowSidePreview.h"
#include "window/private/PLMMainWindowPrivate.h"
#include "window/private/PLMMainWindowState.h"
#include "window/quickactions/PLMMainWindowQuickActions.h"
#include "window/settings/PLMSettingsWindowController.h"
#include "window/shelf/PLMCollectShelfViewController.h"
#include "window/shelf/PLMMainWindowCollectShelf.h"
#include "window/staging/PLMMainWindowStaging.h"
#include "window/status/PLMStatusRow.h"
#include "window/targets/PLMMainWindowTargets.h"
#include "window/taskmanager/PLMBackgroundTaskManager.h"
#include "window/templates/PLMTemplatesWindowController.h"
#include "window/transfers/PLMMainWindowCopyMove.h"
#include "window/viewstyles/PLMMainWindowViewStyles.h"
#include "window/workspaces/PLMMainWindowWorkspaces.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <utility>

struct PLMMainWindowCommandTable {
    using Row = PLMCommandRegistryRow;
    using C = PLMMainWindowController;
    using I = PLMCommandInvocation;
    using T = PLMCommandTarget;
    using A = PLMCommandAvailability;

    static PLMPane &pane(C &c) { return *c.activePane(); }
    // The Collect Shelf while it has the keyboard focus: select all and
    // deselect all act on its rows then.
    static PLMCollectShelfViewController *focusedShelf(C &c)
    {
        PLMMainWindowCollectShelf *shelf = PLMMainWindowCollectShelf::of(c);
        return shelf && shelf->hasKeyboardFocus() ? shelf->panel() : nullptr;
    }
    static void sortBy(C &c, const char *key)
    {
        pane(c).listing().sortByKey(QLatin1String(key), pane(c).listing().currentSortDirection());
    }
    static void sortDirection(C &c, PLMSortDirection direction)
    {
        pane(c).listing().sortByKey(pane(c).listing().currentSortKey(), direction);
    }
    static void toggleColumn(C &c, PLMCommand command)
    {
        pane(c).columns().toggle(PLMColumnIdentifierForCommand(command));
    }
    static void group(C &c, const char *mode) { pane(c).listing().setGroupingMode(QLatin1String(mode)); }
    // The pane bars: both panes take the opposite of the left pane's state.
    static void togglePaneBar(C &c, PLMPaneBar bar)
    {
        const bool visible = !c.leftPane()->viewStyle().isBarVisible(bar);
        c.leftPane()->viewStyle().setBarVisible(bar, visible);
        c.rightPane()->viewStyle().setBarVisible(bar, visible);
    }
    template<PLMCommand command>
    static void toggleBar(C &c, const I &)
    {
        c.bars()->toggle(*PLMMainWindowBars::barForCommand(command));
    }
    template<PLMCommand command>
    static constexpr Row bar()
    {
        return built(command, T::Window, &toggleBar<command>);
    }
    static void toggleFileTypeColors(C &c)
    {
        PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
        const bool wasOn = settings.boolForKey(QLatin1String(PLMSettingUseFileTypeColors));
        settings.setBool(!wasOn, QLatin1String(PLMSettingUseFileTypeColors));
        c.setStatusMessage(wasOn ? QStringLiteral("File type colors off") : QStringLiteral("File type colors on"));
    }
    static void sendToApplication(PLMCommand command, const I &invocation)
    {
        if (const auto &perform = PLMMainWindowApplication().performCommand) {
            perform(command, invocation.value);
        }
    }
    static bool eventShortcutIs(const I &invocation, const char *shortcut)
    {
        return invocation.event != nullptr
            && PLMKeymap::shortcutStringForEvent(*invocation.event) == QLatin1String(shortcut);
    }
    static void showTheme(C &c, const QString &applied)
    {
        if (!applied.isEmpty()) {
            c.setStatusMessage(QStringLiteral("Theme: %1").arg(applied));
        }
    }

    static constexpr Row built(PLMCommand command, T target, Row::Run run)
    {
        return {command, target, A::Built, run, nullptr};
    }
    static constexpr Row named(Row row, const char *textAction = nullptr)
    {
        row.textAction = textAction;
        if (textAction) {
            row.target = T::FocusedText;
        }
        return row;
    }

    // Window commands that act on both panes or on the window itself.
    static void targetEqualsSource(C &c);
    static void swapPanes(C &c);
    static void toggleHidden(C &c);
    static void focusMainMenu(C &c);
    // The active pane's context menu at its list.
    static void openKeyboardContextMenu(C &c);
    // The "Select group" and "Deselect group" prompt: a wildcard pattern
    // applied to the active pane when the first button ends it.
    enum class PatternSelection { Select, Deselect };
    enum class PatternItems { All, FilesOnly };
    static void promptSelectionPattern(C &c, PatternSelection selection, PatternItems items);

    // The window's own rows: those of no feature folder of their own.
    static void registerCommands(PLMCommandRegistrar &registrar);
};

namespace {

// Runs one of the side preview's own actions on one of its displays; beeps
// without a preview.
template<typename Display>
void previewPanelDo(PLMMainWindowController &c, Display *(PLMSidePreviewViewController::*display)() const,
                    void (Display::*action)())
{
    PLMMainWindowSidePreview *preview = PLMMainWindowSidePreview::of(c);
    if (!preview || !preview->panel()) {
        QApplication::beep();
        return;
    }
    ((preview->panel()->*display)()->*action)();
}

} // namespace

void PLMMainWindowCommandTable::registerCommands(PLMCommandRegistrar &registrar)
{
    static const Row table[] = {
        built(PLMCommand::Open, T::ActivePane, [](C &c, const I &) { c.activePane()->reveal().openPrimaryItem(); }),
        built(PLMCommand::ShowPackageContents, T::ActivePane,
              [](C &c, const I &) { c.opener()->showPackageContents(c.activePane()); }),
        built(PLMCommand::View, T::ActivePane, [](C &c, const I &) { c.staging()->view(); }),
        built(PLMCommand::Edit, T::ActivePane, [](C &c, const I &) { c.editing()->edit(); }),
        built(PLMCommand::Copy, T::ActivePane, [](C &c, const I &) { c.copyMove()->copy(); }),
        built(PLMCommand::Move, T::ActivePane, [](C &c, const I &) { c.copyMove()->move(); }),
        built(PLMCommand::DuplicateSelection, T::ActivePane, [](C &c, const I &) { c.duplicateSelection(); }),
        built(PLMCommand::TargetEqualsSource, T::Window, [](C &c, const I &) { targetEqualsSource(c); }),
        built(PLMCommand::SwapPanes, T::Window, [](C &c, const I &) { swapPanes(c); }),
        built(PLMCommand::Refresh, T::ActivePane, [](C &c, const I &) { pane(c).reload(); }),
        built(PLMCommand::NewTab, T::ActivePane, [](C &c, const I &) { pane(c).tabs().newTab(); }),
        built(PLMCommand::DuplicateCurrentTab, T::ActivePane,
              [](C &c, const I &) { pane(c).tabs().duplicateCurrentTab(); }),
        built(PLMCommand::CopyCurrentTabToOtherPane, T::ActivePane,
              [](C &c, const I &) { pane(c).tabs().copyCurrentTabToOtherPane(); }),
        built(PLMCommand::QuickView, T::ActivePane, [](C &c, const I &) { c.staging()->view(); }),
        built(PLMCommand::SwitchPane, T::Window, [](C &c, const I &) { c.switchPane(); }),
        built(PLMCommand::Rename, T::ActivePane, [](C &c, const I &) { pane(c).rename().begin(); }),
        built(PLMCommand::GetInfo, T::ActivePane, [](C &c, const I &) { PLMGetInfo(c); }),
        built(PLMCommand::CalculateFolderSize, T::ActivePane,
              [](C &c, const I &invocation) {
                  // Space toggles the selection unless folder sizes are asked for.
                  if (eventShortcutIs(invocation, "Space")
                      && !PLMSettingsStore::sharedStore().boolForKey(
                          QLatin1String(PLMSettingCalculateFolderSizeOnSpace))) {
                      pane(c).selection().toggleCurrentSelection();
                      return;
                  }
                  PLMCalculateFolderSize(c);
              }),
        built(PLMCommand::OpenTerminal, T::ActivePane, [](C &c, const I &) { PLMMainWindowTerminal::openTerminal(c); }),
        built(PLMCommand::ShowConnections, T::Window, [](C &c, const I &) { PLMShowConnections(c); }),
        built(PLMCommand::ShowSettings, T::Window,
              [](C &c, const I &) { PLMSettingsWindowController::showForWindow(c); }),
        built(PLMCommand::ToggleHidden, T::Window, [](C &c, const I &) { toggleHidden(c); }),
        built(PLMCommand::SelectGroup, T::ActivePane,
              [](C &c, const I &invocation) {
                  const bool filesOnly = eventShortcutIs(invocation, "Num+")
                      && PLMSettingsStore::sharedStore().boolForKey(
                          QLatin1String(PLMSettingNumericPlusSelectFilesOnly));
                  promptSelectionPattern(c, PatternSelection::Select,
                                         filesOnly ? PatternItems::FilesOnly : PatternItems::All);
              }),
        built(PLMCommand::DeselectGroup, T::ActivePane,
              [](C &c, const I &) { promptSelectionPattern(c, PatternSelection::Deselect, PatternItems::All); }),
        built(PLMCommand::InvertSelection, T::ActivePane,
              [](C &c, const I &) { pane(c).selection().invertSelection(); }),
        built(PLMCommand::RestoreSelection, T::ActivePane,
              [](C &c, const I &) { pane(c).selection().restorePreviousSelection(); }),
        built(PLMCommand::ShowHistory, T::ActivePane, [](C &c, const I &) { pane(c).showHistoryMenu(); }),
        built(PLMCommand::ShowFavorites, T::ActivePane, [](C &c, const I &) { pane(c).favorites()->showMenu(); }),
        built(PLMCommand::ShowAbout, T::Application,
              [](C &, const I &invocation) { sendToApplication(PLMCommand::ShowAbout, invocation); }),
        built(PLMCommand::FocusMainMenu, T::Window, [](C &c, const I &) { focusMainMenu(c); }),
        built(PLMCommand::ShowLeftResourcePopup, T::Window,
              [](C &c, const I &) { c.leftPane()->volumes()->showMenuFromKeyboard(); }),
        built(PLMCommand::ShowRightResourcePopup, T::Window,
              [](C &c, const I &) { c.rightPane()->volumes()->showMenuFromKeyboard(); }),
        built(PLMCommand::ShowGoTo, T::ActivePane, [](C &c, const I &) { PLMMainWindowGoTo::showGoTo(c); }),
        built(PLMCommand::ParentFolder, T::ActivePane, [](C &c, const I &) { pane(c).reveal().goToParentFolder(); }),
        built(PLMCommand::RootFolder, T::ActivePane, [](C &c, const I &) { pane(c).reveal().goToRootFolder(); }),
        built(PLMCommand::HomeFolder, T::ActivePane, [](C &c, const I &) { pane(c).goToHomeFolder(); }),
        built(PLMCommand::GoBack, T::ActivePane, [](C &c, const I &) { pane(c).goBack(); }),
        built(PLMCommand::GoForward, T::ActivePane, [](C &c, const I &) { pane(c).goForward(); }),
        built(PLMCommand::CloseTab, T::ActivePane, [](C &c, const I &) { pane(c).tabs().closeCurrentTab(); }),
        built(PLMCommand::NextTab, T::ActivePane, [](C &c, const I &) { pane(c).tabs().selectNextTab(); }),
        built(PLMCommand::PreviousTab, T::ActivePane, [](C &c, const I &) { pane(c).tabs().selectPreviousTab(); }),
        built(PLMCommand::ToggleSelection, T::ActivePane,
              [](C &c, const I &) { pane(c).selection().toggleCurrentSelection(); }),
        named(built(PLMCommand::SelectAll, T::ActivePane,
                    [](C &c, const I &) {
                        if (PLMCollectShelfViewController *shelf = focusedShelf(c)) {
                            shelf->selectAllShelfItems();
                            return;
                        }
                        pane(c).selection().selectAllItems();
                    }),
              "selectAll"),
        built(PLMCommand::DeselectAll, T::ActivePane,
              [](C &c, const I &) {
                  if (PLMCollectShelfViewController *shelf = focusedShelf(c)) {
                      shelf->deselectAllShelfItems();
                      return;
                  }
                  pane(c).selection().deselectAllItems();
              }),
        built(PLMCommand::SelectSameExtension, T::ActivePane,
              [](C &c, const I &) { pane(c).selection().selectItemsWithSameExtensionAsSelection(); }),
        built(PLMCommand::DeselectSameExtension, T::ActivePane,
              [](C &c, const I &) { pane(c).selection().deselectItemsWithSameExtensionAsSelection(); }),
        built(PLMCommand::SetListViewMode, T::ActivePane,
              [](C &c, const I &) { pane(c).viewModes().setMode(PLMViewMode::List); }),
        built(PLMCommand::SetColumnViewMode, T::ActivePane,
              [](C &c, const I &) { pane(c).viewModes().setMode(PLMViewMode::Columns); }),
        built(PLMCommand::SetIconViewMode, T::ActivePane,
              [](C &c, const I &) { pane(c).viewModes().setMode(PLMViewMode::Icons); }),
        built(PLMCommand::SetLargeIconViewMode, T::ActivePane,
              [](C &c, const I &) { pane(c).viewModes().setMode(PLMViewMode::LargeIcons); }),
        built(PLMCommand::SortByName, T::ActivePane, [](C &c, const I &) { sortBy(c, "name"); }),
        built(PLMCommand::SortByKind, T::ActivePane, [](C &c, const I &) { sortBy(c, "kind"); }),
        built(PLMCommand::SortBySize, T::ActivePane, [](C &c, const I &) { sortBy(c, "size"); }),
        built(PLMCommand::SortByModified, T::ActivePane, [](C &c, const I &) { sortBy(c, "modified"); }),
        built(PLMCommand::FocusCommandBar, T::Window,
              [](C &c, const I &) { PLMMainWindowCommandBar::of(c).focusCommandBar(); }),
        built(PLMCommand::OpenKeyboardContextMenu, T::ActivePane, [](C &c, const I &) { openKeyboardContextMenu(c); }),
        built(PLMCommand::RestorePreviousSelection, T::ActivePane,
              [](C &c, const I &) {
                  // A pending cut is cancelled first.
                  c.paneDelegate()->filePaneCancelCutClipboardFromEscape(&pane(c));
                  pane(c).selection().restorePreviousSelectionFromEscape();
              }),
        built(PLMCommand::SortByExtension, T::ActivePane, [](C &c, const I &) { sortBy(c, "extension"); }),
        built(PLMCommand::SortByCreated, T::ActivePane, [](C &c, const I &) { sortBy(c, "created"); }),
        built(PLMCommand::SortByAdded, T::ActivePane, [](C &c, const I &) { sortBy(c, "added"); }),
        built(PLMCommand::SortByOpened, T::ActivePane, [](C &c, const I &) { sortBy(c, "opened"); }),
        built(PLMCommand::SortByPermissions, T::ActivePane, [](C &c, const I &) { sortBy(c, "permissions"); }),
        built(PLMCommand::SortAscending, T::ActivePane,
              [](C &c, const I &) { sortDirection(c, PLMSortDirection::Ascending); }),
        built(PLMCommand::SortDescending, T::ActivePane,
              [](C &c, const I &) { sortDirection(c, PLMSortDirection::Descending); }),
        built(PLMCommand::ToggleExtensionColumn, T::ActivePane,
              [](C &c, const I &) { toggleColumn(c, PLMCommand::ToggleExtensionColumn); }),
        built(PLMCommand::ToggleSizeColumn, T::ActivePane,
              [](C &c, const I &) { toggleColumn(c, PLMCommand::ToggleSizeColumn); }),
        built(PLMCommand::ToggleModifiedColumn, T::ActivePane,
              [](C &c, const I &) { toggleColumn(c, PLMCommand::ToggleModifiedColumn); }),
        built(PLMCommand::ToggleCreatedColumn, T::ActivePane,
              [](C &c, const I &) { toggleColumn(c, PLMCommand::ToggleCreatedColumn); }),
        built(PLMCommand::ToggleAddedColumn, T::ActivePane,
              [](C &c, const I &) { toggleColumn(c, PLMCommand::ToggleAddedColumn); }),
        built(PLMCommand::ToggleOpenedColumn, T::ActivePane,
              [](C &c, const I &) { toggleColumn(c, PLMCommand::ToggleOpenedColumn); }),
        built(PLMCommand::TogglePermissionsColumn, T::ActivePane,
              [](C &c, const I &) { toggleColumn(c, PLMCommand::TogglePermissionsColumn); }),
        built(PLMCommand::ToggleKindColumn, T::ActivePane,
              [](C &c, const I &) { toggleColumn(c, PLMCommand::ToggleKindColumn); }),
        built(PLMCommand::ToggleTagsColumn, T::ActivePane,
              [](C &c, const I &) { toggleColumn(c, PLMCommand::ToggleTagsColumn); }),
        built(PLMCommand::ToggleFullPathColumn, T::ActivePane,
              [](C &c, const I &) { toggleColumn(c, PLMCommand::ToggleFullPathColumn); }),
        built(PLMCommand::ToggleDescriptionColumn, T::ActivePane,
              [](C &c, const I &) { toggleColumn(c, PLMCommand::ToggleDescriptionColumn); }),
        built(PLMCommand::ToggleFlattenHierarchy, T::ActivePane,
              [](C &c, const I &) {
                  // Flattened listings show in the list.
                  const bool flatten = !pane(c).isFlattened();
                  if (flatten) {
                      pane(c).viewModes().setMode(PLMViewMode::List);
                  }
                  pane(c).listing().setFlattenHierarchy(flatten);
              }),
        bar<PLMCommand::ToggleAIBar>(),
        bar<PLMCommand::ToggleStatusBar>(),
        bar<PLMCommand::ToggleButtonsBar>(),
        bar<PLMCommand::ToggleResourceBar>(),
        bar<PLMCommand::ToggleTabsBar>(),
        bar<PLMCommand::ToggleBreadcrumbsBar>(),
        bar<PLMCommand::ToggleColumnHeaders>(),
        bar<PLMCommand::ToggleStatsBar>(),
        built(PLMCommand::NewWindow, T::Application,
              [](C &, const I &invocation) { sendToApplication(PLMCommand::NewWindow, invocation); }),
        built(PLMCommand::RestartAsRoot, T::Window, [](C &c, const I &) { PLMRestartAsRoot::restartAsRoot(c); }),
        bar<PLMCommand::ToggleSidebar>(),
        bar<PLMCommand::ToggleSidePreview>(),
        built(PLMCommand::NextAppearanceTheme, T::Application,
              [](C &c, const I &) { showTheme(c, PLMCycleAppearanceTheme(1)); }),
        built(PLMCommand::PreviousAppearanceTheme, T::Application,
              [](C &c, const I &) { showTheme(c, PLMCycleAppearanceTheme(-1)); }),
        {PLMCommand::ShareViaAirDrop, T::ActivePane, A::LeftOut, nullptr, nullptr},
        {PLMCommand::ShowShareSheet, T::ActivePane, A::LeftOut, nullptr, nullptr},
        built(PLMCommand::TogglePaneFilter, T::ActivePane, [](C &c, const I &) { pane(c).instantFilter().toggle(); }),
        bar<PLMCommand::ToggleCollectShelf>(),
        built(PLMCommand::AddSelectionToCollectShelf, T::ActivePane,
              [](C &c, const I &) {
                  if (PLMMainWindowCollectShelf *shelf = PLMMainWindowCollectShelf::of(c)) {
                      shelf->addSelectionToCollectShelf();
                  }
              }),
        built(PLMCommand::ShowCommandPalette, T::Window, [](C &c, const I &) { c.showCommandPalette(); }),
        built(PLMCommand::TogglePinCurrentTab, T::ActivePane,
              [](C &c, const I &) { pane(c).tabs().togglePinCurrentTab(); }),
        built(PLMCommand::ReopenClosedTab, T::ActivePane, [](C &c, const I &) { pane(c).tabs().reopenClosedTab(); }),
        built(PLMCommand::ToggleFileTypeColors, T::Window, [](C &c, const I &) { toggleFileTypeColors(c); }),
        built(PLMCommand::TogglePreviewTextWordWrap, T::Window,
              [](C &c, const I &) { PLMMainWindowSidePreview::of(c)->toggleTextWordWrap(); }),
        built(PLMCommand::SelectMostRecentlyUsedTab, T::ActivePane,
              [](C &c, const I &) { pane(c).tabs().selectMostRecentlyUsedTab(); }),
        built(PLMCommand::SelectLeastRecentlyUsedTab, T::ActivePane,
              [](C &c, const I &) { pane(c).tabs().selectLeastRecentlyUsedTab(); }),
        built(PLMCommand::GroupNone, T::ActivePane, [](C &c, const I &) { group(c, "none"); }),
        built(PLMCommand::GroupByKind, T::ActivePane, [](C &c, const I &) { group(c, "kind"); }),
        built(PLMCommand::GroupByModified, T::ActivePane, [](C &c, const I &) { group(c, "modified"); }),

        // Named commands.
        named(built(PLMCommand::ResetSettingsToDefaults, T::Window,
                    [](C &c, const I &) { PLMMainWindowResetSettings::confirmReset(c); })),
        named(built(PLMCommand::ShowInFileManager, T::ActivePane,
                    [](C &c, const I &) { PLMFileManagerReveal::showItems(c.targets()->fileActionURLs()); })),
        named(built(PLMCommand::QuickLook, T::ActivePane, [](C &c, const I &) { c.staging()->quickLook(); })),
        named(built(PLMCommand::ManageNewFileTemplates, T::Window,
                    [](C &c, const I &) { PLMTemplatesWindowController::showFor(c); })),
        named(built(
            PLMCommand::SelectAppearanceTheme, T::Application,
            [](C &c, const I &invocation) { showTheme(c, PLMSelectAppearanceTheme(invocation.value.toString())); })),
        named(built(PLMCommand::ZoomPreviewImageIn, T::Window,
                    [](C &c, const I &) {
                        previewPanelDo(c, &PLMSidePreviewViewController::image, &PLMSidePreviewImageDisplay::zoomIn);
                    })),
        named(built(PLMCommand::ZoomPreviewImageOut, T::Window,
                    [](C &c, const I &) {
                        previewPanelDo(c, &PLMSidePreviewViewController::image, &PLMSidePreviewImageDisplay::zoomOut);
                    })),
        named(built(PLMCommand::ZoomPreviewImageToFit, T::Window,
                    [](C &c, const I &) {
                        previewPanelDo(c, &PLMSidePreviewViewController::image, &PLMSidePreviewImageDisplay::zoomToFit);
                    })),
        named(built(PLMCommand::OpenPreviewImageFullScreen, T::Window,
                    [](C &c, const I &) {
                        previewPanelDo(c, &PLMSidePreviewViewController::image,
                                       &PLMSidePreviewImageDisplay::openFullScreen);
                    })),
        named(built(PLMCommand::TogglePreviewVideoPlayback, T::Window,
                    [](C &c, const I &) {
                        previewPanelDo(c, &PLMSidePreviewViewController::media,
                                       &PLMSidePreviewMediaDisplay::togglePlayback);
                    })),
        named(built(PLMCommand::StopPreviewVideo, T::Window,
                    [](C &c, const I &) {
                        previewPanelDo(c, &PLMSidePreviewViewController::media, &PLMSidePreviewMediaDisplay::stop);
                    })),
        named(built(PLMCommand::RewindPreviewVideo, T::Window,
                    [](C &c, const I &) {
                        previewPanelDo(c, &PLMSidePreviewViewController::media, &PLMSidePreviewMediaDisplay::rewind);
                    })),
        named(built(PLMCommand::ForwardPreviewVideo, T::Window,
                    [](C &c, const I &) {
                        previewPanelDo(c, &PLMSidePreviewViewController::media, &PLMSidePreviewMediaDisplay::forward);
                    })),
        named(built(PLMCommand::TogglePreviewVideoFullScreen, T::Window,
                    [](C &c, const I &) {
                        previewPanelDo(c, &PLMSidePreviewViewController::media,
                                       &PLMSidePreviewMediaDisplay::toggleFullScreen);
                    })),
        named(built(PLMCommand::ResetWindowLayoutToDefaults, T::Window,
                    [](C &c, const I &) { c.resetWindowLayoutToDefaults(); })),
        named(built(PLMCommand::ToggleToolbarShown, T::Window,
                    [](C &c, const I &) {
                        if (c.toolbar()) {
                            c.toolbar()->setVisible(c.toolbar()->isHidden());
                        }
                    })),
        named(built(PLMCommand::ToggleFullScreen, T::Window,
                    [](C &c, const I &) {
                        QWidget *window = c.window();
                        window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
                    })),
        named(built(PLMCommand::Quit, T::Application,
                    [](C &, const I &invocation) { sendToApplication(PLMCommand::Quit, invocation); })),
        named(built(PLMCommand::OpenFeedbackPage, T::Application,
                    [](C &, const I &invocation) { sendToApplication(PLMCommand::OpenFeedbackPage, invocation); })),
        named(built(PLMCommand::ExitFlattenedView, T::ActivePane,
                    [](C &c, const I &) { pane(c).listing().setFlattenHierarchy(false); })),
        named(built(PLMCommand::GoToApplicationFolder, T::ActivePane,
                    [](C &c, const I &) { c.opener()->goToSelectedApplicationFolder(c.activePane()); })),
    };
    for (const Row &row : table) {
        registrar.add(row);
    }
}

namespace {

// A command's place among the rows: the numbered ones in order, then the
// named ones; -1 for 0 and unknown identities.
qsizetype slotOf(PLMCommand command)
{
    if (PLMCommandIsNumbered(command)) {
        return PLMCommandNumber(command) - 1;
    }
    if (PLMCommandIsNamed(command)) {
        return PLMCommandCount + (PLMCommandNumber(command) - kPLMFirstNamedCommand);
    }
    return -1;
}

constexpr qsizetype kRowCount
    = PLMCommandCount + (PLMCommandNumber(PLMCommand::AfterLastNamed) - kPLMFirstNamedCommand);

} // namespace

void PLMCommandRegistrar::add(const PLMCommandRegistryRow &row)
{
    const qsizetype slot = slotOf(row.command);
    Q_ASSERT_X(slot >= 0 && slot < qsizetype(m_slots.size()) && m_slots[size_t(slot)].command == PLMCommand::None,
               "PLMCommandRegistrar", "a command registered twice or unknown");
    if (slot >= 0 && slot < qsizetype(m_slots.size())) {
        m_slots[size_t(slot)] = row;
    }
}

void PLMCommandRegistrar::add(PLMCommand command, PLMCommandTarget target, Run run)
{
    add(PLMCommandRegistryRow{command, target, PLMCommandAvailability::Built, run, nullptr});
}

void PLMCommandRegistrar::addTextFirst(PLMCommand command, Run run, const char *textAction)
{
    add(PLMCommandRegistryRow{command, PLMCommandTarget::FocusedText, PLMCommandAvailability::Built, run, textAction});
}

void PLMCommandRegistrar::addMenuItems(PLMMenuBarMenu menu, int order, std::vector<PLMMenuEntry> entries)
{
    addMenuRun(PLMMenuRun{menu, order, nullptr, nullptr, std::move(entries)});
}

void PLMCommandRegistrar::addMenuRun(PLMMenuRun run)
{
    Q_ASSERT_X(
        std::none_of(m_menuRuns.begin(), m_menuRuns.end(),
                     [&run](const PLMMenuRun &other) { return other.menu == run.menu && other.order == run.order; }),
        "PLMCommandRegistrar", "two runs of one menu at the same order");
    m_menuRuns.push_back(std::move(run));
}

namespace {

struct Registry {
    std::vector<PLMCommandRegistryRow> rows;
    std::vector<PLMMenuRun> menuRuns;
};

const Registry &registry()
{
    static const Registry all = [] {
        Registry registry;
        registry.rows.resize(static_cast<size_t>(kRowCount));
        PLMCommandRegistrar registrar(registry.rows, registry.menuRuns);
        // Each feature's own rows, then the window's.
        for (void (*registerRows)(PLMCommandRegistrar &) : {
                 &PLMMainWindowFileHistory::registerCommands,
                 &PLMMainWindowImages::registerCommands,
                 &PLMMainWindowLaunchers::registerCommands,
                 &PLMMainWindowViewStyles::registerCommands,
                 &PLMMainWindowQuickActions::registerCommands,
                 &PLMMainWindowNewItems::registerCommands,
                 &PLMMainWindowDeletion::registerCommands,
                 &PLMMainWindowCompress::registerCommands,
                 &PLMMainWindowExtraction::registerCommands,
                 &PLMMainWindowConversion::registerCommands,
                 &PLMMainWindowClipboard::registerCommands,
                 &PLMMainWindowWorkspaces::registerCommands,
                 &PLMBackgroundTaskManager::registerCommands,
                 &PLMMainWindowCommandTable::registerCommands,
                 &PLMRegisterWindowMenuRuns,
             }) {
            registerRows(registrar);
        }
        std::stable_sort(registry.menuRuns.begin(), registry.menuRuns.end(),
                         [](const PLMMenuRun &a, const PLMMenuRun &b) {
                             return std::pair(a.menu, a.order) < std::pair(b.menu, b.order);
                         });
        return registry;
    }();
    return all;
}

} // namespace

std::span<const PLMCommandRegistryRow> PLMCommandRegistry::rows()
{
    return registry().rows;
}

std::span<const PLMMenuRun> PLMCommandRegistry::menuRuns()
{
    return registry().menuRuns;
}

const PLMCommandRegistryRow *PLMCommandRegistry::row(PLMCommand command)
{
    const auto all = rows();
    const qsizetype index = slotOf(command);
    if (index < 0 || index >= qsizetype(all.size()) || all[size_t(index)].command != command) {
        return nullptr;
    }
    return &all[size_t(index)];
}

QString PLMCommandRegistry::title(PLMCommand command)
{
    return row(command) ? PLMCommandTitle(command) : QString();
}

QStringList PLMCommandRegistry::keys(PLMCommand command)
{
    return PLMKeymap::keysForCommand(command);
}

void PLMMainWindowController::handleCommand(PLMCommand command, QKeyEvent *event, const QVariant &value)
{
    const PLMCommandRegistryRow *row = PLMCommandRegistry::row(command);
    if (row == nullptr || !d->activePane) {
        return;
    }
    Q_EMIT commandPerformed(command);
    switch (row->availability) {
    case PLMCommandAvailability::Built:
        row->run(*this, PLMCommandInvocation{event, value});
        return;
    case PLMCommandAvailability::LeftOut:
        setStatusMessage(
            QStringLiteral("“%1” is not available on this system").arg(PLMCommandRegistry::title(command)));
        return;
    }
}

void PLMMainWindowCommandTable::targetEqualsSource(C &c)
{
    c.targetPane()->goToURL(c.activePane()->currentURL());
}

void PLMMainWindowCommandTable::swapPanes(C &c)
{
    const QUrl left = c.leftPane()->currentURL();
    const QUrl right = c.rightPane()->currentURL();
    c.leftPane()->goToURL(right);
    c.rightPane()->goToURL(left);
}

void PLMMainWindowCommandTable::toggleHidden(C &c)
{
    const bool show = !c.activePane()->showHidden();
    c.leftPane()->setShowHidden(show);
    c.rightPane()->setShowHidden(show);
    PLMSettingsStore::sharedStore().setBool(show, QLatin1String(PLMSettingShowHiddenFiles));
    c.setStatusMessage(show ? QStringLiteral("Hidden files shown") : QStringLiteral("Hidden files hidden"));
}

void PLMMainWindowCommandTable::focusMainMenu(C &c)
{
    QMenuBar *bar = c.commandWindow()->menuBar();
    const QList<QAction *> menus = bar ? bar->actions() : QList<QAction *>();
    if (menus.isEmpty()) {
        return;
    }
    bar->setFocus(Qt::ShortcutFocusReason);
    bar->setActiveAction(menus.first());
}

void PLMMainWindowCommandTable::openKeyboardContextMenu(C &c)
{
    QWidget *list = c.activePane()->view();
    if (QWidget *focus = QApplication::focusWidget(); focus && list->isAncestorOf(focus)) {
        list = focus;
    }
    // Near the upper left of the list, below the header.
    c.activePane()->contextMenu().showFromKeyboard(list->mapToGlobal(QPoint(24, std::min(48, list->height() / 2))));
}

void PLMMainWindowCommandTable::promptSelectionPattern(C &c, PatternSelection selection, PatternItems items)
{
    const bool selecting = selection == PatternSelection::Select;
    const bool filesOnly = items == PatternItems::FilesOnly;
    QMessageBox *alert
        = PLMAlert(selecting ? QStringLiteral("Select group") : QStringLiteral("Deselect group"),
                   filesOnly ? QStringLiteral("Use wildcards like *, *.md, test*, or report?.pdf. Files only.")
                             : QStringLiteral("Use wildcards like *, *.md, test*, or report?.pdf"));
    PLMConfigureAlertButtons(
        alert, {selecting ? QStringLiteral("Select") : QStringLiteral("Deselect"), QStringLiteral("Cancel")});
    auto *field = new QLineEdit(QStringLiteral("*"), alert);
    field->setObjectName(QStringLiteral("selectionPatternField"));
    field->setFixedSize(280, 24);
    field->selectAll();
    PLMSetAlertAccessoryView(alert, field);
    const QPointer<PLMPane> pane(c.activePane());
    const QPointer<QLineEdit> text(field);
    const QPointer<PLMMainWindowController> window(&c);
    PLMBeginAlertSheet(alert, c.window(), [window, pane, text, selecting, filesOnly](PLMAlertAnswer response) {
        if (response != PLMAlertAnswer::FirstButton || !window || !pane || !text) {
            return;
        }
        const QString pattern = text->text();
        if (!selecting) {
            pane->selection().deselectItemsMatchingPattern(pattern);
        } else if (filesOnly) {
            pane->selection().selectFileItemsMatchingPattern(pattern);
        } else {
            pane->selection().selectItemsMatchingPattern(pattern);
        }
    });
    field->setFocus();
}

QWidget *PLMFocusedTextResponder(PLMCommand command)
{
    const PLMCommandRegistryRow *entry = PLMCommandRegistry::row(command);
    QWidget *focus = QApplication::focusWidget();
    if (entry == nullptr || entry->textAction == nullptr || focus == nullptr) {
        return nullptr;
    }
    const bool text = qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus)
        || qobject_cast<QPlainTextEdit *>(focus) || focus->inherits("QAbstractSpinBox");
    const QByteArray signature = QByteArray(entry->textAction) + "()";
    return text && focus->metaObject()->indexOfMethod(signature.constData()) >= 0 ? focus : nullptr;
}

bool PLMRunFocusedTextCommand(PLMCommand command)
{
    QWidget *responder = PLMFocusedTextResponder(command);
    return responder
        && QMetaObject::invokeMethod(responder, PLMCommandRegistry::row(command)->textAction, Qt::DirectConnection);
}
