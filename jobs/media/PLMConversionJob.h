// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/media/PLMMediaConverter.h"

#include <QHash>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// What one Convert to… run converts: local sources into one local folder.
struct PLMConversionJobRequest {
    QList<QUrl> sources;
    QUrl folder;
    int formatID = 0;
    double quality = 0.85;
    PLMConversionOptions options;
    // Each source goes to the Trash once its own conversion succeeded.
    bool deleteSources = false;
};

// Convert to… as a job. It starts at most PLMConversionsAtOnce files at once,
// each on a worker of its own (PLMConvertURL); the shown share is the
// finished files plus the share of the running ones. A cancel leaves the
// waiting files alone and stops the running ones, which leave nothing under
// a final name. The end names the output folder (and the sources' folders,
// when sources went to the Trash) as changed and reads "Conversion complete"
// or "Conversion finished with errors"; after a cancel it has no word.
class PLMConversionJob final : public PLMJob
{
    Q_OBJECT

public:
    PLMConversionJob(PLMConversionJobRequest request, std::shared_ptr<PLMConversionDestinations> destinations,
                     std::function<std::optional<QString>()> ffmpegPath, QObject *parent = nullptr);

    static QString runningTitle();

    const PLMConversionJobRequest &request() const { return m_request; }
    // Files done (converted or failed), failed, and the files made so far.
    quint64 completedCount() const { return m_completed; }
    quint64 failedCount() const { return m_failed; }
    const QList<QUrl> &created() const { return m_created; }
    // The files done plus the shares of the running ones.
    double doneAmount() const;

Q_SIGNALS:
    // A line for the run's log: a running file's report, or the error of a
    // file that failed (naming the file).
    void logged(const QString &line);
    // A file was done; completedCount() and failedCount() tell the counts.
    void fileEnded();

protected:
    void run() override;

private:
    void startNext();
    void fileProgress(qsizetype index, const PLMConversionReport &report);
    void fileDone(qsizetype index, const PLMConversionOutcome &outcome);
    void reportShare();

    PLMConversionJobRequest m_request;
    std::shared_ptr<PLMConversionDestinations> m_destinations;
    std::function<std::optional<QString>()> m_ffmpegPath;
    int m_limit = 1;
    qsizetype m_next = 0;
    int m_running = 0;
    QHash<qsizetype, double> m_fractions; // of the running files
    quint64 m_completed = 0;
    quint64 m_failed = 0;
    QList<QUrl> m_created;
    PLMLifetime m_lifetime; // last: guards the workers' way back
};
