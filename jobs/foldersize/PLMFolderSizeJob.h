// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/foldersize/PLMFolderSizeWalk.h"

// Calculate Folder Size as a job: the selection's totals (PLMSizeOfItems),
// walked on a queue of the global pool. Its end carries the totals.
class PLMFolderSizeJob final : public PLMJob
{
    Q_OBJECT

public:
    explicit PLMFolderSizeJob(QList<PLMFolderSizeItem> items, QObject *parent = nullptr);

    // Valid once the job finished without a cancel.
    const PLMFolderSizeTotals &totals() const { return m_totals; }

    static QString runningTitle();

protected:
    void run() override;

private:
    QList<PLMFolderSizeItem> m_items;
    PLMFolderSizeTotals m_totals;
};
