// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMTableView.h"

#include "core/PLMKeymap.h"
#include "pane/PLMFilePaneItemModel.h"
#include "pane/selection/PLMPaneSelection.h"
#include "pane/widgets/PLMFileCellDelegate.h"
#include "pane/widgets/PLMFileViewHost.h"
#include "pane/widgets/PLMListScrollBar.h"
#include "pane/widgets/PLMPaneKeyDecoding.h"

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {
// Paints the file rows and turns mouse, key and drop events into signals or calls to the host. The
// selected rows live in the host's PLMPaneSelection: the table asks for a change with
// selectionChangeRequested and reads the outcome back through selectedRows. m_anchorRow, the fixed
// end of a Shift range, is shared by clicks, arrow keys and typed selection. A press records its
// row and point, and the following move or release uses them to tell a drag, a narrowed selection
// and a delayed rename apart.
constexpr PLMCommand kSelectGroupCommand = PLMCommand::SelectGroup;
constexpr PLMCommand kDeselectGroupCommand = PLMCommand::DeselectGroup;
constexpr PLMCommand kParentFolderCommand = PLMCommand::ParentFolder;
// A click with none of these is plain; other flags, such as the keypad's, do not matter.
constexpr Qt::KeyboardModifiers kClickModifiers
    = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

double eventSeconds(const QInputEvent *event)
{
    // Qt's timestamps are in milliseconds: 1500 becomes 1.5.
    return double(event->timestamp()) / 1000.0;
}
} // namespace

