// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/deletion/PLMPermanentRemoval.h"

// Removing local items for good as a job: one item after another on a queue
// of its own (a call stuck on a dead mount must leave the shared threads to
// the rest of the program), stopping at the first failure or a cancel. Items
// of the Trash lose their records as they go. Its end carries what went and
// the item that failed.
class PLMPermanentRemovalJob final : public PLMJob
{
    Q_OBJECT

public:
    explicit PLMPermanentRemovalJob(QList<QUrl> urls, QObject *parent = nullptr);

    // "Deleting N item(s) permanently": the status line while it runs.
    const QString &runningTitle() const { return m_runningTitle; }
    // Valid once the job finished.
    const PLMPermanentRemovalResult &result() const { return m_result; }

protected:
    void run() override;

private:
    QList<QUrl> m_urls;
    QString m_runningTitle;
    PLMPermanentRemovalResult m_result;
};
