// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PLMTextEditingKeys.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// The modifiers that take part in the comparisons of PLMPerformTextEditingKey. Other flag bits are
// masked off, as they would make its exact tests fail. Caps Lock stays in, so a key that carries
// it matches no operation.
constexpr quint64 kEditingModifiers = PLMKeyModifierCapsLock | PLMKeyModifierShift | PLMKeyModifierControl
    | PLMKeyModifierOption | PLMKeyModifierCommand;

// A key without characters gives 0, which leaves its key code to identify it.
char16_t firstCharacter(const PLMKeyDescription &key)
{
    return key.charactersIgnoringModifiers.isEmpty() ? 0 : key.charactersIgnoringModifiers.front().unicode();
}

// An editing operation of a text field or view; false when it has none.
bool performEditing(QWidget *editor, const char *operation)
{
    // Keys may arrive for the combo box that holds the focus, while the text lives in its line
    // edit.
    editor = PLMTextEditorOf(editor);
    const QByteArray name(operation);
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        if (name == "copy") {
            line->copy();
        } else if (name == "cut") {
            line->cut();
        } else if (name == "paste") {
            line->paste();
        } else if (name == "moveToBeginningOfDocument" || name == "moveToBeginningOfDocumentAndModifySelection") {
            line->home(name.endsWith("Selection"));
        } else if (name == "moveToEndOfDocument" || name == "moveToEndOfDocumentAndModifySelection") {
            line->end(name.endsWith("Selection"));
        } else if (name == "deleteForward") {
            line->del();
        } else if (name == "deleteBackward") {
            line->backspace();
        } else {
            return false;
        }
        return true;
    }
    // QTextEdit and QPlainTextEdit have these methods under the same names but no common base
    // class that declares them, so a generic lambda serves both.
    const auto moveOrEdit = [&name](auto *text) {
        QTextCursor cursor = text->textCursor();
        if (name == "copy") {
            text->copy();
        } else if (name == "cut") {
            text->cut();
        } else if (name == "paste") {
            text->paste();
        } else if (name == "moveToBeginningOfDocument" || name == "moveToBeginningOfDocumentAndModifySelection") {
            text->moveCursor(QTextCursor::Start,
                             name.endsWith("Selection") ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        } else if (name == "moveToEndOfDocument" || name == "moveToEndOfDocumentAndModifySelection") {
            text->moveCursor(QTextCursor::End,
                             name.endsWith("Selection") ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        } else if (name == "deleteForward" && !text->isReadOnly()) {
            // A cursor edits the document directly and ignores the widget's read-only state, hence
            // the test above; a read-only view reports false. textCursor() returned a copy, so it
            // is set back to move the visible cursor.
            cursor.deleteChar();
            text->setTextCursor(cursor);
        } else if (name == "deleteBackward" && !text->isReadOnly()) {
            cursor.deletePreviousChar();
            text->setTextCursor(cursor);
        } else {
            return false;
        }
        return true;
    };
    if (auto *text = qobject_cast<QTextEdit *>(editor)) {
        return moveOrEdit(text);
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(editor)) {
        return moveOrEdit(plain);
    }
    return false;
}

} // namespace

QWidget *PLMTextEditorOf(QWidget *widget)
{
    // An editable combo box (the command field) keeps the focus itself and
    // hands keys to its line edit.
    if (auto *combo = qobject_cast<QComboBox *>(widget); combo && combo->isEditable()) {
        return combo->lineEdit();
    }
    return widget;
}

bool PLMIsTextEditor(const QWidget *widget)
{
    // The cast only satisfies the helper's signature; nothing is changed through the pointer.
    widget = PLMTextEditorOf(const_cast<QWidget *>(widget));
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
        || qobject_cast<const QPlainTextEdit *>(widget);
}

// Turns the key into an operation name and runs it on the editor. False means the key was not
// used; true means the operation was run, even if it changed nothing, such as a copy without a
// selection.
bool PLMPerformTextEditingKey(QWidget *editor, const PLMKeyDescription &key)
{
    if (!editor) {
        return false;
    }
    const quint64 m = key.modifierFlags & kEditingModifiers;
    const char16_t c = firstCharacter(key);
    // Either the character or the key code is enough, so a key description that fills in just one
    // of them is still recognised.
    const bool home = c == PLMHomeFunctionKey || key.keyCode == PLMKeyCodeHome;
    const bool end = c == PLMEndFunctionKey || key.keyCode == PLMKeyCodeEnd;
    const bool forwardDelete = c == PLMForwardDeleteFunctionKey || key.keyCode == PLMKeyCodeForwardDelete;
    const bool backspace = c == 8 || c == 127 || key.keyCode == PLMKeyCodeBackspace;
    const bool insert = c == PLMInsertFunctionKey;
    const QString lower = key.charactersIgnoringModifiers.toLower();

    const char *operation = nullptr;
    // The modifiers must match exactly: Command+Shift+C is no copy and falls through to false.
    if (m == PLMKeyModifierCommand) {
        operation = lower == u"c" ? "copy" : lower == u"x" ? "cut" : lower == u"v" ? "paste" : nullptr;
    } else if (m == PLMKeyModifierControl) {
        operation = insert ? "copy" : nullptr;
    } else if (m == PLMKeyModifierShift) {
        // Shift with Insert pastes and with either delete key cuts. This has to be settled before
        // the block below, which also accepts Shift and would delete without filling the
        // clipboard.
        operation = insert ? "paste" : (backspace || forwardDelete) ? "cut" : nullptr;
    }
    if (!operation && (m & ~quint64(PLMKeyModifierShift)) == 0) {
        // Shift+Home and Shift+End select, as in every Linux text field.
        const bool selecting = m == PLMKeyModifierShift;
        operation = home    ? (selecting ? "moveToBeginningOfDocumentAndModifySelection" : "moveToBeginningOfDocument")
            : end           ? (selecting ? "moveToEndOfDocumentAndModifySelection" : "moveToEndOfDocument")
            : forwardDelete ? "deleteForward"
            : backspace     ? "deleteBackward"
                            : nullptr;
    }
    // A null operation stops here, so a key without a meaning never reaches the editor.
    return operation && performEditing(editor, operation);
}
