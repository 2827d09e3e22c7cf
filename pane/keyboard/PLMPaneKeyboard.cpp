// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's key chain asks of a pane's keys: the in-place editor's
// keys, and the keys that move the selection, with Home, End and the page
// keys in every view mode.
#include "pane/keyboard/PLMPaneKeyboard.h"

#include "core/PLMKeymap.h"
#include "pane/PLMFilePaneView.h"
#include "pane/keyboard/PLMKeyboardPaging.h"
#include "pane/rename/PLMPaneRename.h"
#include "pane/selection/PLMPaneSelection.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/widgets/PLMPaneKeyDecoding.h"
#include "platform/PLMKeyDescription.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QTextEdit>
#include <QWidget>

namespace {

// Page length used when the pane has no item view, or when its first row reports no positive
// height.
constexpr qsizetype kFallbackPageRows = 20;

} // namespace

// Both references are kept, so the selection model and the rename object must outlive this one.
// `source.items` must not be null by the first key, since items() dereferences it without a check;
// `view` may be unset or return null.
PLMPaneKeyboard::PLMPaneKeyboard(Source source, PLMPaneSelectionModel &selection, PLMPaneRename &rename)
    : m_source(std::move(source)), m_selection(selection), m_rename(rename)
{
}

bool PLMPaneKeyboard::handleInPlaceRenameKeyEvent(QKeyEvent *event)
{
    // Without an active rename and its item, or for a key release, the event stays unhandled and
    // goes on down the chain.
    if (!m_rename.isActive() || !m_rename.item() || event->type() != QEvent::KeyPress) {
        return false;
    }
    // Keys typed in another window are that window's.
    if (const QWidget *widget = m_source.widget()) {
        const QWidget *active = QApplication::activeWindow();
        // When no window of the application is active the key is still taken; only a different
        // active window turns it away.
        if (active != nullptr && active != widget->window()) {
            return false;
        }
    }
    const PLMKeyDescription key = PLMKeyDescriptionFromEvent(*event);
    // 0 when the key carries no character, which matches none of the codes below, so the key code
    // alone decides.
    const char16_t c
        = key.charactersIgnoringModifiers.isEmpty() ? 0 : key.charactersIgnoringModifiers.front().unicode();
    // 27 is the Escape control character; either the character or the key code is enough.
    if (c == 27 || key.keyCode == PLMKeyCodeEscape) {
        m_rename.cancel();
        return true;
    }
    // The control characters 3, 10 and 13 (end of text, line feed, carriage return) commit as the
    // two Return keys do.
    if (c == 3 || c == 10 || c == 13 || key.keyCode == PLMKeyCodeReturn || key.keyCode == PLMKeyCodeKeypadEnter) {
        // A reference of our own keeps the item alive through the commit, even if the rename lets
        // go of it.
        const PLMItemRef item = m_rename.item();
        const std::optional<QString> text = view() != nullptr ? view()->inPlaceEditorText() : std::nullopt;
        // With no view or no editor text to read, the item's current name is what gets committed.
        m_rename.finishForItem(item, text.value_or(item->name));
        return true;
    }
    // Everything else is the editor's (typing, Ctrl+A, copy and paste, Home,
    // End, Backspace, Delete, the arrows); with no editor the key is dropped.
    if (PLMFilePaneView *drawing = view()) {
        drawing->sendKeyToInPlaceEditor(event);
    }
    return true;
}

