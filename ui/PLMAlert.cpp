// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PLMAlert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

namespace {

// Builds message boxes that are answered by button position and driven from the keyboard, and
// shows them as sheets. The button order is kept in a dynamic property of the box; key handling,
// the answer and the text field's Return read it through PLMAlertButtons, so index 0 means the
// same button to them. Configuring the buttons writes that property and the escape button, then
// asks the event filter owned by the box to place the focus. The focus is placed from timers,
// since the box is usually still hidden then.
constexpr int kFocusAttempts = 20;
// The first attempt runs as soon as the event loop does, the twentieth about 380 ms later; after
// that the focus is left as it is.
constexpr int kFocusRetryMs = 20;
constexpr char kButtonOrderProperty[] = "plmAlertButtonOrder";
constexpr char kEscapeButtonProperty[] = "plmAlertEscapeButton";

// Null gives false, so a missing focusWidget() can be passed in. A read-only text view does not
// count either, which leaves the keys to the buttons.
bool isEditableText(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget)) {
        return !line->isReadOnly();
    }
    if (const auto *text = qobject_cast<const QTextEdit *>(widget)) {
        return !text->isReadOnly();
    }
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget)) {
        return !plain->isReadOnly();
    }
    return false;
}

// Visibility is not tested here, unlike in firstEditableText: children of an alert not yet shown
// count as hidden, and a field that is about to appear must already keep the focus off the
// buttons.
bool containsEditableText(const QWidget *widget)
{
    if (isEditableText(widget)) {
        return true;
    }
    for (const QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && containsEditableText(child)) {
            return true;
        }
    }
    return false;
}

