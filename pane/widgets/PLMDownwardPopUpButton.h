// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QList>
#include <QPushButton>
#include <QString>

class QMenu;

// The resource bar's pop-up button: shows the chosen entry's title and opens
// its menu just below itself, left-aligned, from a click and from the
// keyboard (Up, Down, Return, Enter, Space); other keys keep the button's own
// handling. It holds no pane logic: choosing an entry selects it and emits
// entryChosen with its index.
// Separators are entries with an empty title and no icon, never chosen.
//
// The pane fills it (setEntries, setSelectedIndex); the resource bar places
// it. Main thread only.
class PLMDownwardPopUpButton : public QPushButton
{
    Q_OBJECT

public:
    struct Entry {
        QString title; // empty: a separator
        QIcon icon;
    };

    explicit PLMDownwardPopUpButton(QWidget *parent = nullptr);

    void setEntries(const QList<Entry> &entries);
    const QList<Entry> &entries() const { return m_entries; }
    void setSelectedIndex(qsizetype index);
    qsizetype selectedIndex() const { return m_selectedIndex; }
    // The closed button's title colour; invalid: the palette's.
    void setTitleColor(const QColor &color);

    // Opens the menu below the button (nothing when disabled or empty).
    void openMenuDownward();
    // What choosing entry `index` in the menu does.
    void selectDownwardPopupItem(qsizetype index);
    // The menu while it is open, for tests; null otherwise.
    QMenu *openMenu() const { return m_openMenu; }

Q_SIGNALS:
    void entryChosen(qsizetype index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QList<Entry> m_entries;
    qsizetype m_selectedIndex = -1;
    QMenu *m_openMenu = nullptr;
};
