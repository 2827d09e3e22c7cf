// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowHost.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMLocalPath.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <utility>

// What the new-item commands share. Main thread only, but for the work
// runOffMainThread hands to a worker.
namespace PLMNewItemSupport {

// Whether the pane shows an item of that name (the pane's own listing).
inline bool paneListsName(const PLMPane *pane, const QString &name)
{
    const PLMItemList &items = pane->items();
    return std::any_of(items.begin(), items.end(), [&name](const PLMItemRef &item) { return item->name == name; });
}

// A folder as messages name it.
inline QString folderText(const QUrl &folder)
{
    return folder.isLocalFile() ? PLMCleanLocalPath(folder) : folder.toString();
}

// Runs `work` on a worker and hands its result to `done` on the main
// thread while the window lives.
template<typename Work, typename Done>
void runOffMainThread(PLMWindowHost &window, Work work, Done done)
{
    const PLMWindowHostPointer guard(window);
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([guard, work = std::move(work), done = std::move(done)]() mutable {
            auto result = work();
            PLMDispatch::async([guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard) {
                    done(*guard, std::move(result));
                }
            });
        });
}

// What a creation tells once it has ended (main thread): the item it
// made (none when it made none, or none to select), its error, and the
// status line's words on success (none: the caller's own).
struct Created {
    QUrl url;
    PLMOptionalError error;
    QString status;
    // Other folders it changed (a collection's sources).
    QList<QUrl> changed;
    // Whether the pane takes the focus to show the item.
    bool focus = true;
};
using CreationDone = std::function<void(const Created &created)>;

// Runs a creation in `folder` of `pane` as a step the window's tracker
// follows: however it ends, the folder and what the pane shows list again
// in every window. Then, on success, the pane takes the focus and selects
// and flashes the new item; a failure is shown (a cancel quietly). `work`
// starts the creation and calls `done` once, on the main thread.
void runCreation(PLMWindowHost &window, PLMPane *pane, const QUrl &folder, const QString &type,
                 const std::function<void(CreationDone done)> &work);

// Selects and flashes `url` in `pane` (focused when asked), after the
// panes were told.
void showCreated(PLMPane *pane, const QUrl &url, bool focus = true);

} // namespace PLMNewItemSupport
