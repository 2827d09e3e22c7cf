// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMInstantFilterRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

// Lays the controls out from left to right and forwards their user-only signals (textEdited,
// activated, clicked) as the row's own, so a value set from code is not reported as an edit. Keys
// take a second path: the field's key presses go through eventFilter, which turns Escape and
// Return into signals before the line edit sees them. Query, mode and switch live in the controls
// and are read back from there; only the invalid-pattern flag is stored separately.
PLMInstantFilterRow::PLMInstantFilterRow(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(6);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Filter"));
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);
    layout->addWidget(m_field, 1);

    m_modePopup = new QComboBox(this);
    // The order defines the mode numbers: mode() and modeChosen pass on the index, so 0 is
    // Contains, 1 Wildcard and 2 Regex.
    m_modePopup->addItems({QStringLiteral("Contains"), QStringLiteral("Wildcard"), QStringLiteral("Regex")});
    // Tab reaches the menu, but a click on it does not take the focus out of the field.
    m_modePopup->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(m_modePopup);

    m_countLabel = new QLabel(this);
    // Reserves the width of two five-digit numbers, so shorter counts don't shift the neighbouring
    // controls as they change.
    m_countLabel->setMinimumWidth(m_countLabel->fontMetrics().horizontalAdvance(QStringLiteral("00000 / 00000")));
    m_countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_countLabel);

    m_subfoldersButton = new QCheckBox(QStringLiteral("Subfolders"), this);
    m_subfoldersButton->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(m_subfoldersButton);

    m_closeButton = new QToolButton(this);
    m_closeButton->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
    if (m_closeButton->icon().isNull()) {
        m_closeButton->setText(QStringLiteral("\u00d7"));
    }
    m_closeButton->setToolTip(QStringLiteral("Close Filter"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_closeButton);

    connect(m_field, &QLineEdit::textEdited, this, &PLMInstantFilterRow::queryEdited);
    connect(m_modePopup, &QComboBox::activated, this, &PLMInstantFilterRow::modeChosen);
    connect(m_subfoldersButton, &QCheckBox::clicked, this, &PLMInstantFilterRow::subfoldersToggled);
    connect(m_closeButton, &QToolButton::clicked, this, &PLMInstantFilterRow::closeRequested);
}

QString PLMInstantFilterRow::query() const
{
    return m_field->text();
}

void PLMInstantFilterRow::setQuery(const QString &query)
{
    // setText moves the cursor to the end, so equal text is left alone: setting back what the user
    // just typed keeps the cursor in place.
    if (m_field->text() != query) {
        const QSignalBlocker blocker(m_field);
        m_field->setText(query);
    }
}

int PLMInstantFilterRow::mode() const
{
    return m_modePopup->currentIndex();
}

void PLMInstantFilterRow::setMode(int mode)
{
    const QSignalBlocker blocker(m_modePopup);
    // An index outside the menu falls back to Contains: with three entries, both -1 and 3 select
    // 0.
    m_modePopup->setCurrentIndex(mode >= 0 && mode < m_modePopup->count() ? mode : 0);
}

bool PLMInstantFilterRow::subfolders() const
{
    return m_subfoldersButton->isChecked();
}

void PLMInstantFilterRow::setSubfolders(bool on)
{
    const QSignalBlocker blocker(m_subfoldersButton);
    m_subfoldersButton->setChecked(on);
}

QString PLMInstantFilterRow::countText() const
{
    return m_countLabel->text();
}

void PLMInstantFilterRow::setCount(const QString &text, const QString &toolTip)
{
    m_countLabel->setText(text);
    m_countLabel->setToolTip(toolTip);
}

void PLMInstantFilterRow::setPatternInvalid(bool invalid)
{
    if (m_patternInvalid == invalid) {
        return;
    }
    m_patternInvalid = invalid;
    // The palette's own colours when valid; a red tint that reads in light
    // and dark themes alike when not.
    QPalette fieldPalette = palette();
    // Both copies start from the row's own palette, so going back to valid drops the red. Two are
    // needed because the field draws its text with the Text role and the label with WindowText.
    QPalette countPalette = palette();
    if (invalid) {
        const QColor red(220, 50, 47);
        fieldPalette.setColor(QPalette::Text, red);
        countPalette.setColor(QPalette::WindowText, red);
    }
    m_field->setPalette(fieldPalette);
    m_countLabel->setPalette(countPalette);
}

void PLMInstantFilterRow::focusField()
{
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

bool PLMInstantFilterRow::fieldHasFocus() const
{
    return m_field->hasFocus();
}

bool PLMInstantFilterRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            Q_EMIT escapePressed();
            // True ends the key press here, so neither the line edit nor a parent widget handles
            // it as well.
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Q_EMIT returnPressed();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
