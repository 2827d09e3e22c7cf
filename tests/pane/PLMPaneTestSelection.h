// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

class PLMPane;

// Selecting in a pane the way the window's commands and the user do, for
// the tests that drive a window or the application: what they set up
// through a pane's selection, without its interface in every test file.
// The selection's own tests call PLMPaneSelectionModel directly.

// Select/deselect commands: by a pattern, all, none.
void PLMTestSelectMatching(PLMPane &pane, const QString &pattern);
void PLMTestSelectAll(PLMPane &pane);
void PLMTestDeselectAll(PLMPane &pane);
// A command's selection of `rows`: the window hears of it, nothing scrolls.
void PLMTestSelectRows(PLMPane &pane, const QList<qsizetype> &rows);
// The user's own change in a view (a click on `rows`).
void PLMTestUserSelectsRows(PLMPane &pane, const QList<qsizetype> &rows);
QList<qsizetype> PLMTestSelectedRows(const PLMPane &pane);
// The row that shows `url`; -1: none.
qsizetype PLMTestRowForURL(const PLMPane &pane, const QUrl &url);
