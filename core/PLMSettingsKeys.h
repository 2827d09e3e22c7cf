// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every key the settings store knows, by name. The registered defaults of
// these keys are declared once, in PLMSettingsStore.cpp; call sites use the
// constants, never the texts.

// General
inline constexpr char PLMSettingViewFilesWith[] = "general.viewFilesWith";
inline constexpr char PLMSettingOpenImagesWithInternalViewer[] = "general.openImagesWithInternalViewer";
inline constexpr char PLMSettingEditFilesWith[] = "general.editFilesWith";
inline constexpr char PLMSettingFavorites[] = "general.favorites";
// Both panes' recent locations; written without the change notice.
inline constexpr char PLMSettingHistory[] = "general.history";
inline constexpr char PLMSettingGoRootOnDriveChange[] = "general.goRootOnDriveChange";
inline constexpr char PLMSettingNumericPlusSelectFilesOnly[] = "general.numericPlusSelectFilesOnly";
inline constexpr char PLMSettingCalculateFolderSizeOnSpace[] = "general.calculateFolderSizeOnSpace";
inline constexpr char PLMSettingMoveToTrash[] = "general.moveToTrash";

// View
inline constexpr char PLMSettingAlwaysShowTabBar[] = "view.alwaysShowTabBar";
inline constexpr char PLMSettingShowHiddenFiles[] = "view.showHiddenFiles";
inline constexpr char PLMSettingShowFullFileName[] = "view.showFullFileName";
inline constexpr char PLMSettingShowSidebar[] = "view.showSidebar";
inline constexpr char PLMSettingShowSidePreview[] = "view.showSidePreview";
// Written by the settings window but not registered: reads false until set.
inline constexpr char PLMSettingEdgeDropTabToNewWindow[] = "view.edgeDropTabToNewWindow";

// Keys
inline constexpr char PLMSettingIgnoreSystemFKeys[] = "hotkeys.ignoreSystemFKeys";
// The user's key bindings: command identifiers ("7") to lists of shortcut
// texts. Not registered: the key map decides what of a stored value counts.
inline constexpr char PLMSettingHotkeyBindings[] = "hotkeys.bindings";

// Records kept in the defaults without the change notice
// The folder access grants: resolved folder paths to their grant records.
inline constexpr char PLMScopedFolderBookmarksKey[] = "security.scopedFolderBookmarks";
// The saved remote connections, one dictionary each, in the user's order
// (PLMConnectionStore reads and writes it; secrets are not in it).
inline constexpr char PLMSettingConnectionsItems[] = "connections.items";

// Fonts
inline constexpr char PLMSettingFileListFontName[] = "appearance.fileListFontName";
inline constexpr char PLMSettingFileListFontSize[] = "appearance.fileListFontSize";
inline constexpr char PLMSettingPreviewFontName[] = "appearance.previewFontName";
inline constexpr char PLMSettingPreviewFontSize[] = "appearance.previewFontSize";
// The side preview's word wrap (absent means off).
inline constexpr char PLMSettingPreviewWordWrap[] = "preview.wordWrap";

