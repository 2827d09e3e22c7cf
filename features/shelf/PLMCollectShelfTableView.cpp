// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shelf/PLMCollectShelfTableView.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>

// Steers a table's selection, context menu and drags. The select shortcuts work in two steps that
// share selectShortcutForEvent(): event() claims the shortcut override, so Qt delivers the key as
// an ordinary press, and keyPressEvent() then changes the selection. A right-click is split too:
// the press is swallowed, and the context menu event settles the selection before menuProvider
// builds a menu for it.
PLMCollectShelfTableView::PLMCollectShelfTableView(QWidget *parent) : QTableView(parent)
{
}

PLMCollectShelfTableView::SelectShortcut PLMCollectShelfTableView::selectShortcutForEvent(const QKeyEvent *event)
{
    if (!event || event->key() != Qt::Key_A) {
        return SelectShortcut::None;
    }
    // The keypad flag counts as another modifier, as any other does.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // An exact comparison, so Ctrl+Alt+A does not match.
    if (modifiers == Qt::ControlModifier) {
        return SelectShortcut::SelectAll;
    }
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        return SelectShortcut::DeselectAll;
    }
    return SelectShortcut::None;
}

bool PLMCollectShelfTableView::event(QEvent *event)
{
    // Take the two shortcuts before a menu's shortcut or the window's key
    // routing can.
    if (event->type() == QEvent::ShortcutOverride
        && selectShortcutForEvent(static_cast<QKeyEvent *>(event)) != SelectShortcut::None) {
        event->accept();
        return true;
    }
    return QTableView::event(event);
}

void PLMCollectShelfTableView::keyPressEvent(QKeyEvent *event)
{
    switch (selectShortcutForEvent(event)) {
    case SelectShortcut::SelectAll:
        selectAll();
        event->accept();
        return;
    case SelectShortcut::DeselectAll:
        clearSelection();
        event->accept();
        return;
    case SelectShortcut::None:
        break;
    }
    QTableView::keyPressEvent(event);
}

void PLMCollectShelfTableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        // The context menu event does the selecting; a right press must not
        // collapse a multiple selection first.
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void PLMCollectShelfTableView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(viewport()->mapFrom(this, event->pos()));
    if (index.isValid() && !selectionModel()->isRowSelected(index.row(), {})) {
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves the keyboard position without touching the selection just made.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    if (!menuProvider) {
        return;
    }
    QMenu *menu = menuProvider(this);
    if (!menu) {
        return;
    }
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void PLMCollectShelfTableView::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    Q_EMIT focusReceived();
}

void PLMCollectShelfTableView::startDrag(Qt::DropActions)
{
    // selectedRows() yields one index per row, so an item is not handed over once per column.
    const QModelIndexList rows = selectionModel()->selectedRows();
    QMimeData *data = model()->mimeData(rows);
    if (!data) {
        // Remote, device and archive items have no file to hand over.
        return;
    }
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // The actions passed in are ignored. Copy is the only action offered, so a drop target cannot
    // ask for the files to be moved.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}