// The rename logic sees the table only through these callbacks, which run later and so read the
// rows and selection as they are at that moment.
PLMTableView::PLMTableView(QWidget *parent)
    : QTableView(parent)
    , m_clickToRename(PLMClickToRename::Environment{
          .scheduler =
              [this](std::chrono::milliseconds delay, std::function<void()> block) {
                  // The table is the timer's context: a timer outliving it never fires.
                  QTimer::singleShot(delay, this, std::move(block));
              },
          .doubleClickInterval = std::chrono::milliseconds(QApplication::doubleClickInterval()),
          .rowAtPoint = [this](QPointF point) { return qsizetype(rowAt(int(point.y()))); },
          .isInNameColumn = [this](QPointF point) { return isInNameColumn(point); },
          .selectedRows = [this] { return selectedRows(); },
          .isInWindow = [this] { return isVisible(); },
          .renameRow = [this](qsizetype row) { Q_EMIT renameRequested(row); },
      })
{
    // Qt's own selection stays switched off because the host keeps the selected rows. Qt's current
    // index is still used, as the starting point for the arrow keys.
    setSelectionMode(QAbstractItemView::NoSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    // Tab moves the focus to the next widget instead of the next cell.
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setAlternatingRowColors(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBar(new PLMListScrollBar(Qt::Vertical, this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lifts the style's lower limit, so that rows can be as low as the caller wants.
    verticalHeader()->setMinimumSectionSize(1);
}

void PLMTableView::setCellDelegate(PLMFileCellDelegate *delegate)
{
    m_delegate = delegate;
    setItemDelegate(delegate);
    // The delegate paints every pixel of the viewport (paintEvent): no fill
    // by Qt underneath, which would cost a second pass over the whole area.
    viewport()->setAutoFillBackground(delegate == nullptr);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, delegate != nullptr);
}

void PLMTableView::setColumnRoles(int nameColumn, int leftSpacerColumn)
{
    m_nameColumn = nameColumn;
    m_leftSpacerColumn = leftSpacerColumn;
}

void PLMTableView::setCurrentRow(qsizetype row)
{
    if (model() == nullptr || row < 0 || row >= model()->rowCount()) {
        return;
    }
    // NoUpdate moves the current index without touching Qt's selection.
    selectionModel()->setCurrentIndex(model()->index(int(row), m_nameColumn), QItemSelectionModel::NoUpdate);
}

void PLMTableView::setTypeSelectClock(PLMTypeSelect::Clock clock)
{
    // Replaces the whole object, so text typed so far is forgotten along with the old clock.
    m_typeSelect = PLMTypeSelect(std::move(clock));
}

void PLMTableView::selectTypedRow(qsizetype row)
{
    // A later Shift range starts from the row that was typed to.
    m_anchorRow = row;
    selectRows({row});
    setCurrentRow(row);
    scrollTo(model()->index(int(row), m_nameColumn));
}

QList<qsizetype> PLMTableView::selectedRows() const
{
    const PLMPaneSelection *selection = m_host != nullptr ? m_host->selection() : nullptr;
    // Without a host or a selection the table counts as having nothing selected.
    return selection != nullptr ? selection->rows() : QList<qsizetype>{};
}

void PLMTableView::selectRows(const QList<qsizetype> &rows)
{
    // The table stores nothing here: selectedRows() changes only if a receiver updates the host's
    // selection.
    Q_EMIT selectionChangeRequested(rows);
}

bool PLMTableView::isInNameColumn(QPointF point) const
{
    return columnAt(int(point.x())) == m_nameColumn;
}

void PLMTableView::paintEvent(QPaintEvent *event)
{
    // Row backgrounds span the whole width, past the last column too.
    if (m_delegate != nullptr) {
        // This painter has to end with the block: QTableView::paintEvent opens its own on the
        // viewport, and a widget takes one at a time.
        QPainter painter(viewport());
        m_delegate->drawBackground(&painter, event->rect());
        const int rows = model() != nullptr ? model()->rowCount() : 0;
        // Takes every row to have the default height, so rows must not be resized one by one.
        const int height = verticalHeader()->defaultSectionSize();
        int first = rowAt(event->rect().top());
        // rowAt() gives -1 where there is no row.
        if (first < 0) {
            first = 0;
        }
        for (int row = first; row < rows; ++row) {
            // Rows run downwards, so the first one below the exposed area ends the loop; painting
            // costs as much as what is visible, not as the whole list.
            const int top = rowViewportPosition(row);
            if (top > event->rect().bottom()) {
                break;
            }
            m_delegate->drawRowBackground(&painter, QRect(0, top, viewport()->width(), height), row);
        }
    }
    if (m_delegate != nullptr) {
        // Opened right before and closed right after Qt paints the cells, so the delegate's pass
        // covers exactly this one paint.
        m_delegate->beginPaintPass();
    }
    QTableView::paintEvent(event);
    if (m_delegate != nullptr) {
        m_delegate->endPaintPass();
    }
}

void PLMTableView::selectClickedRow(qsizetype row, Qt::KeyboardModifiers modifiers)
{
    QList<qsizetype> rows = selectedRows();
    // Control is tested before Shift, so with both held the click toggles the row.
    if (modifiers & Qt::ControlModifier) {
        if (rows.contains(row)) {
            rows.removeAll(row);
        } else {
            rows.append(row);
        }
        m_anchorRow = row;
    } else if ((modifiers & Qt::ShiftModifier) && m_anchorRow >= 0) {
        // The range replaces the selection and the anchor stays put: with anchor 2, Shift-click on
        // 5 selects 2 to 5, and a further one on 1 selects 1 and 2.
        rows.clear();
        for (qsizetype r = std::min(m_anchorRow, row); r <= std::max(m_anchorRow, row); ++r) {
            rows.append(r);
        }
    } else {
        rows = {row};
        m_anchorRow = row;
    }
    selectRows(rows);
    setCurrentRow(row);
}

void PLMTableView::mousePressEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    const int rowCount = model() != nullptr ? model()->rowCount() : 0;
    const qsizetype row = rowAt(int(point.y()));
    const bool valid = row >= 0 && row < rowCount;
    const int column = columnAt(int(point.x()));
    const bool left = event->button() == Qt::LeftButton;
    // This and the selection snapshot are read before pressed() and setFocus(), whose receivers
    // may activate the pane or change the selection. The rest of the method judges the click by
    // the state the user saw.
    const bool active = m_host == nullptr || m_host->isActive();
    const bool renaming = m_host != nullptr && m_host->isInPlaceRenaming();
    // Without a receiver for renameRequested, neither the delayed rename nor the Alt-click is
    // offered.
    const bool renames = isSignalConnected(QMetaMethod::fromSignal(&PLMTableView::renameRequested));
    const QList<qsizetype> snapshot = selectedRows();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool plain = (modifiers & kClickModifiers) == 0;
    m_pressRow = valid ? row : -1;
    m_pressPoint = event->position().toPoint();
    m_pressOnSelectedRow = false;
    m_dragStarted = false;

    Q_EMIT pressed(valid ? row : -1, modifiers);
    setFocus(Qt::MouseFocusReason);
    if (left && renaming && valid) {
        // A click on a row during a rename ends that rename first; when the host reports true, the
        // click is used up and selects nothing.
        m_clickToRename.clear();
        if (m_host != nullptr && m_host->finishInPlaceRenameByClickingRow(row)) {
            return;
        }
    }
    if (left && renames) {
        m_clickToRename.pressed({.row = valid ? row : -1,
                                 .point = point,
                                 .timestamp = eventSeconds(event),
                                 .clickCount = 1,
                                 .plain = plain,
                                 .inNameColumn = column == m_nameColumn},
                                active, renaming, snapshot);
    } else {
        m_clickToRename.clear();
    }
    // Alt-click on a name in an active pane renames at once, so the pending delayed rename is
    // dropped to avoid asking twice.
    if (left && (modifiers & Qt::AltModifier) && active && column == m_nameColumn && valid && renames) {
        m_clickToRename.clear();
        Q_EMIT renameRequested(row);
        return;
    }
    // The spacer column acts as empty space: a click there selects its row only if nothing was
    // selected. The test for column >= 0 matters because columnAt() gives -1 past the last column,
    // which would match a spacer set to -1.
    if (left && column == m_leftSpacerColumn && column >= 0) {
        m_clickToRename.clear();
        if (valid && snapshot.isEmpty()) {
            selectRows({row});
            setCurrentRow(row);
        }
        return;
    }
    if (!valid) {
        // A plain left click below the rows clears the selection; with a modifier held, it is
        // kept.
        if (plain && left) {
            selectRows({});
        }
        return;
    }
    if (plain && snapshot.contains(row)) {
        // Keep a multiple selection for a drag; the release selects the row
        // alone when no drag began.
        m_pressOnSelectedRow = true;
        m_anchorRow = row;
        setCurrentRow(row);
        return;
    }
    // Reached by a right press with a modifier, as the branch above took the plain one. Either way
    // the selection survives, so the context menu can apply to all of it.
    if (event->button() == Qt::RightButton && snapshot.contains(row)) {
        return;
    }
    // A right press ignores modifiers: a row outside the selection becomes the only selected one.
    selectClickedRow(row, event->button() == Qt::RightButton ? Qt::NoModifier : modifiers);
}

void PLMTableView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // Told of every move with the left button down, including those too short to start a drag
    // here.
    m_clickToRename.dragged(event->position());
    // Needs a press that hit a row. The distance is across plus down, and m_dragStarted limits it
    // to one drag per press.
    if (dragSourceEnabled && m_pressRow >= 0 && !m_dragStarted
        && (event->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        m_dragStarted = true;
        m_clickToRename.clear();
        Q_EMIT dragRequested();
    }
}

void PLMTableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QList<qsizetype> before = selectedRows();
    // Finishes what the press put off: with 2, 3 and 4 selected, a click on 3 without a drag
    // leaves 3 alone.
    if (m_pressOnSelectedRow && !m_dragStarted && before.size() > 1) {
        selectRows({m_pressRow});
    }
    // If the release just narrowed the selection, the click was a selecting one and must not go on
    // to rename.
    if (m_clickToRename.isPending() && selectedRows() != before) {
        m_clickToRename.clear();
    }
    m_clickToRename.schedule(event->position(), eventSeconds(event));
}

void PLMTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first click of the pair may have a rename waiting; opening the row must not be followed
    // by it.
    m_clickToRename.clear();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const qsizetype row = rowAt(int(event->position().y()));
    if (row >= 0 && model() != nullptr && row < model()->rowCount()) {
        Q_EMIT rowDoubleClicked(row);
    }
}

