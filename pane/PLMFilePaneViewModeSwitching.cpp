// SPDX-License-Identifier: GPL-3.0-or-later
// View modes and keyboard paging: switching between the list and the grids
// with the selection kept, and Home, End and the page keys in every mode.
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMAnalytics.h"
#include "pane/PLMKeyboardPaging.h"
#include "platform/PLMDispatch.h"

namespace {

// Switches a pane between the list and the grid modes and moves its selection for Home, End and
// the page keys. A mode change stores the new mode first, then has the view change and reload, and
// puts the selection back by URL, once directly and once from a block queued on the main thread.
// The key handlers leave the choice of rows to PLMKeyboardPaging, and an empty result ends them
// with the selection untouched. Otherwise both record the old rows, advance the mutation
// generation and apply the new set, in that order.
QString analyticsNameForViewMode(PLMViewMode mode)
{
    switch (mode) {
    case PLMViewMode::Columns:
        return QStringLiteral("columns");
    case PLMViewMode::Icons:
        return QStringLiteral("icons");
    case PLMViewMode::LargeIcons:
        return QStringLiteral("large_icons");
    // Leaves the switch for the shared return below, so a value outside the enumerators is also
    // reported as "list".
    case PLMViewMode::List:
        break;
    }
    return QStringLiteral("list");
}

} // namespace

void PLMFilePaneViewController::setViewMode(PLMViewMode mode)
{
    // Choosing the mode already shown sends no analytics event and reloads nothing.
    if (mode == m_location.viewMode) {
        return;
    }
    // Taken before the mode changes and the views reload, and held as URLs rather than rows, so
    // both restores below work from the selection the user had. The parent item counts too.
    const QList<QUrl> selection = selectedURLsIncludingParent(true);
    m_location.viewMode = mode;
    PLMAnalytics::sharedAnalytics().captureEvent(QStringLiteral("view_mode_changed"),
                                                 {{QStringLiteral("mode"), analyticsNameForViewMode(mode)}});
    if (m_view != nullptr) {
        m_view->viewModeDidChange(mode);
    }
    updatePrimaryContentVisibility();
    if (m_view != nullptr) {
        m_view->reloadVisibleContentView();
    }
    // The new view has its width only after the next layout pass: redraw and
    // select again then, unless the mode moved on meanwhile.
    PLMDispatch::runOnMain(m_lifetime, [this, mode, selection] {
        if (m_location.viewMode != mode || m_view == nullptr) {
            return;
        }
        m_view->reloadVisibleContentView();
        if (!selection.isEmpty()) {
            restoreSelectionForURLs(selection, Scroll::No);
        }
    });
    // Restores directly as well, so the selection need not wait for the queued block.
    if (!selection.isEmpty()) {
        restoreSelectionForURLs(selection, Scroll::No);
    }
    if (m_view != nullptr) {
        m_view->focusFileList();
    }
}

void PLMFilePaneViewController::selectBoundaryItemAtEnd(bool atEnd, bool extending)
{
    const PLMItemList &items = this->items();
    const auto isParent = [&items](qsizetype row) { return items.at(row)->kind == PLMItemKindParent; };
    const auto selection = PLMKeyboardPaging::boundarySelection(items.size(), isParent, atEnd, extending,
                                                                m_selection.selection.firstRow());
    if (!selection) {
        return;
    }
    // Has to come before applySelectionIndexes(), which replaces the set; read afterwards, it
    // would hold the new rows.
    m_selection.previousSelectionIndexes = m_selection.selection.rows();
    ++m_selection.selectionMutationGeneration;
    applySelectionIndexes(selection->rows, Notify::Yes, Scroll::Yes);
    // Every mode brings the edge row itself into view, not only the range's
    // first row.
    if (m_view != nullptr) {
        if (PLMPageableView *pageable = m_view->pageableViewForMode(m_location.viewMode)) {
            pageable->scrollItemToVisible(selection->edge);
        } else {
            m_view->scrollRowToVisible(selection->edge, false);
        }
        m_view->focusFileList();
    }
}

// Scrolls first and then picks the target from the frames visible after the scroll; in the reverse
// order it would pick from the page just left. Without a pageable view nothing scrolls and the
// first selected row is the target.
void PLMFilePaneViewController::scrollPageAndSelectVisibleEdgeDown(bool down, bool extending)
{
    PLMPageableView *pageable = m_view != nullptr ? m_view->pageableViewForMode(m_location.viewMode) : nullptr;
    if (pageable != nullptr) {
        pageable->scrollByPage(down);
    }
    const PLMItemList &items = this->items();
    const auto isParent = [&items](qsizetype row) { return items.at(row)->kind == PLMItemKindParent; };
    const qsizetype primary = m_selection.selection.firstRow();
    qsizetype target = -1;
    bool showsParent = false;
    // Only paging up can land on the parent item, and the check for items comes first because
    // frameOfItem(0) needs a row 0. Without a pageable view, row 0 counts as visible at offset 0.
    if (!down && !items.isEmpty()) {
        bool itemZeroVisible = pageable == nullptr;
        double top = 0;
        if (pageable != nullptr) {
            itemZeroVisible = pageable->frameOfItem(0).intersects(pageable->visibleContentRect());
            top = pageable->pagingOffset();
        }
        showsParent = PLMKeyboardPaging::pageShowsParentItem(items.size(), isParent, itemZeroVisible, top);
    }
    if (showsParent) {
        target = 0;
    } else if (pageable != nullptr) {
        target = PLMKeyboardPaging::visibleEdgeItemIndex(items.size(), isParent, down, pageable->visibleItemFrames(),
                                                         pageable->visibleContentRect(), primary);
    } else {
        target = items.isEmpty() ? -1 : primary;
    }
    const auto selection = PLMKeyboardPaging::pageSelection(items.size(), isParent, target, down, extending,
                                                            m_selection.selection.rows());
    // Told before the early return, since the page has moved even when no selection results.
    if (pageable != nullptr) {
        pageable->pageDidScroll();
    }
    if (!selection) {
        return;
    }
    m_selection.previousSelectionIndexes = m_selection.selection.rows();
    ++m_selection.selectionMutationGeneration;
    // No scrolling here: the page is already in place, and bringing the selection into view could
    // shift it again.
    applySelectionIndexes(selection->rows, Notify::Yes, Scroll::No);
    if (m_view != nullptr) {
        m_view->focusFileList();
    }
}
