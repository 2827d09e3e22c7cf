// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "platform/PLMCommandRunner.h"

#include <QPointer>

// One command-bar run as a job: PLMCommandRun with its process handed to
// whoever shows the job as soon as it runs, so pause stops the process group
// and cancel ends it, also when the cancel came before the process started.
// The live output comes as outputReceived(); the end reads "Command
// complete" after exit status 0, else "Command failed", and result() holds
// the run's status and (when the request keeps it) output.
class PLMCommandJob final : public PLMJob
{
    Q_OBJECT

public:
    explicit PLMCommandJob(PLMCommandRunRequest request, QObject *parent = nullptr);

    // Valid once the job has ended; status -1 until then.
    const PLMCommandRunResult &result() const { return m_result; }

    static QString runningTitle();

Q_SIGNALS:
    // `earlierDropped`: output before `text` was dropped unseen.
    void outputReceived(const QString &text, bool earlierDropped);

protected:
    void run() override;

private:
    PLMCommandRunRequest m_request;
    PLMCommandRunResult m_result;
};