void PLMTableView::moveSelection(int delta, bool extending)
{
    const int rows = model() != nullptr ? model()->rowCount() : 0;
    if (rows == 0) {
        return;
    }
    const QList<qsizetype> selected = selectedRows();
    qsizetype current = currentIndex().isValid() ? currentIndex().row() : -1;
    // With no current row, movement starts from the last selected row.
    if (current < 0 && !selected.isEmpty()) {
        current = selected.last();
    }
    // Stops at the ends: from row 8 of 10, a delta of 5 gives 9. With no starting point, moving
    // down begins at row 0 and moving up at the last row.
    const qsizetype target
        = current < 0 ? (delta > 0 ? 0 : rows - 1) : std::clamp<qsizetype>(current + delta, 0, rows - 1);
    if (extending) {
        // The first extending step fixes the anchor at the row it starts from. From 4, Shift+Down
        // twice gives 4 to 5, then 4 to 6, and Shift+Up shrinks it to 4 to 5 again.
        if (m_anchorRow < 0) {
            m_anchorRow = current < 0 ? target : current;
        }
        QList<qsizetype> range;
        for (qsizetype r = std::min(m_anchorRow, target); r <= std::max(m_anchorRow, target); ++r) {
            range.append(r);
        }
        selectRows(range);
    } else {
        m_anchorRow = target;
        selectRows({target});
    }
    setCurrentRow(target);
    scrollTo(model()->index(int(target), m_nameColumn));
}

