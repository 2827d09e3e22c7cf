// SPDX-License-Identifier: GPL-3.0-or-later
// Menu validation: the window reads its panes and panels once, from what the
// listings already hold (no file system access on the GUI thread), and the
// pure rules of PLMMenuValidation decide.
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowServices.h"
#include "jobs/filetools/PLMFileJoinEngine.h"
#include "jobs/history/PLMFileHistory.h"
#include "jobs/media/PLMConversionFormats.h"
#include "pane/PLMPane.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/selection/PLMPaneSelection.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/selection/PLMSelectionFacts.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"
#include "providers/PLMTrashProvider.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainToolbar.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/layout/PLMCommandRows.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/private/PLMMainWindowState.h"
#include "window/status/PLMStatusRow.h"
#include "window/targets/PLMMainWindowTargets.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <bit>

#include <unistd.h>

namespace {

// Builds the snapshot that menu validation works from. menuValidator copies the state of both
// panes, the focus, the shelf, the splits, the settings, the file history and the bars into one
// PLMMenuWindowState and returns a function that answers commands from it. What changes afterwards
// is not seen until a new validator is made. The facts about a selection come from row counts the
// pane already keeps if they fit the listing, otherwise from a walk over the selected rows.
PLMMenuPaneState paneState(const PLMPane *pane, bool withTrashOrigins)
{
    PLMMenuPaneState state;
    if (pane == nullptr) {
        return state;
    }
    // The URL and the flattened flag have to be set before the selection is read below, because
    // both readers take the shown folder and the kind of listing from this state.
    state.currentURL = pane->currentURL();
    state.isTrash = pane->isTrashResource();
    state.isApplications = pane->isApplicationsResource();
    state.isProcessViewer = pane->isProcessViewer();
    state.isFlattened = pane->isFlattened();
    const PLMPaneSelectionModel &selection = pane->selection();
    // The counts come first since they spare the walk over the rows. When they are refused,
    // nothing has been written yet, so the walk counts up from a fresh state.
    if (!PLMReadMenuSelectionCounts(pane->items(), selection.set(), selection.countedFacts(), selection.counts(),
                                    state)) {
        PLMReadMenuSelection(pane->items(), selection.set(), state);
    }
    if (withTrashOrigins && state.isTrash) {
        // Reads the small records of the selected Trash items only.
        const QList<QUrl> urls = pane->selectedURLs();
        // std::all_of is true for an empty list, so this flag alone does not say that anything is
        // selected; panelRule tests that separately.
        state.everySelectedItemRestorable = std::all_of(urls.begin(), urls.end(), PLMTrashProvider::canRestoreURL);
    }
    state.canGoBack = pane->history().canGoBack();
    state.canGoForward = pane->history().canGoForward();
    state.canReopenClosedTab = pane->tabs().canReopenClosedTab();
    state.currentTabPinned = pane->tabs().isCurrentTabPinned();
    // viewRule compares this number with positions in its own table of mode commands, so the
    // values of the mode and that table have to keep the same order.
    state.viewMode = qint64(pane->viewModes().mode());
    state.sortKey = pane->listing().currentSortKey();
    state.sortAscending = pane->listing().currentSortAscending();
    state.groupingMode = pane->listing().groupingMode();
    state.availableGroupingModes = pane->listing().availableGroupingModes();
    state.instantFilterVisible = pane->instantFilter().isVisible();
    // These names have to match those of PLMColumnIdentifierForCommand: viewRule looks for the
    // command's column in visibleColumns, and a column left out here would show without its check
    // mark even while visible.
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
    // The focus widget belongs to the whole application, so a text field in another window does
    // not count. Without a window to compare with, any focused text field does.
    if (focus == nullptr || (window != nullptr && focus->window() != window->window())) {
        return false;
    }
    // QPlainTextEdit is not a subclass of QTextEdit and needs its own test. Read-only fields count
    // as well, since only the class is looked at.
    return qobject_cast<const QLineEdit *>(focus) || qobject_cast<const QTextEdit *>(focus)
        || qobject_cast<const QPlainTextEdit *>(focus);
}

} // namespace

