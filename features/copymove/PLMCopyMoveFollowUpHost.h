// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/copymove/PLMTransferFollowUp.h"
#include "host/PLMWindowHost.h"

// The transfer follow-up's view of its main window through the host: the two
// panes, the window that carries sheets, errors and the status line, and the
// window's progress windows for the engine's tasks (PLMTransferWindowService).
// Once the window is going, nothing reaches it. Main thread only.
class PLMCopyMoveFollowUpHost final : public PLMTransferFollowUpHost
{
public:
    explicit PLMCopyMoveFollowUpHost(PLMWindowHost &host) : m_host(host) { }

    QList<PLMPane *> transferPanes() const override;
    QWidget *transferSheetWindow() const override;
    void transferSheetDidClose() override;
    void showTransferError(const PLMErrorValue &error) override;
    void showTransferStatus(const QString &message) override;
    void showTransferTaskProgress(const QList<PLMTransferTaskSnapshot> &tasks) override;
    void trackQueuedTransferTasks(const QList<std::shared_ptr<PLMTransferTask>> &tasks,
                                  PLMTransferOperation operation) override;

private:
    PLMWindowHostPointer m_host;
};
