// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"

class PLMProvider;

// Deleting items of an archive, a device or a connection as a job: the
// location that shows them removes them. Without a location the job ends
// with "These items cannot be deleted here."
class PLMProviderDeletionJob final : public PLMJob
{
    Q_OBJECT

public:
    // `provider` (may be null) outlives the job's start; `runningTitle` is
    // the status line while it runs.
    PLMProviderDeletionJob(PLMProvider *provider, QList<QUrl> urls, const QString &runningTitle,
                           QObject *parent = nullptr);

protected:
    void run() override;

private:
    PLMProvider *m_provider;
    QList<QUrl> m_urls;
};
