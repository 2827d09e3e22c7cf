// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard paging: Home, End and the page keys in every view mode.
#include "pane/PLMFilePaneViewController.h"

#include "pane/PLMKeyboardPaging.h"
#include "pane/viewmodes/PLMPaneViewModes.h"

void PLMFilePaneViewController::selectBoundaryItemAtEnd(bool atEnd, bool extending)
{
    const PLMItemList &items = m_listing.items;
    const auto isParent = [&items](qsizetype row) { return items.at(row)->kind == PLMItemKindParent; };
    const auto selection = PLMKeyboardPaging::boundarySelection(items.size(), isParent, atEnd, extending,
                                                                m_selection.selection.firstRow());
    if (!selection) {
        return;
    }
    m_selection.previousSelectionIndexes = m_selection.selection.rows();
    ++m_selection.selectionMutationGeneration;
    applySelectionIndexes(selection->rows, Notify::Yes, Scroll::Yes);
    // Every mode brings the edge row itself into view, not only the range's
    // first row.
    if (m_view != nullptr) {
        if (PLMPageableView *pageable = m_view->pageableViewForMode(m_viewModes->mode())) {
            pageable->scrollItemToVisible(selection->edge);
        } else {
            m_view->scrollRowToVisible(selection->edge, false);
        }
        m_view->focusFileList();
    }
}

void PLMFilePaneViewController::scrollPageAndSelectVisibleEdgeDown(bool down, bool extending)
{
    PLMPageableView *pageable = m_view != nullptr ? m_view->pageableViewForMode(m_viewModes->mode()) : nullptr;
    if (pageable != nullptr) {
        pageable->scrollByPage(down);
    }
    const PLMItemList &items = m_listing.items;
    const auto isParent = [&items](qsizetype row) { return items.at(row)->kind == PLMItemKindParent; };
    const qsizetype primary = m_selection.selection.firstRow();
    qsizetype target = -1;
    bool showsParent = false;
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
    if (pageable != nullptr) {
        pageable->pageDidScroll();
    }
    if (!selection) {
        return;
    }
    m_selection.previousSelectionIndexes = m_selection.selection.rows();
    ++m_selection.selectionMutationGeneration;
    applySelectionIndexes(selection->rows, Notify::Yes, Scroll::No);
    if (m_view != nullptr) {
        m_view->focusFileList();
    }
}
