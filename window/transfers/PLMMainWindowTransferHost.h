// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "window/transfers/PLMTransferFollowUp.h"

#include <QObject>
#include <QPointer>

class PLMProgressWindows;

// The transfer follow-up's view of a main window: its two panes, the window
// that carries sheets, and its progress windows for the engine's tasks. A
// closed sheet and an error go to the window as signals. Main thread only.
class PLMMainWindowTransferHost final : public QObject, public PLMTransferFollowUpHost
{
    Q_OBJECT

public:
    PLMMainWindowTransferHost(QWidget *sheetWindow, PLMProgressWindows *progressWindows, QObject *parent = nullptr);

    void setPanes(PLMPane *left, PLMPane *right);

    QList<PLMPane *> transferPanes() const override;
    QWidget *transferSheetWindow() const override;
    void transferSheetDidClose() override;
    void showTransferError(const PLMErrorValue &error) override;
    void showTransferStatus(const QString &message) override;
    void showTransferTaskProgress(const QList<PLMTransferTaskSnapshot> &tasks) override;
    void trackQueuedTransferTasks(const QList<std::shared_ptr<PLMTransferTask>> &tasks,
                                  PLMTransferOperation operation) override;

Q_SIGNALS:
    void sheetDidClose();
    void errorOccurred(const PLMErrorValue &error);
    void statusMessageRequested(const QString &message);

private:
    QPointer<QWidget> m_sheetWindow;
    QPointer<PLMProgressWindows> m_progressWindows;
    // The panes are the window's, which owns this host too.
    PLMPane *m_leftPane = nullptr;
    PLMPane *m_rightPane = nullptr;
};