QWidget *firstEditableText(QWidget *widget)
{
    if (isEditableText(widget)) {
        return widget;
    }
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || !child->isVisible()) {
            continue;
        }
        if (QWidget *found = firstEditableText(child)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

// The keyboard controller of one alert: an application event filter, since
// the keys of a sheet arrive for every window.
class PLMAlertKeyboardController : public QObject
{
public:
    explicit PLMAlertKeyboardController(QMessageBox *alert) : QObject(alert), m_alert(alert)
    {
        setObjectName(QStringLiteral("PLMAlertKeyboardController"));
        // Qt drops the filter when this object is destroyed, which happens with the alert, its
        // parent.
        qApp->installEventFilter(this);
        scheduleDefaultButtonFocus();
    }

    static PLMAlertKeyboardController *of(const QMessageBox *alert)
    {
        return alert ? alert->findChild<PLMAlertKeyboardController *>(QStringLiteral("PLMAlertKeyboardController"),
                                                                      Qt::FindDirectChildrenOnly)
                     : nullptr;
    }

    void scheduleDefaultButtonFocus()
    {
        // The zero delay lets the calling code finish first, so buttons it adds after creating the
        // controller are seen by the first attempt.
        QTimer::singleShot(0, this, [this] { attemptDefaultFocus(kFocusAttempts); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Window objects that are not widgets receive key presses too; letting them pass is what
        // makes the cast below valid.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
            return false;
        }
        return handleKeyEvent(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event));
    }

private:
    bool eventTargetsAlert(const QWidget *receiver) const
    {
        if (!m_alert || !m_alert->isVisible()) {
            return false;
        }
        if (receiver->window() == m_alert || QApplication::activeWindow() == m_alert) {
            return true;
        }
        // A visible sheet takes key presses whichever window they arrive at, even when neither
        // check above holds.
        return m_alert->windowModality() == Qt::WindowModal && m_alert->parentWidget();
    }

    // Focus indexes count within this list, not within the full order: with the second of three
    // buttons disabled, index 1 is the third, so Tab skips the disabled one.
    QList<QAbstractButton *> enabledButtons() const
    {
        QList<QAbstractButton *> enabled;
        for (QAbstractButton *button : PLMAlertButtons(m_alert)) {
            if (button->isEnabled()) {
                enabled.append(button);
            }
        }
        return enabled;
    }

    qsizetype focusedIndex(const QList<QAbstractButton *> &buttons) const
    {
        // The alert's own focusWidget() is asked rather than the application's, as it is known
        // even while another window is active.
        const qsizetype found = buttons.indexOf(qobject_cast<QAbstractButton *>(m_alert->focusWidget()));
        if (found >= 0) {
            return found;
        }
        // The focus may be on something other than a button; the last index set here then stands
        // in, unless fewer buttons are enabled now and it is out of range.
        return m_focusedIndex >= 0 && m_focusedIndex < buttons.size() ? m_focusedIndex : -1;
    }

    void focusButton(qsizetype index, const QList<QAbstractButton *> &buttons)
    {
        const qsizetype count = buttons.size();
        if (count == 0) {
            return;
        }
        // The remainder of a negative number is negative in C++, hence the added count: with three
        // buttons, -1 becomes 2 and 3 becomes 0.
        m_focusedIndex = ((index % count) + count) % count;
        buttons.at(m_focusedIndex)->setFocus(Qt::TabFocusReason);
    }

    bool handleKeyEvent(QWidget *receiver, QKeyEvent *event)
    {
        // An open list (a pop-up menu's) has its keys: Return chooses an item
        // and Escape closes the list, never the alert.
        if (!eventTargetsAlert(receiver) || QApplication::activePopupWidget()) {
            return false;
        }
        // A field being edited keeps its keys, Tab and Escape included. Return in an accessory
        // line edit is answered by the connection made in PLMSetAlertAccessoryView.
        if (isEditableText(m_alert->focusWidget())) {
            return false;
        }
        const int key = event->key();
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        if (key == Qt::Key_Escape) {
            // The alert's own guess (a lone button, a reject role) must not
            // answer Escape: only a button whose title says cancel does.
            if (!m_alert->property(kEscapeButtonProperty).isValid()) {
                // The property is missing until PLMConfigureAlertButtons has run; until then
                // Escape is left to Qt.
                return false;
            }
            // An alert configured without a cancel button holds a null pointer here, which is
            // still a valid QVariant: Escape is then swallowed and the alert stays open.
            auto *escape = m_alert->property(kEscapeButtonProperty).value<QAbstractButton *>();
            if (escape && escape->isEnabled()) {
                escape->click();
            }
            return true;
        }
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Tab && key != Qt::Key_Backtab
            && key != Qt::Key_Left && key != Qt::Key_Right) {
            return false;
        }
        const QList<QAbstractButton *> buttons = enabledButtons();
        if (buttons.isEmpty()) {
            return false;
        }
        const qsizetype focused = focusedIndex(buttons);
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            buttons.at(focused >= 0 ? focused : 0)->click();
        } else if ((key == Qt::Key_Tab && !shift) || key == Qt::Key_Right) {
            // With no button focused, the first one counts as current, as it does for Return, so
            // Tab goes to the second. A lone button wraps back to index 0.
            focusButton(focused >= 0 ? focused + 1 : 1, buttons);
        } else {
            focusButton(focused >= 0 ? focused - 1 : buttons.size() - 1, buttons);
        }
        return true;
    }

    void focusDefaultButtonIfAppropriate()
    {
        if (containsEditableText(m_alert)) {
            // Typing starts in the text field, not on a button.
            if (m_alert->isVisible() && !isEditableText(m_alert->focusWidget())) {
                if (QWidget *field = firstEditableText(m_alert)) {
                    field->setFocus(Qt::OtherFocusReason);
                }
            }
            return;
        }
        const QList<QAbstractButton *> buttons = enabledButtons();
        if (buttons.isEmpty()) {
            return;
        }
        if (auto *push = qobject_cast<QPushButton *>(buttons.first())) {
            m_alert->setDefaultButton(push);
        }
        if (m_alert->isVisible() && focusedIndex(buttons) < 0) {
            m_focusedIndex = 0;
            buttons.first()->setFocus(Qt::OtherFocusReason);
        }
    }

    // The alert becomes visible only when the caller runs it, after the
    // functions above have returned: try again a few times.
    void attemptDefaultFocus(int remaining)
    {
        if (remaining <= 0 || !m_alert) {
            return;
        }
        focusDefaultButtonIfAppropriate();
        if (m_alert->isVisible() && (isEditableText(m_alert->focusWidget()) || focusedIndex(enabledButtons()) >= 0)) {
            return;
        }
        // The timer is bound to this object, so a pending attempt is dropped when the alert goes.
        QTimer::singleShot(kFocusRetryMs, this, [this, remaining] { attemptDefaultFocus(remaining - 1); });
    }

    // Null once the alert is being destroyed, which the filter and a late focus attempt check
    // before using it.
    QPointer<QMessageBox> m_alert;
    qsizetype m_focusedIndex = -1;
};

