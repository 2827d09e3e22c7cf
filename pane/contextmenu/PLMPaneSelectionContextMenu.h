// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "pane/contextmenu/PLMPaneContextMenu.h"
#include "providers/PLMProvider.h"

#include <QObject>
#include <QPoint>
#include <QVariant>

#include <functional>

class QMenu;
class QWidget;

// The context menu of one pane's selection: its entries (built anew from
// the selection and the stores on every request), the QMenu of them, the
// right click that selects the clicked row first, the keyboard's menu, and
// "Copy Path".
//
// It reads the pane through the sources given at construction and calls
// nothing on it: selecting a row, becoming the active pane and running a
// command are signals the pane connects (a command runs through the
// window's registry on this pane). Main thread only.
class PLMPaneSelectionContextMenu final : public QObject
{
    Q_OBJECT

public:
    struct Sources {
        // The location fields of the menu's input (kind of location,
        // process viewer, flattened, current URL); the rest is filled here.
        std::function<PLMContextMenuInput()> location;
        // The selected items without the parent entry, in row order.
        std::function<PLMItemList()> selectedItems;
        std::function<qsizetype()> rowCount;
        std::function<bool(qsizetype row)> isRowSelected;
        // Fills the "Open With" and "Tags" placeholders when they open.
        std::function<void(PLMContextSubmenuRole role, QMenu *submenu)> fillSubmenu;
        // The window's own item of a command, or null (PLMMakeContextMenu).
        std::function<QAction *(PLMCommand command)> commandAction;
    };

    explicit PLMPaneSelectionContextMenu(Sources sources, QObject *parent = nullptr);

    QList<PLMContextMenuEntry> entries() const;
    // The menu of the selection, made for `parent`; the caller shows it and
    // deletes it. Its entries outlive this object harmlessly.
    QMenu *menu(QWidget *parent);
    // A right click on `row` (-1: empty space) selects that row alone unless
    // it is selected already.
    void selectItemAtRow(qsizetype row);
    // The keyboard's context menu at `globalPoint` (the selected row's left
    // edge in list mode, or near the view's lower left corner).
    void showFromKeyboard(QPoint globalPoint);
    // Runs a command of an entry or of the views' own keys (through
    // commandRequested).
    void performCommand(PLMCommand command, const QString &representedObject = {});
    // The selected paths, one a line, on the clipboard.
    void copyPaths();

Q_SIGNALS:
    void selectRowRequested(qsizetype row);
    // The pane is about to show its menu and becomes the active one.
    void activationRequested();
    // `argument`: the entry's represented object, or none.
    void commandRequested(PLMCommand command, const QVariant &argument);

private:
    Sources m_sources;
};
