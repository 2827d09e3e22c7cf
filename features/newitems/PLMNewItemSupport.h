// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowHost.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"

#include <QString>
#include <QUrl>

#include <algorithm>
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

} // namespace PLMNewItemSupport