// Colours: "#RRGGBB", or empty for the system colour of the element.
inline constexpr char PLMSettingColorPreset[] = "appearance.colorPreset";
inline constexpr char PLMSettingBackgroundColor[] = "appearance.backgroundColor";
inline constexpr char PLMSettingTextColor[] = "appearance.textColor";
inline constexpr char PLMSettingSelectionColor[] = "appearance.selectionColor";
inline constexpr char PLMSettingSelectionTextColor[] = "appearance.selectionTextColor";
inline constexpr char PLMSettingResourceBarColor[] = "appearance.resourceBarColor";
inline constexpr char PLMSettingResourceBarTextColor[] = "appearance.resourceBarTextColor";
inline constexpr char PLMSettingTabSelectedColor[] = "appearance.tabSelectedColor";
inline constexpr char PLMSettingTabUnselectedColor[] = "appearance.tabUnselectedColor";
inline constexpr char PLMSettingTabTextColor[] = "appearance.tabTextColor";
inline constexpr char PLMSettingColumnHeaderBackgroundColor[] = "appearance.columnHeaderBackgroundColor";
inline constexpr char PLMSettingColumnHeaderTextColor[] = "appearance.columnHeaderTextColor";
inline constexpr char PLMSettingBreadcrumbBarColor[] = "appearance.breadcrumbBarColor";
inline constexpr char PLMSettingBreadcrumbTextColor[] = "appearance.breadcrumbTextColor";
inline constexpr char PLMSettingPaneSplitterColor[] = "appearance.paneSplitterColor";
inline constexpr char PLMSettingStatsBarColor[] = "appearance.statsBarColor";
inline constexpr char PLMSettingStatsBarTextColor[] = "appearance.statsBarTextColor";
inline constexpr char PLMSettingMainStatusBarColor[] = "appearance.mainStatusBarColor";
inline constexpr char PLMSettingMainStatusBarTextColor[] = "appearance.mainStatusBarTextColor";
inline constexpr char PLMSettingAIBarColor[] = "appearance.aiBarColor";
inline constexpr char PLMSettingAIBarTextColor[] = "appearance.aiBarTextColor";
inline constexpr char PLMSettingButtonBarColor[] = "appearance.buttonBarColor";
inline constexpr char PLMSettingButtonBarTextColor[] = "appearance.buttonBarTextColor";
inline constexpr char PLMSettingCommandOutputBarColor[] = "appearance.commandOutputBarColor";
inline constexpr char PLMSettingCommandOutputTextColor[] = "appearance.commandOutputTextColor";
inline constexpr char PLMSettingWindowTitleBarColor[] = "appearance.windowTitleBarColor";
inline constexpr char PLMSettingWindowTitleTextColor[] = "appearance.windowTitleTextColor";
inline constexpr char PLMSettingWindowToolbarIconColor[] = "appearance.windowToolbarIconColor";
inline constexpr char PLMSettingEditorBackgroundColor[] = "appearance.editorBackgroundColor";
inline constexpr char PLMSettingEditorTextColor[] = "appearance.editorTextColor";
inline constexpr char PLMSettingEditorSelectionColor[] = "appearance.editorSelectionColor";
inline constexpr char PLMSettingEditorSelectionTextColor[] = "appearance.editorSelectionTextColor";

// Appearance switches
inline constexpr char PLMSettingUseButtonBarGradient[] = "appearance.useButtonBarGradient";
inline constexpr char PLMSettingUseSystemBarColors[] = "appearance.useSystemBarColors";
inline constexpr char PLMSettingUseFileTypeColors[] = "appearance.useFileTypeColors";
inline constexpr char PLMSettingPlayDeleteSound[] = "appearance.playDeleteSound";

// Privacy
inline constexpr char PLMSettingShareAnonymousDiagnostics[] = "privacy.shareAnonymousDiagnostics";

// Archives
inline constexpr char PLMSettingArchiveFormat[] = "archive.format";
inline constexpr char PLMSettingArchiveMethod[] = "archive.method";
inline constexpr char PLMSettingArchiveEncryption[] = "archive.encryption";
inline constexpr char PLMSettingArchiveEncodeFileNames[] = "archive.encodeFileNames";

// Terminal and command bar
inline constexpr char PLMSettingTerminalApp[] = "terminal.app";
inline constexpr char PLMSettingTerminalAppDetected[] = "terminal.appDetected";
inline constexpr char PLMSettingCommandTool[] = "command.tool";
inline constexpr char PLMSettingCommandYolo[] = "command.yolo";
inline constexpr char PLMSettingCommandLlamaModelPath[] = "command.llamaModelPath";
inline constexpr char PLMSettingSaveCommandLine[] = "advanced.saveCommandLine";

