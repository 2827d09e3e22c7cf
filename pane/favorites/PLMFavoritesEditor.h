// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QListWidget;

// The "Edit Favorites" sheet: the user's own favorites, one per row, several
// selectable, with "Remove Selected" (answers 1000), "Remove All" (1001) and
// "Cancel" (1002, also Escape). Window-modal over its parent; deletes itself
// when it ends. Main thread.
class PLMFavoritesEditor final : public QDialog
{
    Q_OBJECT

public:
    using Completion = std::function<void(int code, const QList<qsizetype> &selectedRows)>;

    static PLMFavoritesEditor *edit(QWidget *parent, const QStringList &rows, Completion completion);

    QListWidget *list() const { return m_list; }
    // Ends the sheet as the button of `code` would.
    void finish(int code);

private:
    PLMFavoritesEditor(QWidget *parent, const QStringList &rows);

    QListWidget *m_list = nullptr;
    Completion m_completion;
};
