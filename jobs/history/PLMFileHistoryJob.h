// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/history/PLMFileOperationRecord.h"

// One undo or redo of a file history record as a job: it runs on a worker
// with the record on neither stack, item by item on the paste's no-replace
// road, reports each item, and a cancel between items takes back the items
// done. Its type is "Undo" or "Redo"; it names the folders the items left
// and reached.
class PLMFileHistoryJob final : public PLMJob
{
    Q_OBJECT

public:
    PLMFileHistoryJob(PLMFileOperationRef operation, bool undo, QObject *parent = nullptr);

    // "Undoing copy...", "Redoing batch rename...".
    QString runningTitle() const;
    const PLMFileOperationRef &operation() const { return m_operation; }
    bool isUndo() const { return m_undo; }
    // After the end: what the run itself ended with, also when a cancel
    // came too late to stop it (none) or its items could not be taken back.
    const PLMOptionalError &runError() const { return m_runError; }

protected:
    void run() override;

private:
    PLMFileOperationRef m_operation;
    bool m_undo;
    PLMOptionalError m_runError;
};
