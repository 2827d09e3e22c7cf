// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/keyboard/PLMKeyboardPaging.h"
#include "pane/selection/PLMTypeSelect.h"
#include "pane/widgets/PLMClickToRename.h"

#include <QTableView>

class PLMFileCellDelegate;
class PLMFileViewHost;
class QMenu;

// The table of the list mode. A dumb widget: it owns no file data and
// decides nothing about files; it turns mouse and key events into signals
// and asks its host (PLMFileViewHost) what it needs to know while it handles
// one. A signal nobody connected skips its step, as does a missing host.
// The pane's selection set is the only truth: the widget's own selection
// model holds at most the current index, rows are painted from the pane's
// set through the delegate, and clicks and keys ask the pane to change it
// through selectionChangeRequested(). Uniform row height, no per-row
// objects. Main thread.
//
// Keys are tried in this order: the key map's "Select Group", "Deselect
// Group" and "Parent Folder" (to the window); an open rename; the pane
// delete command (to the window); Home/End; Page Up/Down; Escape; Super+V;
// Ctrl+Shift+C; Ctrl+C; Ctrl+X; Ctrl+V; arrows; then type-to-select
// (PLMTypeSelect) for printable keys the key map does not bind.
class PLMTableView final : public QTableView
{
    Q_OBJECT

public:
    explicit PLMTableView(QWidget *parent = nullptr);

    // Not owned; outlives the view or is cleared first.
    void setHost(PLMFileViewHost *host) { m_host = host; }
    bool dragSourceEnabled = true;

    PLMFileCellDelegate *cellDelegate() const { return m_delegate; }
    void setCellDelegate(PLMFileCellDelegate *delegate);
    PLMClickToRename &clickToRename() { return m_clickToRename; }
    // The model column of the "name" column and the left spacer.
    void setColumnRoles(int nameColumn, int leftSpacerColumn);
    // Moves the current index without touching the pane's selection.
    void setCurrentRow(qsizetype row);
    // The clock of type-to-select's pause (tests inject their own).
    void setTypeSelectClock(PLMTypeSelect::Clock clock);
    const PLMTypeSelect &typeSelect() const { return m_typeSelect; }

public Q_SLOTS:
    // The Edit menu's clipboard items, as the keys ask for them; nothing
    // when the signal is unconnected.
    void cut() { Q_EMIT cutRequested(); }
    void copy() { Q_EMIT copyRequested(); }
    void paste() { Q_EMIT pasteRequested(); }

Q_SIGNALS:
    // Every mouse press, first; `row` -1 for none.
    void pressed(qsizetype row, Qt::KeyboardModifiers modifiers);
    // The user chose these rows.
    void selectionChangeRequested(const QList<qsizetype> &rows);
    void rowDoubleClicked(qsizetype row);
    // A click on the name of a selected row (or Alt-click) asks to rename it;
    // unconnected: no click renames.
    void renameRequested(qsizetype row);
    // Home/End and Page Up/Down; unconnected: the table moves the selection.
    void boundarySelectionRequested(PLMSelectionEdge edge, PLMSelectionExtent extent);
    void pageSelectionRequested(PLMPageDirection direction, PLMSelectionExtent extent);
    // Clipboard keys; unconnected: the key is not taken.
    void copyRequested();
    void copyPathRequested();
    void cutRequested();
    void pasteRequested();
    // A drag of the selected rows begins.
    void dragRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool offerDrop(QDropEvent *event, bool perform);
    QList<qsizetype> selectedRows() const;
    void selectRows(const QList<qsizetype> &rows);
    void selectClickedRow(qsizetype row, Qt::KeyboardModifiers modifiers);
    void moveSelection(int delta, bool extending);
    bool isInNameColumn(QPointF point) const;
    void selectTypedRow(qsizetype row);

    PLMFileViewHost *m_host = nullptr;
    PLMFileCellDelegate *m_delegate = nullptr;
    PLMClickToRename m_clickToRename;
    PLMTypeSelect m_typeSelect;
    int m_nameColumn = 0;
    int m_leftSpacerColumn = -1;
    qsizetype m_anchorRow = -1;
    qsizetype m_pressRow = -1;
    QPoint m_pressPoint;
    bool m_pressOnSelectedRow = false;
    bool m_dragStarted = false;
};
