// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/palette/PLMCommandPaletteItems.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class PLMCommandPaletteModel;

// A small searchable list of palette items. The query is cut at spaces and
// tabs into tokens; an item is shown when every token occurs in its title,
// detail, category or menu path, without regard to case or accents, in any
// order. The order is the caller's: nothing is ranked.
//
// Return runs the selected item (the first when none is), Escape closes; Up
// and Down move the selection without leaving the field. Running hides the
// window first and calls the handler later on the main queue, so a handler
// may open sheets, windows or the palette again. Return on an empty list
// beeps and stays. The first show lists everything unselected; every later
// one filters the new items with the query kept. Main thread only.
class PLMCommandPaletteWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit PLMCommandPaletteWindow(QList<PLMCommandPaletteItem> items, QWidget *parent = nullptr);
    ~PLMCommandPaletteWindow() override;

    void replaceItems(QList<PLMCommandPaletteItem> items);
    // Brings the window forward with the search text selected.
    void focusSearch();
    void acceptSelection();

    QLineEdit *searchField() const { return m_search; }
    QListView *list() const { return m_list; }
    QLabel *footerLabel() const { return m_footer; }
    // The items the list shows now, in order.
    QList<PLMCommandPaletteItem> shownItems() const;
    // The selected row, -1 for none.
    int selectedRow() const;

    // "2 commands  ·  ↑↓ navigate  ·  Return run  ·  Esc close".
    static QString footerText(qsizetype count);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refilter();
    void selectRow(int row);

    QList<PLMCommandPaletteItem> m_items;
    QList<QString> m_folded;  // per item: its searched texts, folded
    QList<qsizetype> m_shown; // indexes into m_items
    QLineEdit *m_search = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_footer = nullptr;
    PLMCommandPaletteModel *m_model = nullptr;
};
