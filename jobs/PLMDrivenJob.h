// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"

#include <functional>

// A job whose steps are taken by the operation that made it rather than by
// run(): a remote transfer batch, a stage of a staging, an upload of an edit
// session keep their own order of work and report, end and hear a cancel
// through this. Main thread, except reportProgress(), end() and the cancel
// check, which any thread may call.
class PLMDrivenJob final : public PLMJob
{
    Q_OBJECT

public:
    using PLMJob::PLMJob;
    ~PLMDrivenJob() override;

    void reportProgress(const PLMJobProgress &progress) { report(progress); }
    // Ends the job once; later calls do nothing.
    void end(const PLMOptionalError &error, const QString &title) { complete(error, title); }
    // Runs `stop` on the cancelling thread when the job is cancelled, at
    // once when it is already; replaces the handler set before. Also when
    // the job goes before its end.
    void setCancelHandler(std::function<void()> stop);
    // True once cancelled or gone; valid after the job is gone.
    std::function<bool()> isCancelledCheck() const { return cancelCheck(); }

protected:
    void run() override { }

private:
    PLMCancellationToken::Registration m_stop;
};