namespace {
PLMSelectionExtent extentOf(bool extending)
{
    return extending ? PLMSelectionExtent::Extend : PLMSelectionExtent::Replace;
}
} // namespace

void PLMTableView::keyPressEvent(QKeyEvent *event)
{
    const PLMKeyDescription key = PLMKeyDescriptionFromEvent(*event);
    const PLMCommand command = PLMKeymap::commandForKey(key);
    // False when the table is itself the top-level window. There is then no outer window to run
    // commands, and the keys go on to the code below.
    const bool inWindow = window() != nullptr && window() != this;
    if (inWindow
        && (command == kSelectGroupCommand || command == kDeselectGroupCommand || command == kParentFolderCommand)) {
        event->ignore(); // the window runs the command
        return;
    }
    // Also catches the bare Delete key, even when the key map does not bind it.
    if (inWindow && PLMEventIsPaneDeleteCommand(key)) {
        event->ignore();
        return;
    }
    // One row less than fits, so a row of the old page stays in view: a height of 400 with rows of
    // 20 gives 19. The inner max avoids dividing by zero, the outer one keeps a tiny view moving.
    const int page = std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) - 1);
    if (const auto boundary = PLMBoundaryNavigationFromEvent(key)) {
        // A connected receiver does the jump itself; moveSelection is the fallback when there is
        // none.
        if (isSignalConnected(QMetaMethod::fromSignal(&PLMTableView::boundarySelectionRequested))) {
            Q_EMIT boundarySelectionRequested(boundary->forward ? PLMSelectionEdge::End : PLMSelectionEdge::Start,
                                              extentOf(boundary->extending));
        } else {
            // Large enough to reach either end after clamping, and halved so that adding the
            // current row cannot overflow where qsizetype has 32 bits.
            moveSelection(boundary->forward ? INT_MAX / 2 : -INT_MAX / 2, boundary->extending);
        }
        event->accept();
        return;
    }
    if (const auto paging = PLMPageNavigationFromEvent(key)) {
        if (isSignalConnected(QMetaMethod::fromSignal(&PLMTableView::pageSelectionRequested))) {
            Q_EMIT pageSelectionRequested(paging->forward ? PLMPageDirection::Down : PLMPageDirection::Up,
                                          extentOf(paging->extending));
        } else {
            moveSelection(paging->forward ? page : -page, paging->extending);
        }
        event->accept();
        return;
    }
    // Lower case, so that Shift or Caps Lock does not hide a letter from the comparisons below.
    const QString characters = key.charactersIgnoringModifiers.toLower();
    const QChar first = characters.isEmpty() ? QChar() : characters.at(0);
    // 0x1B is Escape. If the host has nothing to cancel, the key goes on to the tests below.
    if (first == QChar(0x1B) && m_host != nullptr && m_host->handleEscape()) {
        event->accept();
        return;
    }
    const bool control = key.modifierFlags & PLMKeyModifierControl;
    const bool commandKey = key.modifierFlags & PLMKeyModifierCommand;
    const bool shift = key.modifierFlags & PLMKeyModifierShift;
    struct Step {
        bool applies;
        void (PLMTableView::*signal)();
    };
    // Order matters, since the first step that applies and has a receiver wins. Copying the path
    // stands before plain copy, which would match Command+Shift+C as well and takes it when
    // copyPathRequested has no receiver.
    const Step steps[] = {
        {control && first == u'v', &PLMTableView::pasteRequested},
        {commandKey && shift && first == u'c', &PLMTableView::copyPathRequested},
        {commandKey && first == u'c', &PLMTableView::copyRequested},
        {commandKey && first == u'x', &PLMTableView::cutRequested},
        {commandKey && first == u'v', &PLMTableView::pasteRequested},
    };
    for (const Step &step : steps) {
        if (step.applies && isSignalConnected(QMetaMethod::fromSignal(step.signal))) {
            Q_EMIT(this->*step.signal)();
            event->accept();
            return;
        }
    }
    const bool plainOrShift
        = (key.modifierFlags & (PLMKeyModifierControl | PLMKeyModifierOption | PLMKeyModifierCommand)) == 0;
    if (plainOrShift && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        moveSelection(event->key() == Qt::Key_Up ? -1 : 1, shift);
        // Moving by arrow ends a typed search, so the next letter starts a new one.
        m_typeSelect.reset();
        event->accept();
        return;
    }
    // No value means the key is not typing and is passed on. A negative row means it was taken but
    // there is no row to go to, so the selection stays and the key is still consumed.
    if (const auto row = m_typeSelect.rowForKey(key, model(), m_nameColumn)) {
        if (*row >= 0) {
            selectTypedRow(*row);
        }
        event->accept();
        return;
    }
    // Unused keys go on to the parent widget.
    event->ignore();
}

