// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"

#include <QList>
#include <QUrl>

// Archive entries (of one archive) copied out into a local folder, under
// their own or the next free names, as a job. A failed or cancelled
// extraction removes what it had made and leaves the entries; a move deletes
// the entries only once all of them arrived.
class PLMArchiveExtractionJob final : public PLMJob
{
    Q_OBJECT

public:
    PLMArchiveExtractionJob(QList<QUrl> entries, QUrl folder, PLMCopyMoveOperation operation,
                            QObject *parent = nullptr);

    // "Extracting 2 archive items", "Moving archive items".
    QString runningTitle() const;
    bool isMove() const { return m_move; }
    const QList<QUrl> &entries() const { return m_entries; }
    // After the end: what the extraction made, in entry order (none after a
    // failure or a cancel).
    const QList<QUrl> &created() const { return m_created; }

protected:
    void run() override;

private:
    QList<QUrl> m_entries;
    QUrl m_folder;
    bool m_move;
    QList<QUrl> m_created;
};
