// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMFilePaneItemModel.h"

#include "pane/columns/PLMPaneColumnLayout.h"

// Presents the pane's item list as a flat table for Qt views. A cell request goes from row to item
// through itemAt and from column number to identifier, and the text then depends on the identifier
// and the stored context. The list is not owned, so whoever changes it has to do so between
// beginItemsReset and endItemsReset.
PLMFilePaneItemModel::PLMFilePaneItemModel(const PLMItemList *items, QObject *parent)
    : QAbstractTableModel(parent), m_items(items)
{
}

int PLMFilePaneItemModel::rowCount(const QModelIndex &parent) const
{
    // Table cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_items->size());
}

int PLMFilePaneItemModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(PLMPaneColumnDefinitions().size());
}

const PLMItem *PLMFilePaneItemModel::itemAt(int row) const
{
    return row >= 0 && row < m_items->size() ? m_items->at(row).get() : nullptr;
}

QString PLMFilePaneItemModel::columnIdentifier(int column)
{
    return PLMPaneColumnIdentifierAt(column);
}

void PLMFilePaneItemModel::setCellTextContext(const PLMCellTextContext &context)
{
    // An unchanged context returns early and spares the views a full repaint.
    if (context.processViewer == m_context.processViewer
        && context.applicationsResource == m_context.applicationsResource) {
        return;
    }
    m_context = context;
    // An empty list has no last cell to name. With 3 rows the range runs from row 0 to row 2
    // across the columns.
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

void PLMFilePaneItemModel::setColumnTitleProvider(std::function<QString(const QString &)> provider)
{
    m_titleProvider = std::move(provider);
    columnTitlesDidChange();
}

// Also to be called when the provider would answer with other titles although the function itself
// is the same.
void PLMFilePaneItemModel::columnTitlesDidChange()
{
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

QVariant PLMFilePaneItemModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, which itemAt turns into null, so it gets an empty answer.
    const PLMItem *item = itemAt(index.row());
    if (item == nullptr) {
        return {};
    }
    const QString column = columnIdentifier(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return PLMCellTextForColumn(*item, column, m_context);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignVCenter
                   | (PLMCellIsRightAligned(column, m_context.processViewer) ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return {};
    }
}

QVariant PLMFilePaneItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) {
        return {};
    }
    const QString column = columnIdentifier(section);
    if (role == Qt::DisplayRole) {
        // Spacers and unknown columns stop here, before the provider is asked or a definition is
        // dereferenced.
        if (PLMPaneColumnIsSpacer(column) || column.isEmpty()) {
            return QString();
        }
        if (m_titleProvider) {
            return m_titleProvider(column);
        }
        return QString::fromUtf8(PLMPaneColumnDefinitionFor(column)->title);
    }
    if (role == Qt::TextAlignmentRole) {
        return int(Qt::AlignVCenter | (column == QLatin1String("size") ? Qt::AlignRight : Qt::AlignLeft));
    }
    return {};
}