void PLMTableView::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_host == nullptr) {
        QTableView::contextMenuEvent(event);
        return;
    }
    if (QMenu *menu = m_host->contextMenu(this)) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
    // Accepted even when the host gives no menu, so that no parent opens its own instead.
    event->accept();
}

bool PLMTableView::offerDrop(QDropEvent *event, bool perform)
{
    if (m_host == nullptr || event->mimeData() == nullptr) {
        return false;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    // Qt names a source only for drags that started in this program.
    const bool fromThisProgram = event->source() != nullptr;
    const bool fromOwnList = event->source() == this || event->source() == viewport();
    // A row of -1 stands for the empty area. With perform false the host is only asked whether it
    // would take the drop.
    return m_host->offerDrop(*event->mimeData(), index.isValid() ? index.row() : -1, fromThisProgram, fromOwnList,
                             event->possibleActions(), event->modifiers(), perform);
}

void PLMTableView::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering is answered just like moving; Qt sends no move events to a widget that refused the
    // enter.
    dragMoveEvent(event);
}

void PLMTableView::dragMoveEvent(QDragMoveEvent *event)
{
    if (offerDrop(event, false)) {
        // The pane copies or moves itself; the source never deletes.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PLMTableView::dropEvent(QDropEvent *event)
{
    // The same question as during the move, but now the host carries the drop out; its answer may
    // differ from the last one.
    if (offerDrop(event, true)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
