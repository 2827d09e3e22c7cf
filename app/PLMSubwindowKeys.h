// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// The close keys of an auxiliary window (a viewer, a tool, a plain window):
// Super+F4 and Alt+F4 close it, Escape closes it unless it cancels by
// itself (a dialog, a window with a cancelOperation() slot, or one that
// already binds Escape). They are one action of window scope on the window,
// so Qt's shortcut map runs them; a text field that claims Escape (a find
// bar) keeps it. A main window and a popup get none. Given to a widget when
// it is shown as such a window, taken back when it is put into another
// window. Main thread only.
void PLMUpdateSubwindowCloseKeys(QWidget *widget);

// Whether `window` is an auxiliary window the keys above may close.
bool PLMIsClosableSubwindow(const QWidget *window);
