// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/rename/PLMInPlaceRenameEditor.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QValidator>

namespace {
// Takes line breaks out of whatever reaches the field (typing, paste, drop).
class PLMSingleLineValidator final : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &position) const override
    {
        // Runs backwards so that a removal does not shift the characters still to be visited. The
        // cursor moves back for each break removed before it: "a", break, "b" with the cursor at 3
        // becomes "ab" with the cursor at 2.
        for (qsizetype i = input.size() - 1; i >= 0; --i) {
            const QChar c = input.at(i);
            if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029)) {
                input.remove(i, 1);
                if (i < position) {
                    --position;
                }
            }
        }
        // Input is mended, not refused, so a paste of several lines arrives joined into one.
        return Acceptable;
    }
};
} // namespace

// The view must not be null. The editor belongs to the viewport and deletes itself after finish()
// or dismiss(), so a caller must not rely on the returned pointer beyond that.
PLMInPlaceRenameEditor *PLMInPlaceRenameEditor::open(QAbstractItemView *view, int column,
                                                     const PLMInPlaceEditRequest &request)
{
    auto *editor = new PLMInPlaceRenameEditor(view, column, request);
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    return editor;
}

PLMInPlaceRenameEditor::PLMInPlaceRenameEditor(QAbstractItemView *view, int column,
                                               const PLMInPlaceEditRequest &request)
    : QLineEdit(view->viewport()), m_view(view), m_column(column), m_request(request)
{
    setObjectName(QStringLiteral("PLMInPlaceRenameEditor"));
    setValidator(new PLMSingleLineValidator(this));
    setFrame(true);
    const PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    QPalette colours = palette();
    // The palette's own colours serve as the fallback for both settings.
    colours.setColor(QPalette::Text,
                     settings.colorForKey(QLatin1String(PLMSettingTextColor), colours.color(QPalette::Text)));
    colours.setColor(QPalette::Base,
                     settings.colorForKey(QLatin1String(PLMSettingBackgroundColor), colours.color(QPalette::Base)));
    setPalette(colours);
    setAutoFillBackground(true);
    setFont(view->font());
    setText(request.text);
    // Has to follow setText(), which clears any selection.
    setSelection(request.selectionStart, request.selectionLength);
    place();
    // The cell moves when the view scrolls, so the field is placed again on each change of either
    // scroll bar.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &PLMInPlaceRenameEditor::place);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &PLMInPlaceRenameEditor::place);
}

void PLMInPlaceRenameEditor::place()
{
    if (!m_view || m_view->model() == nullptr) {
        return;
    }
    // The cell is looked up again by row and column on each call, so the field follows the
    // position, not the item. It is one pixel taller at the top and bottom: a 20 pixel cell gives
    // a 22 pixel field.
    const QRect cell = m_view->visualRect(m_view->model()->index(int(m_request.row), m_column));
    setGeometry(cell.adjusted(0, -1, 0, 1));
}

void PLMInPlaceRenameEditor::dismiss()
{
    // Set before hide(), which takes the focus away: focusOutEvent() would otherwise commit the
    // name. Neither handler is called here.
    m_finished = true;
    hide();
    deleteLater();
}

// Return, Escape and loss of focus all end here, and the first one wins. Hiding the field after
// Escape makes it lose the focus, and without the flag that would commit the text just cancelled.
void PLMInPlaceRenameEditor::finish(bool commit)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    // The handlers may close views; the editor goes once control returns.
    hide();
    deleteLater();
    if (commit) {
        if (m_request.commit) {
            // The text can still be read, as deleteLater() leaves the object alive until the event
            // loop runs again.
            m_request.commit(text());
        }
    } else if (m_request.cancel) {
        m_request.cancel();
    }
}

// Lets a key press that arrived elsewhere act on the field, taking the focus first if needed.
// Other event types, and keys after the end, are dropped.
void PLMInPlaceRenameEditor::typeKey(QKeyEvent *event)
{
    if (m_finished || event->type() != QEvent::KeyPress) {
        return;
    }
    if (!hasFocus()) {
        setFocus(Qt::OtherFocusReason);
    }
    // Straight to the field's own handling: sending the event would route it
    // through the application's key routing again.
    this->event(event);
}

bool PLMInPlaceRenameEditor::event(QEvent *event)
{
    // Tab would move the focus on (and so commit): in the field it does
    // nothing.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            event->accept();
            return true;
        }
    }
    // Other keys go on from here to keyPressEvent(), where Return and Escape are handled.
    return QLineEdit::event(event);
}

void PLMInPlaceRenameEditor::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        finish(true);
        return;
    case Qt::Key_Escape:
        finish(false);
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void PLMInPlaceRenameEditor::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A menu or a dialog of our own taking the focus for a moment is not
    // the user leaving the field.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        // Does nothing when the focus went because finish() or dismiss() hid the field, as both
        // set the flag first.
        finish(true);
    }
}
