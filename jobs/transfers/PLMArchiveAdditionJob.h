// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"

#include <QList>
#include <QUrl>

// The question before a transfer replaces what the destination holds:
// `count` of its names are there already; `action` is the command's word
// ("Copy", "Paste").
PLMJobQuestion PLMOverwriteCountQuestion(quint64 count, const QString &action);

// Local files added to an archive folder. Same-name entries are counted
// first (reading the archive, on a worker) and replaced only after the
// overwrite question; the archive is rewritten aside and renamed into place
// in one step, so a cancel that comes in time adds nothing. For a move, the
// local files go once the archive holds them, or, when they are staged
// copies of entries of another archive, those entries do. A paste words its
// question, task and last word as a paste.
class PLMArchiveAdditionJob final : public PLMJob
{
    Q_OBJECT

public:
    enum class Start { Command, Paste };

    PLMArchiveAdditionJob(QList<QUrl> localURLs, QList<QUrl> entriesToDelete, QUrl folder,
                          PLMCopyMoveOperation operation, Start start, QObject *parent = nullptr);

    QString runningTitle() const;
    bool isMove() const { return m_move; }
    const QList<QUrl> &localURLs() const { return m_localURLs; }
    const QList<QUrl> &entriesToDelete() const { return m_entriesToDelete; }
    // After the end: whether the archive took the files.
    bool added() const { return m_added; }
    // After the end: whether the overwrite question was declined.
    bool declined() const { return m_declined; }

protected:
    void run() override;

private:
    void add();
    void end(const PLMOptionalError &error, bool cancelled);

    QList<QUrl> m_localURLs;
    QList<QUrl> m_entriesToDelete;
    QUrl m_folder;
    bool m_move;
    Start m_start;
    bool m_added = false;
    bool m_declined = false;
};
