// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMConnectionMoveJob.h"

#include "connections/PLMConnectionProvider.h"
#include "platform/PLMParentURL.h"

#include <QPointer>

// Moves items within one connection as a job, leaving the work to PLMConnectionProvider. run()
// first collects the folders that will change, then starts the move; its callback stores the new
// URLs, names the folders and completes the job. The wording here serves both the running title
// and the closing one.
QString PLMRemoteMoveTitle(qsizetype count, bool done)
{
    return QString::fromUtf8(done ? "Moved %1 remote item%2" : "Moving %1 remote item%2…")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

PLMConnectionMoveJob::PLMConnectionMoveJob(QList<QUrl> sources, QUrl folder, QObject *parent)
    : PLMJob(QStringLiteral("Move"), QString(), parent), m_sources(std::move(sources)), m_folder(std::move(folder))
{
}

QString PLMConnectionMoveJob::runningTitle() const
{
    return PLMRemoteMoveTitle(m_sources.size(), false);
}

void PLMConnectionMoveJob::run()
{
    QList<QUrl> folders;
    for (const QUrl &url : std::as_const(m_sources)) {
        // Several sources from one folder name it once, and a source without a parent adds
        // nothing.
        const QUrl parent = PLMParentURL(url);
        if (!parent.isEmpty() && !folders.contains(parent)) {
            folders.append(parent);
        }
    }
    folders.append(m_folder);
    PLMConnectionProvider provider;
    provider.moveURLs(m_sources, m_folder,
                      [job = QPointer<PLMConnectionMoveJob>(this), folders](QList<QUrl> moved, PLMOptionalError error) {
                          if (!job) {
                              return;
                          }
                          // Stored before complete(), so whoever hears of the end can read
                          // moved(), also after an error.
                          job->m_moved = std::move(moved);
                          job->addChangedFolders(folders);
                          // The closing title counts the items really moved, not those asked for;
                          // with an error the title stays empty.
                          job->complete(error, error ? QString() : PLMRemoteMoveTitle(job->m_moved.size(), true));
                      });
}
