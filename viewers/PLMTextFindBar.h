// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The find bar of a text editor (Text Diff editors, the viewer, the editor).
// Ctrl+F in the editor opens it and focuses its field; typing searches
// incrementally from the start of the current selection, case-insensitively;
// Return and Shift+Return step to the next and previous match, wrapping at
// either end; Escape closes it and gives the focus back to the editor.
//
// The owner puts the bar in its layout (hidden until opened). Main thread
// only; a search is a walk over the document (QTextDocument::find).
class PLMTextFindBar : public QWidget
{
    Q_OBJECT

public:
    explicit PLMTextFindBar(QPlainTextEdit *editor, QWidget *parent = nullptr);

    void openBar();
    void closeBar();
    // Selects the next (or previous) match of the field's text; false when
    // there is none.
    enum class Direction { Forward, Backward };
    bool findNext(Direction direction = Direction::Forward);

    QLineEdit *field() const { return m_field; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool find(int from, Direction direction);
    void showFound(bool found);

    QPointer<QPlainTextEdit> m_editor;
    QLineEdit *m_field;
    QLabel *m_message;
};
