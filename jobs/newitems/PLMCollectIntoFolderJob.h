// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "platform/PLMResult.h"

#include <QList>
#include <QString>
#include <QUrl>

// Application-domain codes of the gathering below.
enum PLMCollectSourcesErrorCode : qint64 {
    PLMCollectFolderExistsError = 1724,
    PLMCollectNoValidItemsError = 1728,
    PLMCollectSourceUnavailableError = 1729,
    PLMCollectDuplicateNameError = 1730,
};

// Makes `folderURL` (mkdir: EEXIST is 1724) and moves the sources into it,
// never replacing anything; returns their new places in source order. The
// sources are checked first (local and present: 1729; two that would get
// one name: 1730; none: 1728), before anything changes. A failed move puts
// the moved items back, newest first, and removes the folder; when that
// fails too the error is the history-invalidating 1804. Blocks on the disk.
PLMResult<QList<QUrl>> PLMCollectSourcesIntoNewFolder(const QList<QUrl> &sources, const QUrl &folderURL);

// New Folder with Selection: makes the folder and moves the sources into it
// on a worker (PLMCollectSourcesIntoNewFolder), a name taken already failing
// before anything moves. Ends "Folder created" or "Could not collect
// selection" with the error.
class PLMCollectIntoFolderJob final : public PLMJob
{
    Q_OBJECT

public:
    PLMCollectIntoFolderJob(const QList<QUrl> &sources, const QUrl &folderURL, const QString &name);

    static QString runningTitle();
    // The sources' new places, in their order; valid after a successful end.
    const QList<QUrl> &moved() const { return m_moved; }

protected:
    void run() override;

private:
    QList<QUrl> m_sources;
    QUrl m_folderURL;
    QList<QUrl> m_moved;
};
