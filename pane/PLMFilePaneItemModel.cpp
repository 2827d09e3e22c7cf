// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMFilePaneItemModel.h"

PLMFilePaneItemModel::PLMFilePaneItemModel(const PLMItemList *items, QObject *parent)
    : QAbstractTableModel(parent), m_items(items)
{
}

int PLMFilePaneItemModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items->size());
}

int PLMFilePaneItemModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

const PLMItem *PLMFilePaneItemModel::itemAt(int row) const
{
    return row >= 0 && row < m_items->size() ? m_items->at(row).get() : nullptr;
}

QVariant PLMFilePaneItemModel::data(const QModelIndex &index, int role) const
{
    const PLMItem *item = itemAt(index.row());
    if (item == nullptr || index.column() != 0) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return item->name;
    }
    return {};
}
