// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/pane/PLMPaneTestSelection.h"

#include "pane/PLMPane.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/selection/PLMPaneSelectionModel.h"

// Thin forwarding calls from a PLMPane to its selection model or its listing. Nothing is kept
// here, so rows are valid for the pane's current items and must be looked up again after a reload.
// Command-like and user-made selections take different entry points of the model.
void PLMTestSelectMatching(PLMPane &pane, const QString &pattern)
{
    pane.selection().selectItemsMatchingPattern(pattern);
}

void PLMTestSelectAll(PLMPane &pane)
{
    pane.selection().selectAllItems();
}

void PLMTestDeselectAll(PLMPane &pane)
{
    pane.selection().deselectAllItems();
}

void PLMTestSelectRows(PLMPane &pane, const QList<qsizetype> &rows)
{
    pane.selection().applyRows(rows, PLMPaneSelectionModel::Notify::Yes, PLMPaneSelectionModel::Scroll::No);
}

void PLMTestUserSelectsRows(PLMPane &pane, const QList<qsizetype> &rows)
{
    pane.selection().userDidChangeSelection(rows);
}

QList<qsizetype> PLMTestSelectedRows(const PLMPane &pane)
{
    return pane.selection().selectedRows();
}

qsizetype PLMTestRowForURL(const PLMPane &pane, const QUrl &url)
{
    return pane.listing().rowForURL(url);
}
