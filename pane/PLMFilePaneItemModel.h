// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMPaneCellText.h"
#include "providers/PLMProvider.h"

#include <QAbstractTableModel>

#include <functional>

// The one model every view of a pane shares. It reads the pane's items in
// place (no copy, no object per row) and is reset once per listing, sort or
// filter. Its columns are the list's seventeen (PLMPaneColumnDefinitions(), the
// two spacers included); cells answer the texts of PLMCellTextForColumn.
// Main thread.
class PLMFilePaneItemModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    // `items` is the pane's list and outlives the model.
    explicit PLMFilePaneItemModel(const PLMItemList *items, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The list behind the model is about to change / has changed.
    void beginItemsReset() { beginResetModel(); }
    void endItemsReset() { endResetModel(); }

    // The item of a row, or null.
    const PLMItem *itemAt(int row) const;
    // The column identifier of a model column.
    static QString columnIdentifier(int column);

    const PLMCellTextContext &cellTextContext() const { return m_context; }
    // Process viewer and applications location change what cells say.
    void setCellTextContext(const PLMCellTextContext &context);
    // Header titles by identifier; absent: the column table's titles.
    void setColumnTitleProvider(std::function<QString(const QString &)> provider);
    void columnTitlesDidChange();

private:
    const PLMItemList *m_items;
    PLMCellTextContext m_context;
    std::function<QString(const QString &)> m_titleProvider;
};
