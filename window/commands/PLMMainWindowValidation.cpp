// SPDX-License-Identifier: GPL-3.0-or-later
// Menu validation: the window reads its panes and panels once, from what the
// listings already hold (no file system access on the GUI thread), and the
// pure rules of PLMMenuValidation decide.
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "jobs/history/PLMFileHistory.h"
#include "jobs/media/PLMConversionFormats.h"
#include "pane/PLMPane.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "providers/PLMTrashProvider.h"
#include "tools/PLMFileJoinEngine.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainToolbar.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/commands/PLMMenuValidation.h"
#include "window/layout/PLMCommandRows.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/preview/PLMMainWindowSidePreview.h"
#include "window/private/PLMMainWindowState.h"
#include "window/status/PLMStatusRow.h"
#include "window/targets/PLMMainWindowTargets.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

#include <unistd.h>

namespace {

PLMMenuPaneState paneState(const PLMPane *pane, bool withTrashOrigins)
{
    PLMMenuPaneState state;
    if (pane == nullptr) {
        return state;
    }
    state.currentURL = pane->currentURL();
    state.isTrash = pane->isTrashResource();
    state.isApplications = pane->isApplicationsResource();
    state.isProcessViewer = pane->isProcessViewer();
    state.isFlattened = pane->isFlattened();
    state.selectedURLs = pane->selectedURLs();
    QList<QUrl> itemURLs;
    bool anyFolder = false;
    for (const PLMItemRef &item : pane->selectedItems()) {
        if (item->kind == PLMItemKindParent) {
            continue;
        }
        ++state.selectedItemCount;
        if (item->url.isLocalFile() && !item->isDirectory()) {
            ++state.selectedFileCount;
            state.anySelectedPartName
                = state.anySelectedPartName || PLMFileJoinEngine::isRecognizedPartFilename(item->name);
        }
        itemURLs.append(item->url);
        anyFolder = anyFolder || item->isDirectory();
    }
    state.selectionIsImagesOnly = PLMSelectedItemsAreImagesOnly(itemURLs, anyFolder);
    if (withTrashOrigins && state.isTrash) {
        // Reads the small records of the selected Trash items only.
        state.everySelectedItemRestorable
            = std::all_of(state.selectedURLs.begin(), state.selectedURLs.end(), PLMTrashProvider::canRestoreURL);
    }
    state.canGoBack = pane->history().canGoBack();
    state.canGoForward = pane->history().canGoForward();
    state.canReopenClosedTab = pane->tabs().canReopenClosedTab();
    state.currentTabPinned = pane->tabs().isCurrentTabPinned();
    state.viewMode = qint64(pane->viewModes().mode());
    state.sortKey = pane->listing().currentSortKey();
    state.sortAscending = pane->listing().currentSortAscending();
    state.groupingMode = pane->listing().groupingMode();
    state.availableGroupingModes = pane->listing().availableGroupingModes();
    state.instantFilterVisible = pane->instantFilter().isVisible();
    for (const char *column : {"extension", "size", "modified", "created", "added", "opened", "permissions", "kind",
                               "tags", "fullPath", "description"}) {
        if (pane->columns().isVisible(QLatin1String(column))) {
            state.visibleColumns.append(QLatin1String(column));
        }
    }
    return state;
}

bool isTextEditing(const QWidget *window)
{
    const QWidget *focus = QApplication::focusWidget();
    if (focus == nullptr || (window != nullptr && focus->window() != window->window())) {
        return false;
    }
    return qobject_cast<const QLineEdit *>(focus) || qobject_cast<const QTextEdit *>(focus)
        || qobject_cast<const QPlainTextEdit *>(focus);
}

} // namespace

PLMMainWindowController::MenuValidator PLMMainWindowController::menuValidator(TrashOrigins trashOrigins) const
{
    auto state = std::make_shared<PLMMenuWindowState>();
    state->active = paneState(d->activePane, trashOrigins == TrashOrigins::Read);
    state->target = paneState(targetPane(), false);
    // An editable combo box edits text too (its undo is its line edit's).
    state->textEditing = isTextEditing(window()) || commandWindow()->focusIsTextEditing();
    state->shelfHasKeyboardFocus = d->targets->collectShelfHasKeyboardFocus();
    state->shelfCanPerform = d->targets->collectShelfActionRule();
    state->sidebarVisible = d->splits->isSidebarVisible();
    state->sidePreviewVisible = d->splits->isSidePreviewVisible();
    state->collectShelfVisible = d->splits->isCollectShelfVisible();
    if (const PLMMainWindowSidePreview *preview = PLMMainWindowSidePreview::of(*this)) {
        state->previewWordWrapAvailable = preview->canToggleTextWordWrap();
        state->previewWordWrapOn = preview->isTextWordWrapEnabled();
        if (const PLMSidePreviewViewController *panel = preview->panel(); panel && panel->isActive()) {
            state->previewZoomInAvailable = panel->canZoomImageIn();
            state->previewZoomOutAvailable = panel->canZoomImageOut();
            state->previewZoomToFitAvailable = panel->canZoomImageToFit();
            state->previewFullScreenAvailable = panel->canOpenImageFullScreen();
            state->previewVideoAvailable = panel->canControlPreviewVideo();
            state->previewVideoFullScreen = panel->isPreviewVideoFullScreen();
        }
    }
    state->runningAsRoot = geteuid() == 0;
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    state->useFileTypeColors = settings.boolForKey(QLatin1String(PLMSettingUseFileTypeColors));
    state->colorPreset = settings.stringForKey(QLatin1String(PLMSettingColorPreset));
    state->appearancePresetCount = PLMSettingsStore::appearancePresetNames().size();
    state->undoTitle = fileHistory().undoTitle();
    state->redoTitle = fileHistory().redoTitle();
    for (int number = PLMCommandNumber(PLMCommand::ToggleAIBar); number <= PLMCommandNumber(PLMCommand::ToggleStatsBar);
         ++number) {
        const PLMCommand command = PLMCommandFromNumber(number);
        state->barsVisible.insert(command, d->bars->isVisible(*PLMMainWindowBars::barForCommand(command)));
    }
    state->toolbarShown = d->toolbar && !d->toolbar->isHidden();
    return [state](PLMCommand command, const QVariant &value) { return PLMValidateMenuItem(command, value, *state); };
}

PLMMenuItemValidation PLMMainWindowController::validateCommand(PLMCommand command, const QVariant &value) const
{
    return menuValidator(command == PLMCommand::RestoreFromTrash ? TrashOrigins::Read : TrashOrigins::Skip)(command,
                                                                                                            value);
}
