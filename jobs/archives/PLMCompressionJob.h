// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/archives/PLMArchiveCompression.h"

// Compress to… as a job: PLMCreateArchive on a worker of the global pool.
// Progress is the tool's (PLMCompressionProgress); the tool's process is
// handed to whoever shows the job, so pause stops it and cancel ends it. The
// end names the archive's folder as changed and reads "Created <name>", or
// "Compression failed" after a failure or a cancel.
class PLMCompressionJob final : public PLMJob
{
    Q_OBJECT

public:
    explicit PLMCompressionJob(PLMCompressionRequest request, QObject *parent = nullptr);

    // The tool's output, a few lines at a time, on the worker (see
    // PLMCompressionHooks::log). Set before start().
    void setLog(std::function<void(const QString &lines)> log) { m_log = std::move(log); }

    QUrl archiveURL() const { return QUrl::fromLocalFile(m_request.archivePath); }
    QString runningTitle() const;

protected:
    void run() override;

private:
    PLMCompressionRequest m_request;
    std::function<void(const QString &lines)> m_log;
};
