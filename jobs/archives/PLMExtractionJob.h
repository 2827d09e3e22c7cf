// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/archives/PLMArchiveExtraction.h"
#include "platform/PLMDispatch.h"

#include <QList>
#include <QUrl>

#include <functional>

// Extract to… as a job: local archive files one after another on a worker
// queue of the job's own (PLMExtractArchiveIntoFolder), into one local
// folder, each in a folder of its own when asked. A cancel stops the running
// archive (which leaves nothing behind) and the ones after it. An archive
// that asks for a password asks once through the password prompt; with no
// answer, or a wrong one, it fails like any other. The end names the
// destination as changed and reads "Extraction complete" or "Extraction
// finished with errors"; after a cancel it has no word.
class PLMExtractionJob final : public PLMJob
{
    Q_OBJECT

public:
    PLMExtractionJob(QList<QUrl> archives, QUrl destination, bool folderPerArchive, QObject *parent = nullptr);

    static QString runningTitle();

    // Asks for the password of `archive` and answers whether one was given
    // (main thread, at once or later); none: such an archive fails.
    using PasswordPrompt = std::function<void(const QUrl &archive, std::function<void(bool given)> answer)>;
    void setPasswordPrompt(PasswordPrompt prompt) { m_passwordPrompt = std::move(prompt); }

    const QList<QUrl> &archives() const { return m_archives; }
    // Archives done (extracted or failed), failed, and the new top-level
    // items so far.
    quint64 finishedCount() const { return m_finished; }
    quint64 failedCount() const { return m_failed; }
    const QList<QUrl> &created() const { return m_created; }

Q_SIGNALS:
    // A line for the job's log: the archive that starts and where it goes,
    // the notes of one that ended, or its error.
    void logged(const QString &line);
    // An archive was done; finishedCount() and failedCount() tell the counts.
    void archiveEnded();

protected:
    void run() override;

private:
    void extractNext();
    void ended(const PLMArchiveExtractionOutcome &outcome);
    void finish();

    QList<QUrl> m_archives;
    QUrl m_destination;
    bool m_folderPerArchive = true;
    PasswordPrompt m_passwordPrompt;
    PLMDispatchQueueRef m_queue;
    qsizetype m_next = 0;
    bool m_passwordAsked = false; // for the archive at m_next
    quint64 m_finished = 0;
    quint64 m_failed = 0;
    QList<QUrl> m_created;
    PLMLifetime m_lifetime; // last: guards the worker's way back
};
