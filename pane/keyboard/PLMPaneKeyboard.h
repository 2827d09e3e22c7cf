// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "core/PLMItem.h"
#include "core/PLMViewMode.h"
#include "pane/keyboard/PLMKeyboardPaging.h"

#include <functional>

class PLMFilePaneView;
class PLMPaneRename;
class PLMPaneSelectionModel;
class QKeyEvent;
class QTextEdit;
class QWidget;

// The keys of one pane that the window's key chain hands it, and the
// selection moves of Home, End and the page keys that the views ask for:
// an open in-place editor takes every key, the boundary keys select the
// first or last item, the arrows and page keys move the selection (Shift
// extends). Moves go through the selection's applyFromKeys(). Main thread.
class PLMPaneKeyboard final
{
public:
    using Edge = PLMSelectionEdge;
    using Page = PLMPageDirection;
    using Extent = PLMSelectionExtent;

    // What the keys read of the pane.
    struct Source {
        const PLMItemList *items = nullptr; // the rows shown
        std::function<PLMFilePaneView *()> view;
        // The pane's widget tree; null until it is built.
        std::function<QWidget *()> widget;
        std::function<PLMViewMode()> viewMode;
        // Escape: cancels the window's pending cut (true when there was one);
        // focuses the pane.
        std::function<bool()> cancelCutFromEscape;
        std::function<void()> focus;
        // The text field the pane shows in place of its list (a chat's
        // prompt), or null.
        std::function<QTextEdit *()> promptField;
    };

    PLMPaneKeyboard(Source source, PLMPaneSelectionModel &selection, PLMPaneRename &rename);

    // Each answers whether it took the key. While a name is edited in place
    // the editor has every key (Escape cancels, Return commits).
    bool handleInPlaceRenameKeyEvent(QKeyEvent *event);
    // Home / Cmd+Left and End / Cmd+Right.
    bool handleBoundaryNavigationKeyEvent(QKeyEvent *event);
    // Up, Down, Page Up and Page Down.
    bool handleSelectionMovementKeyEvent(QKeyEvent *event);
    // The pane command a key typed in the pane's focused prompt field leaves
    // to the pane: Switch Pane always, Parent Folder while the field is
    // empty. None when the field keeps the key.
    PLMCommand promptFieldPaneCommand(const QKeyEvent &event) const;
    // Escape in a file view: cancels a pending cut, then restores the
    // previous selection. False: the view handles Escape.
    bool handleFileListEscapeKey();

    // The first or last item that is not "..", or the range from the first
    // selected row to it; brought into view in every mode.
    void selectBoundaryItem(Edge edge, Extent extent);
    // Scrolls the current mode's view one page and selects the item at the
    // visible edge it moved to (".." when paging up onto it).
    void scrollPageAndSelectVisibleEdge(Page page, Extent extent);

private:
    const PLMItemList &items() const { return *m_source.items; }
    PLMFilePaneView *view() const { return m_source.view ? m_source.view() : nullptr; }

    Source m_source;
    PLMPaneSelectionModel &m_selection;
    PLMPaneRename &m_rename;
};
