// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/palette/PLMCommandPaletteWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

// Shows a search field above a list and runs the handler of the chosen item. m_items holds what
// was given and m_shown the positions that pass the filter; list row n stands for m_shown[n], so
// the two must be rebuilt together, as refilter() does. Key presses in both widgets go through
// eventFilter() first, which lets the arrows move the list's selection while the focus stays in
// the field. Running an item hides the window without destroying it, and replaceItems() can fill
// it again.
PLMCommandPaletteWindow::PLMCommandPaletteWindow(QList<PLMCommandPaletteItem> items, QWidget *parent)
    : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("PLMCommandPalette"));
    setWindowTitle(QStringLiteral("Command Palette"));
    resize(560, 420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Search commands"));
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(this);
    layout->addWidget(m_search);
    m_list = new QListWidget;
    m_list->installEventFilter(this);
    layout->addWidget(m_list, 1);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refilter(); });
    connect(m_list, &QListWidget::itemActivated, this, [this] { runSelected(); });
    // Comes last because it filters at once and so needs both the field and the list.
    replaceItems(std::move(items));
}

void PLMCommandPaletteWindow::replaceItems(QList<PLMCommandPaletteItem> items)
{
    // m_shown still holds positions in the old list here, so refilter() has to follow directly. It
    // applies the search text that is already in the field to the new items.
    m_items = std::move(items);
    refilter();
}

void PLMCommandPaletteWindow::focusSearch()
{
    show();
    raise();
    activateWindow();
    m_search->setFocus();
    m_search->selectAll();
}

QList<PLMCommandPaletteItem> PLMCommandPaletteWindow::shownItems() const
{
    QList<PLMCommandPaletteItem> shown;
    for (qsizetype index : m_shown) {
        shown.append(m_items.at(index));
    }
    return shown;
}

void PLMCommandPaletteWindow::refilter()
{
    // Every word must appear in the title, the detail, the category or the
    // menus that hold the command.
    const QStringList words = m_search->text().split(u' ', Qt::SkipEmptyParts);
    // An empty search gives no words, and all_of over nothing is true, so the whole list is shown.
    m_shown.clear();
    m_list->clear();
    for (qsizetype index = 0; index < m_items.size(); ++index) {
        const PLMCommandPaletteItem &item = m_items.at(index);
        // The line breaks stop a word from matching across two fields: "Copy" followed directly by
        // "Ctrl+C" would be found by "pyct".
        const QString haystack = item.title + u'\n' + item.detail + u'\n' + item.category + u'\n' + item.menuPath;
        const bool matches = std::all_of(words.begin(), words.end(), [&](const QString &word) {
            return haystack.contains(word, Qt::CaseInsensitive);
        });
        if (!matches) {
            continue;
        }
        m_shown.append(index);
        auto *row = new QListWidgetItem(QStringLiteral("%1 — %2").arg(item.title, item.detail), m_list);
        row->setToolTip(item.category);
    }
    // With the first row current, Return can run the best placed match without an arrow key.
    if (m_list->count() > 0) {
        m_list->setCurrentRow(0);
    }
}

void PLMCommandPaletteWindow::runSelected()
{
    // The row is -1 when nothing matches; the palette then stays open.
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_shown.size()) {
        return;
    }
    // A copy: the handler may open the palette again and replace the items.
    const std::function<void()> handler = m_items.at(m_shown.at(row)).handler;
    // Hidden before the handler runs, so that a handler which shows the palette again is not
    // undone.
    hide();
    if (handler) {
        handler();
    }
}

bool PLMCommandPaletteWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Returning true keeps the key from the list, which could otherwise activate the same item
        // a second time.
        runSelected();
        return true;
    case Qt::Key_Escape:
        hide();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The arrows are taken over only from the search field; in the list they keep their usual
        // effect.
        if (watched == m_search && m_list->count() > 0) {
            const int step = key->key() == Qt::Key_Up ? -1 : 1;
            // The selection stops at the ends: with five rows, Down from row 4 gives 5, which is
            // clamped back to 4.
            m_list->setCurrentRow(std::clamp(m_list->currentRow() + step, 0, m_list->count() - 1));
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
