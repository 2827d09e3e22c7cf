// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMAlertAnswer.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QListWidget;

// The "Edit Favorites" sheet: the user's own favorites, one per row, several
// selectable, with "Remove Selected" (answers FirstButton), "Remove All"
// (SecondButton) and "Cancel" (ThirdButton, also Escape). Window-modal over its parent; deletes itself
// when it ends. Main thread.
class PLMFavoritesEditor final : public QDialog
{
    Q_OBJECT

public:
    using Completion = std::function<void(PLMAlertAnswer answer, const QList<qsizetype> &selectedRows)>;

    static PLMFavoritesEditor *edit(QWidget *parent, const QStringList &rows, Completion completion);

    QListWidget *list() const { return m_list; }
    // Ends the sheet as the button of `answer` would.
    void finish(PLMAlertAnswer answer);

private:
    PLMFavoritesEditor(QWidget *parent, const QStringList &rows);

    QListWidget *m_list = nullptr;
    Completion m_completion;
};
