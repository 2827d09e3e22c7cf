// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMAlertAnswer.h"
#include "core/PLMViewMode.h"

#include <QList>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class PLMPageableView;
struct PLMHistoryMenuEntry;
struct PLMInPlaceEditRequest;
struct PLMPaneSheet;
struct PLMPaneSheetResponse;
class QKeyEvent;

// The narrow side of a pane that draws: the pane decides, the view shows.
// The list-view layer implements it over its widgets; pipeline tests drive a
// fake. Every call is made on the main thread by the pane that owns the view;
// none may call back into the pane synchronously except through the
// completions it is given.
//
// Rows are indexes into the pane's `items()`; the view reads the items
// through the pane's model and never keeps copies.

class PLMFilePaneView
{
public:
    virtual ~PLMFilePaneView() = default;

    // The pane's items changed: redraw the visible view from the model.
    virtual void reloadVisibleContentView() = 0;
    // The pane's selection changed: redraw what shows it. The pane's index set
    // is the only truth; the view keeps at most a current row.
    virtual void selectionDidChange() = 0;
    virtual void scrollRowToVisible(qsizetype row, bool centred) = 0;
    // Scroll origin of the list view's viewport.
    virtual QPoint scrollOrigin() const = 0;
    virtual void setScrollOrigin(QPoint origin) = 0;

    virtual void setStatusText(const QString &text) = 0;
    virtual void setProgressVisible(bool visible) = 0;
    // Text empty: hide the loading panel.
    virtual void setLoadingOverlayText(const QString &text) = 0;
    virtual void setGrantAccessButton(bool visible, const QString &title, const QString &toolTip) = 0;

    // Sheets. hasWindow(): the view sits in a window that can show one.
    virtual bool hasWindow() const = 0;
    virtual bool isSheetOpen() const = 0;
    // Shows the sheet; `completion` runs once on the main queue when it ends.
    virtual void beginSheet(const PLMPaneSheet &sheet, std::function<void(PLMPaneSheetResponse)> completion) = 0;
    // Ends the pane's own sheet, if shown, answering `code`.
    virtual void endSheet(PLMAlertAnswer answer) = 0;

    // Optional parts; a view without them ignores the call.
    // Give the keyboard focus to the view of the current mode.
    virtual void focusContentView() { }
    // Redraw the visible rows' selection-dependent looks: cut dimming
    // (PLMPaneStatus::cutDimmingAlphaForRow) and the created-item
    // highlight (createdItemFeedbackIntensityForURL).
    virtual void updateVisibleSelectionAppearance() { }
    // Open / close the in-place rename editor (PLMInPlaceRenameEditor).
    virtual void beginInPlaceEditing(const PLMInPlaceEditRequest &request) { Q_UNUSED(request); }
    virtual void endInPlaceEditing() { }
    // The open editor's text; none when no editor is open.
    virtual std::optional<QString> inPlaceEditorText() const { return std::nullopt; }
    // Has the open editor handle a key press as if it had been typed there
    // (and gives it the focus); false when no editor is open. Return and
    // Escape answer the request like any other key the editor gets.
    virtual bool sendKeyToInPlaceEditor(QKeyEvent *event)
    {
        Q_UNUSED(event);
        return false;
    }
    // Pop up the history menu under the history button; `choose` is called
    // with the entry picked. An empty list shows one disabled "No History".
    virtual void showHistoryMenu(const QList<PLMHistoryMenuEntry> &entries, std::function<void(const QUrl &)> choose)
    {
        Q_UNUSED(entries);
        Q_UNUSED(choose);
    }
    // Gives the keyboard focus to the view of the current mode.
    virtual void focusFileList() { }
    // The pane switched to `mode`: show its view, hide the others, lay it
    // out.
    virtual void viewModeDidChange(PLMViewMode mode) { Q_UNUSED(mode); }
    // The view of `mode` for keyboard paging; null: no geometry (paging then
    // falls back to the primary selection).
    virtual PLMPageableView *pageableViewForMode(PLMViewMode mode)
    {
        Q_UNUSED(mode);
        return nullptr;
    }
    // The system beep that goes with a refused typed path.
    virtual void beep() { }
};
