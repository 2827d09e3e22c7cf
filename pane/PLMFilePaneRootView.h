// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMFilePaneView.h"

#include <QPointer>
#include <QWidget>

class PLMFilePaneItemModel;
class QLabel;
class QTableView;
class QDialog;

// The widget tree of one pane and the drawing side the pane talks to. Built
// once by PLMFilePaneViewController::view(); the window places it and owns
// it through the widget hierarchy. Main thread.
class PLMFilePaneRootView final : public QWidget, public PLMFilePaneView
{
    Q_OBJECT

public:
    explicit PLMFilePaneRootView(PLMFilePaneItemModel *model, QWidget *parent = nullptr);
    ~PLMFilePaneRootView() override;

    QTableView *tableView() const { return m_tableView; }

    // PLMFilePaneView
    void reloadVisibleContentView() override;
    void selectionDidChange() override;
    void scrollRowToVisible(qsizetype row, bool centred) override;
    QPoint scrollOrigin() const override;
    void setScrollOrigin(QPoint origin) override;
    void setStatusText(const QString &text) override;
    void setProgressVisible(bool visible) override;
    void setLoadingOverlayText(const QString &text) override;
    void setGrantAccessButton(bool visible, const QString &title, const QString &toolTip) override;
    bool hasWindow() const override;
    bool isSheetOpen() const override;
    void beginSheet(const PLMPaneSheet &sheet, std::function<void(PLMPaneSheetResponse)> completion) override;
    void endSheet(int code) override;

    // Rows the pane counts as selected; set by the pane before
    // selectionDidChange().
    std::function<QList<qsizetype>()> selectedRowsProvider;

private:
    PLMFilePaneItemModel *m_model;
    QTableView *m_tableView = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_overlay = nullptr;
    QPointer<QDialog> m_sheet;
};
