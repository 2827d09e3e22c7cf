// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/find/PLMFindTableView.h"

#include "core/PLMHumanSize.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMNameOrder.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>
#include <QStyle>

#include <algorithm>
#include <numeric>

// ---- model -------------------------------------------------------------

int PLMFindResultsModel::rowCount(const QModelIndex &parent) const
{
    // A table row has no children, so a valid parent gives 0; the same test in columnCount keeps
    // the two in step.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PLMFindResultsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PLMFindResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size())) {
        return {};
    }
    const PLMFindResult &result = m_rows[size_t(index.row())]->result;
    if (role == Qt::TextAlignmentRole) {
        return index.column() == SizeColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                            : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // The tooltip repeats the cell's text, so a name or path that the view elides in the middle
    // can still be read whole.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
        return {};
    }
    switch (index.column()) {
    case NameColumn:
        return result.name;
    case KindColumn:
        return result.kind;
    case SizeColumn:
        return result.directory ? QStringLiteral("DIR") : PLMHumanSize(result.size);
    case MatchColumn:
        return result.match;
    default:
        return result.path;
    }
}

QVariant PLMFindResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const char *const titles[] = {"Name", "Kind", "Size", "Match", "Path"};
    // The titles stand in the order of the Column enum, so a new column needs its title at the
    // same place here.
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QString();
}

const std::string &PLMFindResultsModel::key(const Row &row, int column) const
{
    // The keys are mutable, so a comparison on a const row can fill them: the first sort by a
    // column pays for its keys and later sorts reuse them. Size has no key and must not be asked
    // for, as it would fall through to the path.
    std::string &key = row.keys[column];
    if (key.empty()) {
        const PLMFindResult &r = row.result;
        const QString &text = column == NameColumn ? r.name
            : column == KindColumn                 ? r.kind
            : column == MatchColumn                ? r.match
                                                   : r.path;
        PLMAppendLocalizedStandardSortKey(text, key);
        // Never empty once made, so an empty text is not made again.
        key.push_back('\0');
    }
    return key;
}

bool PLMFindResultsModel::lessThan(const Row &a, const Row &b) const
{
    bool less = false;
    if (m_sortColumn == SizeColumn) {
        less = a.result.size < b.result.size;
        // Equal rows must answer false before the order is applied. In descending order the result
        // is turned round, so two sizes of 10 would otherwise each sort before the other, which
        // std::stable_sort and the binary search in addResults can't work with.
        if (a.result.size == b.result.size) {
            return false;
        }
    } else {
        const int compared = key(a, m_sortColumn).compare(key(b, m_sortColumn));
        if (compared == 0) {
            return false;
        }
        less = compared < 0;
    }
    return m_sortOrder == Qt::AscendingOrder ? less : !less;
}

void PLMFindResultsModel::sort(int column, Qt::SortOrder order)
{
    // The header uses column -1 for "not sorted"; such a call leaves the present order and sort
    // column as they are.
    if (column < 0 || column >= ColumnCount) {
        return;
    }
    m_sortColumn = column;
    m_sortOrder = order;
    if (m_rows.size() < 2) {
        return;
    }
    // Row numbers are sorted, not the rows, because reorder needs to know where each row came from
    // to move the persistent indexes along.
    std::vector<int> order_(m_rows.size());
    for (size_t i = 0; i < order_.size(); ++i) {
        order_[i] = int(i);
    }
    std::stable_sort(order_.begin(), order_.end(),
                     [this](int a, int b) { return lessThan(*m_rows[size_t(a)], *m_rows[size_t(b)]); });
    reorder(order_);
}

