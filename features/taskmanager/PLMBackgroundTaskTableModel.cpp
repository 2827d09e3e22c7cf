// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/taskmanager/PLMBackgroundTaskTableModel.h"

#include "jobs/transfers/PLMTransferTiming.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>

namespace {

// Turns status task records into finished row values and serves them to a table view. A record is
// first reduced to plain texts, a bar fraction and flags, so data() only hands out what is already
// there and setRows() can compare a new list with the shown one. That comparison decides between a
// full reset and a report for each changed row. The Column values index kColumns, so both must
// keep the same order.
struct ColumnInfo {
    const char *identifier;
    const char *title;
};
constexpr ColumnInfo kColumns[] = {
    {"type", "Type"}, {"task", "Task"}, {"progress", "Progress"}, {"timing", "Time / Speed"}, {"actions", ""},
};

// Figures use the system's fixed-width font, so a changing percentage or time keeps its digits in
// place; other text follows the application font.
QFont cellFont(int pointSize, QFont::Weight weight, bool digitsOnly)
{
    QFont font = digitsOnly ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}

} // namespace

PLMBackgroundTaskRow PLMBackgroundTaskRowFor(const PLMStatusTaskState &task, const QDateTime &now)
{
    PLMBackgroundTaskRow row;
    row.identifier = task.identifier;
    row.type = task.type;
    row.description = task.description;
    row.barFraction = PLMProgressBarFraction(task.progress);
    row.percentText = PLMProgressPercentText(task.progress);
    // An invalid start time is passed on as no start time at all, so nothing is measured from an
    // invalid date.
    const std::optional<QDateTime> started
        = task.startedAt.isValid() ? std::optional<QDateTime>(task.startedAt) : std::nullopt;
    row.timingText = PLMTransferTimingText(task.progress, task.completedBytes, task.totalBytes, started,
                                           PLMTimingElapsed::Include, now);
    // Without this the column would show the "-" that data() puts in place of an empty text.
    if (row.timingText.isEmpty()) {
        row.timingText = QStringLiteral("Elapsed 00:00:00");
    }
    row.paused = task.paused;
    row.pauseEnabled = task.pausable;
    return row;
}

PLMBackgroundTaskTableModel::Change PLMBackgroundTaskTableModel::setRows(const QList<PLMBackgroundTaskRow> &rows)
{
    // The same tasks means the same identifiers at the same positions: going from A, B to B, A
    // counts as a change and resets, as does a task added or ended.
    bool sameTasks = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameTasks && i < rows.size(); ++i) {
        sameTasks = rows.at(i).identifier == m_rows.at(i).identifier;
    }
    Change change;
    if (!sameTasks) {
        // A reset makes a view drop its selection and the widgets set on its cells, so whoever
        // puts widgets there has to do it again when change.reset is set.
        beginResetModel();
        m_rows = rows;
        endResetModel();
        change.reset = true;
        return change;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == m_rows.at(i)) {
            continue;
        }
        // The new value is stored before the signal goes out, since a view may ask data() for it
        // while handling the signal. With rows 0 to 2 and only row 1 different, change.rows is {1}
        // and one signal covers all columns of that row.
        m_rows[i] = rows.at(i);
        change.rows.append(int(i));
        Q_EMIT dataChanged(index(int(i), 0), index(int(i), ColumnCount - 1));
    }
    return change;
}

std::optional<PLMBackgroundTaskRow> PLMBackgroundTaskTableModel::rowAt(int row) const
{
    if (row < 0 || row >= m_rows.size()) {
        return std::nullopt;
    }
    // The caller gets a copy, which stays valid when a later setRows() replaces the list.
    return m_rows.at(row);
}

int PLMBackgroundTaskTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no children: Qt expects zero rows under a valid parent, and the same holds for
    // the columns below.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PLMBackgroundTaskTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PLMBackgroundTaskTableModel::data(const QModelIndex &index, int role) const
{
    const std::optional<PLMBackgroundTaskRow> row = rowAt(index.row());
    if (!row || index.column() < 0 || index.column() >= ColumnCount) {
        return {};
    }
    // The range check above ensures that this number names a real column.
    const auto column = Column(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        QString text;
        switch (column) {
        case TypeColumn:
            text = row->type;
            break;
        case TaskColumn:
            text = row->description;
            break;
        case ProgressColumn:
            // Returned as it is: an empty percentage stays empty and does not become "-", unlike
            // the texts of the other columns.
            return row->percentText;
        case TimingColumn:
            text = row->timingText;
            break;
        case ActionsColumn:
        // ColumnCount is a count and not a column; it is listed so that the switch covers the
        // whole enum.
        case ColumnCount:
            return {};
        }
        return text.isEmpty() ? QStringLiteral("-") : text;
    }
    case BarFractionRole:
        return column == ProgressColumn ? QVariant(row->barFraction) : QVariant();
    case Qt::FontRole: {
        // Asked for at every paint of every cell: looked up once.
        static const QFont typeFont = cellFont(12, QFont::DemiBold, false);
        static const QFont taskFont = cellFont(12, QFont::Normal, false);
        static const QFont percentFont = cellFont(11, QFont::DemiBold, true);
        static const QFont timingFont = cellFont(11, QFont::Normal, true);
        switch (column) {
        case TypeColumn:
            return typeFont;
        case TaskColumn:
            return taskFont;
        case ProgressColumn:
            return percentFont;
        case TimingColumn:
            return timingFont;
        default:
            return {};
        }
    }
    case Qt::ForegroundRole:
        if (column == ProgressColumn || column == TimingColumn) {
            // Handed out as a brush, which is the type the progress delegate unpacks. It is read
            // from the palette at each call, so a changed palette shows at the next paint.
            return QApplication::palette().brush(QPalette::Disabled, QPalette::WindowText);
        }
        return {};
    case Qt::TextAlignmentRole:
        return int(column == ProgressColumn ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant PLMBackgroundTaskTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return QString::fromLatin1(kColumns[section].title);
    }
    if (role == Qt::UserRole) {
        // The table view finds its clickable column by comparing this identifier with "actions",
        // so renaming that entry in kColumns would turn clicks there into ordinary selection.
        return QString::fromLatin1(kColumns[section].identifier);
    }
    return {};
}
