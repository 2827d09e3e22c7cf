// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <QAbstractTableModel>

// The one model every view of a pane shares. It reads the pane's items in
// place (no copy, no object per row) and is reset once per listing, sort or
// filter. Column 0 is the name; the column issue adds the others. Main
// thread.
class PLMFilePaneItemModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    // `items` is the pane's list and outlives the model.
    explicit PLMFilePaneItemModel(const PLMItemList *items, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The list behind the model is about to change / has changed.
    void beginItemsReset() { beginResetModel(); }
    void endItemsReset() { endResetModel(); }

    // The item of a row, or null.
    const PLMItem *itemAt(int row) const;

private:
    const PLMItemList *m_items;
};
