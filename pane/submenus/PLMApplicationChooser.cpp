// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/submenus/PLMApplicationChooser.h"

#include "platform/PLMDispatch.h"
#include "providers/PLMApplicationsProvider.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Builds a filterable list of applications and hands the chosen one's path to a callback. The
// constructor shows a placeholder row, has the entries read on a worker and swaps them in on the
// main queue, where the filter is applied to them. Each real row carries its path under this role;
// confirm() relies on that to tell a usable row from the placeholder, then closes the dialog
// before running the callback.
constexpr int kPathRole = Qt::UserRole + 1;
} // namespace

PLMApplicationChooser::PLMApplicationChooser(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Choose Application"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(QStringLiteral("Filter"));
    m_filter->setClearButtonEnabled(true);
    layout->addWidget(m_filter);
    m_list = new QListWidget(this);
    m_list->setIconSize(QSize(16, 16));
    m_list->addItem(QStringLiteral("Loading…"));
    m_list->item(0)->setFlags(Qt::NoItemFlags);
    layout->addWidget(m_list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    resize(420, 460);

    QPushButton *open = buttons->button(QDialogButtonBox::Open);
    open->setEnabled(false);
    // Open follows the current row: the placeholder has no flags, so it can't enable the button.
    connect(m_list, &QListWidget::currentItemChanged, open,
            [open](QListWidgetItem *item) { open->setEnabled(item != nullptr && item->flags() != Qt::NoItemFlags); });
    connect(m_list, &QListWidget::itemActivated, this, [this] { confirm(); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { confirm(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &text) { applyFilter(text); });

    // The dialog may be closed and deleted while the entries are read, so the reply tests this
    // pointer on the main queue before touching a widget.
    QPointer<PLMApplicationChooser> alive(this);
    PLMDispatch::globalQueue()->async([alive] {
        QList<PLMApplicationEntry> entries = PLMApplicationsProvider::applicationEntries(PLMHiddenItems::Skip);
        PLMDispatch::async([alive, entries = std::move(entries)] {
            if (!alive) {
                return;
            }
            alive->m_list->clear();
            for (const PLMApplicationEntry &entry : entries) {
                auto *item = new QListWidgetItem(
                    QIcon::fromTheme(entry.iconName, QIcon::fromTheme(QStringLiteral("application-x-executable"))),
                    entry.name, alive->m_list);
                item->setData(kPathRole, entry.path);
                item->setToolTip(entry.path);
            }
            alive->m_loaded = true;
            // Text typed while the list was loading has not been matched against these rows yet.
            alive->applyFilter(alive->m_filter->text());
        });
    });
}

PLMApplicationChooser *PLMApplicationChooser::choose(QWidget *parent, std::function<void(const QString &)> chosen)
{
    auto *chooser = new PLMApplicationChooser(parent);
    chooser->m_chosen = std::move(chosen);
    chooser->setModal(false);
    chooser->show();
    return chooser;
}

void PLMApplicationChooser::applyFilter(const QString &text)
{
    const QString needle = text.trimmed();
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        // Matches anywhere in the name: " edit " is trimmed to "edit" and keeps "Text Editor". A
        // blank filter shows every row again.
        item->setHidden(!needle.isEmpty() && !item->text().contains(needle, Qt::CaseInsensitive));
    }
}

void PLMApplicationChooser::confirm()
{
    QListWidgetItem *item = m_list->currentItem();
    const QString path = item != nullptr ? item->data(kPathRole).toString() : QString();
    // Covers both no current row and the placeholder, which has no path set; the dialog stays
    // open.
    if (path.isEmpty()) {
        return;
    }
    // accept() closes a dialog that deletes itself on close, so the callback is moved to a local
    // and nothing after it reads a member.
    auto chosen = std::move(m_chosen);
    accept();
    if (chosen) {
        chosen(path);
    }
}
