// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMKeyDescription.h"

class QWidget;

// The editing keys every text field and text view of the program answers
// the same way, whatever Qt's own bindings for the widget are: Ctrl+C, Ctrl+X
// and Ctrl+V; Ctrl+Insert copies, Shift+Insert pastes, Shift+Delete and
// Shift+Backspace cut; Home and End go to the start and end of the text,
// with Shift selecting; Delete and Backspace delete (not in a read-only
// view). Main thread only.

// The widget that takes a text widget's typing: an editable combo box's line
// edit, else the widget itself.
QWidget *PLMTextEditorOf(QWidget *widget);
// Whether the widget (an editable combo box included) edits or shows text.
bool PLMIsTextEditor(const QWidget *widget);
// Performs the key's editing operation in `editor`; false when the key is
// not one of them or the widget has no such operation.
bool PLMPerformTextEditingKey(QWidget *editor, const PLMKeyDescription &key);