void PLMFindResultsModel::reorder(const std::vector<int> &order)
{
    // This goes out before anything moves, and the persistent indexes are read only after it,
    // because a selection model turns its selection into persistent indexes when it gets this
    // signal.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::unique_ptr<Row>> sorted;
    // The room for rows still to come stays: arriving rows are appended.
    sorted.reserve(m_rows.capacity());
    // The inverse of `order`, from old row to new. With order {2, 0, 1} the old row 2 becomes row
    // 0, so newRowOf is {1, 2, 0}. `order` must name each row exactly once.
    std::vector<int> newRowOf(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        newRowOf[size_t(order[i])] = int(i);
        // The moved pointer leaves a null in m_rows, so nothing may read the model until the
        // sorted rows are put back below.
        sorted.push_back(std::move(m_rows[size_t(order[i])]));
    }
    m_rows = std::move(sorted);
    // Persistent indexes (the view's selection and current row) follow
    // their rows.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before) {
        after.append(this->index(newRowOf[size_t(index.row())], index.column()));
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void PLMFindResultsModel::clear()
{
    // Only the rows go. The sort column and order stay, so the results of the next search are
    // merged into the same order.
    beginResetModel();
    // A worker frees the old rows: at 100,000 that is half a million strings.
    auto old = std::make_shared<std::vector<std::unique_ptr<Row>>>(std::move(m_rows));
    m_rows.clear();
    endResetModel();
    // The worker empties the vector itself instead of just dropping its pointer: if this function
    // lets go of its own pointer last, there are no rows left for the GUI thread to free.
    if (!old->empty()) {
        PLMDispatch::globalQueue(PLMQualityOfService::Background)->async([old] { old->clear(); });
    }
}

void PLMFindResultsModel::addResults(const PLMFindResults &results)
{
    if (results.isEmpty()) {
        return;
    }
    const int first = int(m_rows.size());
    // The last row is inclusive: two results added to three rows are announced as 3 to 4. An empty
    // batch would give a range that ends before it starts, hence the return above.
    beginInsertRows({}, first, first + int(results.size()) - 1);
    for (const PLMFindResult &result : results) {
        m_rows.push_back(std::make_unique<Row>(Row{result, {}}));
    }
    endInsertRows();
    // With no sort column the rows stay in the order of arrival. The return also keeps column -1
    // away from key(), which uses it as an array index.
    if (m_sortColumn < 0 || m_rows.size() < 2) {
        return;
    }
    // Sorted: the new rows are sorted among themselves, then each goes after
    // the rows before it that it does not sort before, found by a binary
    // search: a pass comparing every row cost more than an event may at
    // 100,000 rows, copying their numbers costs little.
    const auto less = [this](int a, int b) { return lessThan(*m_rows[size_t(a)], *m_rows[size_t(b)]); };
    std::vector<int> added(m_rows.size() - size_t(first));
    std::iota(added.begin(), added.end(), first);
    std::stable_sort(added.begin(), added.end(), less);
    std::vector<int> order;
    order.reserve(m_rows.size());
    int next = 0; // the first row before the new ones not placed yet
    for (const int row : added) {
        // The new rows are taken in sorted order, so none can belong before the place of the
        // previous one, and the search starts there. Old sizes 10, 20, 30 and new sizes 20, 5
        // (rows 3 and 4) give the order {4, 0, 1, 3, 2}: 5, 10, 20, 20, 30.
        int low = next;
        int high = first;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            // Only a strictly smaller new row moves `high` down, so a row equal to old ones lands
            // after them, as the stable sort in sort() would leave it.
            if (less(row, middle)) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        for (; next < low; ++next) {
            order.push_back(next);
        }
        order.push_back(row);
    }
    for (; next < first; ++next) {
        order.push_back(next);
    }
    reorder(order);
}

int PLMFindResultsModel::removeResultsWithURLs(const QList<QUrl> &urls)
{
    const QSet<QUrl> gone(urls.begin(), urls.end());
    int removed = 0;
    // From the last row up, so that removing a row does not shift the rows still to be looked at.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (gone.contains(m_rows[size_t(row)]->result.url)) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
            ++removed;
        }
    }
    return removed;
}

// ---- table ---------------------------------------------------------------

