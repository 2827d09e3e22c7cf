// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMAlertAnswer.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The values a pane hands its view (PLMFilePaneView): sheets and their
// answers and in-place rename requests (history menu entries have their own
// header, pane/location/PLMHistoryMenuEntry.h). Plain values,
// so that collaborators that only make or read them need not know the view.

// A window-modal question shown as a sheet over the pane's window.
struct PLMPaneSheet {
    enum class Kind { Alert, Password };
    Kind kind = Kind::Alert;
    QString messageText;
    QString informativeText;
    QStringList buttonTitles; // answered in order: FirstButton, SecondButton, ...
    bool warning = false;
    QString placeholder;        // Password: the field's placeholder
    bool busyIndicator = false; // a spinning progress indicator beside `accessoryText`
    QString accessoryText;      // shown truncated in the middle, in a secondary colour
};

// The answer to a sheet: its button and, for a password sheet, the text typed
// (kept in memory only). A password sheet answers FirstButton when accepted.
struct PLMPaneSheetResponse {
    PLMAlertAnswer answer = PLMAlertAnswer::SecondButton;
    QString text;
};

// An in-place rename editor to open over the name of one row. The pane
// gives the text, the range to select (the base name) and two handlers, each
// bound to the item the editor was opened for: `commit` with the edited text
// (Return, or the editor losing focus), `cancel` (Escape). The view calls at
// most one of them, once, and closes the editor; endInPlaceEditing() closes it
// without calling either.
struct PLMInPlaceEditRequest {
    qsizetype row = -1;
    QString text;
    int selectionStart = 0;
    int selectionLength = 0;
    std::function<void(const QString &text)> commit;
    std::function<void()> cancel;
};
