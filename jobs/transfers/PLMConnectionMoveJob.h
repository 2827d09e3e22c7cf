// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"

#include <QList>
#include <QUrl>

// Items of one connection moved into `folder` of the same connection by the
// server's own requests, one after another. Both sides changed, whatever
// happened: the job names the sources' folders and `folder`. Its type is
// "Move".
class PLMConnectionMoveJob final : public PLMJob
{
    Q_OBJECT

public:
    PLMConnectionMoveJob(QList<QUrl> sources, QUrl folder, QObject *parent = nullptr);

    // "Moving 2 remote items…".
    QString runningTitle() const;
    // After the end: the new URLs of the items moved, in the sources' order,
    // also when a later one failed.
    const QList<QUrl> &moved() const { return m_moved; }
    const QList<QUrl> &sources() const { return m_sources; }

protected:
    void run() override;

private:
    QList<QUrl> m_sources;
    QUrl m_folder;
    QList<QUrl> m_moved;
};

// "Moving 1 remote item…" and, when `done`, "Moved 3 remote items".
QString PLMRemoteMoveTitle(qsizetype count, bool done);
