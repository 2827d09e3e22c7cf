// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMTypeSelect.h"
#include "pane/widgets/PLMClickToRename.h"

#include <QTableView>

#include <functional>

class QMimeData;
class PLMFileCellDelegate;
class QMenu;

// The table of the list mode. A dumb widget: it owns no file data and
// decides nothing about files; it turns mouse and key events into calls of
// handlers the pane sets, and every handler is optional (an absent one skips
// its step). The pane's selection set is the only truth: the widget's own
// selection model holds at most the current index, rows are painted from
// the pane's set through the delegate, and clicks and keys ask the pane to
// change it through `selectionHandler`. Uniform row height, no per-row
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

    // Handlers set by the pane.
    std::function<void(qsizetype row, Qt::KeyboardModifiers modifiers)> activationHandler;
    std::function<bool()> isActiveProvider;          // absent: yes
    std::function<bool()> isInPlaceRenamingProvider; // absent: no
    std::function<bool(qsizetype row)> inPlaceRenameClickSelectionHandler;
    std::function<void(qsizetype row)> renameRowHandler;
    std::function<bool(QKeyEvent *event)> inPlaceRenameKeyHandler;
    std::function<bool()> escapeHandler;
    std::function<void(bool atEnd, bool extending)> boundarySelectionHandler;
    std::function<void(bool down, bool extending)> pageSelectionHandler;
    std::function<void()> copyHandler;
    std::function<void()> copyPathHandler;
    std::function<void()> cutHandler;
    std::function<void()> pasteHandler;
    std::function<QMenu *(QWidget *parent)> menuProvider;
    std::function<void(qsizetype row)> doubleClickHandler;
    // The pane's selection, read and changed.
    std::function<QList<qsizetype>()> selectedRowsProvider;
    std::function<void(const QList<qsizetype> &rows)> selectionHandler;
    // Starts a drag of the selected rows (set by the pane).
    std::function<void()> dragHandler;
    bool dragSourceEnabled = true;
    // A drag over the list (perform false) or dropped on it: whether the
    // pane takes it. `row` is -1 over the background; `fromThisProgram`
    // when the drag started in this program, `fromOwnList` in this list.
    std::function<bool(const QMimeData &data, qsizetype row, bool fromThisProgram, bool fromOwnList,
                       Qt::DropActions offered, Qt::KeyboardModifiers modifiers, bool perform)>
        dropHandler;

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
