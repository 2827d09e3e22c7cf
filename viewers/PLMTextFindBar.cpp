// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMTextFindBar.h"

#include "viewers/PLMLargeTextView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>

// Searches one of two targets, a QPlainTextEdit or a large text view, for the text in the field,
// and asks again at each step which one is in use. Buttons and Return go through findNext(), which
// picks the edge of the selection to start from; typing calls find() directly. In the editor the
// answer is immediate and the caller passes it to showFound(); in the large view it arrives later
// through a callback that calls showFound() itself.
PLMTextFindBar::PLMTextFindBar(QPlainTextEdit *editor, QWidget *parent)
    : QWidget(parent), m_editor(editor), m_field(new QLineEdit(this)), m_message(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_field->setPlaceholderText(QStringLiteral("Find"));
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);
    auto *previous = new QPushButton(QStringLiteral("Previous"), this);
    auto *next = new QPushButton(QStringLiteral("Next"), this);
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    for (QPushButton *button : {previous, next, done}) {
        // A click must leave the focus in the field, so that typing and Return go on working after
        // it.
        button->setFocusPolicy(Qt::NoFocus);
    }
    layout->addWidget(m_field, 1);
    layout->addWidget(m_message);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(done);
    connect(previous, &QPushButton::clicked, this, [this] { findNext(Direction::Backward); });
    connect(next, &QPushButton::clicked, this, [this] { findNext(Direction::Forward); });
    connect(done, &QPushButton::clicked, this, &PLMTextFindBar::closeBar);
    // Typing extends the match in place: the search starts where the
    // current selection starts.
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        if (searchesLargeText()) {
            find(m_largeView->selectionStart(), Direction::Forward);
        } else if (m_editor) {
            showFound(find(m_editor->textCursor().selectionStart(), Direction::Forward));
        }
    });
    if (editor) {
        // The widget context limits the key to the editor that has the focus, so several editors
        // in one window can each open their own bar.
        auto *shortcut = new QShortcut(QKeySequence::Find, editor, nullptr, nullptr, Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, &PLMTextFindBar::openBar);
    }
    hide();
}

void PLMTextFindBar::setLargeTextView(PLMLargeTextView *view)
{
    m_largeView = view;
    if (view) {
        auto *shortcut = new QShortcut(QKeySequence::Find, view, nullptr, nullptr, Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, &PLMTextFindBar::openBar);
    }
}

bool PLMTextFindBar::searchesLargeText() const
{
    // isHidden() is true only for a view hidden itself, so a view inside a hidden parent still
    // counts as the target.
    return m_largeView && !m_largeView->isHidden();
}

void PLMTextFindBar::openBar()
{
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    // Selecting the old text lets the next key replace it, also when the bar was open already.
    m_field->selectAll();
}

void PLMTextFindBar::closeBar()
{
    hide();
    m_message->clear();
    if (searchesLargeText()) {
        m_largeView->setFocus(Qt::OtherFocusReason);
    } else if (m_editor) {
        m_editor->setFocus(Qt::OtherFocusReason);
    }
}

bool PLMTextFindBar::findNext(Direction direction)
{
    if (searchesLargeText()) {
        // Starting at the far edge steps past the current match: with 10 to 13 selected, the next
        // search starts at 13 and the previous one at 10.
        return find(direction == Direction::Forward ? m_largeView->selectionEnd() : m_largeView->selectionStart(),
                    direction);
    }
    if (!m_editor) {
        return false;
    }
    const QTextCursor cursor = m_editor->textCursor();
    const bool found
        = find(direction == Direction::Forward ? cursor.selectionEnd() : cursor.selectionStart(), direction);
    showFound(found);
    return found;
}

bool PLMTextFindBar::find(qsizetype from, Direction direction)
{
    const QString text = m_field->text();
    if (searchesLargeText()) {
        // The answer comes later; until then nothing is said.
        m_message->clear();
        if (text.isEmpty()) {
            return false;
        }
        // The bar may be gone when the search ends, so the callback holds a QPointer and checks
        // it.
        m_largeView->find(text, from,
                          direction == Direction::Backward ? PLMLargeTextView::Direction::Backward
                                                           : PLMLargeTextView::Direction::Forward,
                          [bar = QPointer<PLMTextFindBar>(this)](bool found) {
                              if (bar) {
                                  bar->showFound(found);
                              }
                          });
        // True means only that a search was started, not that a match exists.
        return true;
    }
    if (text.isEmpty() || !m_editor) {
        return false;
    }
    QTextDocument *document = m_editor->document();
    const QTextDocument::FindFlags flags
        = direction == Direction::Backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor start(document);
    // The new cursor has no selection, so the search begins exactly at `from`; given a cursor with
    // a selection, QTextDocument::find() would start beyond it.
    start.setPosition(int(from));
    QTextCursor match = document->find(text, start, flags);
    if (match.isNull()) {
        // Wrap around once.
        QTextCursor edge(document);
        // The second pass starts at the opposite end and may come back to the match already
        // selected, which counts as found.
        edge.movePosition(direction == Direction::Backward ? QTextCursor::End : QTextCursor::Start);
        match = document->find(text, edge, flags);
    }
    if (match.isNull()) {
        // A failed search leaves the user's cursor and selection as they were.
        return false;
    }
    m_editor->setTextCursor(match);
    m_editor->ensureCursorVisible();
    return true;
}

void PLMTextFindBar::showFound(bool found)
{
    // An empty field also makes find() return false, but that is no failed search, so nothing is
    // said.
    m_message->setText(found || m_field->text().isEmpty() ? QString() : QStringLiteral("Not found"));
}

bool PLMTextFindBar::eventFilter(QObject *watched, QEvent *event)
{
    // Escape closes the bar before any Escape shortcut of its window.
    if (watched == m_field && event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Accepting the override makes Qt send Escape on as an ordinary key press, which the
        // branch below turns into closeBar().
        event->accept();
        return true;
    }
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            findNext(key->modifiers() & Qt::ShiftModifier ? Direction::Backward : Direction::Forward);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            closeBar();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
