// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/PLMDrivenJob.h"

PLMDrivenJob::~PLMDrivenJob()
{
    // Gone before its end (its window closed): the work in flight stops,
    // while the handler is still registered.
    if (!isFinished()) {
        cancel();
    }
}

void PLMDrivenJob::setCancelHandler(std::function<void()> stop)
{
    m_stop = cancellation().onCancel(std::move(stop));
}
