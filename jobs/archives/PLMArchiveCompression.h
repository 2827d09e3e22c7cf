// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/archives/PLMArchiveCommandLine.h"
#include "platform/PLMErrorValue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class PLMLongRunningProcess;

// One compression from start to end, on a worker thread.
struct PLMCompressionRequest {
    PLMArchiveFormat format;
    QString archivePath; // the reserved final path
    QList<QUrl> sources; // local file URLs
    int level = 5;
    QString password;
    bool recoveryRecord = false;
    bool encodeFileNames = false;
};

// Calls come on the worker thread.
struct PLMCompressionHooks {
    std::function<void(std::shared_ptr<PLMLongRunningProcess>)> started;
    std::function<void(double progress)> progress;
    // The tool's name and the archive's, then its output a few lines at a
    // time (see PLMArchiveToolLog); never its arguments.
    std::function<void(const QString &lines)> log;
    std::function<bool()> isCancelled;
    // The tool's environment before the format's additions.
    QStringList baseEnvironment;
};

// The Part of the progress the tool has reached: bytes read of the total
// (0.05 without a total), kept between 0.02 and 0.9035.
double PLMCompressionProgress(quint64 bytesRead, quint64 totalBytes);

// The regular files' bytes below the sources, links not followed.
quint64 PLMTotalSizeForURLs(const QList<QUrl> &sources);

// The bytes the process has read so far (rchar of /proc/PID/io); 0 when
// unknown.
quint64 PLMProcessBytesRead(qint64 pid);

// Writes the archive under a hidden ".plm-" name with the same suffix in its
// folder, then renames it to the reserved path without replacing anything.
// Failure or cancellation removes the hidden file. Sources from several
// folders are offered as a private folder of links named after them; two
// sources of one name are refused. Returns none on success.
PLMOptionalError PLMCreateArchive(const PLMCompressionRequest &request, const PLMCompressionHooks &hooks);