// The box is returned hidden and without buttons. Without a parent it belongs to the caller until
// PLMBeginAlertSheet makes it delete itself on closing.
QMessageBox *PLMAlert(const QString &message, const QString &informativeText, QWidget *parent)
{
    auto *alert = new QMessageBox(parent);
    alert->setText(message);
    if (!informativeText.isEmpty()) {
        alert->setInformativeText(informativeText);
    }
    PLMEnableAlertKeyboardNavigation(alert);
    return alert;
}

// May be called repeatedly: the controller is found again by its object name, so an alert gets
// only one. The alert owns it as parent.
void PLMEnableAlertKeyboardNavigation(QMessageBox *alert)
{
    if (!alert || PLMAlertKeyboardController::of(alert)) {
        return;
    }
    new PLMAlertKeyboardController(alert);
}

// Position beats wording: a first button titled "Delete" gets Return, not "d". After that the
// first matching word in the table decides, so "Move to Trash" gives "t" because "trash" stands
// before "move". No match gives an empty string, meaning no shortcut.
QString PLMAlertKeyEquivalentForTitle(const QString &title, int position)
{
    if (position == 0) {
        return QStringLiteral("\r");
    }
    static const std::pair<const char *, const char *> kWords[] = {
        {"cancel", "\x1b"}, {"trash", "t"},  {"delete", "d"}, {"rename", "r"},
        {"create", "c"},    {"select", "s"}, {"move", "m"},   {"terminate", "t"},
    };
    for (const auto &[word, key] : kWords) {
        if (title.contains(QLatin1String(word), Qt::CaseInsensitive)) {
            return QLatin1String(key);
        }
    }
    return QString();
}

QList<QAbstractButton *> PLMAlertButtons(const QMessageBox *alert)
{
    QList<QAbstractButton *> ordered;
    if (!alert) {
        return ordered;
    }
    for (const QVariant &entry : alert->property(kButtonOrderProperty).toList()) {
        if (auto *button = entry.value<QAbstractButton *>()) {
            ordered.append(button);
        }
    }
    // Buttons the caller added without us come after, in the alert's order.
    for (QAbstractButton *button : alert->buttons()) {
        if (!ordered.contains(button)) {
            ordered.append(button);
        }
    }
    return ordered;
}

void PLMConfigureAlertButtons(QMessageBox *alert, const QStringList &titles)
{
    if (!alert) {
        return;
    }
    PLMEnableAlertKeyboardNavigation(alert);
    QVariantList order;
    // Buttons already present keep their places ahead of the new ones: a box with OK, configured
    // with "Cancel", has OK at 0 and Cancel at 1.
    for (QAbstractButton *button : PLMAlertButtons(alert)) {
        order.append(QVariant::fromValue(button));
    }
    for (const QString &title : titles) {
        // One role for all keeps the buttons in the order given.
        order.append(QVariant::fromValue<QAbstractButton *>(alert->addButton(title, QMessageBox::ActionRole)));
    }
    alert->setProperty(kButtonOrderProperty, order);

    const QList<QAbstractButton *> buttons = PLMAlertButtons(alert);
    if (buttons.isEmpty()) {
        return;
    }
    QAbstractButton *escape = nullptr;
    for (int i = 0; i < buttons.size(); ++i) {
        QAbstractButton *button = buttons.at(i);
        const QString key = PLMAlertKeyEquivalentForTitle(button->text(), i);
        button->setFocusPolicy(Qt::StrongFocus);
        // Return and Escape get no shortcut of their own, because the controller's filter handles
        // both keys.
        if (key == u"\r") {
            button->setShortcut(QKeySequence());
            if (auto *push = qobject_cast<QPushButton *>(button)) {
                alert->setDefaultButton(push);
            }
        } else if (key == u"\x1b") {
            button->setShortcut(QKeySequence());
            // The first cancel button wins; a further one merely loses its shortcut.
            if (!escape) {
                escape = button;
            }
        } else {
            button->setShortcut(key.isEmpty() ? QKeySequence() : QKeySequence(key));
        }
    }
    alert->setProperty(kEscapeButtonProperty, QVariant::fromValue(escape));
    if (escape) {
        alert->setEscapeButton(escape);
    }
    PLMAlertKeyboardController::of(alert)->scheduleDefaultButtonFocus();
}