// One walk over the selected rows, reading the listed items in place: no
// list of items or URLs, which at 100,000 rows would cost the GUI thread on
// every selection change. The checks stop once their answer is known.
void PLMReadMenuSelection(const PLMItemList &items, const PLMPaneSelection &selection, PLMMenuPaneState &state)
{
    const std::vector<std::uint64_t> &words = selection.words();
    PLMMenuPaneState::SelectionFacts facts;
    facts.allLocal = true;
    bool anyFolder = false;
    bool imagesOnly = true;
    bool checkParent = true;
    const QByteArray folderBytes = PLMCleanLocalPathBytes(state.currentURL);
    const bool listsLocalFolder = state.currentURL.isLocalFile() && !state.isFlattened;
    for (size_t word = 0; word < words.size(); ++word) {
        // Clearing the lowest set bit each time makes one turn per selected row, in rising order.
        // In word 1, bits 1010 give row 64 + 1 = 65, then 1000 gives row 67, then the word is
        // done.
        for (std::uint64_t bits = words[word]; bits != 0; bits &= bits - 1) {
            const qsizetype row = qsizetype(word * 64 + size_t(std::countr_zero(bits)));
            // Rows rise within a word, so once one lies past the end of the items the remaining
            // bits of that word do too.
            if (row >= items.size()) {
                break;
            }
            const PLMItem &item = *items.at(row);
            // The parent row can be selected but counts as nothing: selected alone, it leaves the
            // item count at 0 and firstURL unset.
            if (item.kind == PLMItemKindParent) {
                continue;
            }
            if (state.selectedItemCount++ == 0) {
                facts.firstURL = item.url;
            }
            // Asked without making the URL of an entry read from a local
            // folder (made on first use; at 100,000 rows that is the cost):
            // a local folder's own listing holds local entries only.
            const bool local = listsLocalFolder || item.url.localPathFromName() || item.url.isLocalFile();
            const bool folder = item.isDirectory();
            facts.allLocal = facts.allLocal && local;
            if (local && !folder) {
                ++state.selectedFileCount;
                state.anySelectedPartName
                    = state.anySelectedPartName || PLMFileJoinEngine::isRecognizedPartFilename(item.name);
            }
            anyFolder = anyFolder || folder;
            // anyFolder is updated just before, so a folder ends imagesOnly without its URL being
            // asked for a media kind, whatever its name looks like.
            imagesOnly
                = imagesOnly && !anyFolder && PLMConversionMediaKindForURL(item.url) == PLMConversionMediaKind::Images;
            if (checkParent) {
                const bool inFolder = local && PLMCleanLocalPathBytes(PLMParentURL(item.url)) == folderBytes;
                // Holds the latest answer. In a flattened listing of /a, the items /a/x, /a/b/y
                // and /a/z give true, then false, and the third is not checked, so the result
                // stays false.
                facts.allInShownFolder = inFolder;
                // A listing that is not flattened holds the shown folder's
                // own items: the first one answers for every row. A
                // flattened one is read until an item lies elsewhere.
                checkParent = state.isFlattened && inFolder;
            }
        }
    }
    // imagesOnly starts out true and would stay so for an empty selection, hence the count.
    // allLocal has no such guard and stays true when nothing is selected.
    state.selectionIsImagesOnly = state.selectedItemCount > 0 && imagesOnly;
    state.selectionFacts = facts;
}

