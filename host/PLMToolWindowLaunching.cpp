// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/PLMToolWindowLaunching.h"

#include "core/PLMFolderChangeNotice.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMWindowHost.h"
#include "jobs/PLMJob.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"
#include "platform/PLMTimedWork.h"
#include "providers/PLMTimedListing.h"

#include <QObject>
#include <QPointer>

// Directory flags are read on a worker under a time limit and delivered only while the window
// exists; two small tests then tell files from folders, an unread flag counting as neither.
// Separately, a starter gives jobs to the window's tracker, or runs them alone once the window is
// gone.
QList<QUrl> PLMLocalFiles(const QList<PLMLaunchItem> &items)
{
    QList<QUrl> files;
    for (const PLMLaunchItem &item : items) {
        // An empty optional equals neither false nor true, so unread items drop out;
        // `!item.isDirectory` would keep those and lose the known files.
        if (item.url.isLocalFile() && item.isDirectory == false) {
            files.append(item.url);
        }
    }
    return files;
}

bool PLMIsLocalFolder(const PLMLaunchItem &item)
{
    return item.url.isLocalFile() && item.isDirectory == true;
}

void PLMReadLaunchItems(PLMWindowHost &host, const QList<QUrl> &urls, PLMLaunchItemsAnswer answer)
{
    using Items = QList<PLMLaunchItem>;
    // The host is the window: alive while its object is.
    auto deliver = [weak = QPointer<QObject>(host.hostObject()), host = &host, answer](const Items &items) {
        if (weak) {
            answer(*host, items);
        }
    };
    PLMRunTimedWork(
        PLMLocalListingTimeout(),
        [urls, deliver]() -> PLMBlock {
            Items items;
            for (const QUrl &url : urls) {
                PLMLaunchItem item{url, std::nullopt};
                if (url.isLocalFile()) {
                    // Links are followed, so a link to a folder counts as a folder; an unreadable
                    // path keeps its empty flag.
                    if (const std::optional<PLMPathStatus> info
                        = PLMStatusOfPath(PLMCleanLocalPathBytes(url), PLMLinks::Follow)) {
                        item.isDirectory = info->isFolder();
                    }
                }
                items.append(item);
            }
            // Returned as a block, not called here, so that the answer runs on the main thread.
            return [deliver, items] { deliver(items); };
        },
        [urls, deliver] {
            // On timeout the answer still has one item per URL, in the same order.
            Items items;
            for (const QUrl &url : urls) {
                items.append({url, std::nullopt});
            }
            deliver(items);
        });
}

std::function<void(PLMJob *, const QString &)> PLMToolJobStarter(PLMWindowHost &host, bool panes)
{
    return [weak = QPointer<QObject>(host.hostObject()), host = &host, panes](PLMJob *job, const QString &title) {
        if (!weak) {
            // Connected before the start, so that no settled folders go unannounced.
            QObject::connect(job, &PLMJob::changedFoldersSettled, &PLMNotifyChangedFolders);
            job->start();
            return;
        }
        if (panes) {
            // The panes are read when the job starts, not when the starter was made, so folders
            // opened in between count.
            job->addChangedFolders(PLMFoldersShownBy({host->leftPane(), host->rightPane()}));
        }
        host->jobs().start(job, title);
    };
}
