// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/favorites/PLMFavoritesEditor.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Shows a list of favorites in a modal dialog and reports the chosen button with the selected row
// numbers; changing the list is left to the completion. edit() creates the dialog, stores the
// completion and shows it without waiting. The buttons and a rejection all lead to finish(), which
// takes the completion out before closing, so that it runs at most once.
PLMFavoritesEditor::PLMFavoritesEditor(QWidget *parent, const QStringList &rows) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Edit Favorites"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    auto *message = new QLabel(QStringLiteral("Edit Favorites"), this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    layout->addWidget(new QLabel(QStringLiteral("Select favorites to remove."), this));
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->addItems(rows);
    m_list->setMinimumSize(520, 220);
    layout->addWidget(m_list);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *removeSelected = buttons->addButton(QStringLiteral("Remove Selected"), QDialogButtonBox::AcceptRole);
    QPushButton *removeAll = buttons->addButton(QStringLiteral("Remove All"), QDialogButtonBox::DestructiveRole);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    removeSelected->setDefault(true);
    layout->addWidget(buttons);
    connect(removeSelected, &QPushButton::clicked, this, [this] { finish(PLMAlertAnswer::FirstButton); });
    connect(removeAll, &QPushButton::clicked, this, [this] { finish(PLMAlertAnswer::SecondButton); });
    connect(cancel, &QPushButton::clicked, this, [this] { finish(PLMAlertAnswer::ThirdButton); });
    // close() in finish() rejects the dialog and so comes back here; the emptied m_completion
    // stops a second round.
    connect(this, &QDialog::rejected, this, [this] {
        // Escape or the close box.
        if (m_completion) {
            finish(PLMAlertAnswer::ThirdButton);
        }
    });
}

PLMFavoritesEditor *PLMFavoritesEditor::edit(QWidget *parent, const QStringList &rows, Completion completion)
{
    auto *editor = new PLMFavoritesEditor(parent, rows);
    editor->m_completion = std::move(completion);
    // Without a parent there is no window to be modal over, so the whole application is blocked
    // instead.
    editor->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    editor->show();
    return editor;
}

void PLMFavoritesEditor::finish(PLMAlertAnswer answer)
{
    Completion completion = std::move(m_completion);
    // A moved-from std::function is not guaranteed to be empty, so it is cleared explicitly.
    m_completion = nullptr;
    QList<qsizetype> rows;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows()) {
        rows.append(index.row());
    }
    close();
    if (completion) {
        // The rows are passed with every answer, Cancel included, so the receiver must look at the
        // answer first.
        completion(answer, rows);
    }
}
