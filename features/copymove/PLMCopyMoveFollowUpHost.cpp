// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMCopyMoveFollowUpHost.h"

#include "host/PLMWindowServices.h"

// Passes the transfer follow-up's requests on to the main window through a host pointer that is
// tested at every call, so that a late request gets an empty list or null, or does nothing, once
// the pointer is empty.
QList<PLMPane *> PLMCopyMoveFollowUpHost::transferPanes() const
{
    if (!m_host) {
        return {};
    }
    return {m_host->leftPane(), m_host->rightPane()};
}

QWidget *PLMCopyMoveFollowUpHost::transferSheetWindow() const
{
    return m_host ? m_host->window() : nullptr;
}

void PLMCopyMoveFollowUpHost::transferSheetDidClose()
{
    if (m_host) {
        m_host->suppressOpenCommandsBriefly();
    }
}

void PLMCopyMoveFollowUpHost::showTransferError(const PLMErrorValue &error)
{
    if (m_host) {
        m_host->showError(error);
    }
}

void PLMCopyMoveFollowUpHost::showTransferStatus(const QString &message)
{
    if (m_host) {
        m_host->setStatusMessage(message);
    }
}

void PLMCopyMoveFollowUpHost::trackQueuedTransferTasks(const QList<std::shared_ptr<PLMTransferTask>> &tasks,
                                                       PLMTransferOperation operation)
{
    // The service is looked up anew at each call and may be missing even while the host is there;
    // the tasks are then not tracked from here, and no error is raised.
    if (auto *window = m_host ? m_host->service<PLMTransferWindowService>() : nullptr) {
        window->trackTransferTasks(tasks, operation);
    }
}

void PLMCopyMoveFollowUpHost::showTransferTaskProgress(const QList<PLMTransferTaskSnapshot> &tasks)
{
    if (auto *window = m_host ? m_host->service<PLMTransferWindowService>() : nullptr) {
        window->showTransferTaskProgress(tasks);
    }
}