// Window and pane layout: written directly, without the change notice, and
// not registered (a reset of the settings leaves them alone).
inline constexpr char PLMMainWindowFrameAutosaveName[] = "PLMMainWindowFrame";
inline constexpr char PLMMainPaneSplitFractionKey[] = "PLMMainPaneSplitFraction";
inline constexpr double kPLMMainPaneSplitFractionDefault = 0.5;
// The list's sort and columns, shared by every pane (the last writer wins).
inline constexpr char PLMFilePaneSortKeyKey[] = "PLMFilePaneSortKey";
inline constexpr char PLMFilePaneSortAscendingKey[] = "PLMFilePaneSortAscending";
inline constexpr char PLMFilePaneColumnWidthsKey[] = "PLMFilePaneColumnWidths";
inline constexpr char PLMVisibleFileColumnsKey[] = "PLMVisibleFileColumns";
inline constexpr char PLMWorkspacePanelSplitAutosaveName[] = "PLMWorkspacePanelSplit";
inline constexpr char PLMWorkspaceSidebarWidthKey[] = "view.workspaceSidebarWidth";
inline constexpr char PLMSidePreviewWidthKey[] = "view.sidePreviewWidth";
inline constexpr char PLMCollectShelfHeightKey[] = "view.collectShelfHeight";
// Panel switch of the Collect Shelf, written with the layout state.
inline constexpr char PLMSettingShowCollectShelf[] = "view.showCollectShelf";
// The Collect Shelf's items: a list of URL strings in the shelf's order,
// shared by every window (each merges its own changes); written with the
// layout state.
inline constexpr char PLMCollectShelfURLsKey[] = "collectShelf.urls";
// Set by "Don't show this message again" before remote files are downloaded
// for an action; written with the layout state.
inline constexpr char PLMSkipTemporaryDownloadWarningKey[] = "remoteFiles.skipTemporaryDownloadWarning";
// The tabs of each pane side, shared by every window (the last writer wins):
// "urls", "selectedIndex", "metadata".
inline constexpr char PLMLeftPaneTabSessionKey[] = "PLMLeftPaneTabSession";
inline constexpr char PLMRightPaneTabSessionKey[] = "PLMRightPaneTabSession";
// The command bar's run lines, most recent first; not registered.
inline constexpr char PLMCommandHistoryKey[] = "command.history";
// Folders listed before files; stored with the layout state, not registered.
inline constexpr char PLMShowFoldersOnTopKey[] = "view.showFoldersOnTop";
// The saved workspaces: a list of "id", "name", "state", "modified".
inline constexpr char PLMWorkspacesSavedKey[] = "workspaces.saved.v1";
// The window's rows and the pane bars, shown or hidden in every new window;
// not registered (absent means the bar's own default).
inline constexpr char PLMVisibilityAIBarKey[] = "PLMVisibilityAIBar";
inline constexpr char PLMVisibilityStatusBarKey[] = "PLMVisibilityStatusBar";
inline constexpr char PLMVisibilityButtonsBarKey[] = "PLMVisibilityButtonsBar";
inline constexpr char PLMVisibilityResourceBarKey[] = "PLMVisibilityResourceBar";
inline constexpr char PLMVisibilityTabsBarKey[] = "PLMVisibilityTabsBar";
inline constexpr char PLMVisibilityBreadcrumbsBarKey[] = "PLMVisibilityBreadcrumbsBar";
inline constexpr char PLMVisibilityColumnHeadersKey[] = "PLMVisibilityColumnHeaders";
inline constexpr char PLMVisibilityStatsBarKey[] = "PLMVisibilityStatsBar";
// The main toolbar's items, as the user chose them (a list of item
// identifiers).
inline constexpr char PLMMainToolbarItemsKey[] = "PLMMainToolbar";
// The user's new-file templates: an array of dictionaries ("id", "name",
// "fileName", "content", "symbol", "shortcut", "palette", "fileMenu",
// "contextMenu"); the built-ins are never stored.
inline constexpr char PLMSettingNewFileTemplatesCustom[] = "newFileTemplates.custom";
// The user's quick actions: an array of dictionaries ("id", "name", "kind",
// "target", "arguments", "symbol", "shortcut", "palette", "contextMenu",
// "toolbar", "commandsMenu"), and two values derived from it: whether any is
// offered in the toolbar, and lower-cased shortcut → identifier. Written only
// by the quick action store, without the change notice.
inline constexpr char PLMSettingQuickActionsItems[] = "quickActions.items";
inline constexpr char PLMSettingQuickActionsHasToolbarItems[] = "quickActions.hasToolbarItems";
inline constexpr char PLMSettingQuickActionsShortcutMap[] = "quickActions.shortcutMap";
