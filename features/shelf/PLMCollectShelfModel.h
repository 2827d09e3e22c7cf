// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/shelf/PLMCollectShelfList.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QUrl>

// The one model of a Collect Shelf table: two columns ("name" with an icon
// judged by name alone, "location"), one row per item, and the saved value
// "collectShelf.urls" (a layout value: no change notice).
//
// Every change is saved at once. Saving first reads the value as other
// windows left it and replays only this model's own changes onto it
// (PLMCollectShelfList::merged); when the result holds more than this model
// showed, the model resets to it (views keep their selection by URL).
// `synchronize` does the same without changes of its own (a window that
// becomes active).
//
// Drags carry `text/uri-list` of the file URLs only (none: no drag); drops
// take the file URLs of a drag at any row. Main thread only; nothing here
// touches a file.
class PLMCollectShelfModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn = 0, LocationColumn = 1, ColumnCount = 2 };

    // Loads the saved value.
    explicit PLMCollectShelfModel(QObject *parent = nullptr);

    const QList<QUrl> &urls() const { return m_list.urls(); }
    QUrl urlAt(qsizetype row) const { return row >= 0 && row < m_list.size() ? m_list.urls().at(row) : QUrl(); }
    qsizetype rowOf(const QUrl &url) const { return m_list.rowOf(url); }

    // Appends the items not on the shelf yet and saves; returns the rows the
    // new items have after saving (empty: nothing changed, nothing saved).
    QList<qsizetype> addURLs(const QList<QUrl> &urls);
    // Removes rows and saves; returns the row to select after it (-1: none).
    qsizetype removeRowList(const QList<qsizetype> &rows);
    // Pairwise replacement in place (see PLMCollectShelfList::replace); saves
    // when something changed.
    bool replaceURLs(const QList<QUrl> &from, const QList<QUrl> &to);
    bool clear();
    // Takes the saved value as it is now, keeping own unsaved changes.
    void synchronize();

    // The colours of the cells' text, by column kind and selection.
    struct TextColors {
        QColor primary, secondary, selectedPrimary, selectedSecondary;
    };
    void setTextColors(const TextColors &colors);
    const TextColors &textColors() const { return m_textColors; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // The file URLs of a drag.
    static QList<QUrl> fileURLsOfDrag(const QMimeData *data);

Q_SIGNALS:
    // The list changed in any way (the count label follows).
    void listChanged();
    // Items came in through a drop (the view selects them).
    void droppedURLsAdded(const QList<qsizetype> &rows);

private:
    void save();

    PLMCollectShelfList m_list;
    TextColors m_textColors;
};

// The text of the "name" and "location" columns for an item.
QString PLMCollectShelfItemName(const QUrl &url);
QString PLMCollectShelfItemLocation(const QUrl &url);
