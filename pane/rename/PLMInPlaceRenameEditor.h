// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMFilePaneViewTypes.h"

#include <QLineEdit>
#include <QPointer>

class QAbstractItemView;

// The in-place rename field: a line edit laid over one cell of an item view
// (the Name column of the list), opened with the pane's request.
//
// Return and Enter commit, Escape cancels, Tab does nothing; Home, End,
// Ctrl+A, Ctrl+C, Ctrl+X and Ctrl+V work on the text as in any line edit.
// Losing the focus commits (a click elsewhere ends the rename with the text
// typed). Line breaks never enter the text, pasted or dropped. The request's
// handlers are called at most once; the editor then deletes itself. It
// follows the cell when the view scrolls. Colours come from the settings
// "appearance.textColor" and "appearance.backgroundColor". Main thread.
class PLMInPlaceRenameEditor final : public QLineEdit
{
    Q_OBJECT

public:
    // Opens an editor over (request.row, column) of `view`, focused, with the
    // request's range selected.
    static PLMInPlaceRenameEditor *open(QAbstractItemView *view, int column, const PLMInPlaceEditRequest &request);

    // Closes without calling either handler.
    void dismiss();
    // Whether the editor answered its request or was dismissed.
    bool isFinished() const { return m_finished; }

    // Handles a key press as if it had been typed in the field, which takes
    // the focus if it lacks it. The application's key routing hands the
    // editor its keys this way: it claims every key while a rename is open,
    // so that no shortcut of the window acts on it, and the press itself is
    // then not delivered again.
    void typeKey(QKeyEvent *event);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    PLMInPlaceRenameEditor(QAbstractItemView *view, int column, const PLMInPlaceEditRequest &request);
    void place();
    void finish(bool commit);

    QPointer<QAbstractItemView> m_view;
    int m_column;
    PLMInPlaceEditRequest m_request;
    bool m_finished = false;
};
