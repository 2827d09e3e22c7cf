// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMDownwardPopUpButton.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace {

// Most a title may take before the button elides it.
constexpr int kMaximumWidth = 220;
constexpr int kHeight = 18;

} // namespace

PLMDownwardPopUpButton::PLMDownwardPopUpButton(QWidget *parent) : QPushButton(parent)
{
    setFlat(true);
    setMaximumWidth(kMaximumWidth);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QFont small = font();
    small.setPointSizeF(11);
    small.setWeight(QFont::Medium);
    setFont(small);
    setFocusPolicy(Qt::StrongFocus);
    // Left presses and the opening keys are handled without the base class, so this serves clicks
    // that come another way, such as click() called by code.
    connect(this, &QPushButton::clicked, this, [this] { openMenuDownward(); });
}

void PLMDownwardPopUpButton::setEntries(const QList<Entry> &entries)
{
    m_entries = entries;
    // The selection is kept by position, not by title. Passing it through setSelectedIndex() below
    // refreshes the text and icon, and drops it if that position now holds a separator.
    if (m_selectedIndex >= m_entries.size()) {
        m_selectedIndex = -1;
    }
    setSelectedIndex(m_selectedIndex);
}

void PLMDownwardPopUpButton::setSelectedIndex(qsizetype index)
{
    // Out-of-range indexes and separators become -1: with three entries of which the second is a
    // separator, 1 and 3 both select nothing.
    m_selectedIndex = index >= 0 && index < m_entries.size() && !m_entries.at(index).title.isEmpty() ? index : -1;
    if (m_selectedIndex < 0) {
        setText(QString());
        setIcon(QIcon());
        return;
    }
    const Entry &entry = m_entries.at(m_selectedIndex);
    // Leaves 188 of the 220 pixels for the text; the tooltip gets the full title.
    setText(fontMetrics().elidedText(entry.title, Qt::ElideRight, kMaximumWidth - 32));
    setIcon(entry.icon);
    setToolTip(entry.title);
}

void PLMDownwardPopUpButton::setTitleColor(const QColor &color)
{
    QPalette colours = palette();
    // A default QPalette carries the application's colours, so an invalid colour undoes one set
    // earlier on this widget.
    colours.setColor(QPalette::ButtonText, color.isValid() ? color : QPalette().color(QPalette::ButtonText));
    setPalette(colours);
}

void PLMDownwardPopUpButton::openMenuDownward()
{
    if (!isEnabled() || m_entries.isEmpty() || m_openMenu != nullptr) {
        return;
    }
    QMenu menu(this);
    for (qsizetype index = 0; index < m_entries.size(); ++index) {
        const Entry &entry = m_entries.at(index);
        if (entry.title.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(entry.icon, entry.title);
        action->setCheckable(true);
        action->setChecked(index == m_selectedIndex);
        connect(action, &QAction::triggered, this, [this, index] { selectDownwardPopupItem(index); });
    }
    // exec() blocks in a nested event loop, so this is set before it: it answers openMenu() and
    // stops a second opening meanwhile.
    m_openMenu = &menu;
    const QPointer<PLMDownwardPopUpButton> alive(this);
    menu.exec(mapToGlobal(QPoint(0, height() + 2)));
    if (alive) {
        m_openMenu = nullptr;
    }
}

void PLMDownwardPopUpButton::selectDownwardPopupItem(qsizetype index)
{
    if (index < 0 || index >= m_entries.size() || m_entries.at(index).title.isEmpty()) {
        return;
    }
    // Selected before the signal, so a slot that reads selectedIndex() sees the new choice.
    setSelectedIndex(index);
    Q_EMIT entryChosen(index);
}

void PLMDownwardPopUpButton::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        openMenuDownward();
        event->accept();
        return;
    default:
        QPushButton::keyPressEvent(event);
    }
}

void PLMDownwardPopUpButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        event->accept();
        openMenuDownward();
        return;
    }
    QPushButton::mousePressEvent(event);
}
