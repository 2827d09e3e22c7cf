// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/find/PLMFindSearch.h"

#include <QAbstractSpinBox>
#include <QAbstractTableModel>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;

// The results as a table model: columns Name, Kind, Size, Match, Path. Sorted
// by a column it keeps the order as batches arrive by merging each into the
// sorted rows; every reordering moves the persistent indexes with their rows,
// so the view's selection follows its items. Text columns sort by name-order keys made once per
// result, Size by number. Main thread only.
class PLMFindResultsModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, KindColumn, SizeColumn, MatchColumn, PathColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    const PLMFindResult &result(int row) const { return m_rows[size_t(row)]->result; }
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    void clear();
    // Appends, or merges into the sorted order.
    void addResults(const PLMFindResults &results);
    // Removes the rows whose URL is in `urls`; returns how many.
    int removeResultsWithURLs(const QList<QUrl> &urls);

private:
    struct Row {
        PLMFindResult result;
        mutable std::string keys[ColumnCount]; // name-order keys, made on first use
    };
    const std::string &key(const Row &row, int column) const;
    bool lessThan(const Row &a, const Row &b) const;
    // Moves row order[i] to row i.
    void reorder(const std::vector<int> &order);

    // Each row lives where it was made: growing or reordering the table moves
    // pointers, never the rows (at 100,000 rows a growth that moved them cost
    // a GUI event of over 50 ms).
    std::vector<std::unique_ptr<Row>> m_rows;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// The results table's keys: Return/Enter reveal, F3 view, F4 edit, Space
// toggles the current row, Ctrl+A selects all, Ctrl+Shift+A deselects. A
// plain click on a selected row deselects it once no second click followed
// within the double-click interval (a double click opens the row instead).
class PLMFindTableView final : public QTableView
{
    Q_OBJECT

public:
    explicit PLMFindTableView(QWidget *parent = nullptr);

    std::function<void()> returnHandler;
    std::function<void()> selectAllHandler;
    std::function<void()> deselectAllHandler;
    std::function<void()> viewHandler;
    std::function<void()> editHandler;
    std::function<QMenu *(const QPoint &position)> menuProvider;

    // Fixed hints: the window's layout never measures a table of 100,000
    // rows (the layout runs again at every status change).
    QSize sizeHint() const override { return {900, 300}; }
    QSize minimumSizeHint() const override { return {200, 180}; }

    void toggleCurrentRowSelection();
    // The row selected last, or -1.
    int lastSelectedRow() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // Reached by the keyboard with nothing selected, the current row (the
    // first one when there is none) is selected: F3, F4 and Return act on
    // the row the user sees marked.
    void focusInEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QTimer m_deselectTimer;
    int m_pendingDeselectRow = -1;
};

// A stepper for byte counts beyond int: 0 … 2^53 − 1 in steps of 1,024.
class PLMByteStepper final : public QAbstractSpinBox
{
    Q_OBJECT

public:
    static constexpr quint64 kMaximum = (quint64(1) << 53) - 1;
    static constexpr quint64 kStep = 1024;

    explicit PLMByteStepper(QWidget *parent = nullptr);
    quint64 value() const { return m_value; }
    void setValue(quint64 value);
    void stepBy(int steps) override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void valueChanged(quint64 value);

protected:
    StepEnabled stepEnabled() const override;

private:
    quint64 m_value = 0;
};
