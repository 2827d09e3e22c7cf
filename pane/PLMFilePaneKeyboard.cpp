// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's key chain asks of a pane: the current item, entering and
// leaving folders, focus and activity, and the keys that move the selection.
#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMFilePaneViewController.h"

#include "pane/location/PLMLocationIdentity.h"
#include "pane/widgets/PLMPaneKeyDecoding.h"
#include "platform/PLMKeyDescription.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QWidget>

namespace {

constexpr qsizetype kFallbackPageRows = 20;

} // namespace

bool PLMFilePaneViewController::handleInPlaceRenameKeyEvent(QKeyEvent *event)
{
    if (!isInPlaceRenaming() || !m_selection.inPlaceRenameItem || event->type() != QEvent::KeyPress) {
        return false;
    }
    // Keys typed in another window are that window's.
    if (!m_rootView.isNull()) {
        const QWidget *active = QApplication::activeWindow();
        if (active != nullptr && active != m_rootView->window()) {
            return false;
        }
    }
    const PLMKeyDescription key = PLMKeyDescriptionFromEvent(*event);
    const char16_t c
        = key.charactersIgnoringModifiers.isEmpty() ? 0 : key.charactersIgnoringModifiers.front().unicode();
    if (c == 27 || key.keyCode == PLMKeyCodeEscape) {
        cancelInPlaceRename();
        return true;
    }
    if (c == 3 || c == 10 || c == 13 || key.keyCode == PLMKeyCodeReturn || key.keyCode == PLMKeyCodeKeypadEnter) {
        const PLMItemRef item = m_selection.inPlaceRenameItem;
        const std::optional<QString> text = m_view != nullptr ? m_view->inPlaceEditorText() : std::nullopt;
        finishInPlaceRenameForItem(item, text.value_or(item->name));
        return true;
    }
    // Everything else is the editor's (typing, Ctrl+A, copy and paste, Home,
    // End, Backspace, Delete, the arrows); with no editor the key is dropped.
    if (m_view != nullptr) {
        m_view->sendKeyToInPlaceEditor(event);
    }
    return true;
}

namespace {

// The row to move to and whether to extend, or -1 when the key is not ours.
struct Movement {
    qsizetype row = -1;
    bool extend = false;
};

Movement selectionMovement(const PLMKeyDescription &key, const QList<qsizetype> &selected, qsizetype count,
                           qsizetype pageRows)
{
    if (count == 0) {
        return {};
    }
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
        return {last < 0 ? 0 : clamp(last + 1), shift};
    case PLMKeyCodeUpArrow:
        return {first < 0 ? 0 : clamp(first - 1), shift};
    case PLMKeyCodePageDown:
        return {clamp((last < 0 ? 0 : last) + pageRows), shift};
    case PLMKeyCodePageUp:
        return {clamp((first < 0 ? 0 : first) - pageRows), shift};
    default:
        return {};
    }
}

} // namespace

bool PLMFilePaneViewController::handleBoundaryNavigationKeyEvent(QKeyEvent *event)
{
    if (isInPlaceRenaming()) {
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
    selectBoundaryItemAtEnd(navigation->forward, navigation->extending);
    return true;
}

bool PLMFilePaneViewController::handleSelectionMovementKeyEvent(QKeyEvent *event)
{
    if (event->type() != QEvent::KeyPress || isInPlaceRenaming()) {
        return false;
    }
    qsizetype pageRows = kFallbackPageRows;
    if (!m_rootView.isNull()) {
        if (const auto *list = view()->findChild<QAbstractItemView *>(); list && list->sizeHintForRow(0) > 0) {
            pageRows = std::max<qsizetype>(1, list->viewport()->height() / list->sizeHintForRow(0) - 1);
        }
    }
    const QList<qsizetype> selected = selectedRows();
    const Movement move = selectionMovement(PLMKeyDescriptionFromEvent(*event), selected, items().size(), pageRows);
    if (move.row < 0) {
        return false;
    }
    QList<qsizetype> rows = move.extend ? selected : QList<qsizetype>{};
    if (!rows.contains(move.row)) {
        rows.append(move.row);
    }
    std::sort(rows.begin(), rows.end());
    userDidChangeSelection(rows);
    if (m_view != nullptr) {
        m_view->scrollRowToVisible(move.row, false);
    }
    return true;
}
