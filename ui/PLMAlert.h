// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMAlertAnswer.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>

// Alerts with the same keyboard behaviour everywhere:
// - Return and keypad Enter press the focused button, else the first enabled
//   one;
// - Escape presses the later button whose title speaks of cancelling, and
//   nothing else (the dialog's own guess, a lone button or one with the reject
//   role, is overridden);
// - the other buttons answer a single letter from the first of the verbs
//   trash, delete, rename, create, select, move and terminate in their title;
// - Tab, Shift+Tab and the Left and Right arrows move a visible focus between
//   the enabled buttons, wrapping at both ends.
// An alert with an editable text field opens with the focus in it, and the
// field keeps all its keys. The keys reach the
// alert while it is visible and is the key window, the window of the key
// press, or a sheet (a window-modal alert with a parent).
//
// The keyboard controller is a child of the alert and lives exactly as long
// as it. Main thread only.

// A new alert (no buttons yet); the informative text is set only when it is
// not empty. Keyboard navigation is on.
QMessageBox *PLMAlert(const QString &message, const QString &informativeText, QWidget *parent = nullptr);

// Turns keyboard navigation on; a second call, or a null alert, does nothing.
void PLMEnableAlertKeyboardNavigation(QMessageBox *alert);

// Adds one button per title, in order, and gives every button of the alert
// its key as above. Read the answer with PLMAlertResponse().
void PLMConfigureAlertButtons(QMessageBox *alert, const QStringList &titles);

// The button that closed the alert, or None when none was pressed.
PLMAlertAnswer PLMAlertResponse(const QMessageBox *alert);

// The buttons in the order they were added.
QList<QAbstractButton *> PLMAlertButtons(const QMessageBox *alert);

// Places `accessory` (a text field, a check box) below the texts; the alert
// owns it. Return in a text field there presses the first button.
void PLMSetAlertAccessoryView(QMessageBox *alert, QWidget *accessory);

// Shows the alert as a sheet on `window` (window-modal) and calls `completion`
// with PLMAlertResponse() when it closes; the alert deletes itself then.
void PLMBeginAlertSheet(QMessageBox *alert, QWidget *window, std::function<void(PLMAlertAnswer answer)> completion);

// A sheet: a visible window-modal dialog with a parent, shown over that
// parent's window.
bool PLMIsSheet(const QWidget *window);
// Whether a sheet is open over `window` (one of its descendants is a sheet).
bool PLMWindowHasOpenSheet(const QWidget *window);

// The key a button title answers to: "\r" at position 0, Escape (U+001B) for
// "cancel", a letter for the verbs, else empty.
QString PLMAlertKeyEquivalentForTitle(const QString &title, int position);
