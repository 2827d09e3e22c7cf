// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMFilePaneRootView.h"

#include "pane/PLMFilePaneItemModel.h"

#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

PLMFilePaneRootView::PLMFilePaneRootView(PLMFilePaneItemModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_tableView = new QTableView(this);
    m_tableView->setModel(model);
    m_tableView->setShowGrid(false);
    m_tableView->setTabKeyNavigation(false);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_tableView, 1);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(m_statusLabel);

    m_overlay = new QLabel(this);
    m_overlay->setAlignment(Qt::AlignCenter);
    m_overlay->hide();
}

PLMFilePaneRootView::~PLMFilePaneRootView() = default;

void PLMFilePaneRootView::reloadVisibleContentView()
{
    m_tableView->viewport()->update();
}

void PLMFilePaneRootView::selectionDidChange()
{
    // The pane's set is the truth; the view only keeps the current row.
    const QList<qsizetype> rows = selectedRowsProvider ? selectedRowsProvider() : QList<qsizetype>{};
    if (!rows.isEmpty()) {
        m_tableView->selectionModel()->setCurrentIndex(m_model->index(int(rows.first()), 0),
                                                       QItemSelectionModel::NoUpdate);
    }
    m_tableView->viewport()->update();
}

void PLMFilePaneRootView::scrollRowToVisible(qsizetype row, bool centred)
{
    m_tableView->scrollTo(m_model->index(int(row), 0),
                          centred ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
}

QPoint PLMFilePaneRootView::scrollOrigin() const
{
    return {m_tableView->horizontalScrollBar()->value(), m_tableView->verticalScrollBar()->value()};
}

void PLMFilePaneRootView::setScrollOrigin(QPoint origin)
{
    m_tableView->horizontalScrollBar()->setValue(origin.x());
    m_tableView->verticalScrollBar()->setValue(origin.y());
}

void PLMFilePaneRootView::setStatusText(const QString &text)
{
    m_statusLabel->setText(text);
}

void PLMFilePaneRootView::setProgressVisible(bool)
{
}

void PLMFilePaneRootView::setLoadingOverlayText(const QString &text)
{
    m_overlay->setText(text);
    m_overlay->setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        m_overlay->adjustSize();
        m_overlay->move((width() - m_overlay->width()) / 2, (height() - m_overlay->height()) / 2);
        m_overlay->raise();
    }
}

void PLMFilePaneRootView::setGrantAccessButton(bool, const QString &, const QString &)
{
}

bool PLMFilePaneRootView::hasWindow() const
{
    return window() != this || isVisible();
}

bool PLMFilePaneRootView::isSheetOpen() const
{
    return !m_sheet.isNull();
}

void PLMFilePaneRootView::beginSheet(const PLMPaneSheet &sheet, std::function<void(PLMPaneSheetResponse)> completion)
{
    if (sheet.kind == PLMPaneSheet::Kind::Password) {
        auto *dialog = new QInputDialog(window());
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setLabelText(sheet.messageText
                             + (sheet.informativeText.isEmpty() ? QString() : u'\n' + sheet.informativeText));
        dialog->setTextEchoMode(QLineEdit::Password);
        m_sheet = dialog;
        connect(dialog, &QDialog::finished, this, [dialog, completion](int result) {
            completion(
                {result == QDialog::Accepted ? kPLMSheetFirstButton : kPLMSheetSecondButton, dialog->textValue()});
        });
        dialog->open();
        return;
    }
    auto *box = new QMessageBox(window());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(sheet.warning ? QMessageBox::Warning : QMessageBox::Information);
    box->setText(sheet.messageText);
    box->setInformativeText(sheet.informativeText);
    QList<QAbstractButton *> buttons;
    for (const QString &title : sheet.buttonTitles) {
        buttons.append(box->addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    if (buttons.isEmpty()) {
        buttons.append(box->addButton(QMessageBox::Ok));
    }
    m_sheet = box;
    connect(box, &QMessageBox::finished, this, [box, buttons, completion](int result) {
        const qsizetype index = buttons.indexOf(box->clickedButton());
        int code = index >= 0 ? kPLMSheetFirstButton + int(index) : result;
        if (result >= kPLMSheetFirstButton) {
            code = result;
        }
        completion({code, {}});
    });
    box->open();
}

void PLMFilePaneRootView::endSheet(int code)
{
    if (m_sheet) {
        m_sheet->done(code);
    }
}