// The layout makes the accessory a child of the alert, which then owns it. When a part is missing
// nothing changes, and the accessory stays with the caller.
void PLMSetAlertAccessoryView(QMessageBox *alert, QWidget *accessory)
{
    auto *grid = alert ? qobject_cast<QGridLayout *>(alert->layout()) : nullptr;
    auto *buttons = alert ? alert->findChild<QDialogButtonBox *>() : nullptr;
    if (grid == nullptr || buttons == nullptr || accessory == nullptr) {
        return;
    }
    // The buttons move one row down to make room.
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
    // Under the message, in its column: with an icon the message stands in
    // column 2, beside the icon's indent.
    int textColumn = 1;
    if (const auto *text = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        int textRow = 0;
        int spanRows = 0;
        int spanColumns = 0;
        grid->getItemPosition(grid->indexOf(text), &textRow, &textColumn, &spanRows, &spanColumns);
    }
    grid->removeWidget(buttons);
    // With the buttons in row 2, the accessory takes row 2 and the buttons go to row 3.
    grid->addWidget(accessory, row, textColumn, 1, 1);
    grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
    if (auto *field = qobject_cast<QLineEdit *>(accessory)) {
        QObject::connect(field, &QLineEdit::returnPressed, alert, [alert] {
            // The list is read when Return is pressed, so buttons configured after this call count
            // too. A disabled first button ignores the click; no later one takes its place.
            const QList<QAbstractButton *> all = PLMAlertButtons(alert);
            if (!all.isEmpty()) {
                all.first()->click();
            }
        });
    }
}

PLMAlertAnswer PLMAlertResponse(const QMessageBox *alert)
{
    // There is no clicked button while the alert is unanswered, so that case is reported apart
    // from the button positions.
    if (!alert || !alert->clickedButton()) {
        return PLMAlertAnswer::None;
    }
    return PLMAlertAnswerForButtonIndex(PLMAlertButtons(alert).indexOf(alert->clickedButton()));
}

bool PLMIsSheet(const QWidget *window)
{
    return window && window->isVisible() && window->windowModality() == Qt::WindowModal && window->parentWidget();
}

bool PLMWindowHasOpenSheet(const QWidget *window)
{
    if (!window) {
        return false;
    }
    // The search goes through all levels, so a sheet opened on another sheet of this window is
    // found as well.
    const QList<QDialog *> dialogs = window->findChildren<QDialog *>();
    return std::any_of(dialogs.begin(), dialogs.end(), [](const QDialog *dialog) { return PLMIsSheet(dialog); });
}

// The alert must not be null, and callers must not keep the pointer past the completion, since the
// box deletes itself once closed.
void PLMBeginAlertSheet(QMessageBox *alert, QWidget *window, std::function<void(PLMAlertAnswer answer)> completion)
{
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (window) {
        // The flags are handed over with the parent: setParent without them would clear the window
        // type and embed the box in the window as a plain child.
        alert->setParent(window, alert->windowFlags() | Qt::Sheet);
        // Window modality together with a parent is what PLMIsSheet and the key filter recognise
        // as a sheet.
        alert->setWindowModality(Qt::WindowModal);
    }
    // The answer is read while the alert still exists. An empty completion is allowed.
    QObject::connect(alert, &QDialog::finished, alert, [alert, completion = std::move(completion)] {
        if (completion) {
            completion(PLMAlertResponse(alert));
        }
    });
    alert->open();
}
