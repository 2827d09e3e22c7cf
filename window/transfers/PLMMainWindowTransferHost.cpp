// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/transfers/PLMMainWindowTransferHost.h"

#include "transfer/PLMTransferEngine.h"
#include "window/progress/PLMProgressWindows.h"

#include <QWidget>

// Links transfer code to its window: it supplies the panes and the parent for sheets, turns
// errors, status texts and closed sheets into signals, and passes task lists to the progress
// windows. It decides nothing about the transfers themselves.
PLMMainWindowTransferHost::PLMMainWindowTransferHost(QWidget *sheetWindow, PLMProgressWindows *progressWindows,
                                                     QObject *parent)
    : QObject(parent), m_sheetWindow(sheetWindow), m_progressWindows(progressWindows)
{
}

void PLMMainWindowTransferHost::setPanes(PLMPane *left, PLMPane *right)
{
    m_leftPane = left;
    m_rightPane = right;
}

QList<PLMPane *> PLMMainWindowTransferHost::transferPanes() const
{
    // The list has two entries, left first. A pane set to null stays in it as a null entry, so
    // callers must test each one.
    return {m_leftPane, m_rightPane};
}

QWidget *PLMMainWindowTransferHost::transferSheetWindow() const
{
    return m_sheetWindow;
}

void PLMMainWindowTransferHost::transferSheetDidClose()
{
    Q_EMIT sheetDidClose();
}

void PLMMainWindowTransferHost::showTransferError(const PLMErrorValue &error)
{
    Q_EMIT errorOccurred(error);
}

void PLMMainWindowTransferHost::showTransferStatus(const QString &message)
{
    Q_EMIT statusMessageRequested(message);
}

void PLMMainWindowTransferHost::trackQueuedTransferTasks(const QList<PLMTransferEngine::TaskRef> &tasks,
                                                         PLMTransferOperation operation)
{
    // Progress windows are optional; without them the tasks are simply not tracked here.
    if (m_progressWindows) {
        m_progressWindows->trackForegroundTransferTasks(tasks, operation);
    }
}

void PLMMainWindowTransferHost::showTransferTaskProgress(const QList<PLMTransferTaskSnapshot> &tasks)
{
    if (m_progressWindows) {
        m_progressWindows->showTransferTaskProgress(tasks);
    }
}