namespace {

// The row to move to and whether to extend, or -1 when the key is not ours.
struct Movement {
    qsizetype row = -1;
    bool extend = false;
};

// Computes the target row from the key and the selection alone, changing nothing. `selected` must
// be ascending, because its first and last elements are taken as the topmost and bottommost
// selected rows.
Movement selectionMovement(const PLMKeyDescription &key, const QList<qsizetype> &selected, qsizetype count,
                           qsizetype pageRows)
{
    // An empty listing has no row to move to, and the clamp below would get an upper bound of -1,
    // under its lower bound.
    if (count == 0) {
        return {};
    }
    // Only these five flags are looked at; any other flag in the description does not stop the
    // key. Of the five, Shift alone is accepted.
    const quint64 held = key.modifierFlags
        & (PLMKeyModifierCapsLock | PLMKeyModifierShift | PLMKeyModifierControl | PLMKeyModifierOption
           | PLMKeyModifierCommand);
    const bool shift = held & PLMKeyModifierShift;
    if (held & (PLMKeyModifierOption | PLMKeyModifierCapsLock | PLMKeyModifierControl | PLMKeyModifierCommand)) {
        return {};
    }
    const qsizetype first = selected.isEmpty() ? -1 : selected.first();
    const qsizetype last = selected.isEmpty() ? -1 : selected.last();
    const auto clamp = [count](qsizetype row) { return std::clamp<qsizetype>(row, 0, count - 1); };
    switch (key.keyCode) {
    case PLMKeyCodeDownArrow:
        // Down steps from the bottommost selected row: with 2 to 4 selected it goes to 5, and on
        // the last row it stays there. With nothing selected it starts at row 0.
        return {last < 0 ? 0 : clamp(last + 1), shift};
    case PLMKeyCodeUpArrow:
        return {first < 0 ? 0 : clamp(first - 1), shift};
    case PLMKeyCodePageDown:
        // No selection counts as row 0. In 100 rows with a page of 20, that leads to row 20, while
        // row 95 is clamped to 99.
        return {clamp((last < 0 ? 0 : last) + pageRows), shift};
    case PLMKeyCodePageUp:
        return {clamp((first < 0 ? 0 : first) - pageRows), shift};
    default:
        return {};
    }
}

} // namespace

PLMCommand PLMPaneKeyboard::promptFieldPaneCommand(const QKeyEvent &event) const
{
    QTextEdit *field = m_source.promptField ? m_source.promptField() : nullptr;
    // The window's focus, as the rest of the window's key chain reads it.
    if (field == nullptr || field->window()->focusWidget() != field || event.type() != QEvent::KeyPress) {
        return PLMCommand::None;
    }
    // Tab would type a tab and Backspace would do nothing in an empty field:
    // both keep moving between panes and folders as everywhere else.
    const PLMCommand command = PLMKeymap::commandForEvent(event);
    if (command == PLMCommand::SwitchPane) {
        return command;
    }
    // Once the prompt holds text, Backspace has something to delete and stays with the field.
    if (command == PLMCommand::ParentFolder && field->document()->isEmpty()) {
        return command;
    }
    return PLMCommand::None;
}

