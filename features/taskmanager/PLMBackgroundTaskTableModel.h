// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What one row of the Background Task Manager shows: a value taken from a
// task record at a refresh, so that two refreshes compare row by row.
struct PLMBackgroundTaskRow {
    QString identifier;
    QString type;
    QString description;
    double barFraction = 0;
    QString percentText;
    QString timingText;
    bool paused = false;
    bool pauseEnabled = false; // only a task run by a live external process

    bool operator==(const PLMBackgroundTaskRow &) const = default;
};

// The row of a record; `now` is for tests.
PLMBackgroundTaskRow PLMBackgroundTaskRowFor(const PLMStatusTaskState &task,
                                             const QDateTime &now = QDateTime::currentDateTimeUtc());

// The rows of the manager's table, replaced whole at each refresh. When the
// same tasks are shown in the same order, only rows whose values changed are
// reported (dataChanged); otherwise the model resets. Main thread only.
class PLMBackgroundTaskTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TypeColumn, TaskColumn, ProgressColumn, TimingColumn, ActionsColumn, ColumnCount };
    // Data roles beyond Qt's.
    enum Role { BarFractionRole = Qt::UserRole + 1 };

    using QAbstractTableModel::QAbstractTableModel;

    // What a replacement changed: every row (a reset) or the listed rows.
    struct Change {
        bool reset = false;
        QList<int> rows;
    };
    Change setRows(const QList<PLMBackgroundTaskRow> &rows);
    const QList<PLMBackgroundTaskRow> &rows() const { return m_rows; }
    // The row's value, or none outside the rows.
    std::optional<PLMBackgroundTaskRow> rowAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Qt::UserRole gives the column's identifier ("type" … "actions").
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<PLMBackgroundTaskRow> m_rows;
};
