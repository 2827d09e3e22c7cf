// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "window/palette/PLMCommandPaletteItems.h"

#include <QWidget>

class QLineEdit;
class QListWidget;

// A small searchable list of palette items: typing filters by title,
// detail and category; Return runs the selected item (the first shown when
// none is) and closes; Escape closes. Main thread only.
class PLMCommandPaletteWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit PLMCommandPaletteWindow(QList<PLMCommandPaletteItem> items, QWidget *parent = nullptr);

    void replaceItems(QList<PLMCommandPaletteItem> items);
    // Brings the window forward with the search text selected.
    void focusSearch();

    QLineEdit *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }
    // The items the list shows now, in order.
    QList<PLMCommandPaletteItem> shownItems() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refilter();
    void runSelected();

    QList<PLMCommandPaletteItem> m_items;
    QList<qsizetype> m_shown; // indexes into m_items
    QLineEdit *m_search = nullptr;
    QListWidget *m_list = nullptr;
};