bool PLMPaneKeyboard::handleBoundaryNavigationKeyEvent(QKeyEvent *event)
{
    if (m_rename.isActive()) {
        // The editor's answer is final: even when it declines the key, Home and End do not move
        // the selection during a rename.
        return handleInPlaceRenameKeyEvent(event);
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    // The same decoding and edges as the views' own Home and End: Home lands
    // on the first real item, not on "..".
    const std::optional<PLMKeyNavigation> navigation
        = PLMBoundaryNavigationFromEvent(PLMKeyDescriptionFromEvent(*event));
    if (!navigation) {
        return false;
    }
    selectBoundaryItem(navigation->forward ? Edge::End : Edge::Start,
                       navigation->extending ? Extent::Extend : Extent::Replace);
    return true;
}

bool PLMPaneKeyboard::handleSelectionMovementKeyEvent(QKeyEvent *event)
{
    if (event->type() != QEvent::KeyPress || m_rename.isActive()) {
        return false;
    }
    qsizetype pageRows = kFallbackPageRows;
    if (const QWidget *widget = m_source.widget()) {
        // Requiring a positive row height also protects the division below from zero.
        if (const auto *list = widget->findChild<QAbstractItemView *>(); list && list->sizeHintForRow(0) > 0) {
            // A page is one row less than fits: a viewport of 600 with rows of 24 holds 25, giving
            // 24. At least 1, so that a tiny viewport still moves.
            pageRows = std::max<qsizetype>(1, list->viewport()->height() / list->sizeHintForRow(0) - 1);
        }
    }
    const QList<qsizetype> selected = m_selection.selectedRows();
    const Movement move = selectionMovement(PLMKeyDescriptionFromEvent(*event), selected, items().size(), pageRows);
    if (move.row < 0) {
        return false;
    }
    QList<qsizetype> rows = move.extend ? selected : QList<qsizetype>{};
    // At either end of the listing the clamped target may already be selected; it must not be
    // added twice.
    if (!rows.contains(move.row)) {
        rows.append(move.row);
    }
    // Shift+Up appends a row above the others, and selectionMovement() needs ascending rows at the
    // next key.
    std::sort(rows.begin(), rows.end());
    m_selection.userDidChangeSelection(rows);
    if (PLMFilePaneView *drawing = view()) {
        drawing->scrollRowToVisible(move.row, false);
    }
    return true;
}

void PLMPaneKeyboard::selectBoundaryItem(Edge edge, Extent extent)
{
    const PLMItemList &rows = items();
    const auto isParent = [&rows](qsizetype row) { return rows.at(row)->kind == PLMItemKindParent; };
    const auto selection = PLMKeyboardPaging::boundarySelection(rows.size(), isParent, edge == Edge::End,
                                                                extent == Extent::Extend, m_selection.set().firstRow());
    if (!selection) {
        return;
    }
    m_selection.applyFromKeys(selection->rows, PLMPaneSelectionModel::Scroll::Yes);
    // Every mode brings the edge row itself into view, not only the range's
    // first row.
    if (PLMFilePaneView *drawing = view()) {
        if (PLMPageableView *pageable = drawing->pageableViewForMode(m_source.viewMode())) {
            pageable->scrollItemToVisible(selection->edge);
        } else {
            drawing->scrollRowToVisible(selection->edge, false);
        }
        drawing->focusFileList();
    }
}

// The order matters: scroll first, then read the frames and offset of the page now shown, choose
// the target from them, and only then change the selection.
void PLMPaneKeyboard::scrollPageAndSelectVisibleEdge(Page page, Extent extent)
{
    const bool down = page == Page::Down;
    PLMFilePaneView *drawing = view();
    PLMPageableView *pageable = drawing != nullptr ? drawing->pageableViewForMode(m_source.viewMode()) : nullptr;
    if (pageable != nullptr) {
        pageable->scrollByPage(down ? PLMPageDirection::Down : PLMPageDirection::Up);
    }
    const PLMItemList &rows = items();
    const auto isParent = [&rows](qsizetype row) { return rows.at(row)->kind == PLMItemKindParent; };
    const qsizetype primary = m_selection.set().firstRow();
    qsizetype target = -1;
    bool showsParent = false;
    if (!down && !rows.isEmpty()) {
        // Without a pageable view there is no geometry to ask, so row 0 counts as visible.
        bool itemZeroVisible = pageable == nullptr;
        double top = 0;
        if (pageable != nullptr) {
            itemZeroVisible = pageable->frameOfItem(0).intersects(pageable->visibleContentRect());
            top = pageable->pagingOffset();
        }
        showsParent = PLMKeyboardPaging::pageShowsParentItem(rows.size(), isParent, itemZeroVisible, top);
    }
    if (showsParent) {
        target = 0;
    } else if (pageable != nullptr) {
        target = PLMKeyboardPaging::visibleEdgeItemIndex(rows.size(), isParent, down, pageable->visibleItemFrames(),
                                                         pageable->visibleContentRect(), primary);
    } else {
        target = rows.isEmpty() ? -1 : primary;
    }
    const auto selection = PLMKeyboardPaging::pageSelection(rows.size(), isParent, target, down,
                                                            extent == Extent::Extend, m_selection.selectedRows());
    // Comes before the early return below, so the view hears of the scroll even when no selection
    // results.
    if (pageable != nullptr) {
        pageable->pageDidScroll();
    }
    if (!selection) {
        return;
    }
    // No scrolling here: the target was chosen from the page already on screen.
    m_selection.applyFromKeys(selection->rows, PLMPaneSelectionModel::Scroll::No);
    if (drawing != nullptr) {
        drawing->focusFileList();
    }
}

bool PLMPaneKeyboard::handleFileListEscapeKey()
{
    // Both steps run before either result is tested, so a single Escape can cancel a cut and
    // restore a selection. An unset callback counts as no pending cut.
    const bool cutCancelled = m_source.cancelCutFromEscape && m_source.cancelCutFromEscape();
    const bool restored = m_selection.restorePreviousSelectionFromEscape();
    // The pane is focused from here only when the cut was all that Escape undid.
    if (cutCancelled && !restored && m_source.focus) {
        m_source.focus();
    }
    return cutCancelled || restored;
}
