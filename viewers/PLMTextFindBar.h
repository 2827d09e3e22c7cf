// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class PLMLargeTextView;

// The find bar of a text editor (Text Diff editors, the viewer, the editor).
// Ctrl+F in the editor opens it and focuses its field; typing searches
// incrementally from the start of the current selection, case-insensitively;
// Return and Shift+Return step to the next and previous match, wrapping at
// either end; Escape closes it and gives the focus back to the editor.
//
// The owner puts the bar in its layout (hidden until opened). Main thread
// only; a search is a walk over the document (QTextDocument::find).
//
// A bar can also serve a PLMLargeTextView (setLargeTextView()): while that
// view is not hidden the bar searches it instead, on a worker, and says
// "Not found" when the search ends.
class PLMTextFindBar : public QWidget
{
    Q_OBJECT

public:
    explicit PLMTextFindBar(QPlainTextEdit *editor, QWidget *parent = nullptr);

    void setLargeTextView(PLMLargeTextView *view);

    void openBar();
    void closeBar();
    // Selects the next (or previous) match of the field's text; false when
    // there is none (in a large text view: when none can be looked for; the
    // search ends later).
    enum class Direction { Forward, Backward };
    bool findNext(Direction direction = Direction::Forward);

    QLineEdit *field() const { return m_field; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool find(qsizetype from, Direction direction);
    void showFound(bool found);
    bool searchesLargeText() const;

    QPointer<QPlainTextEdit> m_editor;
    QPointer<PLMLargeTextView> m_largeView;
    QLineEdit *m_field;
    QLabel *m_message;
};
