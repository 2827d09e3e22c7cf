// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/commands/PLMCommandJob.h"

PLMCommandJob::PLMCommandJob(PLMCommandRunRequest request, QObject *parent)
    : PLMJob(QStringLiteral("Command"), runningTitle(), parent), m_request(std::move(request))
{
}

QString PLMCommandJob::runningTitle()
{
    return QStringLiteral("Command running");
}

void PLMCommandJob::run()
{
    PLMCommandRunRequest request = m_request;
    // Adopted on the run's worker the moment it starts: a cancel that came
    // earlier ends it there, one that comes later finds it.
    request.processStarted
        = [adopt = childAdopter()](const std::shared_ptr<PLMLongRunningProcess> &process) { adopt(process); };
    // The run is the job's child: a job deleted early ends it.
    PLMCommandRun *run = PLMCommandRun::start(request, this);
    connect(run, &PLMCommandRun::outputReceived, this, &PLMCommandJob::outputReceived);
    connect(run, &PLMCommandRun::finished, this, [this](const PLMCommandRunResult &result) {
        m_result = result;
        complete(result.launchError,
                 result.status == 0 ? QStringLiteral("Command complete") : QStringLiteral("Command failed"));
    });
}