// Fills the same fields as PLMReadMenuSelection without visiting each selected row. All tests come
// before the first write, so a false return leaves the state as it was.
bool PLMReadMenuSelectionCounts(const PLMItemList &items, const PLMPaneSelection &selection,
                                const PLMSelectionRowFacts *facts, const PLMSelectionCounts *counts,
                                PLMMenuPaneState &state)
{
    // Facts are stored by row, so they hold only for the listing they were taken from. The number
    // of rows has to agree with both items and selection, and the context with the folder and the
    // flattened flag; otherwise a row could stand for another item.
    if (facts == nullptr || counts == nullptr || facts->rowCount() != items.size()
        || facts->rowCount() != selection.rowCount()
        || !(facts->context() == PLMSelectionFactsContext::of(state.currentURL, state.isFlattened))) {
        return false;
    }
    PLMMenuPaneState::SelectionFacts read;
    state.selectedItemCount = counts->of(PLMRowFact::Counted);
    // Equal counts mean that no counted item is elsewhere: 5 counted and 5 local give true, 5 and
    // 4 give false. With nothing selected 0 equals 0, the same answer as the walk gives.
    read.allLocal = counts->of(PLMRowFact::Local) == state.selectedItemCount;
    state.selectedFileCount = counts->of(PLMRowFact::LocalFile);
    state.anySelectedPartName = counts->of(PLMRowFact::PartName) > 0;
    state.selectionIsImagesOnly = state.selectedItemCount > 0 && counts->of(PLMRowFact::NotImage) == 0;
    if (const qsizetype first = facts->firstSelectedRow(selection, PLMRowFact::Counted); first >= 0) {
        const PLMItem &item = *items.at(first);
        read.firstURL = item.url;
        if (state.isFlattened) {
            // Flattened rows can come from several folders, so the first one cannot answer for the
            // rest: 3 counted items with 2 in the folder give false.
            read.allInShownFolder = counts->of(PLMRowFact::InFolder) == state.selectedItemCount;
        } else {
            // The shown folder's own listing: its first item answers for all.
            read.allInShownFolder = facts->has(first, PLMRowFact::Local)
                && PLMCleanLocalPathBytes(PLMParentURL(item.url)) == PLMCleanLocalPathBytes(state.currentURL);
        }
    }
    state.selectionFacts = read;
    return true;
}

PLMMainWindowController::MenuValidator PLMMainWindowController::menuValidator(TrashOrigins trashOrigins) const
{
    // Shared ownership keeps the snapshot alive for as long as the returned function or a copy of
    // it exists, beyond the end of this call.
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
    if (const PLMSidePreviewService *preview = service<PLMSidePreviewService>()) {
        preview->readMenuState(*state);
    }
    state->runningAsRoot = geteuid() == 0;
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    state->useFileTypeColors = settings.boolForKey(QLatin1String(PLMSettingUseFileTypeColors));
    state->colorPreset = settings.stringForKey(QLatin1String(PLMSettingColorPreset));
    state->appearancePresetCount = PLMSettingsStore::appearancePresetNames().size();
    state->undoTitle = fileHistory().undoTitle();
    state->redoTitle = fileHistory().redoTitle();
    // Relies on the bar commands having consecutive numbers. A command numbered between these two
    // needs a bar of its own, because the result of barForCommand is dereferenced.
    for (int number = PLMCommandNumber(PLMCommand::ToggleAIBar); number <= PLMCommandNumber(PLMCommand::ToggleStatsBar);
         ++number) {
        const PLMCommand command = PLMCommandFromNumber(number);
        state->barsVisible.insert(command, d->bars->isVisible(*PLMMainWindowBars::barForCommand(command)));
    }
    // isHidden is used rather than isVisible because it stays false for a toolbar that merely
    // waits for its window to be shown.
    state->toolbarShown = d->toolbar && !d->toolbar->isHidden();
    return [state](PLMCommand command, const QVariant &value) { return PLMValidateMenuItem(command, value, *state); };
}

PLMMenuItemValidation PLMMainWindowController::validateCommand(PLMCommand command, const QVariant &value) const
{
    // The Trash records are read just for the one command whose rule looks at them. Each call
    // takes a whole new snapshot, so validating many items at once is cheaper through a single
    // menuValidator.
    return menuValidator(command == PLMCommand::RestoreFromTrash ? TrashOrigins::Read : TrashOrigins::Skip)(command,
                                                                                                            value);
}