PLMFindTableView::PLMFindTableView(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on along the window's key loop, not from cell to cell.
    setTabKeyNavigation(false);
    setSortingEnabled(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(22);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setMinimumSectionSize(70);
    horizontalHeader()->setStretchLastSection(true);
    // Clicking a column sorts; no sort until the user asks for one.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_deselectTimer.setSingleShot(true);
    connect(&m_deselectTimer, &QTimer::timeout, this, [this] {
        // The pending row is reset as it is read, so one click deselects at most once.
        const int row = std::exchange(m_pendingDeselectRow, -1);
        if (model() && row >= 0 && row < model()->rowCount()) {
            selectionModel()->select(model()->index(row, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        }
    });
}

int PLMFindTableView::lastSelectedRow() const
{
    if (!selectionModel() || !selectionModel()->hasSelection()) {
        return -1;
    }
    const QModelIndex current = selectionModel()->currentIndex();
    // The current row can be unselected, for example after the delayed deselect, which leaves the
    // current index alone; then the last row that the selection model lists is taken.
    if (current.isValid() && selectionModel()->isRowSelected(current.row())) {
        return current.row();
    }
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.last().row();
}

void PLMFindTableView::toggleCurrentRowSelection()
{
    if (!model() || model()->rowCount() == 0) {
        return;
    }
    int row = lastSelectedRow();
    // Nothing is selected, so Space begins at the first row.
    if (row < 0) {
        row = 0;
    }
    const QModelIndex index = model()->index(row, 0);
    // Read before the selection changes, because it also decides below where the current row goes.
    const bool selected = selectionModel()->isRowSelected(row);
    selectionModel()->select(
        index, (selected ? QItemSelectionModel::Deselect : QItemSelectionModel::Select) | QItemSelectionModel::Rows);
    if (selected) {
        // The next Space goes to the row selected before it.
        const QModelIndexList rows = selectionModel()->selectedRows();
        // With rows 2 and 5 selected and 5 current, Space deselects 5 and makes 2 current, so the
        // next Space deselects 2. NoUpdate moves the current row without touching the selection.
        if (!rows.isEmpty()) {
            selectionModel()->setCurrentIndex(rows.last(), QItemSelectionModel::NoUpdate);
        }
    } else {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    scrollTo(index);
}

void PLMFindTableView::keyPressEvent(QKeyEvent *event)
{
    // Qt marks keys of the number pad with a modifier of their own; it is dropped so that the
    // exact comparisons below hold for them too.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Gives false when no handler is set, so the key goes on to the tests below and at last to
    // QTableView.
    const auto run = [event](const std::function<void()> &handler) {
        if (!handler) {
            return false;
        }
        handler();
        event->accept();
        return true;
    };
    // Escape belongs to the window: it stops a search or closes.
    if (event->key() == Qt::Key_Escape) {
        // An ignored key event goes on to the parent widget and so reaches
        // PLMFindWindow::keyPressEvent.
        event->ignore();
        return;
    }
    if (event->key() == Qt::Key_A && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)
        && run(deselectAllHandler)) {
        return;
    }
    if (event->key() == Qt::Key_A && modifiers == Qt::ControlModifier && run(selectAllHandler)) {
        return;
    }
    if (event->key() == Qt::Key_Space && modifiers == Qt::NoModifier) {
        toggleCurrentRowSelection();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F3 && run(viewHandler)) {
        return;
    }
    if (event->key() == Qt::Key_F4 && run(editHandler)) {
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && run(returnHandler)) {
        return;
    }
    QTableView::keyPressEvent(event);
}

void PLMFindTableView::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    // With the mouse, the press itself settles what is selected; a row selected here first would
    // make that same press look like a click on a selected row.
    if (event->reason() == Qt::MouseFocusReason || !model() || model()->rowCount() == 0
        || selectionModel()->hasSelection()) {
        return;
    }
    const QModelIndex current = currentIndex().isValid() ? currentIndex() : model()->index(0, 0);
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void PLMFindTableView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool plain
        = (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    // The base class is not called here, so a selection of several rows stays whole until the
    // timer runs out or a double click comes.
    if (event->button() == Qt::LeftButton && plain && index.isValid() && selectionModel()->isRowSelected(index.row())) {
        // Deselect only when this was not the first click of a double click.
        m_pendingDeselectRow = index.row();
        m_deselectTimer.start(QApplication::doubleClickInterval());
        event->accept();
        return;
    }
    m_deselectTimer.stop();
    // Any other press calls off a waiting deselect, so a Ctrl or Shift click is not followed by a
    // late change to the selection.
    m_pendingDeselectRow = -1;
    QTableView::mousePressEvent(event);
}

void PLMFindTableView::mouseReleaseEvent(QMouseEvent *event)
{
    // The press that waits to deselect took the click.
    if (m_deselectTimer.isActive()) {
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void PLMFindTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first click of this double click may have started the timer; left running, it would
    // deselect the row just opened.
    m_deselectTimer.stop();
    m_pendingDeselectRow = -1;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        // The row is made current and the only one selected before the handler runs, since the
        // handler finds its row through lastSelectedRow().
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (returnHandler) {
            returnHandler();
        }
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void PLMFindTableView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!menuProvider) {
        QTableView::contextMenuEvent(event);
        return;
    }
    if (QMenu *menu = menuProvider(event->pos())) {
        // popup() returns at once, so the menu can't be deleted here and deletes itself when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
    event->accept();
}

// ---- stepper -------------------------------------------------------------

PLMByteStepper::PLMByteStepper(QWidget *parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // Nothing is typed into the stepper itself; stepEnabled() below still lets the arrows work.
    setReadOnly(true);
    setFocusPolicy(Qt::StrongFocus);
}

void PLMByteStepper::setValue(quint64 value)
{
    // Larger values are cut to kMaximum. No signal is sent, so a value that comes from a text
    // field is not written back over what the user is typing.
    value = std::min(value, kMaximum);
    if (value == m_value) {
        return;
    }
    m_value = value;
    update();
}

void PLMByteStepper::stepBy(int steps)
{
    quint64 next = m_value;
    if (steps > 0) {
        const quint64 room = kMaximum - m_value;
        // Compared with the room left, so the sum can't pass kMaximum: 100 below the maximum, one
        // step of 1,024 ends exactly there. The product fits easily, as an int times 1,024 stays
        // below 2^42.
        next = quint64(steps) * kStep >= room ? kMaximum : m_value + quint64(steps) * kStep;
    } else if (steps < 0) {
        // Widened before the sign is turned, since the smallest int has no positive counterpart. A
        // step down from 500 gives 0, not a wrapped unsigned number.
        const quint64 down = quint64(-qint64(steps)) * kStep;
        next = down >= m_value ? 0 : m_value - down;
    }
    if (next != m_value) {
        m_value = next;
        Q_EMIT valueChanged(m_value);
    }
}

QSize PLMByteStepper::sizeHint() const
{
    // Just wide enough for the arrows, because the number is shown elsewhere.
    return QSize(style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8, QAbstractSpinBox::sizeHint().height());
}

QAbstractSpinBox::StepEnabled PLMByteStepper::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (m_value > 0) {
        enabled |= StepDownEnabled;
    }
    if (m_value < kMaximum) {
        enabled |= StepUpEnabled;
    }
    return enabled;
}
